// The hidden "KVTimer" window. It is made once, on the GUI thread, so that
// its timers and messages are served by the main loop; a window made on any
// other thread would be served by no loop at all.
#include "objects/timer_window.h"

#include "runtime/process.h"

namespace kova::objects {
namespace {

// Posted by a finished thread; lParam is the thread object whose reference
// the window now owns.
constexpr UINT threadFinishedMessage = WM_APP + 0x4B56;

DWORD guiThread = 0;
HWND window = nullptr;
// Objects announced by expectHandBack and not yet released on the GUI thread.
volatile LONG handBacksOwed = 0;

LRESULT CALLBACK timerWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == threadFinishedMessage) {
    InterlockedDecrement(&handBacksOwed);
    unlockObject(reinterpret_cast<Object*>(lParam));
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void noteGuiThread() { guiThread = GetCurrentThreadId(); }

bool onGuiThread() { return GetCurrentThreadId() == guiThread; }

HWND timerWindow() {
  if (window || !onGuiThread()) return window;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = timerWindowProcedure;
  windowClass.hInstance = runtime::instanceHandle();
  windowClass.lpszClassName = timerWindowClassName;
  RegisterClassA(&windowClass);
  window = CreateWindowExA(0, timerWindowClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                           runtime::instanceHandle(), nullptr);
  return window;
}

void expectHandBack() { InterlockedIncrement(&handBacksOwed); }

bool handBacksPending() { return handBacksOwed > 0; }

void releaseOnGuiThread(Object* object) {
  HWND target = window;
  if (target && PostMessageA(target, threadFinishedMessage, 0, reinterpret_cast<LPARAM>(object))) return;
  InterlockedDecrement(&handBacksOwed);
  unlockObject(object);
}

}  // namespace kova::objects
