// The message table of engine windows ("KVWindow" and MDI children): one
// place that turns each Win32 message into pane operations and events. A
// window without a pane (made by other code with the engine's class) gets
// default processing only. After any operation that may close the window,
// the pane is looked up again: a handler may have destroyed it.
#include "ui/window_procedure.h"

#include <windowsx.h>

#include "runtime/main_loop.h"
#include "runtime/startup.h"
#include "ui/graphics.h"
#include "ui/system_services.h"
#include "ui/window_classes.h"
#include "ui/menu.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

// Field offsets read by applicationCursor. The first finds the Application object's MouseCursor
// reference. The second finds the Windows cursor handle inside that MouseCursor object. Both
// offsets are 24.
constexpr int32_t applicationCursorField = 24;   // Application.MouseCursor
constexpr int32_t cursorHandleField = 24;        // MouseCursor's Windows cursor
// This is returned from WM_MOUSEACTIVATE while another window is the visible modal. Windows then
// neither activates this window nor passes the click on.
constexpr LRESULT mouseActivateRefused = MA_NOACTIVATEANDEAT;

// Notifications of native controls go to the pane in their "KVInstance".
bool routeControlMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Each case looks up the sending control with paneOfControl. A control without a pane returns
  // false, so its message gets default processing.
  switch (message) {
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      // Only owner-drawn buttons are routed; other owner-drawn control types fall through to
      // default processing.
      Pane* pane = item && item->CtlType == ODT_BUTTON ? paneOfControl(item->hwndItem) : nullptr;
      if (!pane) return false;
      pane->handleDrawItem(item);
      // TRUE tells Windows the item was drawn.
      result = 1;
      return true;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      Pane* pane = header ? paneOfControl(header->hwndFrom) : nullptr;
      if (!pane) return false;
      pane->handleNotify(header);
      result = 0;
      return true;
    }
    case WM_COMMAND: {
      // For WM_COMMAND, lParam is the sending control's window. Menu and accelerator commands
      // carry zero there and are left to default processing.
      Pane* pane = lParam ? paneOfControl(reinterpret_cast<HWND>(lParam)) : nullptr;
      if (!pane) return false;
      // The modifier keys are sampled when the notification arrives, so the pane's command
      // handling sees the keys held at that moment.
      modifierWord() = modifiersFromKeyState();
      // HIWORD of wParam is the control's notification code, for example BN_CLICKED.
      pane->handleCommand(HIWORD(wParam));
      result = 0;
      return true;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      Pane* pane = lParam ? paneOfControl(reinterpret_cast<HWND>(lParam)) : nullptr;
      if (!pane) return false;
      // LOWORD of wParam is the scroll request, such as SB_LINEUP or SB_THUMBTRACK.
      if (message == WM_HSCROLL) pane->handleHScroll(LOWORD(wParam));
      else pane->handleVScroll(LOWORD(wParam));
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

// Follows Application.MouseCursor to its cursor handle. It returns null when there is no
// application object, no cursor object, or no handle, and chooseCursor then falls back to the next
// choice.
HCURSOR applicationCursor() {
  objects::Object* application = runtime::applicationObject();
  objects::Object* cursor = application ? objects::field<objects::Object*>(application, applicationCursorField) : nullptr;
  return cursor ? objects::field<HCURSOR>(cursor, cursorHandleField) : nullptr;
}

// The wheel message carries a screen point; panes take their top window's
// client coordinates.
bool wheelToPane(Pane* top, HWND topWindow, WPARAM wParam, LPARAM lParam) {
  // Without a top window the wheel gets default processing.
  if (!topWindow) return false;
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(topWindow, &at);
  // The pane's return value decides whether the message counts as handled.
  return top->handleWheel(at.x, at.y, GET_WHEEL_DELTA_WPARAM(wParam));
}

// Only the client area is handled, so borders and caption keep the system's cursors. The order of
// choice is: a tracking pane that sets its own cursor, then the application cursor, then the
// pane's cursor, then the arrow. Returning true makes the caller answer TRUE, so Windows does not
// set the cursor again.
bool chooseCursor(WindowPane* pane, LPARAM lParam) {
  if (LOWORD(lParam) != HTCLIENT) return false;
  POINT pointer;
  GetCursorPos(&pointer);
  // While a pane tracks the mouse it gets the pointer in its own top-level window's client
  // coordinates. The pointer may be over a different window.
  if (Pane* tracker = trackingPane()) {
    Pane* top = tracker->topLevel();
    if (top && top->handle) ScreenToClient(top->handle, &pointer);
    if (tracker->adjustCursor(pointer.x, pointer.y)) return true;
  }
  HCURSOR cursor = applicationCursor();
  if (!cursor) cursor = pane->cursor;
  if (!cursor) cursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));   // IDC_ARROW
  SetCursor(cursor);
  return true;
}

// Floating windows (frame kind 1) stay above the others while the
// application is active, and drop back when it is not.
void floatWindows(bool active) {
  // Only visible frame-kind-1 windows with a handle are moved in the z-order. The SWP flags keep
  // their position, size and activation unchanged.
  for (WindowPane* pane = windowPanes(); pane; pane = pane->nextWindow)
    if (pane->frameKind == 1 && pane->handle && IsWindowVisible(pane->handle))
      SetWindowPos(pane->handle, active ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace

// Only WM_NCCREATE carries the pane here. Messages that arrive earlier find no pane through
// windowPaneOf and get default processing.
void attachPaneOnCreate(HWND window, UINT message, LPARAM lParam, bool mdiChild) {
  if (message != WM_NCCREATE) return;
  auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
  void* parameter = create ? create->lpCreateParams : nullptr;
  // For an MDI child, lpCreateParams points to the MDICREATESTRUCT, and its lParam carries the
  // pane.
  if (mdiChild && parameter) parameter = reinterpret_cast<void*>(reinterpret_cast<MDICREATESTRUCTA*>(parameter)->lParam);
  auto* pane = static_cast<WindowPane*>(parameter);
  if (!pane) return;
  pane->handle = window;
  // Extra-bytes slot 0 holds the pane pointer, which is what windowPaneOf reads back for every
  // later message.
  SetWindowLongPtrA(window, 0, LONG_PTR(pane));
}

bool handleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Control notifications are routed before the pane lookup, since they come to the parent
  // whatever the state of its own pane. A pane marked disposed gets only default processing.
  if (routeControlMessage(message, wParam, lParam, result)) return true;
  WindowPane* pane = windowPaneOf(window);
  if (!pane || pane->disposed) return false;
  switch (message) {
    case WM_MOVE:
      // Move, size and sizing reach the pane only after messagesEnabled is set by an activation.
      // Returning false still lets default processing run.
      if (messagesEnabled()) pane->moved();
      return false;
    case WM_SIZE:
      // Minimizing is not reported as a resize, so the zero client size of a minimized window
      // never reaches resized().
      if (messagesEnabled() && wParam != SIZE_MINIMIZED) pane->resized();
      return false;
    case WM_SIZING:
      if (messagesEnabled()) pane->fillSizeLimits(reinterpret_cast<RECT*>(lParam), wParam);
      return false;
    case WM_GETMINMAXINFO:
      // Tracking limits are filled whether or not messages are enabled.
      pane->fillTrackLimits(reinterpret_cast<MINMAXINFO*>(lParam));
      return false;
    case WM_ACTIVATE:
      messagesEnabled() = true;
      if (LOWORD(wParam) != WA_INACTIVE) pane->activate();
      else pane->deactivate();
      result = 0;
      return true;
    case WM_MDIACTIVATE:
      messagesEnabled() = true;
      // For WM_MDIACTIVATE, lParam is the child being activated and wParam the one being
      // deactivated. The message still goes on to default processing.
      if (reinterpret_cast<HWND>(lParam) == window) pane->activate();
      else if (reinterpret_cast<HWND>(wParam) == window) pane->deactivate();
      return false;
    case WM_CLOSE:
      // Answering handled keeps default processing from destroying the window; requestClose runs
      // the close sequence instead.
      pane->requestClose();
      result = 0;
      return true;
    case WM_ERASEBKGND:
      pane->eraseBackground(reinterpret_cast<HDC>(wParam));
      // A nonzero result tells Windows the background is erased.
      result = 1;
      return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:   // check boxes, radio buttons, group boxes, sliders: on the window's colour
      // Without a back colour the controls keep the system's default background.
      if (!pane->hasBackColor) return false;
      SetBkColor(reinterpret_cast<HDC>(wParam), pane->backgroundColour());
      // The brush belongs to the pane, so it outlives this message.
      result = LRESULT(pane->controlBackground());
      return true;
    case WM_PAINT: {
      // A closing window is left to default processing, which validates the update region.
      if (pane->closing) return false;
      // The window pass applies pending shows and size changes before painting. It may close the
      // window and free the pane, so the pane is looked up again.
      windowPass();
      if (windowPaneOf(window) != pane) return false;
      PAINTSTRUCT paint;
      HDC context = BeginPaint(window, &paint);
      // With TA_BASELINE, text positions given to drawing calls are baselines.
      SetTextAlign(context, TA_BASELINE);
      pane->paintContext = context;
      paintWindow(pane);
      // Painting may free the pane, so paintContext is cleared only while the pane is still
      // attached. EndPaint runs in either case.
      if (windowPaneOf(window) == pane) pane->paintContext = nullptr;
      EndPaint(window, &paint);
      result = 0;
      return true;
    }
    case WM_ACTIVATEAPP:
      // When a frame window exists, this window passes the message straight to default processing.
      if (frameWindow()) return false;
      if (wParam) {
        runtime::callEvent(runtime::applicationObject(), "Activate");
        if (WindowPane* active = windowPaneOf(GetActiveWindow()))
          if (!windowField<uint8_t>(active->window, windowMenuBarVisibleField)) showTaskBar(false);
        OutputDebugStringA("Activate SDI");
        floatWindows(true);
      } else {
        floatWindows(false);
        // After the floating windows drop out of the topmost band, the foreground window is raised
        // above the others.
        if (HWND front = GetForegroundWindow()) BringWindowToTop(front);
        showTaskBar(true);
        runtime::callEvent(runtime::applicationObject(), "Deactivate");
        OutputDebugStringA("Deactivate SDI");
      }
      return false;
    case WM_SETCURSOR:
      if (!chooseCursor(pane, lParam)) return false;
      result = TRUE;
      return true;
    case WM_MOUSEACTIVATE: {
      // While some other window is the visible modal, a click on this window beeps and is
      // swallowed.
      HWND modal = firstVisibleModal();
      if (!modal || modal == window) return false;
      MessageBeep(0);
      result = mouseActivateRefused;
      return true;
    }
    case WM_DISPLAYCHANGE:
      forgetScreens();
      return false;
    case WM_MOUSEMOVE:
      // Mouse moves reach the pane only when a frame window exists.
      if (frameWindow()) pane->handleMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return false;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      modifierWord() = modifiersFromKeyState();
      contextClick() = message == WM_RBUTTONDOWN;
      // Both buttons record WM_LBUTTONDOWN, so presses on a window pane itself never count as
      // double clicks.
      doubleClickIndicator() = WM_LBUTTONDOWN;
      pane->handleClick(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0);
      // contextClick marks a right press only for the duration of handleClick.
      contextClick() = false;
      result = 0;
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      // The release ends tracking at this window's client coordinates; default processing still
      // follows.
      if (trackingPane()) endTracking(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return false;
    case WM_MOUSEWHEEL:
      if (!wheelToPane(pane, window, wParam, lParam)) return false;
      result = 0;
      return true;
    default:
      return false;
  }
}

bool handlePaneMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (routeControlMessage(message, wParam, lParam, result)) return true;
  // windowPane is the window pane of this pane's top-level pane. It is null when the pane is
  // itself top-level.
  Pane* pane = paneOfWindow(window);
  if (!pane || pane->disposed) return false;
  Pane* top = pane->topLevel();
  auto* windowPane = top && top != pane ? windowPaneOf(top->handle) : nullptr;
  switch (message) {
    case WM_PAINT: {
      if (windowPane && windowPane->closing) return false;
      windowPass();
      if (!paneOfWindow(window)) return false;
      PAINTSTRUCT paint;
      HDC context = BeginPaint(window, &paint);
      SetTextAlign(context, TA_BASELINE);
      // Shifting the viewport origin by the pane's bounds lets draw() use its top-level window's
      // coordinates.
      SetViewportOrgEx(context, -pane->bounds.left, -pane->bounds.top, nullptr);
      pane->paintContext = context;
      pane->draw();
      if (paneOfWindow(window) == pane) pane->paintContext = nullptr;
      EndPaint(window, &paint);
      result = 0;
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
      if (!top) return false;
      uint32_t modifiers = 0;
      // Modifiers here come from the message's key flags, not from the keyboard state.
      if (wParam & MK_CONTROL) modifiers |= modifierControl;
      if (wParam & MK_SHIFT) modifiers |= modifierShift;
      modifierWord() = modifiers;
      // Both double-click messages record WM_LBUTTONDBLCLK; single presses record WM_LBUTTONDOWN.
      doubleClickIndicator() = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK ? WM_LBUTTONDBLCLK
                                                                                             : WM_LBUTTONDOWN;
      contextClick() = message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK;
      // Panes share their window's coordinates: the pane's own origin is added.
      top->handleClick(GET_X_LPARAM(lParam) + pane->bounds.left, GET_Y_LPARAM(lParam) + pane->bounds.top, modifiers);
      contextClick() = false;
      result = 1;
      return true;
    }
    case WM_MOUSEMOVE:
      if (frameWindow() && top) top->handleMouseMove(GET_X_LPARAM(lParam) + pane->bounds.left,
                                                     GET_Y_LPARAM(lParam) + pane->bounds.top);
      return false;
    case WM_MOUSEWHEEL:
      if (!top || !wheelToPane(top, top->handle, wParam, lParam)) return false;
      result = 0;
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (Pane* tracker = trackingPane()) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        Pane* trackerTop = tracker->topLevel();
        // The release point is mapped from this pane's window into the tracking pane's top-level
        // window, which may be a different window.
        if (trackerTop && trackerTop->handle) MapWindowPoints(window, trackerTop->handle, &at, 1);
        endTracking(at.x, at.y);
      }
      return false;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
      // The pane gets default processing when its pageKey is nonzero, when it is top-level, or
      // when its window has no back colour.
      if (pane->pageKey != 0 || !windowPane || !windowPane->hasBackColor) return false;
      // One brush is shared by all panes and is remade on each message. For example, backColor
      // 0x00336699 gives RGB(0x33, 0x66, 0x99).
      static HBRUSH backBrush = nullptr;
      if (backBrush) DeleteObject(backBrush);
      uint32_t colour = windowPane->backColor;
      backBrush = CreateSolidBrush(RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
      // TRANSPARENT mode draws text without filling its cell first.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      result = LRESULT(backBrush);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kova::ui
