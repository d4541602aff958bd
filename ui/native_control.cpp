// The shared part of the standard native controls: making and subclassing
// their windows, captions and mnemonics, control fonts and the text
// attribute fields. The replaced window procedure hands notifications from
// controls that live inside another control's window (a group box, a tab
// panel) to the top-level window, whose procedure routes them by
// "KVInstance"; everything else goes to the class's own procedure.
#include "ui/native_control.h"

#include <cstring>
#include <string>

#include "ui/events.h"
#include "ui/font_cache.h"
#include "ui/keyboard.h"
#include "ui/standard_control_fields.h"
#include "ui/window_pane.h"
#include "values/case_folding.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

constexpr const char* classProcedureProperty = "KVClassProc";
constexpr int32_t usualPointSize = 8;
constexpr const char* usualFont = "System";

// True only for a command, scroll or notify message whose sender is another window that has a pane
// in its "KVInstance" property. A control's message about itself (sender equal to `self`), a
// sender without a pane, or a WM_NOTIFY with a null lParam all answer false and stay with this
// window.
bool routedFromChild(UINT message, LPARAM lParam, HWND self) {
  HWND from = nullptr;
  switch (message) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
      from = reinterpret_cast<HWND>(lParam);
      break;
    case WM_NOTIFY:
      from = lParam ? reinterpret_cast<NMHDR*>(lParam)->hwndFrom : nullptr;
      break;
    default:
      return false;
  }
  return from && from != self && paneOfControl(from);
}

// Without a saved class procedure the message goes to DefWindowProcA. Without a pane it goes
// straight to the class procedure. With a pane, the steps run in this order: notifications from
// child controls are re-sent to the top-level window; then subclassMessage may take the message;
// then WM_SETFOCUS is handled; anything left goes to the class procedure.
LRESULT CALLBACK nativeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* pane = dynamic_cast<NativeControlPane*>(paneOfControl(window));
  auto original = reinterpret_cast<WNDPROC>(GetPropA(window, classProcedureProperty));
  if (!original) return DefWindowProcA(window, message, wParam, lParam);
  if (pane) {
    Pane* top = pane->topLevel();
    // wParam and lParam are passed on unchanged, because the top-level window procedure finds the
    // target pane again from the sender's "KVInstance" property.
    if (routedFromChild(message, lParam, window) && top && top->handle)
      return SendMessageA(top->handle, message, wParam, lParam);
    LRESULT result = 0;
    // `result` is returned only when subclassMessage answers true; otherwise the class procedure
    // still sees the message.
    if (pane->subclassMessage(message, wParam, lParam, result)) return result;
    if (message == WM_SETFOCUS) {
      // The native control handles the focus change before the engine is told. live() keeps a
      // disposed pane, or one whose window is closing, from moving the engine's focus.
      LRESULT answer = CallWindowProcA(original, window, message, wParam, lParam);
      // A click gave the control the focus: the engine's focus follows.
      if (focusPane() != pane && pane->live()) moveFocus(pane);
      return answer;
    }
  }
  return CallWindowProcA(original, window, message, wParam, lParam);
}

}  // namespace

// The font reference is released even when the window was never made. The saved class procedure is
// put back before the property is removed, so this window's later messages no longer pass through
// nativeProcedure.
NativeControlPane::~NativeControlPane() {
  releaseFont(font);
  if (!handle) return;
  // The accelerator id is the window handle value cut to 32 bits, the same id showCaption
  // registers under.
  removeAccelerators(uint32_t(uintptr_t(handle)));
  if (classProcedure) SetWindowLongPtrA(handle, GWLP_WNDPROC, LONG_PTR(classProcedure));
  RemovePropA(handle, classProcedureProperty);
}

// A pane whose tree root is not a WindowPane, such as a pane outside any window, counts as not
// live.
bool NativeControlPane::live() {
  if (disposed) return false;
  auto* window = dynamic_cast<WindowPane*>(topLevel());
  return window && !window->closing && !window->disposed;
}

// With `mnemonic`, the handle's old accelerator is removed first, so a changed caption does not
// leave the old key active. When captionMnemonic returns 0, no accelerator is registered. A key k
// becomes the accelerator "Alt+k".
void NativeControlPane::showCaption(const char* caption, bool mnemonic, bool setText) {
  if (!handle) return;
  if (setText) SetWindowTextA(handle, caption);
  if (!mnemonic) return;
  removeAccelerators(uint32_t(uintptr_t(handle)));
  if (char key = captionMnemonic(caption))
    registerAccelerator(uint32_t(uintptr_t(handle)), acceleratorButton, std::string("Alt+") + key);
}

// The new font is acquired before the old one is released. When the cache hands back the same
// font, its count therefore never reaches zero in between. If acquisition fails, the stock GUI
// font is set instead; TRUE asks the control to redraw.
void NativeControlPane::applyFont() {
  if (!handle) return;
  HFONT previous = font;
  font = acquireControlFont(control);
  SendMessageA(handle, WM_SETFONT, WPARAM(font ? font : GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  releaseFont(previous);
}

// The pane is deleted here only when the control has no window pane or that window has no handle.
NativeControlPane* makeNativePane(Object* control, NativeControlPane* pane, const char* caption,
                                  const char* className, DWORD style, DWORD extendedStyle) {
  auto* windowPane = control ? objects::field<WindowPane*>(control, controlWindowPaneField) : nullptr;
  if (!windowPane || !windowPane->handle) {
    delete pane;
    return nullptr;
  }
  // The clone flag and the tab page index come from the control's fields and decide where
  // createControlPane places the window.
  bool clone = objects::field<uint8_t>(control, controlClonedField) != 0;
  int32_t page = objects::field<int32_t>(control, controlTabPanelIndexField);
  if (!createControlPane(pane, windowPane, page, controlBounds(control), caption, className, style, extendedStyle,
                         clone))
    return nullptr;
  // The class procedure is saved in the pane and in the property before the window procedure is
  // swapped. Because of this, the first message that reaches nativeProcedure already finds it.
  pane->classProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(pane->handle, GWLP_WNDPROC));
  SetPropA(pane->handle, classProcedureProperty, reinterpret_cast<HANDLE>(pane->classProcedure));
  SetWindowLongPtrA(pane->handle, GWLP_WNDPROC, LONG_PTR(&nativeProcedure));
  // This stored pane is what nativePaneOf later reads back.
  controlPane(control) = pane;
  return pane;
}

// Points become pixels at the screen's vertical DPI, rounded by MulDiv. For example, 8 points at
// 96 dpi gives 8 × 96 / 72 = 10.67, which rounds to 11. A TextSize of 0 or below uses 8 points.
HFONT acquireControlFont(Object* control) {
  int32_t points = objects::field<int32_t>(control, textSizeField);
  if (points <= 0) points = usualPointSize;
  // The DPI is read once, on the first call, and kept for the rest of the process.
  static const int32_t pixelsPerInch = [] {
    HDC screen = GetDC(nullptr);
    int32_t dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
  }();
  int32_t pixels = MulDiv(points, pixelsPerInch, 72);
  const char* name = values::stringCText(objects::field<String*>(control, textFontField));
  uint32_t styles = 0;
  if (objects::field<uint8_t>(control, boldField)) styles |= fontBold;
  if (objects::field<uint8_t>(control, italicField)) styles |= fontItalic;
  if (objects::field<uint8_t>(control, underlineField)) styles |= fontUnderline;
  // An empty TextFont string selects "System".
  return acquireFont(*name ? name : usualFont, pixels, styles);
}

// The string comes back with one lock added for the caller; a null control gives null.
String* textFontOf(Object* control) {
  if (!control) return nullptr;
  String* font = objects::field<String*>(control, textFontField);
  values::lockString(font);
  return font;
}

// The value is a String pointer for TextFont, a signed size for TextSize, and a flag for every
// other offset. After storing, the font is refreshed when the control has a native pane. Without a
// pane, the attribute is only stored.
void setTextAttribute(Object* control, int32_t fieldOffset, uint32_t value) {
  if (!control) return;
  switch (fieldOffset) {
    case textFontField:
      values::assignString(objects::field<String*>(control, textFontField), reinterpret_cast<String*>(value));
      break;
    case textSizeField:
      objects::field<int32_t>(control, textSizeField) = int32_t(value);
      break;
    default:
      // Only the low byte counts, so 0x100 stores false and 0x01 stores true.
      objects::field<uint8_t>(control, fieldOffset) = (value & 0xFF) != 0;
      break;
  }
  if (auto* pane = nativePaneOf<NativeControlPane>(control)) pane->applyFont();
}

// The caption comes back with one lock added for the caller.
String* captionOf(Object* control) {
  if (!control) return nullptr;
  String* caption = objects::field<String*>(control, captionField);
  values::lockString(caption);
  return caption;
}

// Only the field is changed; showCaption is what puts text on the window.
void storeCaption(Object* control, String* caption) {
  if (control) values::assignString(objects::field<String*>(control, captionField), caption);
}

// The lock keeps the control alive while its handler runs, even if the handler closes the window
// and the registry lets go of the control.
bool raiseControlEvent(Object* control, const char* name) {
  objects::lockObject(control);
  bool result = raiseEvent(control, name);
  objects::unlockObject(control);
  return result;
}

const objects::ValueType stringValueType{"String"}, integerValueType{"Integer"}, booleanValueType{"Boolean"};

// The entries are getter and setter pairs in property order. Each property carries its field
// offset, which the shared getters and setters take as their argument.
void addTextAttributeProperties(objects::ClassRecord* record, const void* const (&entries)[10]) {
  objects::addProperty(record, "TextFont", &stringValueType, false, entries[0], entries[1], textFontField);
  objects::addProperty(record, "TextSize", &integerValueType, false, entries[2], entries[3], textSizeField);
  objects::addProperty(record, "Bold", &booleanValueType, false, entries[4], entries[5], boldField);
  objects::addProperty(record, "Italic", &booleanValueType, false, entries[6], entries[7], italicField);
  objects::addProperty(record, "Underline", &booleanValueType, false, entries[8], entries[9], underlineField);
}

// The name string is made only for this call, and its own reference is dropped after addHandler
// returns.
void addBuiltinHandler(objects::ClassRecord* record, const char* event, const void* code) {
  String* name = values::makeCString(event);
  objects::addHandler(record, name, 0, code);
  values::unlockString(name);
}

// Each field is cleared before its string is unlocked, so the control never points at a released
// string.
void releaseTextFields(Object* control) {
  for (int32_t offset : {captionField, textFontField}) {
    String*& text = objects::field<String*>(control, offset);
    String* held = text;
    text = nullptr;
    values::unlockString(held);
  }
}

}  // namespace kova::ui
