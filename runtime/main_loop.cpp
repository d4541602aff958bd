// The message loop, quitting and tear-down. Everything here runs on the GUI
// thread. The quit flag only ever goes from clear to set.
#include "runtime/main_loop.h"

#include <windows.h>

#include <vector>

#include "objects/dispatch.h"
#include "objects/raise.h"
#include "objects/builtin_classes.h"
#include "objects/concurrency.h"
#include "runtime/compiled_call.h"
#include "runtime/startup.h"
#include "ui/window_classes.h"

namespace kova::runtime {
namespace {

struct PeriodicTask {
  TaskFunction run;
  void* context;
  uint32_t lastRun;   // in tick units
  uint32_t period;
};
struct OneShotTask {
  TaskFunction run;
  void* context;
};
struct QueuedEvent {
  objects::Object* receiver;
  objects::Object* target;
  const char* eventName;
  objects::Object* argument;
};
struct ExitEntry {
  void* object;
  DestroyFunction destroy;
};

bool quitFlag = false;
bool quitInProgress = false;
std::vector<PeriodicTask> periodicTasks;
std::vector<OneShotTask> oneShotTasks;
std::vector<ExitEntry> exitList;
std::vector<QueuedEvent> queuedEvents;

uint32_t nowUnits() { return GetTickCount() / tickUnitMilliseconds; }

LoopHooks hooks;

void dispatchMessage(MSG& message) {
  if (hooks.noteMouse) hooks.noteMouse(&message);
  if (hooks.translateShortcut && hooks.translateShortcut(&message)) return;
  HWND client = ui::mdiClient();
  if (client && TranslateMDISysAccel(client, &message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

void runOneShotTasks() {
  while (!oneShotTasks.empty()) {
    OneShotTask task = oneShotTasks.back();
    oneShotTasks.pop_back();
    task.run(task.context);
  }
}

void runPeriodicTasks() {
  uint32_t now = nowUnits();
  for (size_t i = 0; i < periodicTasks.size(); ++i) {
    if (periodicTasks[i].lastRun + periodicTasks[i].period > now) continue;
    PeriodicTask task = periodicTasks[i];
    task.run(task.context);
    if (i < periodicTasks.size() && periodicTasks[i].run == task.run && periodicTasks[i].context == task.context)
      periodicTasks[i].lastRun = nowUnits();
  }
}

bool nothingOpen() { return !ui::frameWindow() && ui::openWindowCount() == 0; }

// With no window and no frame the application ends, but not while something
// can still arrive: an event queued for the loop, a message already posted
// to this thread, a Timer that will fire, a Thread yet to hand back its
// object, a socket that may still be notified, an open serial port.
bool workMayArrive() {
  MSG message;
  return !queuedEvents.empty() || PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) ||
         objects::concurrencyWorkPending() || (hooks.socketsOpen && hooks.socketsOpen()) ||
         (hooks.serialOpen && hooks.serialOpen());
}

bool nothingLeft() { return nothingOpen() && !workMayArrive(); }

}  // namespace

LoopHooks& loopHooks() { return hooks; }

void dispatchLoopMessage(MSG& message) { dispatchMessage(message); }

void requestQuit() { quitFlag = true; }
bool quitRequested() { return quitFlag; }

bool windowsAgreeToClose() {
  // Windows answer through their panes' close checks; engine windows without
  // a pane never refuse.
  return !hooks.windowsMayClose || hooks.windowsMayClose();
}

void addPeriodicTask(TaskFunction run, void* context, uint32_t periodUnits) {
  periodicTasks.push_back({run, context, nowUnits(), periodUnits});
}

void removePeriodicTask(TaskFunction run, void* context) {
  for (auto it = periodicTasks.begin(); it != periodicTasks.end(); ++it)
    if (it->run == run && it->context == context) {
      periodicTasks.erase(it);
      return;
    }
}

void addOneShotTask(TaskFunction run, void* context) { oneShotTasks.push_back({run, context}); }

void queueEvent(objects::Object* receiver, objects::Object* target, const char* eventName,
                objects::Object* argument) {
  objects::lockObject(receiver);
  objects::lockObject(target);
  objects::lockObject(argument);
  queuedEvents.push_back({receiver, target, eventName, argument});
}

void deliverQueuedEvents() {
  // Events queued by the handlers run in the next pass. No local owns memory
  // across a handler call: a handler's exception may leave this frame.
  for (size_t due = queuedEvents.size(); due > 0 && !queuedEvents.empty(); --due) {
    QueuedEvent event = queuedEvents.front();
    queuedEvents.erase(queuedEvents.begin());
    objects::Object* object = event.target ? event.target : event.receiver;
    callEvent(object, event.eventName, event.argument, true);
    objects::unlockObject(event.argument);
    objects::unlockObject(event.target);
    objects::unlockObject(event.receiver);
  }
}

void addToExitList(void* object, DestroyFunction destroy) { exitList.push_back({object, destroy}); }

void destroyExitList() {
  while (!exitList.empty()) {
    ExitEntry entry = exitList.back();
    exitList.pop_back();
    entry.destroy(entry.object);
  }
}

void runLoopIteration() {
  MSG message;
  deliverQueuedEvents();
  if (hooks.windowPass) hooks.windowPass();
  bool poll = !periodicTasks.empty() || (hooks.mouseCaptured && hooks.mouseCaptured());
  if (nothingLeft()) {
    // The pass ends the application below: do not wait for a message that
    // nothing will send.
  } else if (poll) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quitFlag = true;
      else dispatchMessage(message);
    } else {
      // Nothing to dispatch: wait up to one tick unit instead of spinning.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, tickUnitMilliseconds, QS_ALLINPUT);
    }
  } else if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
    quitFlag = true;   // WM_QUIT (or a failed wait, which would otherwise spin)
  } else {
    dispatchMessage(message);
  }
  runOneShotTasks();
  if (hooks.idleCall) hooks.idleCall();
  if (hooks.serialPoll) hooks.serialPoll();
  if (nothingLeft()) quitFlag = true;
  runPeriodicTasks();
}

void quitAbandoned() { quitInProgress = false; }

uint8_t applicationQuit() {
  if (quitInProgress) return 0;
  quitInProgress = true;
  if (!windowsAgreeToClose()) {
    quitInProgress = false;
    return 0;
  }
  callEvent(applicationObject(), "Close");
  ui::closeAllWindows();
  objects::raiseNew("EndException");
}

bool callEvent(objects::Object* application, const char* eventName, objects::Object* argument, bool withArgument) {
  if (!application) return false;
  const objects::EventDeclaration* event = objects::findEventDeclaration(application->classRecord, eventName);
  const void* code = objects::findEventHandler(application, event);
  if (!code) return false;
  if (withArgument)
    callCompiledWords(code, application, argument);
  else
    callCompiledWords(code, application);
  return true;
}

}  // namespace kova::runtime

using kova::objects::Object;
namespace runtime = kova::runtime;

extern "C" {

void RuntimeRun() {
  runtime::LoopHooks& hooks = runtime::loopHooks();
  while (!runtime::quitRequested()) runtime::runLoopIteration();
  kova::ui::closeAllWindows();
  if (hooks.releaseSound) hooks.releaseSound();
  OleUninitialize();
  if (hooks.releasePrinting) hooks.releasePrinting();
  runtime::destroyExitList();
}

// Gives up the processor now and then (at most every 20 ms of work), so
// threads beside a long piece of work keep running; cheap enough to be
// called once per row or iteration.
void RuntimeBackgroundTask() {
  constexpr DWORD yieldMilliseconds = 20;
  static uint32_t calls = 0;
  static DWORD lastYield = 0;
  if ((++calls & 255) != 0) return;
  DWORD now = GetTickCount();
  if (now - lastYield < yieldMilliseconds) return;
  lastYield = now;
  Sleep(0);
}

uint8_t ApplicationQuit() { return runtime::applicationQuit(); }

void ApplicationNewDocument(Object* application) { runtime::callEvent(application, "NewDocument"); }

void ApplicationOpenDocument(Object* application, Object* item) {
  runtime::callEvent(application, "OpenDocument", item, true);
}

}  // extern "C"
