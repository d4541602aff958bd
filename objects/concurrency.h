// Threads, timers and synchronisation: the built-in classes Thread, Semaphore,
// CriticalSection and Timer, their members and entries. Timers fire and
// finished threads are released on the GUI thread only; Thread "Run"
// handlers run on their own native threads.
#pragma once
#include <cstdint>

#include "objects/object.h"

namespace kova::objects {

// Timer modes, as the "Mode" property stores them.
enum TimerMode : int32_t { timerOff = 0, timerSingle = 1, timerMultiple = 2 };

// Stored properties of Timer: their offsets are published in the class's
// member table and cannot change.
constexpr int32_t timerModeField = 28, timerPeriodField = 32;
constexpr int32_t timerInitialPeriod = 1000;

// Gives the four classes their constructors, destructors and members and
// notes the calling thread as the GUI thread (once; later calls do nothing).
void registerConcurrencyClasses();

// True while something may still reach the loop from this subsystem: an
// armed Timer, or a Thread whose object is still to be handed back to the
// GUI thread.
bool concurrencyWorkPending();

}  // namespace kova::objects

extern "C" {
void threadRun(kova::objects::Object* thread);
int32_t threadID(kova::objects::Object* thread);
void semaphore_signal(kova::objects::Object* semaphore);
void semaphore_release(kova::objects::Object* semaphore);
void criticalsection_enter(kova::objects::Object* section);
void criticalsection_leave(kova::objects::Object* section);
int32_t timerModeGetter(kova::objects::Object* timer);
void timerModeSetter(kova::objects::Object* timer, int32_t mode);
int32_t timerPeriodGetter(kova::objects::Object* timer);
void timerPeriodSetter(kova::objects::Object* timer, int32_t period);
}
