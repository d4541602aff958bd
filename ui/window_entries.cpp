// Window, Control and RectControl entries. Showing and moving an open window
// are deferred to the loop's window pass, so a handler that sets Left, Top,
// Width, Height and Visible in a row causes one move and one show.
#include "ui/window_entries.h"

#include <windows.h>

#include <cstdio>

#include "objects/builtin_classes.h"
#include "runtime/main_loop.h"
#include "ui/control_registry.h"
#include "ui/events.h"
#include "ui/menu.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

// Size of the stack buffer for control array keys; a longer name is cut short by snprintf, so the
// key it builds may match no registry entry.
constexpr int32_t keyBytes = 300;
// Byte offset in a MouseCursor object where its cursor handle is read; both cursor setters read
// from here.
constexpr int32_t cursorHandleField = 24;   // a MouseCursor's Windows cursor

// A null object is ignored, so setters on a Window or control that is absent store nothing.
void storeString(Object* object, int32_t offset, String* text) {
  if (object) values::assignString(objects::field<String*>(object, offset), text);
}

void storeObject(Object* object, int32_t offset, Object* value) {
  if (object) objects::assignObject(objects::field<Object*>(object, offset), value);
}

// Null for a null window; otherwise whatever paneOf gives, which is null while the window is not
// open, so callers use a null pane to mean "store only".
WindowPane* openPane(Object* window) { return window ? paneOf(window) : nullptr; }

// The window's outer rectangle follows its bounds; the window pass moves it.
void boundsChanged(Object* window, bool sizeChanged) {
  // Only the pane's recorded outer rectangle changes here; no Windows call moves the window, so
  // several changes in one handler end in a single move.
  WindowPane* pane = openPane(window);
  if (!pane) return;
  pane->outer = windowBounds(window);
  // Only set, never cleared here, so a move between two resizes cannot hide an earlier size change
  // from the window pass.
  if (sizeChanged) pane->sizeChangePending = true;
}

POINT pointerIn(HWND window) {
  // Starts at 0,0 so the result is defined even if GetCursorPos fails; the answer is in the
  // window's client coordinates.
  POINT pointer{0, 0};
  GetCursorPos(&pointer);
  ScreenToClient(window, &pointer);
  return pointer;
}

// Left, Top, Width or Height of a rectangle, by the selector 0 to 3.
int32_t rectPart(const PaneRect& rect, int32_t selector) {
  // Width and height come from the rectangle, not from stored fields, so they always agree with
  // left/right and top/bottom; an unknown selector answers 0.
  switch (selector) {
    case 0: return rect.left;
    case 1: return rect.top;
    case 2: return rect.width();
    case 3: return rect.height();
    default: return 0;
  }
}

// Walks the registry in registration order and counts only entries that are controls, zero-based.
// For entries [menu, button, field] and wanted 1, the menu is skipped, button takes seen 0, field
// matches seen 1. A negative or too-large index returns null.
Object* controlAt(Object* window, int32_t wanted) {
  int32_t seen = 0;
  for (RegistryEntry* entry = registryOf(window) ? registryOf(window)->first : nullptr; entry;
       entry = entry->nextInOrder)
    if (isControl(entry->object) && seen++ == wanted) return entry->object;
  return nullptr;
}

}  // namespace
}  // namespace kova::ui

using kova::objects::Object;
using kova::values::String;
namespace ui = kova::ui;
namespace objects = kova::objects;
using ui::windowField;

extern "C" {

// ---------------------------------------------------------------- opening and closing

void RuntimeShowWindow(Object* window) {
  // The visible flag is stored even for a window that is not open yet.
  if (!window) return;
  windowField<uint8_t>(window, ui::windowVisibleField) = 1;
  ui::WindowPane* pane = ui::openPane(window);
  if (!pane) return;
  pane->visible = true;
  // The show happens right here, so any show that WindowVisibleSetter left for the window pass is
  // cleared to avoid showing it twice.
  pane->showPending = false;
  ShowWindow(pane->handle, SW_SHOWNORMAL);
  BringWindowToTop(pane->handle);
}

void RuntimeHideWindow(Object* window) {
  if (!window) return;
  windowField<uint8_t>(window, ui::windowVisibleField) = 0;
  if (ui::WindowPane* pane = ui::openPane(window)) {
    pane->visible = false;
    // Hiding is immediate and also cancels a deferred show, so setting Visible true then false in
    // one handler leaves the window hidden.
    pane->showPending = false;
    ShowWindow(pane->handle, SW_HIDE);
  }
}

void RuntimeCloseWindow(Object* window) {
  // Closing is only requested from the pane; nothing happens for a window that is not open.
  if (ui::WindowPane* pane = ui::openPane(window)) pane->requestClose();
}

void RuntimeShowModal(Object* window) {
  if (!window) return;
  // Held while the nested loop runs: closing the window gives back the
  // pane's reference, which may be the last other one.
  objects::lockObject(window);
  RuntimeShowWindow(window);
  // The depth counter brackets the nested loop so other code can tell a modal loop is running; it
  // comes back to its old value when the window closes or quit is requested.
  ++ui::modalLoopDepth();
  while (ui::openPane(window) && !kova::runtime::quitRequested()) kova::runtime::runLoopIteration();
  --ui::modalLoopDepth();
  objects::unlockObject(window);
}

Object* RuntimeControlFetch(Object* window, String* name) {
  // Returns the registry entry without taking a reference; the Reference entries below lock it for
  // the caller.
  return window ? ui::registryFind(ui::registryOf(window), kova::values::stringCText(name)) : nullptr;
}

Object* RuntimeControlReference(Object* window, String* name) {
  Object* control = RuntimeControlFetch(window, name);
  // The caller receives a reference of its own; a failed lookup gives null.
  objects::lockObject(control);
  return control;
}

Object* RuntimeControlArrayItemReference(Object* window, String* name, int32_t index) {
  if (!window) return nullptr;
  char key[ui::keyBytes];
  // Members of a control array are registered as name, '$', index: name "Button" with index 2
  // looks up "Button$2".
  std::snprintf(key, sizeof key, "%s$%d", kova::values::stringCText(name), int(index));
  Object* control = ui::registryFind(ui::registryOf(window), key);
  objects::lockObject(control);
  return control;
}

int32_t windowControlCountGetter(Object* window) {
  int32_t count = 0;
  // Counts the same entries controlAt indexes, so windowControl is valid for 0 up to this count
  // minus one.
  for (ui::RegistryEntry* entry = window && ui::registryOf(window) ? ui::registryOf(window)->first : nullptr; entry;
       entry = entry->nextInOrder)
    count += ui::isControl(entry->object) ? 1 : 0;
  return count;
}

Object* windowControl(Object* window, int32_t index) {
  Object* control = window ? ui::controlAt(window, index) : nullptr;
  objects::lockObject(control);
  return control;
}

int32_t getWindowCount() { return int32_t(ui::windowsInZOrder().size()); }

Object* getWindow(int32_t index) {
  // The z-order list is rebuilt on each call, so indexes from one call may point to other windows
  // after windows are raised or closed.
  std::vector<ui::WindowPane*> order = ui::windowsInZOrder();
  if (index < 0 || index >= int32_t(order.size())) return nullptr;
  // Out-of-range indexes returned null above, so this access stays inside the list.
  Object* window = order[size_t(index)]->window;
  objects::lockObject(window);
  return window;
}

void formSetFocus(Object* control) {
  // A null control or one without a pane leaves focus where it is; clearFocus passes null to drop
  // it.
  if (ui::Pane* pane = control ? ui::controlPane(control) : nullptr) ui::moveFocus(pane);
}

void clearFocus() { ui::moveFocus(nullptr); }

void formRefresh(Object* window) {
  if (ui::WindowPane* pane = ui::openPane(window)) {
    // Invalidates the whole client area with erase and paints at once through UpdateWindow, unlike
    // formRefreshRect, which only queues the area.
    InvalidateRect(pane->handle, nullptr, TRUE);
    UpdateWindow(pane->handle);
  }
}

void formRefreshRect(Object* window, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (ui::WindowPane* pane = ui::openPane(window)) {
    // Width and height become the right and bottom edges: left 10, width 20 gives right 30.
    RECT rect{left, top, left + width, top + height};
    InvalidateRect(pane->handle, &rect, TRUE);
  }
}

uint8_t IsCMMClick() { return ui::contextClick() ? 1 : 0; }

// ---------------------------------------------------------------- Window properties

uint8_t WindowVisibleGetter(Object* window) { return window ? windowField<uint8_t>(window, ui::windowVisibleField) : 0; }

void WindowVisibleSetter(Object* window, int32_t visible) {
  if (!window) return;
  // Only the low byte decides: 256 counts as false and hides, 1 or 257 shows.
  windowField<uint8_t>(window, ui::windowVisibleField) = visible & 0xFF ? 1 : 0;
  ui::WindowPane* pane = ui::openPane(window);
  if (!pane) return;
  if (visible & 0xFF) {
    pane->visible = true;
    // The show is left to the window pass; the outer rectangle set by position setters in the same
    // handler is applied first there, giving one move and one show.
    pane->showPending = true;
  } else {
    // Hiding goes through RuntimeHideWindow, which also clears the visible flag again and any
    // pending show.
    RuntimeHideWindow(window);
  }
}

int32_t windowPosGetter(Object* window, int32_t selector) {
  return window ? ui::rectPart(ui::windowBounds(window), selector) : 0;
}

void windowPosSetter(Object* window, int32_t selector, int32_t value) {
  // While full screen, Left, Top, Width and Height are ignored so the saved bounds and the
  // covering rectangle stay as they are.
  if (!window || windowField<uint8_t>(window, ui::windowFullScreenField)) return;
  ui::PaneRect& rect = ui::windowBounds(window);
  bool sized = false;
  switch (selector) {
    // Moving keeps the size: left 10, right 110, new Left 50 gives right 150, left 50, width still
    // 100. Values are narrowed to int16_t.
    case 0: rect.right = int16_t(rect.right + value - rect.left), rect.left = int16_t(value); break;
    case 1: rect.bottom = int16_t(rect.bottom + value - rect.top), rect.top = int16_t(value); break;
    // A size change is flagged only when the new width differs, so setting the same Width just
    // records the bounds.
    case 2: sized = rect.width() != value, rect.right = int16_t(rect.left + value); break;
    case 3: sized = rect.height() != value, rect.bottom = int16_t(rect.top + value); break;
    default: return;
  }
  ui::boundsChanged(window, sized);
}

int32_t windowPlacementGetter(Object* window) { return window ? windowField<int32_t>(window, ui::windowPlacementField) : 0; }
void windowPlacementSetter(Object* window, int32_t placement) {
  if (window) windowField<int32_t>(window, ui::windowPlacementField) = placement;
}

String* windowTitleGetter(Object* window) {
  if (!window) return nullptr;
  String* title = windowField<String*>(window, ui::windowTitleField);
  kova::values::lockString(title);
  return title;
}

void windowTitleSetter(Object* window, String* title) {
  ui::storeString(window, ui::windowTitleField, title);
  if (ui::WindowPane* pane = ui::openPane(window)) SetWindowTextA(pane->handle, kova::values::stringCText(title));
}

// Declares a getter/setter pair for a one-byte flag; the setter stores 1 or 0 from the low byte of
// its argument.
#define KOVA_WINDOW_BYTE(getter, setter, field)                                                     \
  uint8_t getter(Object* window) { return window ? windowField<uint8_t>(window, field) : 0; }       \
  void setter(Object* window, int32_t on) {                                                          \
    if (window) windowField<uint8_t>(window, field) = (on & 0xFF) ? 1 : 0;                          \
  }
KOVA_WINDOW_BYTE(windowCloseBoxGetter, windowCloseBoxSetter, ui::windowCloseBoxField)
KOVA_WINDOW_BYTE(windowGrowIconGetter, windowGrowIconSetter, ui::windowGrowIconField)
KOVA_WINDOW_BYTE(windowZoomIconGetter, windowZoomIconSetter, ui::windowZoomIconField)
#undef KOVA_WINDOW_BYTE

uint8_t windowMenusVisibleGetter(Object* window) {
  return window ? windowField<uint8_t>(window, ui::windowMenuBarVisibleField) : 0;
}

// Applied at once when the window is the active one, else at its next activation.
void windowMenusVisibleSetter(Object* window, int32_t visible) {
  if (!window) return;
  windowField<uint8_t>(window, ui::windowMenuBarVisibleField) = (visible & 0xFF) ? 1 : 0;
  ui::WindowPane* pane = ui::openPane(window);
  // The flag is kept on the Window object, so activation can read it later.
  if (pane && pane->handle == GetActiveWindow()) ui::showMenuBar((visible & 0xFF) != 0);
}

uint8_t windowFullScreenGetter(Object* window) {
  return window ? windowField<uint8_t>(window, ui::windowFullScreenField) : 0;
}

void windowFullScreenSetter(Object* window, int32_t on) {
  if (!window) return;
  bool covering = (on & 0xFF) != 0;
  uint8_t& stored = windowField<uint8_t>(window, ui::windowFullScreenField);
  ui::WindowPane* pane = ui::openPane(window);
  // Only the change from off to on is acted on; setting true twice leaves beforeFullScreen holding
  // the bounds from before the first.
  if (pane && covering && !stored) {
    // The client area covers the screen the window is on; the bounds before
    // are kept to come back to.
    pane->beforeFullScreen = ui::windowBounds(window);
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    // rcMonitor is the whole monitor in screen coordinates, taskbar included;
    // MONITOR_DEFAULTTONEAREST picks a monitor even when the window is off every screen.
    GetMonitorInfoA(MonitorFromWindow(pane->handle, MONITOR_DEFAULTTONEAREST), &screen);
    ui::windowBounds(window) = ui::PaneRect{int16_t(screen.rcMonitor.top), int16_t(screen.rcMonitor.left),
                                            int16_t(screen.rcMonitor.bottom), int16_t(screen.rcMonitor.right)};
    ui::boundsChanged(window, true);
  } else if (pane && !covering && stored) {
    ui::windowBounds(window) = pane->beforeFullScreen;
    ui::boundsChanged(window, true);
  }
  // Stored in every case, so a window without a pane keeps the flag but its bounds stay unchanged.
  stored = covering ? 1 : 0;
}

int32_t windowFrameGetter(Object* window) { return window ? windowField<int32_t>(window, ui::windowFrameField) : 0; }
void windowFrameSetter(Object* window, int32_t frame) {
  if (window) windowField<int32_t>(window, ui::windowFrameField) = frame;
}

Object* windowBackdropGetter(Object* window) {
  if (!window) return nullptr;
  Object* picture = windowField<Object*>(window, ui::windowBackdropField);
  objects::lockObject(picture);
  return picture;
}

void windowBackdropSetter(Object* window, Object* picture) {
  ui::storeObject(window, ui::windowBackdropField, picture);
  // 0x7FFF by 0x7FFF covers any client area whose size fits in int16_t, so the new backdrop is
  // repainted everywhere; a window without a pane is left alone.
  formRefreshRect(window, 0, 0, 0x7FFF, 0x7FFF);
}

uint8_t windowHasBackColorGetter(Object* window) {
  return window ? windowField<uint8_t>(window, ui::windowHasBackColorField) : 0;
}

void windowHasBackColorSetter(Object* window, int32_t on) {
  if (!window) return;
  windowField<uint8_t>(window, ui::windowHasBackColorField) = (on & 0xFF) ? 1 : 0;
  if (ui::WindowPane* pane = ui::openPane(window)) {
    pane->hasBackColor = (on & 0xFF) != 0;
    // The pane's copy is what painting uses, so it is updated along with the stored field and the
    // whole client area is invalidated.
    InvalidateRect(pane->handle, nullptr, TRUE);
  }
}

int32_t windowBackColorGetter(Object* window) {
  return window ? windowField<int32_t>(window, ui::windowBackColorField) : 0;
}

void windowBackColorSetter(Object* window, int32_t colour) {
  if (!window) return;
  windowField<int32_t>(window, ui::windowBackColorField) = colour;
  if (ui::WindowPane* pane = ui::openPane(window)) {
    pane->backColor = uint32_t(colour);
    InvalidateRect(pane->handle, nullptr, TRUE);
  }
}

void windowBalloonHelpSetter(Object* window, int32_t fieldOffset, String* text) {
  ui::storeString(window, fieldOffset, text);
}

void formMouseCursorSetter(Object* window, int32_t fieldOffset, Object* cursor) {
  ui::storeObject(window, fieldOffset, cursor);
  if (ui::WindowPane* pane = ui::openPane(window))
    pane->cursor = cursor ? objects::field<HCURSOR>(cursor, ui::cursorHandleField) : nullptr;
}

int32_t windowMouseXGetter(Object* window) {
  ui::WindowPane* pane = ui::openPane(window);
  // The pointer's position in the window's client coordinates, read when called, not from the last
  // mouse event.
  return pane ? ui::pointerIn(pane->handle).x : 0;
}

int32_t windowMouseYGetter(Object* window) {
  ui::WindowPane* pane = ui::openPane(window);
  return pane ? ui::pointerIn(pane->handle).y : 0;
}

int32_t windowWindowPtrGetter(Object* window) {
  ui::WindowPane* pane = ui::openPane(window);
  // The window handle is narrowed to 32 bits through uintptr_t.
  return pane ? int32_t(uintptr_t(pane->handle)) : 0;
}

int32_t getterWinHWND(Object* window) { return windowWindowPtrGetter(window); }

int32_t shortFieldGetter(Object* object, int32_t fieldOffset) {
  return object ? objects::field<int16_t>(object, fieldOffset) : 0;
}
void shortFieldSetter(Object* object, int32_t fieldOffset, int32_t value) {
  // Values outside the int16_t range are narrowed to 16 bits.
  if (object) objects::field<int16_t>(object, fieldOffset) = int16_t(value);
}
int32_t longFieldGetter(Object* object, int32_t fieldOffset) {
  return object ? objects::field<int32_t>(object, fieldOffset) : 0;
}
void longFieldSetter(Object* object, int32_t fieldOffset, int32_t value) {
  if (object) objects::field<int32_t>(object, fieldOffset) = value;
}
uint8_t byteFieldGetter(Object* object, int32_t fieldOffset) {
  return object ? objects::field<uint8_t>(object, fieldOffset) : 0;
}
void byteFieldSetter(Object* object, int32_t fieldOffset, int32_t value) {
  // Only the low byte of the value is stored.
  if (object) objects::field<uint8_t>(object, fieldOffset) = uint8_t(value);
}

// ---------------------------------------------------------------- Control properties

void controlHelpTagSetter(Object* control, int32_t fieldOffset, String* text) { ui::storeString(control, fieldOffset, text); }
void controlBalloonHelpSetter(Object* control, int32_t fieldOffset, String* text) {
  ui::storeString(control, fieldOffset, text);
}
void controlDisabledBalloonHelpSetter(Object* control, int32_t fieldOffset, String* text) {
  ui::storeString(control, fieldOffset, text);
}

void controlMouseCursorSetter(Object* control, int32_t fieldOffset, Object* cursor) {
  ui::storeObject(control, fieldOffset, cursor);
  // Same cursor lookup as formMouseCursorSetter, applied to the control's own pane.
  if (ui::Pane* pane = control ? ui::controlPane(control) : nullptr)
    pane->cursor = cursor ? objects::field<HCURSOR>(cursor, ui::cursorHandleField) : nullptr;
}

int32_t controlMouseXGetter(Object* control) {
  ui::Pane* pane = control ? ui::controlPane(control) : nullptr;
  ui::Pane* top = pane ? pane->topLevel() : nullptr;
  // The pointer is read in the top-level window's client coordinates and made relative to the
  // control's left edge: pointer x 120, control left 100 gives 20. A control whose top pane has no
  // handle answers 0.
  return top && top->handle ? ui::pointerIn(top->handle).x - pane->bounds.left : 0;
}

int32_t controlMouseYGetter(Object* control) {
  ui::Pane* pane = control ? ui::controlPane(control) : nullptr;
  ui::Pane* top = pane ? pane->topLevel() : nullptr;
  return top && top->handle ? ui::pointerIn(top->handle).y - pane->bounds.top : 0;
}

Object* controlWindowGetter(Object* control) {
  // The owning window is read at the control's windowField offset, and the caller gets a reference
  // to it.
  Object* window = control ? windowField<Object*>(control, ui::controlWindowField) : nullptr;
  objects::lockObject(window);
  return window;
}

int32_t controlMacControlHandleGetter(Object* control) {
  ui::Pane* pane = control ? ui::controlPane(control) : nullptr;
  return pane ? int32_t(uintptr_t(pane->handle)) : 0;
}

uint8_t controlVisibleGetter(Object* control) {
  return control ? windowField<uint8_t>(control, ui::controlVisibleField) : 0;
}

void ControlVisibleSetter(Object* control, int32_t visible) {
  if (!control) return;
  windowField<uint8_t>(control, ui::controlVisibleField) = (visible & 0xFF) ? 1 : 0;
  // The stored flag and the pane state are changed together; a control without a pane only stores
  // the flag.
  if (ui::Pane* pane = ui::controlPane(control)) pane->changeState((visible & 0xFF) ? ui::stateShow : ui::stateHide);
}

int32_t ctlPosGetter(Object* control, int32_t selector) {
  return control ? ui::rectPart(ui::controlBounds(control), selector) : 0;
}

void ctlPosSetter(Object* control, int32_t selector, int32_t value) {
  if (!control) return;
  // Works on a copy so the stored bounds can be compared with the new ones before the pane is
  // touched.
  ui::PaneRect rect = ui::controlBounds(control);
  switch (selector) {
    case 0: rect.right = int16_t(rect.right + value - rect.left), rect.left = int16_t(value); break;
    case 1: rect.bottom = int16_t(rect.bottom + value - rect.top), rect.top = int16_t(value); break;
    // Width and Height move only the right or bottom edge; Left and Top move both edges and keep
    // the size.
    case 2: rect.right = int16_t(rect.left + value); break;
    case 3: rect.bottom = int16_t(rect.top + value); break;
    default: return;
  }
  ui::PaneRect& stored = ui::controlBounds(control);
  bool changed = rect.top != stored.top || rect.left != stored.left || rect.bottom != stored.bottom ||
                 rect.right != stored.right;
  stored = rect;
  // The pane is given new bounds only on a real change, so setting a position to its current value
  // causes no layout work.
  if (ui::Pane* pane = ui::controlPane(control); pane && changed) pane->setBounds(rect, true);
}

uint8_t controlEnabledGetter(Object* control) {
  return control ? windowField<uint8_t>(control, ui::controlEnabledField) : 0;
}

void controlEnabledSetter(Object* control, int32_t enabled) {
  if (!control) return;
  windowField<uint8_t>(control, ui::controlEnabledField) = (enabled & 0xFF) ? 1 : 0;
  // As with Visible, the stored flag changes even when the control has no pane.
  if (ui::Pane* pane = ui::controlPane(control))
    pane->changeState((enabled & 0xFF) ? ui::stateEnable : ui::stateDisable);
}

}  // extern "C"

Object* kova::ui::objectFieldGetter(Object* object, int32_t fieldOffset) {
  Object* value = object ? objects::field<Object*>(object, fieldOffset) : nullptr;
  // The getter takes its reference after reading, so a null field gives null.
  objects::lockObject(value);
  return value;
}
void kova::ui::objectFieldSetter(Object* object, int32_t fieldOffset, Object* value) {
  if (object) objects::assignObject(objects::field<Object*>(object, fieldOffset), value);
}
