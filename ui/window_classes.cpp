// Window class registration, the open-window list and the MDI frame. Every
// "KVWindow" or MDI child is on the list from WM_NCCREATE to WM_NCDESTROY.
#include "ui/window_classes.h"

#include <vector>

#include "runtime/main_loop.h"
#include "runtime/process.h"
#include "ui/menu.h"
#include "ui/window_pane.h"
#include "ui/window_procedure.h"

namespace kova::ui {
namespace {

constexpr int frameWidth = 640, frameHeight = 480;
constexpr UINT firstMdiChildId = 3000;
constexpr DWORD mdiClientStyle = 0x52300000;   // child, visible, clip children, both scroll bars

std::vector<HWND> openWindows;
HWND frame = nullptr;
HWND client = nullptr;
bool frameClassesRegistered = false;

void track(HWND window, UINT message) {
  if (message == WM_NCCREATE) openWindows.push_back(window);
  if (message == WM_NCDESTROY)
    for (auto it = openWindows.begin(); it != openWindows.end(); ++it)
      if (*it == window) {
        openWindows.erase(it);
        break;
      }
}

// Menu commands and the menu pass of the window holding the menu bar.
bool menuMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && lParam == 0) return handleMenuCommand(frontWindowObject(), LOWORD(wParam));
  if (message == WM_INITMENU) runEnableMenuItemsPass(frontWindowObject());
  return false;
}

// Outside MDI mode the first document window shows the menu bar; windows
// made by other code with the engine's class count as documents.
bool showsMenuBar(HWND window) {
  WindowPane* pane = windowPaneOf(window);
  return !pane || pane->frameKind == 0 || pane->frameKind == 8;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  track(window, message);
  attachPaneOnCreate(window, message, lParam, false);
  if (message == WM_CREATE && !frame && showsMenuBar(window)) claimMenuBar(window);
  if (message == WM_DESTROY) releaseMenuBar(window);
  if (menuMessage(message, wParam, lParam)) return 0;
  LRESULT result = 0;
  if (handleWindowMessage(window, message, wParam, lParam, result)) return result;
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK paneProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (handlePaneMessage(window, message, wParam, lParam, result)) return result;
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK mdiChildProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  track(window, message);
  attachPaneOnCreate(window, message, lParam, true);
  LRESULT result = 0;
  if (handleWindowMessage(window, message, wParam, lParam, result)) return result;
  return DefMDIChildProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      CLIENTCREATESTRUCT create{nullptr, firstMdiChildId};
      client = CreateWindowExA(0, "MDICLIENT", nullptr, mdiClientStyle, 0, 0, 0, 0, window, nullptr,
                               runtime::instanceHandle(), &create);
      break;
    }
    case WM_CLOSE:
      // Closing the frame ends the application once every window agrees.
      if (!runtime::windowsAgreeToClose()) return 0;
      runtime::requestQuit();
      break;
    case WM_COMMAND:
    case WM_INITMENU:
      if (menuMessage(message, wParam, lParam)) return 0;
      break;
    case WM_DESTROY:
      releaseMenuBar(window);   // the menu bar outlives its window
      break;
    case WM_NCDESTROY:
      frame = nullptr;
      client = nullptr;
      break;
  }
  return DefFrameProcA(window, client, message, wParam, lParam);
}

void registerClass(const char* name, WNDPROC procedure, bool withIcon, int extraBytes) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = runtime::instanceHandle();
  windowClass.hIcon = withIcon ? LoadIconA(windowClass.hInstance, MAKEINTRESOURCEA(engineIconId)) : nullptr;
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));   // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  windowClass.cbWndExtra = extraBytes;
  RegisterClassA(&windowClass);
}

}  // namespace

void registerWindowClasses() {
  registerClass(windowClassName, windowProcedure, true, sizeof(void*));   // the window pane, or 0
  registerClass(paneClassName, paneProcedure, false, sizeof(void*));   // the pane lives in the extra bytes
}

int32_t openWindowCount() { return int32_t(openWindows.size()); }

void closeAllWindows() {
  // Application windows close through their panes (their Close events run);
  // what is left was made by other code with the engine's classes.
  closeEveryWindow();
  while (!openWindows.empty()) {
    HWND window = openWindows.back();
    DestroyWindow(window);
    if (!openWindows.empty() && openWindows.back() == window) openWindows.pop_back();   // not ours to destroy
  }
}

HWND createFrameWindow(const char* title) {
  if (!frameClassesRegistered) {
    registerClass(frameClassName, frameProcedure, true, 0);
    registerClass(mdiChildClassName, mdiChildProcedure, true, sizeof(void*));
    frameClassesRegistered = true;
  }
  frame = CreateWindowExA(0, frameClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                          frameWidth, frameHeight, nullptr, nullptr, runtime::instanceHandle(), nullptr);
  if (frame) claimMenuBar(frame);
  return frame;
}

HWND frameWindow() { return frame; }
HWND mdiClient() { return client; }

}  // namespace kova::ui
