// EditField: the rich-edit pane, its creation from the object's properties,
// its events (TextChange, SelChange, KeyDown, GotFocus, LostFocus,
// EnableMenuItems), the standard Edit items, and the class's members.
// The control tells the engine of changes through its event mask (EN_CHANGE,
// EN_SELCHANGE); code that walks the text itself clears the mask first, so
// no handler runs in the middle of such a walk.
#include "ui/edit_field.h"

#include <cstring>

#include "objects/builtin_classes.h"
#include "ui/events.h"
#include "ui/font_cache.h"
#include "ui/keyboard_characters.h"
#include "ui/menu.h"
#include "ui/window_entries.h"
#include "ui/window_pane.h"
#include "values/case_folding.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

constexpr const char* richEditLibrary = "RICHED32.DLL";
constexpr const char* richEditClass = "RichEdit";
// Single-line fields scroll sideways as text passes the right edge.
constexpr DWORD singleLineStyle = ES_AUTOHSCROLL;
// Multi-line fields keep their selection visible when unfocused and scroll down as text grows.
constexpr DWORD multiLineStyle = WS_VSCROLL | ES_NOHIDESEL | ES_AUTOVSCROLL | ES_MULTILINE;
// The sunken client edge; editBorderSetter toggles the same bit on a live pane.
constexpr DWORD borderStyle = WS_EX_CLIENTEDGE;
// Only text changes and selection changes are reported; quiet sets the mask to 0 and restore
// brings it back.
constexpr DWORD eventMask = ENM_CHANGE | ENM_SELCHANGE;
constexpr char passwordCharacter = '*';
constexpr int32_t usualPoints = 8;
// Rich-edit sizes are in twips: 8 points is 160.
constexpr int32_t twipsPerPoint = 20;
// What the control holds when LimitText is 0.
constexpr LPARAM unlimitedText = 0x7FFFFFFE;

const objects::ValueType colorValueType{"Color"};

// Reads one byte flag of the object at an offset.
uint8_t flag(Object* field, int32_t offset) { return objects::field<uint8_t>(field, offset); }

// The library stays loaded for the process once a field has needed it.
bool richEditLoaded() {
  // A function-local static: LoadLibraryA runs on the first call only, and a failed load is not
  // retried.
  static HMODULE library = LoadLibraryA(richEditLibrary);
  return library != nullptr;
}

void enableItemNamed(const char* name, bool on) {
  // Items are only turned on here; a false answer leaves the item as it was.
  if (!on) return;
  String* key = values::makeCString(name);
  // A missing item is skipped; a found item is unlocked once its flag is set.
  Object* item = RuntimeMenuReference(key);
  values::unlockString(key);
  if (!item) return;
  objects::field<uint8_t>(item, itemEnabledField) = 1;
  objects::unlockObject(item);
}

// Compares the item's name with name, ignoring case.
bool itemNamed(Object* item, const char* name) {
  return values::foldCompare(values::stringCText(objects::field<String*>(item, itemNameField)), name) == 0;
}

void destroyEditField(void* object, objects::ClassRecord*) { releaseTextFields(static_cast<Object*>(object)); }

}  // namespace

// ---------------------------------------------------------------- the pane

EditFieldPane* editPaneOf(Object* field) {
  // Null when the field has no pane, the pane has no window, or the pane is disposed, so callers
  // can send messages to the returned handle.
  auto* pane = nativePaneOf<EditFieldPane>(field);
  return pane && pane->handle && !pane->disposed ? pane : nullptr;
}

DWORD EditFieldPane::quiet() {
  // Returns the mask in force and turns every notification off. Pair each call with restore so the
  // field reports changes again.
  auto mask = DWORD(SendMessageA(handle, EM_GETEVENTMASK, 0, 0));
  SendMessageA(handle, EM_SETEVENTMASK, 0, 0);
  return mask;
}

void EditFieldPane::restore(DWORD mask) { SendMessageA(handle, EM_SETEVENTMASK, 0, LPARAM(mask)); }

CHARRANGE EditFieldPane::selection() {
  // Stays {0, 0} if the control fills nothing in.
  CHARRANGE range{0, 0};
  SendMessageA(handle, EM_EXGETSEL, 0, LPARAM(&range));
  return range;
}

void EditFieldPane::select(int32_t start, int32_t end) {
  CHARRANGE range{start, end};
  SendMessageA(handle, EM_EXSETSEL, 0, LPARAM(&range));
}

bool EditFieldPane::hasSelection() {
  CHARRANGE range = selection();
  // An empty range, a bare caret, counts as no selection.
  return range.cpMax != range.cpMin;
}

String* EditFieldPane::text() {
  int32_t length = GetWindowTextLengthA(handle);
  String* text = values::makeString(nullptr, length);
  if (!text) return nullptr;
  // Reads into the string's text after its first byte, asking for length + 1 bytes so the
  // terminator fits.
  int32_t read = GetWindowTextA(handle, reinterpret_cast<char*>(text->text + 1), length + 1);
  if (read == length) return text;
  // The control answered less than it announced: keep what it gave.
  String* shorter = values::leftBytes(text, read);
  values::unlockString(text);
  return shorter;
}

void EditFieldPane::setText(const char* text) {
  // Cleared before the call, so that handleCommand, if the control reports EN_CHANGE during
  // SetWindowTextA, can mark the change as seen and TextChange is not raised a second time below.
  changeSeen = false;
  SetWindowTextA(handle, text);
  // Text set from code changes the field like typing does, whether or not
  // the control reported it.
  if (!changeSeen) handleCommand(EN_CHANGE);
}

void EditFieldPane::applyFieldFont() {
  CHARFORMATA format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
  // An empty TextFont uses baseFace; any other name goes through mappedFontName.
  const char* face = values::stringCText(objects::field<String*>(control, textFontField));
  lstrcpynA(format.szFaceName, *face ? mappedFontName(face) : baseFace, LF_FACESIZE);
  int32_t points = objects::field<int32_t>(control, textSizeField);
  // A size of 0 gives 8 points, or 160 twips; 12 points gives 240.
  format.yHeight = (points > 0 ? points : usualPoints) * twipsPerPoint;
  // Effects start clear and their mask bits are set, so a flag that is off removes that style.
  if (flag(control, boldField)) format.dwEffects |= CFE_BOLD;
  if (flag(control, italicField)) format.dwEffects |= CFE_ITALIC;
  if (flag(control, underlineField)) format.dwEffects |= CFE_UNDERLINE;
  // Notifications are off while formatting, so restyling the whole text raises no TextChange or
  // SelChange.
  DWORD mask = quiet();
  setWholeFormat(this, format);
  restore(mask);
}

void EditFieldPane::applyColours() {
  CHARFORMATA format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_COLOR;
  format.crTextColor = toColorRef(objects::field<uint32_t>(control, editTextColorField));
  DWORD mask = quiet();
  setWholeFormat(this, format);
  restore(mask);
  // Without its own BackColor the field sends wParam 1, so the control keeps the system background
  // and ignores the colour; with one, wParam 0 applies it.
  bool own = flag(control, editHasBackColorField) != 0;
  SendMessageA(handle, EM_SETBKGNDCOLOR, own ? 0 : 1, LPARAM(toColorRef(objects::field<uint32_t>(control, editBackColorField))));
}

void EditFieldPane::applyLimit() {
  int32_t limit = objects::field<int32_t>(control, editLimitTextField);
  // A limit of 0 or less sends unlimitedText instead of 0.
  SendMessageA(handle, EM_EXLIMITTEXT, 0, limit > 0 ? LPARAM(limit) : unlimitedText);
}

void EditFieldPane::applyStates() {
  // Both states are sent on every call from the object's flags, so one call brings the pane in
  // line with them.
  SendMessageA(handle, EM_SETREADONLY, flag(control, editReadOnlyField) ? TRUE : FALSE, 0);
  // A character of 0 removes the masking and shows the text again.
  SendMessageA(handle, EM_SETPASSWORDCHAR, flag(control, editPasswordField) ? WPARAM(passwordCharacter) : 0, 0);
  // Erases and repaints so the text shows masked or plain at once.
  InvalidateRect(handle, nullptr, TRUE);
}

// Raises the event unless the pane is dead or the guard byte is set, so a handler that causes the
// same notification does not run again inside itself.
void EditFieldPane::raiseGuarded(const char* event, int32_t guardField) {
  if (!live() || objects::field<uint8_t>(control, guardField)) return;
  Object* field = control;
  // The lock keeps the object alive through the handler, so the guard can still be cleared
  // afterward even if the handler disposes the pane.
  objects::lockObject(field);
  objects::field<uint8_t>(field, guardField) = 1;
  raiseEvent(field, event);
  objects::field<uint8_t>(field, guardField) = 0;
  objects::unlockObject(field);
}

void EditFieldPane::handleCommand(int32_t code) {
  // Only EN_CHANGE counts; a disposed pane raises nothing.
  if (code != EN_CHANGE || disposed) return;
  // Set before raising the event, so setText can see that the control did report.
  changeSeen = true;
  raiseGuarded("TextChange", editInTextChangeField);
}

// The object's Text is read from the control while the pane lives; it keeps
// the last text for the time after the pane (copying it at every change
// would cost the whole text per key typed).
EditFieldPane::~EditFieldPane() {
  // Only a pane with a live window and a control can save its text.
  if (!handle || !IsWindow(handle) || !control) return;
  String* last = text();
  // Stores the text into editTextField, where editCreatePane finds it for a later pane; the local
  // reference is then given back.
  values::assignString(objects::field<String*>(control, editTextField), last);
  values::unlockString(last);
}

void EditFieldPane::handleNotify(NMHDR* header) {
  // Only selection changes are handled; other notifications are ignored.
  if (!header || header->code != EN_SELCHANGE) return;
  raiseGuarded("SelChange", editInSelChangeField);
  // When this field has focus, the menu-enabling pass runs for the front window so the Edit items
  // follow the new selection.
  if (live() && focusPane() == this) runEnableMenuItemsPass(frontWindowObject(), true);
}

bool EditFieldPane::handleKey(const KeyRecord& key) {
  // With no KeyDown handler, the key goes to the control untouched.
  if (!live() || !eventHandler(control, "KeyDown")) return false;
  // The typed character is built from the virtual key and the Shift state, then passed as a
  // one-byte String.
  uint8_t character = keyCharacter(key.virtualKey, (key.modifiers & modifierShift) != 0);
  String* typed = values::makeString(&character, 1);
  Object* field = control;
  objects::lockObject(field);
  // The handler gets the string as its argument; its Boolean result says whether it consumed the
  // key.
  bool consumed = raiseEvent(field, "KeyDown", uintptr_t(typed));
  objects::unlockObject(field);
  values::unlockString(typed);
  // If the handler disposed the pane, the key also counts as consumed, so it is not sent on to a
  // dead control.
  return consumed || !live();
}

void EditFieldPane::takeFocus() {
  if (live()) raiseControlEvent(control, "GotFocus");
}

void EditFieldPane::loseFocus() {
  if (live()) raiseControlEvent(control, "LostFocus");
}

// Multi-line fields keep Return for themselves, and AcceptTabs fields keep Tab.
bool EditFieldPane::wantsReturn() { return flag(control, editMultiLineField) != 0; }
bool EditFieldPane::wantsTab() { return flag(control, editAcceptTabsField) != 0; }

// Cut, Copy, Clear and Paste as the field's state allows them.
namespace {
// Cutting needs a selection, an editable field and no password masking, so these items do not copy
// masked text to the clipboard.
bool mayCut(EditFieldPane* pane) {
  return pane->hasSelection() && !flag(pane->control, editReadOnlyField) && !flag(pane->control, editPasswordField);
}
bool mayCopy(EditFieldPane* pane) { return pane->hasSelection() && !flag(pane->control, editPasswordField); }
bool mayClear(EditFieldPane* pane) { return pane->hasSelection() && !flag(pane->control, editReadOnlyField); }
// Pasting needs no selection, only an editable field and text on the clipboard.
bool mayPaste(EditFieldPane* pane) {
  return !flag(pane->control, editReadOnlyField) && IsClipboardFormatAvailable(CF_TEXT);
}
}  // namespace

bool EditFieldPane::menuCommand(Object* item) {
  if (!live()) return false;
  Object* field = control;
  objects::lockObject(field);
  // The field's own menu handlers go first; the lock keeps the object alive while they run.
  bool taken = offerToMenuHandlers(field, item);
  objects::unlockObject(field);
  // Processing ends here if a handler took the item or disposed the pane.
  if (taken || !live()) return taken;
  struct Standard {
    const char* name;
    bool (*allowed)(EditFieldPane*);
    UINT message;
  };
  static const Standard standard[] = {
      {"EditCut", mayCut, WM_CUT}, {"EditCopy", mayCopy, WM_COPY},
      {"EditPaste", mayPaste, WM_PASTE}, {"EditClear", mayClear, WM_CLEAR}};
  // Item names match without regard to case. A standard item that the field's state does not allow
  // is refused rather than passed on.
  for (const Standard& s : standard)
    if (itemNamed(item, s.name)) {
      if (!s.allowed(this)) return false;
      // The control does the clipboard work itself for WM_CUT, WM_COPY, WM_PASTE and WM_CLEAR.
      SendMessageA(handle, s.message, 0, 0);
      return true;
    }
  return false;
}

void EditFieldPane::enableMenuItems() {
  // Enables the standard Edit items the field allows, then lets the field's EnableMenuItems
  // handler adjust the menu further.
  if (!live()) return;
  enableItemNamed("EditCut", mayCut(this));
  enableItemNamed("EditCopy", mayCopy(this));
  enableItemNamed("EditPaste", mayPaste(this));
  enableItemNamed("EditClear", mayClear(this));
  raiseControlEvent(control, "EnableMenuItems");
}

// ---------------------------------------------------------------- character formats

CHARFORMATA selectionFormat(EditFieldPane* pane, DWORD mask) {
  CHARFORMATA format{};
  format.cbSize = sizeof format;
  format.dwMask = mask;
  // Reads the selection's format for the attributes named in mask.
  SendMessageA(pane->handle, EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
  return format;
}

void setSelectionFormat(EditFieldPane* pane, CHARFORMATA format) {
  // cbSize is set again so callers can pass a format built without it.
  format.cbSize = sizeof format;
  SendMessageA(pane->handle, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
}

void setWholeFormat(EditFieldPane* pane, CHARFORMATA format) {
  format.cbSize = sizeof format;
  // SCF_ALL restyles every character already present.
  SendMessageA(pane->handle, EM_SETCHARFORMAT, SCF_ALL, LPARAM(&format));
  // Text typed or set later takes the same format.
  SendMessageA(pane->handle, EM_SETCHARFORMAT, 0, LPARAM(&format));
}

// ---------------------------------------------------------------- members

void registerEditField() {
  objects::ClassRecord* record = objects::findBuiltinClass("EditField");
  // A destructor already set to destroyEditField marks the class as registered, so a second call
  // adds nothing.
  if (!record || record->destructor == destroyEditField) return;
  record->destructor = destroyEditField;
  addBuiltinHandler(record, "CreatePane", entryOf(&editCreatePane));
  struct Property {
    const char* name;
    const objects::ValueType* type;
    const void* getter;
    const void* setter;
    int32_t field;
  };
  // Entries marked computedProperty pass no field offset, because their own getters and setters
  // know where to look. TextStyleData has no setter and is read-only.
  const Property properties[] = {
      {"Text", &stringValueType, entryOf(&editTextGetter), entryOf(&editTextSetter), computedProperty},
      {"TextStyleData", &stringValueType, entryOf(&editTextStyleDataGetter), nullptr, computedProperty},
      {"Border", &booleanValueType, entryOf(&editBorderGetter), entryOf(&editBorderSetter), computedProperty},
      {"MultiLine", &booleanValueType, entryOf(&editMultiLineGetter), entryOf(&editMultiLineSetter), computedProperty},
      {"ReadOnly", &booleanValueType, entryOf(&editReadOnlyGetter), entryOf(&editReadOnlySetter), computedProperty},
      {"Password", &booleanValueType, entryOf(&editPasswordGetter), entryOf(&editPasswordSetter), computedProperty},
      {"Styled", &booleanValueType, entryOf(&byteFieldGetter), entryOf(&byteFieldSetter), editStyledField},
      {"AcceptTabs", &booleanValueType, entryOf(&byteFieldGetter), entryOf(&byteFieldSetter), editAcceptTabsField},
      {"TextColor", &colorValueType, entryOf(&longFieldGetter), entryOf(&editTextColorSetter), editTextColorField},
      {"BackColor", &colorValueType, entryOf(&longFieldGetter), entryOf(&editBackColorSetter), editBackColorField},
      {"ScrollBar", &booleanValueType, entryOf(&editScrollBarGetter), entryOf(&editScrollBarSetter), computedProperty},
  };
  for (const Property& p : properties) objects::addProperty(record, p.name, p.type, false, p.getter, p.setter, p.field);
  static const void* const textAttributes[10] = KOVA_TEXT_ATTRIBUTE_LIST(edit);
  addTextAttributeProperties(record, textAttributes);
  const Property selection[] = {
      {"SelStart", &integerValueType, entryOf(&editSelStartGetter), entryOf(&editSelStartSetter), computedProperty},
      {"SelLength", &integerValueType, entryOf(&editSelLengthGetter), entryOf(&editSelLengthSetter), computedProperty},
      {"SelText", &stringValueType, entryOf(&editSelTextGetter), entryOf(&editSelTextSetter), computedProperty},
      {"LimitText", &integerValueType, entryOf(&editLimitTextGetter), entryOf(&editLimitTextSetter), computedProperty},
      {"SelBold", &booleanValueType, entryOf(&editSelBoldGetter), entryOf(&editSelBoldSetter), computedProperty},
      {"SelUnderline", &booleanValueType, entryOf(&editSelUnderlineGetter), entryOf(&editSelUnderlineSetter),
       computedProperty},
      {"SelItalic", &booleanValueType, entryOf(&editSelItalicGetter), entryOf(&editSelItalicSetter), computedProperty},
      {"SelOutline", &booleanValueType, entryOf(&editSelOutlineGetter), entryOf(&editSelOutlineSetter),
       computedProperty},
      {"SelShadow", &booleanValueType, entryOf(&editSelShadowGetter), entryOf(&editSelShadowSetter), computedProperty},
      {"SelCondense", &booleanValueType, entryOf(&editSelCondenseGetter), entryOf(&editSelCondenseSetter),
       computedProperty},
      {"SelExtend", &booleanValueType, entryOf(&editSelExtendGetter), entryOf(&editSelExtendSetter), computedProperty},
      {"SelPlain", &booleanValueType, entryOf(&editSelPlainGetter), entryOf(&editSelPlainSetter), computedProperty},
      {"SelTextFont", &stringValueType, entryOf(&editSelTextFontGetter), entryOf(&editSelTextFontSetter),
       computedProperty},
      {"SelTextSize", &integerValueType, entryOf(&editSelTextSizeGetter), entryOf(&editSelTextSizeSetter),
       computedProperty},
      {"SelTextColor", &colorValueType, entryOf(&editSelTextColorGetter), entryOf(&editSelTextColorSetter),
       computedProperty},
      {"LiveUpdate", &booleanValueType, entryOf(&byteFieldGetter), entryOf(&byteFieldSetter), editLiveUpdateField},
      {"UseFocusRing", &booleanValueType, entryOf(&byteFieldGetter), entryOf(&byteFieldSetter),
       editUseFocusRingField},
  };
  for (const Property& p : selection) objects::addProperty(record, p.name, p.type, false, p.getter, p.setter, p.field);
  const std::pair<const char*, const void*> methods[] = {
      {"ToggleSelectionBold", entryOf(&editToggleSelectionBold)},
      {"ToggleSelectionUnderline", entryOf(&editToggleSelectionUnderline)},
      {"ToggleSelectionItalic", entryOf(&editToggleSelectionItalic)},
      {"ToggleSelectionShadow", entryOf(&editToggleSelectionShadow)},
      {"ToggleSelectionOutline", entryOf(&editToggleSelectionOutline)},
      {"ToggleSelectionCondense", entryOf(&editToggleSelectionCondense)},
      {"ToggleSelectionExtend", entryOf(&editToggleSelectionExtend)},
  };
  for (const auto& [name, code] : methods) objects::addMethod(record, name, code, nullptr);
  // A string binder's destination: its text follows the source.
  objects::addMethod(record, "setString", entryOf(&editSetString), nullptr);
  // StringInterface lets the field be the destination of a string binder, which calls setString.
  objects::addInterface(record, objects::findBuiltinClass("StringInterface"));
  // KeyDown passes the key as a String and returns a Boolean, which handleKey reads as consumed.
  objects::declareEvent(record, "KeyDown", "Key As String", "Boolean");
  for (const char* event : {"GotFocus", "LostFocus", "SelChange", "TextChange", "EnableMenuItems"})
    objects::declareEvent(record, event, "", "");
  registerStyledTextPrinter();
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;
namespace objects = kova::objects;
namespace values = kova::values;

extern "C" {

// The font of the whole field: stored like the other text controls' fonts,
// then given to every character of the control.
KovaString* editTextFontGetter(Object* c, int32_t) { return ui::textFontOf(c); }
// These getters return 0 for a null control.
int32_t editTextSizeGetter(Object* c, int32_t f) { return c ? objects::field<int32_t>(c, f) : 0; }
uint8_t editBoldGetter(Object* c, int32_t f) { return c ? objects::field<uint8_t>(c, f) : 0; }
uint8_t editItalicGetter(Object* c, int32_t f) { return c ? objects::field<uint8_t>(c, f) : 0; }
uint8_t editUnderlineGetter(Object* c, int32_t f) { return c ? objects::field<uint8_t>(c, f) : 0; }

// Stores the value through setTextAttribute, then restyles a live pane as a whole so every
// character takes the new font.
static void setFieldFont(Object* c, int32_t f, uint32_t value) {
  ui::setTextAttribute(c, f, value);
  if (ui::EditFieldPane* pane = c ? ui::editPaneOf(c) : nullptr) pane->applyFieldFont();
}
void editTextFontSetter(Object* c, int32_t f, KovaString* v) { setFieldFont(c, f, uint32_t(uintptr_t(v))); }
void editTextSizeSetter(Object* c, int32_t f, int32_t v) { setFieldFont(c, f, uint32_t(v)); }
void editBoldSetter(Object* c, int32_t f, int32_t v) { setFieldFont(c, f, uint32_t(v)); }
void editItalicSetter(Object* c, int32_t f, int32_t v) { setFieldFont(c, f, uint32_t(v)); }
void editUnderlineSetter(Object* c, int32_t f, int32_t v) { setFieldFont(c, f, uint32_t(v)); }

// CreatePane handler: builds the rich-edit pane from the object's stored properties.
void editCreatePane(Object* field) {
  // One pane a field: a second call finds the first.
  if (!field || ui::controlPane(field) || !ui::richEditLoaded()) return;
  // Read-only and password are states the pane applies once it is made.
  DWORD style = ui::flag(field, ui::editMultiLineField) ? ui::multiLineStyle : ui::singleLineStyle;
  // A Border flag adds the client edge as extended style.
  DWORD extended = ui::flag(field, ui::editBorderField) ? ui::borderStyle : 0;
  auto* pane = new ui::EditFieldPane(field);
  // Nothing more is done when the native window cannot be made.
  if (!ui::makeNativePane(field, pane, "", ui::richEditClass, style, extended)) return;
  // Font, colours, limit and states are applied before the event mask is set, so this setup sends
  // no change notifications.
  pane->applyFieldFont();
  pane->applyColours();
  pane->applyLimit();
  pane->applyStates();
  // The new control is filled from the object's stored editTextField text.
  SetWindowTextA(pane->handle, values::stringCText(objects::field<KovaString*>(field, ui::editTextField)));
  // Caret at the start with nothing selected.
  pane->select(0, 0);
  // Notifications start only now, after the whole setup is done.
  SendMessageA(pane->handle, EM_SETEVENTMASK, 0, LPARAM(ui::eventMask));
}

KovaString* editTextGetter(Object* field) {
  if (!field) return nullptr;
  // A live pane answers with its current text; otherwise the stored caption is returned.
  if (ui::EditFieldPane* pane = ui::editPaneOf(field)) return pane->text();
  return ui::captionOf(field);
}

void editTextSetter(Object* field, KovaString* text) {
  if (!field) return;
  // The caption is stored even when a pane is live; the pane's setText then raises TextChange.
  ui::storeCaption(field, text);
  if (ui::EditFieldPane* pane = ui::editPaneOf(field)) pane->setText(values::stringCText(text));
}

void editSetString(Object* field, KovaString* text) { editTextSetter(field, text); }

uint8_t editBorderGetter(Object* field) { return field ? ui::flag(field, ui::editBorderField) : 0; }
void editBorderSetter(Object* field, int32_t on) {
  if (!field) return;
  // Only the low byte counts, so 256 turns the border off.
  objects::field<uint8_t>(field, ui::editBorderField) = (on & 0xFF) != 0;
  ui::EditFieldPane* pane = ui::editPaneOf(field);
  if (!pane) return;
  LONG extended = GetWindowLongA(pane->handle, GWL_EXSTYLE);
  extended = (on & 0xFF) ? (extended | LONG(ui::borderStyle)) : (extended & ~LONG(ui::borderStyle));
  // SWP_FRAMECHANGED makes the window recompute its frame, so the edge appears or disappears at
  // once.
  SetWindowLongA(pane->handle, GWL_EXSTYLE, extended);
  SetWindowPos(pane->handle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// The kind of pane is chosen when it is made.
uint8_t editMultiLineGetter(Object* field) { return field ? ui::flag(field, ui::editMultiLineField) : 0; }
void editMultiLineSetter(Object* field, int32_t on) {
  // Only the flag changes; a live pane keeps its current style.
  if (field) objects::field<uint8_t>(field, ui::editMultiLineField) = (on & 0xFF) != 0;
}

uint8_t editReadOnlyGetter(Object* field) { return field ? ui::flag(field, ui::editReadOnlyField) : 0; }
void editReadOnlySetter(Object* field, int32_t on) {
  if (!field) return;
  objects::field<uint8_t>(field, ui::editReadOnlyField) = (on & 0xFF) != 0;
  // applyStates resends both the read-only and the password state.
  if (ui::EditFieldPane* pane = ui::editPaneOf(field)) pane->applyStates();
}

uint8_t editPasswordGetter(Object* field) { return field ? ui::flag(field, ui::editPasswordField) : 0; }
void editPasswordSetter(Object* field, int32_t on) {
  if (!field) return;
  objects::field<uint8_t>(field, ui::editPasswordField) = (on & 0xFF) != 0;
  if (ui::EditFieldPane* pane = ui::editPaneOf(field)) pane->applyStates();
}

void editTextColorSetter(Object* field, int32_t, int32_t colour) {
  if (!field) return;
  // Only the 24 colour bits are kept.
  objects::field<int32_t>(field, ui::editTextColorField) = colour & 0xFFFFFF;
  if (ui::EditFieldPane* pane = ui::editPaneOf(field)) pane->applyColours();
}

void editBackColorSetter(Object* field, int32_t, int32_t colour) {
  if (!field) return;
  objects::field<int32_t>(field, ui::editBackColorField) = colour & 0xFFFFFF;
  // Marks BackColor as set, so applyColours sends this colour instead of keeping the system
  // background.
  objects::field<uint8_t>(field, ui::editHasBackColorField) = 1;
  if (ui::EditFieldPane* pane = ui::editPaneOf(field)) pane->applyColours();
}

uint8_t editScrollBarGetter(Object* field) { return field ? ui::flag(field, ui::editScrollBarField) : 0; }
void editScrollBarSetter(Object* field, int32_t on) {
  if (!field) return;
  objects::field<uint8_t>(field, ui::editScrollBarField) = (on & 0xFF) != 0;
  // On a live pane the vertical bar is shown or hidden at once.
  if (ui::EditFieldPane* pane = ui::editPaneOf(field)) ShowScrollBar(pane->handle, SB_VERT, (on & 0xFF) != 0);
}

int32_t editLimitTextGetter(Object* field) {
  return field ? objects::field<int32_t>(field, ui::editLimitTextField) : 0;
}
void editLimitTextSetter(Object* field, int32_t limit) {
  if (!field) return;
  // Negative limits store 0, which applyLimit turns into unlimitedText.
  objects::field<int32_t>(field, ui::editLimitTextField) = limit < 0 ? 0 : limit;
  if (ui::EditFieldPane* pane = ui::editPaneOf(field)) pane->applyLimit();
}

}
