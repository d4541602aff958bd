// The Timer class: Windows timers on the hidden "KVTimer" window, identified
// by the timer object, raising "Action" on the GUI thread. Invariants: every
// live Timer is on the timer list; the armed flag is set exactly while a
// Windows timer is set for the object, so a timer message for an object that
// is not armed, or no longer a timer, is stale and ignored.
#include <windows.h>

#include "objects/builtin_classes.h"
#include "runtime/compiled_call.h"
#include "objects/concurrency.h"
#include "objects/dispatch.h"
#include "objects/timer_window.h"

namespace kova::objects {
namespace {

constexpr int32_t nextField = 24, lastFiringField = 36, armedField = 40;
// At or below this period a late firing makes up for the calls it missed.
constexpr int32_t catchUpPeriodLimit = 54;
constexpr int32_t shortestPeriod = 1;

const ValueType integerType{"Integer"};


Object* timerList = nullptr;

Object*& nextTimer(Object* timer) { return field<Object*>(timer, nextField); }
int32_t& mode(Object* timer) { return field<int32_t>(timer, timerModeField); }
int32_t& period(Object* timer) { return field<int32_t>(timer, timerPeriodField); }
uint32_t& lastFiring(Object* timer) { return field<uint32_t>(timer, lastFiringField); }
int32_t& armed(Object* timer) { return field<int32_t>(timer, armedField); }

bool isTimer(Object* candidate) {
  for (Object* timer = timerList; timer; timer = nextTimer(timer))
    if (timer == candidate) return true;
  return false;
}

void CALLBACK timerFired(HWND window, UINT, UINT_PTR id, DWORD now);

// A Windows timer that cannot be set (no window on this thread, or the
// system refuses) leaves the timer disarmed.
void arm(Object* timer, int32_t milliseconds) {
  HWND window = timerWindow();
  armed(timer) = window && SetTimer(window, UINT_PTR(timer), UINT(milliseconds), timerFired) != 0;
}

void disarm(Object* timer) {
  if (!armed(timer)) return;
  if (HWND window = timerWindow()) KillTimer(window, UINT_PTR(timer));
  armed(timer) = 0;
}

// Calls since the last firing that a short multiple timer still owes; a
// message stamped before the last firing owes none.
int32_t callsDue(Object* timer, uint32_t now) {
  int32_t elapsed = int32_t(now - lastFiring(timer));
  return elapsed > 0 ? elapsed / period(timer) : 0;
}

void fire(Object* timer, uint32_t now) {
  const void* code = findEventHandler(timer, findEventDeclaration(timer->classRecord, "Action"));
  // Handlers are compiled code: called through the engine's transition.
  auto handler = [code](Object* self) { runtime::callCompiledWords(code, self); };
  if (mode(timer) != timerMultiple || !code) {
    if (code) handler(timer);
  } else if (period(timer) > catchUpPeriodLimit) {
    arm(timer, period(timer));
    handler(timer);
  } else {
    int32_t firedMode = mode(timer), firedPeriod = period(timer);
    uint32_t previous = lastFiring(timer);
    bool unchanged = true, abandoned = false;
    for (int32_t calls = callsDue(timer, now); calls > 0 && unchanged && !abandoned; --calls) {
      handler(timer);
      unchanged = mode(timer) == firedMode && period(timer) == firedPeriod;
      // Only this firing still holds it: nobody wants its actions any more.
      abandoned = timer->refCount <= 1;
    }
    if (abandoned) return;   // its destructor runs when the firing lets go
    if (unchanged) {
      int32_t next = 2 * firedPeriod + int32_t(previous - GetTickCount());
      arm(timer, next < 0 ? firedPeriod : next);
    } else if (!armed(timer) && mode(timer) != timerOff) {
      // The handler changed the period: the timer goes on with the new one.
      arm(timer, period(timer));
    }
  }
  lastFiring(timer) = now;
}

void CALLBACK timerFired(HWND window, UINT, UINT_PTR id, DWORD now) {
  auto* timer = reinterpret_cast<Object*>(id);
  KillTimer(window, id);
  if (!isTimer(timer) || !armed(timer)) return;
  armed(timer) = 0;
  // Held across the handlers: one of them may release the timer's last
  // other reference, and the firing still writes to it afterwards.
  lockObject(timer);
  fire(timer, now);
  unlockObject(timer);
}

void constructTimer(void* object, ClassRecord*) {
  auto* timer = static_cast<Object*>(object);
  timerWindow();
  lastFiring(timer) = GetTickCount();
  period(timer) = timerInitialPeriod;
  armed(timer) = 0;
  nextTimer(timer) = timerList;
  timerList = timer;
}

void destroyTimer(void* object, ClassRecord*) {
  auto* timer = static_cast<Object*>(object);
  for (Object** link = &timerList; *link; link = &nextTimer(*link))
    if (*link == timer) {
      *link = nextTimer(timer);
      break;
    }
  disarm(timer);
}

}  // namespace

bool anyTimerArmed() {
  for (Object* timer = timerList; timer; timer = nextTimer(timer))
    if (armed(timer)) return true;
  return false;
}

void registerTimerClass() {
  ClassRecord* record = findBuiltinClass("Timer");
  record->constructor = constructTimer;
  record->destructor = destroyTimer;
  addProperty(record, "Mode", &integerType, false, reinterpret_cast<const void*>(&timerModeGetter),
              reinterpret_cast<const void*>(&timerModeSetter), timerModeField);
  addProperty(record, "Period", &integerType, false, reinterpret_cast<const void*>(&timerPeriodGetter),
              reinterpret_cast<const void*>(&timerPeriodSetter), timerPeriodField);
  declareEvent(record, "Action", "", "");
}

}  // namespace kova::objects

using kova::objects::Object;

extern "C" {

int32_t timerModeGetter(Object* timer) { return timer ? kova::objects::mode(timer) : 0; }

void timerModeSetter(Object* timer, int32_t mode) {
  namespace objects = kova::objects;
  if (!timer) return;
  objects::mode(timer) = mode;
  objects::lastFiring(timer) = GetTickCount();
  if (mode != objects::timerOff) objects::arm(timer, objects::period(timer));
  else objects::disarm(timer);
}

int32_t timerPeriodGetter(Object* timer) { return timer ? kova::objects::period(timer) : 0; }

void timerPeriodSetter(Object* timer, int32_t period) {
  namespace objects = kova::objects;
  if (!timer) return;
  if (period < objects::shortestPeriod) period = objects::shortestPeriod;
  objects::period(timer) = period;
  if (objects::mode(timer) == objects::timerOff || !objects::armed(timer)) return;
  // What is left of the current period, measured from the last firing.
  int64_t remaining = int64_t(period) - int32_t(GetTickCount() - objects::lastFiring(timer));
  if (remaining < 0) remaining = objects::mode(timer) == objects::timerMultiple ? period : objects::shortestPeriod;
  objects::arm(timer, int32_t(remaining));
}

}  // extern "C"
