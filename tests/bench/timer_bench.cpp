// Timer events per second: Action calls delivered by the engine's loop from
// Timer objects, against WM_TIMER messages of raw SetTimer timers counted in
// a plain message loop, with the same number of timers and the same period.
#include <windows.h>

#include <cstdio>

#include "objects/builtin_classes.h"
#include "objects/concurrency.h"
#include "runtime/allocator.h"
#include "runtime/main_loop.h"
#include "ui/window_classes.h"

namespace {

constexpr int timerCount = 32;
constexpr int periodMs = 10;
// 32 timers at 10 ms allow at most 3200 events per second in each 3 s run.
constexpr DWORD runMs = 3000;

long actions = 0;

void onAction(kova::objects::Object*) { ++actions; }

double engineRate() {
  using namespace kova::objects;
  registerBuiltinClasses();
  registerConcurrencyClasses();
  kova::ui::registerWindowClasses();
  HWND keepOpen = CreateWindowExA(0, kova::ui::windowClassName, "bench", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
  // A Timer subclass with the same instance size whose Action handler is onAction, so every
  // delivered event increments actions.
  ClassRecord* counting = newClassRecord("CountingTimer");
  counting->superclass = findBuiltinClass("Timer");
  counting->instanceSize = counting->superclass->instanceSize;
  addHandler(counting, kova::values::makeCString("Action"), 0, reinterpret_cast<const void*>(&onAction));
  Object* timers[timerCount];
  for (Object*& timer : timers) {
    timer = createObject(counting);
    timerPeriodSetter(timer, periodMs);
    // Multiple mode, so each timer keeps firing every period.
    timerModeSetter(timer, timerMultiple);
  }
  DWORD start = GetTickCount();
  while (GetTickCount() - start < runMs) kova::runtime::runLoopIteration();
  double seconds = (GetTickCount() - start) / 1000.0;
  for (Object* timer : timers) unlockObject(timer);
  DestroyWindow(keepOpen);
  return actions / seconds;
}

double rawRate() {
  HWND window = CreateWindowExA(0, "STATIC", "raw", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
  // Timer ids 1..32 on one window; KillTimer below uses the same ids.
  for (UINT_PTR id = 1; id <= timerCount; ++id) SetTimer(window, id, periodMs, nullptr);
  long messages = 0;
  MSG message;
  DWORD start = GetTickCount();
  // GetMessageA blocks, so the elapsed time is checked only when a message arrives; the running
  // timers keep messages coming.
  while (GetTickCount() - start < runMs && GetMessageA(&message, nullptr, 0, 0) > 0) {
    // Only timer messages for this window are counted.
    if (message.message == WM_TIMER && message.hwnd == window) ++messages;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  double seconds = (GetTickCount() - start) / 1000.0;
  for (UINT_PTR id = 1; id <= timerCount; ++id) KillTimer(window, id);
  DestroyWindow(window);
  return messages / seconds;
}

}  // namespace

int main() {
  kova::runtime::initAllocator();
  double raw = rawRate();
  double engine = engineRate();
  std::printf("timers: %d of %d ms, %lu ms each run\n", timerCount, periodMs, runMs);
  std::printf("raw SetTimer messages per second:  %.0f\n", raw);
  std::printf("engine Action events per second:   %.0f\n", engine);
  // Guards the ratio against a run with no raw messages.
  std::printf("ratio engine / raw:                %.2f\n", raw > 0 ? engine / raw : 0.0);
  return 0;
}
