// The application's life after start-up: the message loop with its polling,
// the quit rules, the tear-down, and the lists the loop serves (periodic and
// one-shot tasks, engine-owned objects destroyed at exit).
#pragma once
#include <windows.h>

#include <cstdint>

#include "objects/object.h"

namespace kova::runtime {

constexpr uint32_t tickUnitMilliseconds = 16;

// Where the subsystems that own windows, menus, serial ports, sound and
// printing join the loop and the tear-down. Unset hooks are skipped.
struct LoopHooks {
  void (*windowPass)() = nullptr;                 // bring windows up to date, show those marked visible
  bool (*mouseCaptured)() = nullptr;              // poll for messages instead of waiting
  void (*noteMouse)(const MSG* message) = nullptr;   // mouse enter, exit and move tracking
  bool (*translateShortcut)(MSG* message) = nullptr; // true: the message was a shortcut, taken
  void (*idleCall)() = nullptr;                   // the focused control's idle call
  void (*serialPoll)() = nullptr;                 // poll the open serial ports
  void (*releaseSound)() = nullptr;               // tear-down: sound output and multimedia devices
  void (*releasePrinting)() = nullptr;            // tear-down: printing resources, if printing was used
  bool (*windowsMayClose)() = nullptr;            // each window's CancelClose: false when one refuses
  bool (*socketsOpen)() = nullptr;                // a socket may still be notified: keep waiting
  bool (*serialOpen)() = nullptr;                 // a serial port is open: input may still arrive
};
LoopHooks& loopHooks();

void requestQuit();
bool quitRequested();
// True when no window refuses to close (each window's own answer).
bool windowsAgreeToClose();

// Periodic tasks run from the loop when `period` units of 16 ms have passed
// since they last ran; one-shot tasks run once after the current message,
// the last added first.
using TaskFunction = void (*)(void* context);
void addPeriodicTask(TaskFunction run, void* context, uint32_t periodUnits);
void removePeriodicTask(TaskFunction run, void* context);
void addOneShotTask(TaskFunction run, void* context);

// Events delivered from the loop rather than at once: the handler named
// `eventName` is looked up on `target` (or, when it is nil, on `receiver`)
// and called with (that object, argument). The queue holds a reference to
// each object and releases the argument after the call.
void queueEvent(objects::Object* receiver, objects::Object* target, const char* eventName,
                objects::Object* argument);
void deliverQueuedEvents();

// Engine-owned objects destroyed, one at a time, when the application ends.
using DestroyFunction = void (*)(void* object);
void addToExitList(void* object, DestroyFunction destroy);
void destroyExitList();

// Hands one message on as the loop does: mouse tracking, shortcuts and the
// frame window's translation first, then translate and dispatch.
void dispatchLoopMessage(MSG& message);

// One pass of the loop (tests drive the loop pass by pass).
void runLoopIteration();

// Calls the object's handler for the named event, if its class chain
// declares the event and a class handles it; false when there is none.
// Handlers take (object[, argument]).
bool callEvent(objects::Object* object, const char* eventName, objects::Object* argument = nullptr,
               bool withArgument = false);

// Asks every window to close, calls the application's Close handler, closes
// the windows and raises EndException; 0 at once when a quit is under way
// or a window refuses.
uint8_t applicationQuit();
// The application caught the EndException of a quit: it goes on running,
// and a later quit may start afresh.
void quitAbandoned();

}  // namespace kova::runtime

extern "C" {
void RuntimeRun();
// Called by long-running work (compiled loops, sorting) to let other threads run.
void RuntimeBackgroundTask();
uint8_t ApplicationQuit();
void ApplicationNewDocument(kova::objects::Object* application);
void ApplicationOpenDocument(kova::objects::Object* application, kova::objects::Object* item);
}
