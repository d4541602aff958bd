// Window panes: creation with the frame kind's styles, the events raised on
// the Window and its controls (mouse, keys, resizing with control locking,
// activation, closing), and the window state of the process. No local here
// owns memory across a call that raises an application event: a handler may
// raise an exception that leaves these frames without unwinding them.
#include "ui/window_pane.h"

#include <algorithm>

#include "binding/interfaces.h"
#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "runtime/assertion.h"
#include "runtime/compiled_call.h"
#include "runtime/process.h"
#include "ui/control_registry.h"
#include "ui/events.h"
#include "ui/keyboard_characters.h"
#include "ui/menu.h"
#include "ui/window_classes.h"
#include "ui/window_object.h"
#include "values/string.h"

namespace kova::ui {
namespace {

using objects::Object;

// Number of rows in frameStyles; kinds outside 0 to 9 get no frame styles and are reported by the
// constructor.
constexpr int32_t frameKindCount = 10;
constexpr int32_t reportCode = 4;

// Every window pane, linked through nextWindow, newest first because the constructor pushes at the
// head.
WindowPane* paneList = nullptr;
std::vector<WindowPane*> closedPanes;   // disposed, freed once no event runs
// Modal loop depth; loopPass resets the running-event count only when it is zero.
int32_t modalLoops = 0;
// Handles of modal-kind windows, newest first since create inserts at the front; close removes a
// handle.
std::vector<HWND> modals;
// The pane holding the keyboard focus, changed through moveFocus and exposed by reference through
// focusPane().
Pane* focus = nullptr;
// The pane that took a click; it receives drags until endTracking or its window's close.
Pane* tracking = nullptr;
bool enabledMessages = false;
bool contextClickFlag = false;
int32_t clickIndicator = WM_LBUTTONDOWN;
uint32_t modifiers = 0;
WindowPane* pointerWindow = nullptr;   // the window the pointer was over at the last poll
// Starts at a point the first poll is unlikely to match, so that poll goes on to look for the
// window under the pointer.
POINT lastPointer{-1, -1};

// Frame kind traits: without keepsResizable the constructor turns resizing off, and modal kinds
// have their handle pushed on the modal stack at creation.
struct FrameStyle {
  DWORD style;
  DWORD extendedStyle;
  bool keepsResizable;
  bool modal;
};

// Indexed by frame kind; kinds 0 and 8 share a row and are the document kinds.
const FrameStyle frameStyles[frameKindCount] = {
    {WS_CAPTION, 0, true, false},                                                   // 0
    {WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE, true, false},      // 1
    {WS_POPUP | WS_DLGFRAME, 0, false, true},                                       // 2
    {WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, false, true},                      // 3
    {WS_POPUP | WS_BORDER, 0, false, true},                                         // 4
    {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE, false, true},                          // 5
    {WS_CAPTION, 0, false, false},                                                  // 6
    {WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, false, true},   // 7
    {WS_CAPTION, 0, true, false},                                                   // 8
    {WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE | WS_EX_TOPMOST, true, false},     // 9
};

// Document kinds become MDI children in frame mode, and outside it the first one leaves room for
// the menu bar.
bool isDocumentKind(int32_t kind) { return kind == 0 || kind == 8; }

objects::ClassRecord* builtin(const char* name) { return objects::findBuiltinClass(name); }

// The pane's client rectangle in screen coordinates, or in the MDI client's
// for an MDI child.
PaneRect clientRectangle(HWND window, bool mdiChild) {
  // GetClientRect gives a rectangle at 0,0; MapWindowPoints moves both corners to the screen, or
  // to the MDI client when mdiChild is set.
  RECT client{};
  GetClientRect(window, &client);
  MapWindowPoints(window, mdiChild ? mdiClient() : nullptr, reinterpret_cast<POINT*>(&client), 2);
  // PaneRect takes top, left, bottom and right in that order, each cut to 16 bits.
  return PaneRect{int16_t(client.top), int16_t(client.left), int16_t(client.bottom), int16_t(client.right)};
}

// Only the top-left corner is compared; windowPass uses this together with sameSize to notice a
// native window that drifted.
bool samePosition(const PaneRect& a, const PaneRect& b) { return a.top == b.top && a.left == b.left; }
bool sameSize(const PaneRect& a, const PaneRect& b) { return a.width() == b.width() && a.height() == b.height(); }

// Visits registry entries in registry order, skipping objects that are not controls; a null window
// or a window without a registry visits nothing.
void forEachControl(Object* window, void (*visit)(Object* control, void* context), void* context) {
  for (RegistryEntry* entry = window ? registryOf(window) ? registryOf(window)->first : nullptr : nullptr; entry;
       entry = entry->nextInOrder)
    if (isControl(entry->object)) visit(entry->object, context);
}

}  // namespace

bool frameKindIsModal(int32_t frameKind) {
  return frameKind >= 0 && frameKind < frameKindCount && frameStyles[frameKind].modal;
}

// ---------------------------------------------------------------- lifetime

WindowPane::WindowPane(Object* window, int32_t kind, Object** variable)
    : window(window), referenceVariable(variable), frameKind(kind) {
  // Visibility starts from the Window object's byte flag.
  visible = windowField<uint8_t>(window, windowVisibleField) != 0;
  // A kind out of range is reported as an internal assertion, but the pane is still built and
  // linked, and style() then adds no frame bits.
  if (frameKind < 0 || frameKind >= frameKindCount)
    runtime::failedAssertion(runtime::assertInternal, reportCode, "window", 0);
  else if (!frameStyles[frameKind].keepsResizable)
    resizable = false;
  nextWindow = paneList;
  paneList = this;
}

// Unlinks the pane; after close has already done so, this only resets the fields. The cached
// control brush goes with the pane.
WindowPane::~WindowPane() {
  unlinkWindow();
  if (controlBrush) DeleteObject(controlBrush);
}

void WindowPane::unlinkWindow() {
  for (WindowPane** link = &paneList; *link; link = &(*link)->nextWindow)
    if (*link == this) {
      *link = nextWindow;
      break;
    }
  nextWindow = nullptr;
  // Otherwise the pointer poll could call mouseExit on this pane after it is gone.
  if (pointerWindow == this) pointerWindow = nullptr;
}

// Combines the Window's icon flags with the frame kind's style. For kind 2 with only a close box
// this gives WS_POPUP, WS_DLGFRAME and WS_SYSMENU; the grow icon adds WS_THICKFRAME only while the
// pane is resizable, and a zoom icon also brings the system menu.
DWORD WindowPane::style() const {
  DWORD result = 0;
  if (windowField<uint8_t>(window, windowGrowIconField) && resizable) result |= WS_THICKFRAME;
  if (windowField<uint8_t>(window, windowCloseBoxField)) result |= WS_SYSMENU;
  if (windowField<uint8_t>(window, windowZoomIconField)) result |= WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  if (frameKind >= 0 && frameKind < frameKindCount) result |= frameStyles[frameKind].style;
  return result;
}

DWORD WindowPane::extendedStyle() const {
  return frameKind >= 0 && frameKind < frameKindCount ? frameStyles[frameKind].extendedStyle : 0;
}

bool WindowPane::create() {
  values::String* title = windowField<values::String*>(window, windowTitleField);
  // The pane's own bounds are local, from 0,0 to the Window's height and width, with negative
  // sizes held at zero; outer keeps the client rectangle in screen or MDI client coordinates.
  bounds = PaneRect{0, 0, windowBounds(window).height() > 0 ? int16_t(windowBounds(window).height()) : int16_t(0),
                    windowBounds(window).width() > 0 ? int16_t(windowBounds(window).width()) : int16_t(0)};
  outer = windowBounds(window);
  // The first document window outside MDI mode shows the menu bar (it
  // claims it as it is created): its frame must leave room for it.
  bool withMenu = !frameWindow() && isDocumentKind(frameKind) && menuBarHandle() && !menuBarOwner();
  // AdjustWindowRectEx grows the wanted client rectangle to the outer frame rectangle that the
  // create calls take, counting a menu bar when withMenu is set.
  RECT rect{outer.left, outer.top, outer.right, outer.bottom};
  AdjustWindowRectEx(&rect, style(), withMenu, extendedStyle());
  // In frame mode, document kinds and kind 6 become MDI children.
  isMdiChild = frameWindow() && (isDocumentKind(frameKind) || frameKind == 6);
  if (isMdiChild) {
    // An MDI child takes only its size from the rectangle; its position is left to the MDI client
    // and read back afterwards into outer.
    handle = CreateMDIWindowA(mdiChildClassName, values::stringCText(title), style(), CW_USEDEFAULT, CW_USEDEFAULT,
                              rect.right - rect.left, rect.bottom - rect.top, mdiClient(), runtime::instanceHandle(),
                              LPARAM(this));
  } else {
    HWND owner = nullptr;
    // Tool windows get an owner: the first visible modal while any modal exists (none if all are
    // hidden), else the MDI frame, else the first other document window in the list, which is the
    // newest.
    if (extendedStyle() & WS_EX_TOOLWINDOW) {
      if (!modals.empty()) owner = firstVisibleModal();
      else if (frameWindow()) owner = frameWindow();
      else
        for (WindowPane* pane = paneList; pane && !owner; pane = pane->nextWindow)
          if (pane != this && isDocumentKind(pane->frameKind)) owner = pane->handle;
    }
    handle = CreateWindowExA(extendedStyle(), windowClassName, values::stringCText(title), style(), rect.left,
                             rect.top, rect.right - rect.left, rect.bottom - rect.top, owner, nullptr,
                             runtime::instanceHandle(), this);
  }
  // Nothing is recorded in the Window until the native window exists.
  if (!handle) return false;
  if (isMdiChild) {
    outer = clientRectangle(handle, true);
  }
  if (frameKindIsModal(frameKind)) modals.insert(modals.begin(), handle);
  // The lock taken here is given back by the last unlockObject in close.
  objects::lockObject(window);
  paneOf(window) = this;
  // Both copies start at the opened geometry; resized measures each later change against the
  // resize copy.
  windowField<PaneRect>(window, windowOpenedBoundsField) = outer;
  windowField<PaneRect>(window, windowResizeBoundsField) = outer;
  if (dropHooks().attach) dropHooks().attach(this);
  return true;
}

DropHooks& dropHooks() {
  static DropHooks hooks;
  return hooks;
}

// ---------------------------------------------------------------- mouse

bool WindowPane::handleClick(int32_t x, int32_t y, uint32_t clickModifiers) {
  // Child panes get the click first. When the window's MouseDown returns true the window takes the
  // drag and starts tracking, unless the handler closed it.
  if (Pane::handleClick(x, y, clickModifiers)) return true;
  if (closing || !raiseEvent(window, "MouseDown", x, y)) return false;
  if (closing || disposed) return false;
  startTracking(this);
  return true;
}

void WindowPane::handleDrag(int32_t x, int32_t y) {
  if (!closing) raiseEvent(window, "MouseDrag", x, y);
}

void WindowPane::handleMouseUp(int32_t x, int32_t y) {
  if (!closing) raiseEvent(window, "MouseUp", x, y);
}

// Raises all MouseExit events in a first pass, then MouseEnter and MouseMove in a second, both in
// registry order, so a move between two controls exits one before entering the other. A Canvas
// gets coordinates relative to its own top-left: at 50,40 over a canvas whose left is 30 and top
// 10, it gets 20,30; other controls get window coordinates.
void WindowPane::handleMouseMove(int32_t x, int32_t y) {
  if (closing) return;
  ControlRegistry* registry = registryOf(window);
  // Controls the pointer left, then controls it is over, in registry order.
  for (RegistryEntry* entry = registry ? registry->first : nullptr; entry && !closing; entry = entry->nextInOrder) {
    Object* control = entry->object;
    if (!isControl(control)) continue;
    Pane* pane = controlPane(control);
    // Hidden or disabled controls count as not under the pointer, so hiding one that is under the
    // pointer brings its MouseExit on the next move.
    bool over = pane && pane->visible && pane->enabled && pane->bounds.contains(x, y);
    if (!over && windowField<uint8_t>(control, controlMouseInsideField)) {
      windowField<uint8_t>(control, controlMouseInsideField) = 0;
      raiseEvent(control, "MouseExit");
    }
  }
  for (RegistryEntry* entry = registry ? registry->first : nullptr; entry && !closing; entry = entry->nextInOrder) {
    Object* control = entry->object;
    if (!isControl(control)) continue;
    Pane* pane = controlPane(control);
    if (!pane || !pane->visible || !pane->enabled || !pane->bounds.contains(x, y)) continue;
    if (!windowField<uint8_t>(control, controlMouseInsideField)) {
      windowField<uint8_t>(control, controlMouseInsideField) = 1;
      raiseEvent(control, "MouseEnter");
    }
    // The MouseEnter handler may have closed the window.
    if (closing) return;
    bool canvas = isCanvas(control);
    raiseEvent(control, "MouseMove", canvas ? x - pane->bounds.left : x, canvas ? y - pane->bounds.top : y);
  }
  if (!closing) raiseEvent(window, "MouseMove", x, y);
}

// Clears every control's inside flag with a MouseExit, as when the pointer leaves the whole
// window.
void WindowPane::endControlMouseInside() {
  ControlRegistry* registry = registryOf(window);
  for (RegistryEntry* entry = registry ? registry->first : nullptr; entry && !closing; entry = entry->nextInOrder) {
    Object* control = entry->object;
    if (!isControl(control) || !windowField<uint8_t>(control, controlMouseInsideField)) continue;
    windowField<uint8_t>(control, controlMouseInsideField) = 0;
    raiseEvent(control, "MouseExit");
  }
}

void WindowPane::mouseEnter() {
  mouseInside = true;
  if (!closing) raiseEvent(window, "MouseEnter");
}

void WindowPane::mouseExit() {
  mouseInside = false;
  endControlMouseInside();
  if (!closing) raiseEvent(window, "MouseExit");
}

// ---------------------------------------------------------------- keys

bool WindowPane::handleKey(const KeyRecord& key) {
  // Without a KeyDown handler no key text is made and the key is not consumed. The text is the one
  // character keyCharacter gives for the key and shift state. A handler that closed the window
  // counts as consuming the key, so paneKeys stops there.
  if (closing || !eventHandler(window, "KeyDown")) return false;
  uint8_t character = keyCharacter(key.virtualKey, (key.modifiers & modifierShift) != 0);
  values::String* text = values::makeString(&character, 1);
  bool consumed = raiseEvent(window, "KeyDown", uintptr_t(text));
  values::unlockString(text);
  return consumed || closing;
}

// ---------------------------------------------------------------- moving and resizing

void WindowPane::moved() {
  // Keeps outer and the Window's bounds on the native client rectangle before raising Moved.
  if (closing || !handle) return;
  outer = clientRectangle(handle, isMdiChild);
  windowBounds(window) = outer;
  raiseEvent(window, "Moved");
}

namespace {
// Change in client width and height since the last resize, in pixels.
struct LockChange {
  int32_t dx, dy;
};
// Only right and bottom locks move a control. A right lock alone slides it, and a right and left
// lock stretches it: with dx 20, left 100 and right 150 become 120 and 170, or 100 and 170 with
// LockLeft. Bottom and top work the same way with dy. The bounds field changes even for a control
// without a pane.
void applyLocks(Object* control, void* context) {
  const auto* change = static_cast<LockChange*>(context);
  bool lockLeft = windowField<uint8_t>(control, controlLockLeftField) != 0;
  bool lockTop = windowField<uint8_t>(control, controlLockTopField) != 0;
  bool lockRight = windowField<uint8_t>(control, controlLockRightField) != 0;
  bool lockBottom = windowField<uint8_t>(control, controlLockBottomField) != 0;
  if (!lockRight && !lockBottom) return;
  PaneRect& rect = controlBounds(control);
  if (lockRight) {
    rect.right = int16_t(rect.right + change->dx);
    if (!lockLeft) rect.left = int16_t(rect.left + change->dx);
  }
  if (lockBottom) {
    rect.bottom = int16_t(rect.bottom + change->dy);
    if (!lockTop) rect.top = int16_t(rect.top + change->dy);
  }
  if (Pane* pane = controlPane(control)) pane->setBounds(rect, true);
}
}  // namespace

// Measures against the resize copy, not outer, since moved or windowPass may already have set
// outer: width 300 at the last resize and 340 now gives dx 40. The geometry is recorded even while
// closing, but locks and Resized are then skipped.
void WindowPane::resized() {
  if (!handle) return;
  PaneRect now = clientRectangle(handle, isMdiChild);
  PaneRect& previous = windowField<PaneRect>(window, windowResizeBoundsField);
  LockChange change{now.width() - previous.width(), now.height() - previous.height()};
  previous = now;
  outer = now;
  windowBounds(window) = now;
  // bounds stays local, so only its bottom and right follow the new size.
  bounds.bottom = int16_t(now.height());
  bounds.right = int16_t(now.width());
  sizeChangePending = false;
  if (closing) return;
  forEachControl(window, applyLocks, &change);
  if (!closing) raiseEvent(window, "Resized");
}

// Keeps a dragged outer rectangle within the Window's client size limits, where zero means no
// limit. The frame allowance is two frame widths across, and two frame heights plus the caption
// (small for Frame 3, none for Frame 4) plus a menu bar outside MDI mode. With MinWidth 200 and
// frameX 8, a drag to width 150 becomes 208.
void WindowPane::fillSizeLimits(RECT* dragged, WPARAM edge) {
  int32_t limits[4] = {windowField<int16_t>(window, windowMinWidthField),
                       windowField<int16_t>(window, windowMinHeightField),
                       windowField<int16_t>(window, windowMaxWidthField),
                       windowField<int16_t>(window, windowMaxHeightField)};
  int32_t frameX = 2 * GetSystemMetrics(SM_CXFRAME);
  int32_t caption = windowField<int32_t>(window, windowFrameField) == 3   ? GetSystemMetrics(SM_CYSMCAPTION)
                    : windowField<int32_t>(window, windowFrameField) == 4 ? 0
                                                                           : GetSystemMetrics(SM_CYCAPTION);
  int32_t menu = !frameWindow() && GetMenu(handle) ? GetSystemMetrics(SM_CYMENU) : 0;
  int32_t frameY = 2 * GetSystemMetrics(SM_CYFRAME) + caption + menu;
  int32_t width = dragged->right - dragged->left, height = dragged->bottom - dragged->top;
  int32_t wanted = width;
  if (limits[0] && width < limits[0] + frameX) wanted = limits[0] + frameX;
  if (limits[2] && width > limits[2] + frameX) wanted = limits[2] + frameX;
  // For these edges the right side is the one moved; for the others the left side moves and the
  // right side stays where it is.
  bool moveRight = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMRIGHT;
  if (wanted != width) {
    if (moveRight) dragged->right = dragged->left + wanted; else dragged->left = dragged->right - wanted;
  }
  wanted = height;
  if (limits[1] && height < limits[1] + frameY) wanted = limits[1] + frameY;
  if (limits[3] && height > limits[3] + frameY) wanted = limits[3] + frameY;
  // For these edges the top moves and the bottom stays; otherwise the bottom moves.
  bool moveTop = edge == WMSZ_LEFT || edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  if (wanted != height) {
    if (moveTop) dragged->top = dragged->bottom - wanted; else dragged->bottom = dragged->top + wanted;
  }
}

// Sets the system's track limits from the same client limits, with the frame size taken from the
// window's actual styles; full screen raises the maximum so that the current size still fits.
void WindowPane::fillTrackLimits(MINMAXINFO* limits) {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongA(handle, GWL_STYLE)), !isMdiChild && GetMenu(handle) != nullptr,
                     DWORD(GetWindowLongA(handle, GWL_EXSTYLE)));
  int32_t frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
  int16_t minWidth = windowField<int16_t>(window, windowMinWidthField);
  int16_t minHeight = windowField<int16_t>(window, windowMinHeightField);
  int16_t maxWidth = windowField<int16_t>(window, windowMaxWidthField);
  int16_t maxHeight = windowField<int16_t>(window, windowMaxHeightField);
  if (minWidth) limits->ptMinTrackSize.x = minWidth + frameWidth;
  if (minHeight) limits->ptMinTrackSize.y = minHeight + frameHeight;
  if (maxWidth) limits->ptMaxTrackSize.x = maxWidth + frameWidth;
  if (maxHeight) limits->ptMaxTrackSize.y = maxHeight + frameHeight;
  if (windowField<uint8_t>(window, windowFullScreenField)) {
    limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x, outer.width() + frameWidth);
    limits->ptMaxTrackSize.y = std::max<LONG>(limits->ptMaxTrackSize.y, outer.height() + frameHeight);
  }
}

// backColor holds red, green and blue from high byte to low: 0x336699 gives RGB(0x33, 0x66, 0x99).
// Without a back colour, the button face colour is used.
COLORREF WindowPane::backgroundColour() const {
  return hasBackColor ? RGB((backColor >> 16) & 0xFF, (backColor >> 8) & 0xFF, backColor & 0xFF)
                      : GetSysColor(COLOR_BTNFACE);
}

// One brush is kept per pane and made again only when the colour changes; the destructor deletes
// the last one.
HBRUSH WindowPane::controlBackground() {
  COLORREF colour = backgroundColour();
  if (controlBrush && controlBrushColour != colour) {
    DeleteObject(controlBrush);
    controlBrush = nullptr;
  }
  if (!controlBrush) {
    controlBrush = CreateSolidBrush(colour);
    controlBrushColour = colour;
  }
  return controlBrush;
}

// Makes and deletes a brush on each erase instead of using the cached control brush.
void WindowPane::eraseBackground(HDC context) {
  RECT client;
  GetClientRect(handle, &client);
  HBRUSH brush = CreateSolidBrush(backgroundColour());
  FillRect(context, &client, brush);
  DeleteObject(brush);
}

// ---------------------------------------------------------------- activation and focus

void WindowPane::sendToChildren(int32_t code) {
  // Only direct children are told.
  for (Pane* child = firstChild; child; child = child->nextSibling) child->changeState(code);
}

// focusPane here is the member that deactivate saved, used only while it is still a direct child
// and is visible and enabled. Otherwise the first child that accepts focus is chosen, without a
// visibility check, and failing that the window itself.
Pane* WindowPane::focusTarget() {
  bool remembered = false;
  for (Pane* child = firstChild; child && focusPane; child = child->nextSibling) remembered |= child == focusPane;
  if (remembered && focusPane->visible && focusPane->enabled) return focusPane;
  for (Pane* child = firstChild; child; child = child->nextSibling)
    if (child->acceptsFocus()) return child;
  return this;
}

// The menu bar is shown or hidden before Activate runs; if that handler closed the window, nothing
// else happens. Frame kinds 1 and 7 leave the focus where it is.
void WindowPane::activate() {
  showMenuBar(windowField<uint8_t>(window, windowMenuBarVisibleField) != 0);
  raiseEvent(window, "Activate");
  if (closing || disposed) return;
  active = true;
  sendToChildren(stateWindowActivated);
  if (frameKind != 1 && frameKind != 7) moveFocus(focusTarget());
}

// The focus is saved in the member focusPane before it is cleared, so the next activate can give
// it back.
void WindowPane::deactivate() {
  if (focus && focus->topLevel() == this) {
    focusPane = focus;
    moveFocus(nullptr);
  }
  active = false;
  sendToChildren(stateWindowDeactivated);
  raiseEvent(window, "Deactivate");
}

// ---------------------------------------------------------------- closing

bool WindowPane::queryClose() { return !raiseEvent(window, "CancelClose"); }

// A CancelClose handler returning true keeps the window open; the handler may also have closed it,
// hence the second check.
void WindowPane::requestClose() {
  if (closing) return;
  if (queryClose() && !closing) close();
}

namespace {
void closeControl(Object* control, void* context) {
  if (*static_cast<bool*>(context)) return;
  // A control holding the focus loses it before its Close runs.
  if (controlPane(control) && controlPane(control) == focus) moveFocus(nullptr);
  raiseEvent(control, "Close");
}
// Controls may outlive the window, so their pane and window pane references are cleared before the
// panes are freed.
void forgetControlPane(Object* control, void*) {
  controlPane(control) = nullptr;
  windowField<WindowPane*>(control, controlWindowPaneField) = nullptr;
}
}  // namespace

// Takes bindings newest first; for each, the receiver is removed from the source through whichever
// of the two interfaces the source offers, then the lock on the binder is released.
void WindowPane::unbindAll() {
  while (!bindings.empty()) {
    Binding binding = bindings.back();
    bindings.pop_back();
    if (const void* remove = binding::interfaceMethod(binding.source, binding::Interface::dataNotifier,
                                                       "removeDataNotificationReceiver"))
      runtime::callCompiledWords(remove, binding.source, uintptr_t(binding.binder));
    if (const void* remove = binding::interfaceMethod(binding.source, binding::Interface::actionSource,
                                                       "removeActionNotificationReceiver"))
      runtime::callCompiledWords(remove, binding.source, uintptr_t(binding.destination));
    objects::unlockObject(binding.binder);
  }
}

// Runs in two stages. The first call marks the pane closing, ends its tracking and raises Close on
// each control and then on the window; a Close handler that calls close again runs the second
// stage itself, and the outer call returns on seeing disposed. The second stage detaches
// everything, destroys the native window, queues the pane for release and finally drops the
// Window.
void WindowPane::close() {
  if (disposed) return;
  if (!closing) {
    closing = true;
    if (tracking && tracking->topLevel() == this) endTracking(0, 0);
    bool stop = false;
    forEachControl(window, closeControl, &stop);
    raiseEvent(window, "Close");
    if (disposed) return;   // closed again from its own Close handler
  }
  disposed = true;
  // Focus and capture are dropped before the native window goes.
  if (focus && focus->topLevel() == this) moveFocus(nullptr);
  if (tracking && tracking->topLevel() == this) {
    tracking = nullptr;
    ReleaseCapture();
  }
  unbindAll();
  Object* owner = window;
  forEachControl(owner, forgetControlPane, nullptr);
  ControlRegistry* registry = registryOf(owner);
  // The registry is detached now but destroyed only after the native window is gone.
  registryOf(owner) = nullptr;
  paneOf(owner) = nullptr;
  if (dropHooks().detach) dropHooks().detach(this);
  HWND closed = handle;
  // handle is cleared and the pane unlinked first, so windowPaneOf finds nothing for this handle
  // while the native window is being destroyed.
  handle = nullptr;
  unlinkWindow();
  SetWindowLongPtrA(closed, 0, 0);
  modals.erase(std::remove(modals.begin(), modals.end(), closed), modals.end());
  if (isMdiChild) SendMessageA(mdiClient(), WM_MDIDESTROY, WPARAM(closed), 0);
  else DestroyWindow(closed);
  // The reference variable loses its lock only while it still points at this Window; the final
  // unlock gives back the lock taken in create.
  Object** variable = referenceVariable;
  // The pane itself (and its children) goes once no event is running: the
  // code that raised the event that closed it may still look at it.
  closedPanes.push_back(this);
  // What the window held goes last: finalising it may run application code.
  destroyRegistry(registry);
  if (variable && *variable == owner) {
    *variable = nullptr;
    objects::unlockObject(owner);
  }
  objects::unlockObject(owner);
}

// ---------------------------------------------------------------- process state

WindowPane* windowPanes() { return paneList; }

// Linear search of the pane list; a closed pane's handle is null, so its old handle finds nothing.
WindowPane* windowPaneOf(HWND window) {
  for (WindowPane* pane = paneList; pane; pane = pane->nextWindow)
    if (pane->handle == window) return pane;
  return nullptr;
}

std::vector<HWND>& modalStack() { return modals; }

// Newest modal first; null when no modal is visible.
HWND firstVisibleModal() {
  for (HWND window : modals)
    if (IsWindowVisible(window)) return window;
  return nullptr;
}

Pane*& focusPane() { return focus; }
Pane*& trackingPane() { return tracking; }

// The old pane's loseFocus may itself move the focus, and in that case this call gives way. Only
// panes with their own native handle get the system focus.
void moveFocus(Pane* pane) {
  if (pane == focus) return;
  Pane* old = focus;
  if (old) old->loseFocus();
  if (focus != old) return;   // another pane took the focus meanwhile
  focus = pane;
  if (pane) {
    if (pane->handle) SetFocus(pane->handle);
    pane->takeFocus();
  }
}

// Capture goes to the top-level window so drags outside it still arrive.
void startTracking(Pane* pane) {
  if (tracking && tracking != pane) ReleaseCapture();
  tracking = pane;
  Pane* top = pane->topLevel();
  if (top && top->handle) SetCapture(top->handle);
}

// tracking is cleared before handleMouseUp, so a mouse-up handler that starts tracking again is
// not undone.
void endTracking(int32_t x, int32_t y) {
  Pane* pane = tracking;
  if (!pane) return;
  tracking = nullptr;
  ReleaseCapture();
  pane->handleMouseUp(x, y);
}

bool& messagesEnabled() { return enabledMessages; }
bool& contextClick() { return contextClickFlag; }
int32_t& doubleClickIndicator() { return clickIndicator; }
uint32_t& modifierWord() { return modifiers; }

// GetKeyState is negative while a key is down; either Windows key counts as the command modifier.
uint32_t modifiersFromKeyState() {
  uint32_t word = 0;
  if (GetKeyState(VK_CONTROL) < 0) word |= modifierControl;
  if (GetKeyState(VK_SHIFT) < 0) word |= modifierShift;
  if (GetKeyState(VK_MENU) < 0) word |= modifierAlt;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) word |= modifierCommand;
  return word;
}

namespace {
// Windows without a pane are skipped; returning TRUE keeps the enumeration going.
BOOL CALLBACK collectWindowPane(HWND window, LPARAM list) {
  if (WindowPane* pane = windowPaneOf(window)) reinterpret_cast<std::vector<WindowPane*>*>(list)->push_back(pane);
  return TRUE;
}
}  // namespace

// Top-level windows in the order EnumWindows gives, then the MDI children.
std::vector<WindowPane*> windowsInZOrder() {
  std::vector<WindowPane*> order;
  WNDENUMPROC collect = collectWindowPane;
  EnumWindows(collect, LPARAM(&order));
  if (mdiClient()) EnumChildWindows(mdiClient(), collect, LPARAM(&order));
  return order;
}

// Panes are freed only when no event is running, so code that raised the closing event can still
// read the pane.
void releaseClosedPanes() {
  if (eventsRunning != 0) return;
  while (!closedPanes.empty()) {
    WindowPane* pane = closedPanes.back();
    closedPanes.pop_back();
    delete pane;
  }
}

int32_t& modalLoopDepth() { return modalLoops; }

void loopPass() {
  // The outermost loop runs below every handler: events still counted as
  // running were left by an exception, and are not running any more.
  if (modalLoops == 0) eventsRunning = 0;
  releaseClosedPanes();
  windowPass();
}

// outer is the wanted client rectangle: when the native window has drifted from it, the window is
// moved back to it, and a pending size change is reported through resized.
void windowPass() {
  for (WindowPane* pane = paneList; pane; pane = pane->nextWindow) {
    if (!pane->handle || pane->closing) continue;
    PaneRect now = clientRectangle(pane->handle, pane->isMdiChild);
    bool sizeDiffers = !sameSize(now, pane->outer);
    if (!samePosition(now, pane->outer) || sizeDiffers) {
      RECT rect{pane->outer.left, pane->outer.top, pane->outer.right, pane->outer.bottom};
      AdjustWindowRectEx(&rect, DWORD(GetWindowLongA(pane->handle, GWL_STYLE)),
                         !pane->isMdiChild && GetMenu(pane->handle) != nullptr,
                         DWORD(GetWindowLongA(pane->handle, GWL_EXSTYLE)));
      MoveWindow(pane->handle, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
      if (sizeDiffers && pane->sizeChangePending) pane->resized();
    }
  }
  // Oldest first: the window opened last is shown last and so ends in front.
  // A handler run by showing one window may close another: each is looked
  // up again by its handle.
  std::vector<HWND> due;
  for (WindowPane* pane = paneList; pane; pane = pane->nextWindow)
    if (pane->handle && pane->showPending) due.insert(due.begin(), pane->handle);
  for (HWND window : due) {
    WindowPane* pane = windowPaneOf(window);
    if (!pane || !pane->showPending) continue;
    pane->showPending = false;
    if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
  }
}

bool mouseCaptured() { return tracking != nullptr; }

// Runs only when the pointer has moved. While tracking, every move is a drag in the tracking
// pane's top-level client coordinates, and no window enter or exit is raised.
void pointerPoll() {
  POINT pointer;
  if (!GetCursorPos(&pointer)) return;
  if (pointer.x == lastPointer.x && pointer.y == lastPointer.y) return;
  lastPointer = pointer;
  if (tracking) {
    Pane* top = tracking->topLevel();
    if (!top || !top->handle) return;
    POINT client = pointer;
    ScreenToClient(top->handle, &client);
    tracking->handleDrag(client.x, client.y);
    return;
  }
  WindowPane* over = nullptr;
  // Climbs from the window under the pointer through its ancestors, so a control's native window
  // counts as its window's.
  for (HWND window = WindowFromPoint(pointer); window && !over; window = GetParent(window)) over = windowPaneOf(window);
  if (over != pointerWindow && pointerWindow) {
    // pointerWindow is cleared before mouseExit, so events raised there see no window under the
    // pointer.
    WindowPane* left = pointerWindow;
    pointerWindow = nullptr;
    left->mouseExit();
  }
  if (!over) return;
  POINT client = pointer;
  ScreenToClient(over->handle, &client);
  RECT area;
  GetClientRect(over->handle, &area);
  // Over the frame or caption nothing more happens, and the window is not yet entered.
  if (!PtInRect(&area, client)) return;
  if (pointerWindow != over) {
    pointerWindow = over;
    // The window is told when the pointer leaves it: that message brings
    // the next poll, which raises MouseExit.
    HWND entered = over->handle;
    TRACKMOUSEEVENT leave{sizeof(TRACKMOUSEEVENT), TME_LEAVE, entered, 0};
    TrackMouseEvent(&leave);
    over->mouseEnter();
    if (windowPaneOf(entered) != over) return;   // closed by its MouseEnter
  }
  over->handleMouseMove(client.x, client.y);
}

// Handles are taken first because a CancelClose handler may close windows; each is looked up
// again, and the first veto ends the check without asking later windows.
bool everyWindowMayClose() {
  std::vector<HWND> windows;
  for (WindowPane* pane = paneList; pane; pane = pane->nextWindow) windows.push_back(pane->handle);
  for (HWND window : windows) {
    WindowPane* pane = windowPaneOf(window);
    if (pane && !pane->closing && !pane->queryClose()) return false;
  }
  return true;
}

void closeEveryWindow() {
  while (paneList) paneList->close();
  // close unlinks each pane, so the loop above ends with an empty list; the panes are freed here
  // unless an event is still running.
  releaseClosedPanes();
}

// The class record is looked up on each call; null is never a control.
bool isControl(const Object* object) { return object && objects::objectIsa(object, builtin("Control")); }
bool isCanvas(const Object* object) { return object && objects::objectIsa(object, builtin("Canvas")); }
bool isTabPanel(const Object* object) { return object && objects::objectIsa(object, builtin("TabPanel")); }

}  // namespace kova::ui
