// PopupMenu: a native "COMBOBOX" drop-down list. InitialValue gives the
// rows (split at carriage returns; a last row without one counts), then the
// design-time ListIndex is selected. Each row may carry a tag object, held
// with one reference in the row's item data and released with the row. A
// change of the selection raises Change once (never again while its handler
// runs) and then tells the data receivers. Row indexes outside the list
// raise OutOfBoundsException.
#include <windows.h>

#include "binding/receiver_list.h"
#include "objects/builtin_classes.h"
#include "objects/raise.h"
#include "ui/events.h"
#include "ui/native_control.h"
#include "ui/standard_control_fields.h"
#include "ui/standard_control_registration.h"
#include "ui/standard_controls.h"
#include "ui/window_entries.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

// CBS_DROPDOWNLIST gives a list-only combo box with no editable text field, and WS_VSCROLL lets a
// long list scroll.
constexpr DWORD popupStyle = WS_VSCROLL | CBS_DROPDOWNLIST;
// fill splits InitialValue at this byte, a carriage return: "A\rB" gives rows A and B, "A\r" gives
// only A, and "A\r\rB" gives A, an empty row, and B.
constexpr uint8_t rowSeparator = 13;
// AddSeparator appends this text as an ordinary row with no tag.
constexpr char separatorRow[] = "-";

// The receiver list lives in the popup object's own field, not in the pane, so it survives the
// pane and is emptied only by destroyPopup.
binding::ReceiverList* dataReceivers(Object* popup) {
  return &objects::field<binding::ReceiverList>(popup, popupDataReceiversField);
}

class PopupPane final : public NativeControlPane {
 public:
  using NativeControlPane::NativeControlPane;
  // Every row's tag reference is dropped before the native control goes away. Without a window,
  // count() is 0 and nothing is released.
  ~PopupPane() override { releaseTags(0, count()); }
  // Only selection changes are acted on; other combo box notifications are ignored.
  void handleCommand(int32_t code) override {
    if (code == CBN_SELCHANGE) selectionChanged();
  }
  // With no window the list counts as empty, so the callers' bounds checks reject every row.
  int32_t count() { return handle ? int32_t(SendMessageA(handle, CB_GETCOUNT, 0, 0)) : 0; }
  // Item data holds the raw tag pointer. CB_ERR, which the control returns for a bad row, and a
  // stored 0 both read as no tag.
  Object* tag(int32_t row) {
    LRESULT data = SendMessageA(handle, CB_GETITEMDATA, WPARAM(row), 0);
    return data == CB_ERR ? nullptr : reinterpret_cast<Object*>(data);
  }
  // Releases rows from up to but not including to. Each row's item data is zeroed before its tag
  // is unlocked, so no row keeps a pointer to a released object.
  void releaseTags(int32_t from, int32_t to) {
    for (int32_t row = from; row < to; ++row) {
      Object* held = tag(row);
      SendMessageA(handle, CB_SETITEMDATA, WPARAM(row), 0);
      objects::unlockObject(held);
    }
  }
  // Row -1 appends. The new row is then found at count()-1: with 3 rows, it lands at index 3.
  // Every new row starts with a zero tag.
  void insert(int32_t row, const char* text) {
    SendMessageA(handle, CB_INSERTSTRING, WPARAM(row), LPARAM(text));
    SendMessageA(handle, CB_SETITEMDATA, WPARAM(row < 0 ? count() - 1 : row), 0);
  }
  // A row longer than 255 bytes is cut to its first 255 bytes so that it fits in text with its
  // terminator. The loop runs up to at == length so that a last row without a separator is still
  // added.
  void fill(const String* rows) {
    const uint8_t* bytes = values::stringBytes(rows);
    int32_t length = values::stringLength(rows);
    int32_t start = 0;
    char text[256];
    for (int32_t at = 0; at <= length; ++at) {
      if (at < length && bytes[at] != rowSeparator) continue;
      // Reached only for an empty string or a string ending in a separator, so neither adds a
      // trailing empty row.
      if (at == length && at == start) break;   // nothing after the last separator
      int32_t size = at - start < int32_t(sizeof text) - 1 ? at - start : int32_t(sizeof text) - 1;
      for (int32_t i = 0; i < size; ++i) text[i] = char(bytes[start + i]);
      text[size] = 0;
      insert(-1, text);
      start = at + 1;
    }
  }
  // Change once, then the data receivers; nothing while Change runs.
  void selectionChanged() {
    Object* popup = control;
    uint8_t& inChange = objects::field<uint8_t>(popup, popupInChangeField);
    // The flag stops re-entry, for example when a Change handler sets ListIndex. When live() is
    // false, nothing is raised.
    if (inChange || !live()) return;
    // The extra reference keeps the popup in existence while handlers run, even if they drop
    // theirs.
    objects::lockObject(popup);
    inChange = 1;
    raiseEvent(popup, "Change");
    // The flag is cleared before receivers are told, so a receiver that changes the selection
    // raises Change again.
    objects::field<uint8_t>(popup, popupInChangeField) = 0;
    // live() is checked again because the Change handler ran in between.
    if (live()) binding::broadcastDataChanged(dataReceivers(popup));
    objects::unlockObject(popup);
  }
};

[[noreturn]] void outOfBounds() { objects::raiseNew("OutOfBoundsException"); }

// The pane, and the row checked against the rows there are (`end` allows
// the position after the last row).
PopupPane* rowPane(Object* popup, int32_t row, bool end = false) {
  auto* pane = nativePaneOf<PopupPane>(popup);
  int32_t count = pane ? pane->count() : 0;
  // With 3 rows, rows 0 to 2 pass, row 3 passes only with end, and -1 always raises.
  if (row < 0 || row > count || (row == count && !end)) outOfBounds();
  return pane;
}

// Each string field is set to null before its string is unlocked, so the object never points at a
// released string. The pane is not touched here.
void destroyPopup(void* object, objects::ClassRecord*) {
  auto* popup = static_cast<Object*>(object);
  String*& rows = objects::field<String*>(popup, popupInitialValueField);
  String* held = rows;
  rows = nullptr;
  values::unlockString(held);
  String*& font = objects::field<String*>(popup, textFontField);
  held = font;
  font = nullptr;
  values::unlockString(held);
  binding::removeAllReceivers(dataReceivers(popup));
}

}  // namespace

void registerPopupMenu() {
  // The ten text-attribute entries made by KOVA_TEXT_ATTRIBUTE_ENTRIES(popup) below, registered by
  // addTextAttributeProperties.
  static const void* const text[10] = KOVA_TEXT_ATTRIBUTE_LIST(popup);
  objects::ClassRecord* record = objects::findBuiltinClass("PopupMenu");
  record->destructor = destroyPopup;
  addBuiltinHandler(record, "CreatePane", entryOf(&popupCreatePane));
  addTextAttributeProperties(record, text);
  // ListCount has no setter; it is the live row count, or 0 before the control exists.
  objects::addProperty(record, "ListCount", &integerValueType, false, entryOf(&RuntimePopupCountGetter), nullptr,
                       computedProperty);
  objects::addProperty(record, "ListIndex", &integerValueType, false, entryOf(&RuntimePopupSelectionGetter),
                       entryOf(&RuntimePopupSelectionSetter), computedProperty);
  objects::addProperty(record, "Text", &stringValueType, false, entryOf(&popupTextGetter), nullptr, computedProperty);
  // InitialValue is read straight from its field by stringGetter. Its setter also rebuilds the
  // rows when the control exists.
  objects::addProperty(record, "InitialValue", &stringValueType, false, entryOf(&stringGetter),
                       entryOf(&popupInitialValueSetter), popupInitialValueField);
  objects::addMethod(record, "DeleteAllRows", entryOf(&RuntimePopupEmpty), nullptr);
  objects::addMethod(record, "AddRow", entryOf(&RuntimePopupAddRow), nullptr);
  objects::addMethod(record, "AddSeparator", entryOf(&RuntimePopupAddSeparator), nullptr);
  objects::addMethod(record, "InsertRow", entryOf(&RuntimePopupInsertRow), nullptr);
  objects::addMethod(record, "RemoveRow", entryOf(&RuntimePopupRemoveRow), nullptr);
  // List and RowTag register both a getter and a setter, so a row's text and tag can each be read
  // and replaced.
  objects::addMethod(record, "List", entryOf(&RuntimePopupGetRow), entryOf(&RuntimePopupSetRow));
  objects::addMethod(record, "RowTag", entryOf(&RuntimePopupGetRowTag), entryOf(&RuntimePopupSetRowTag));
  // getString returns the same value as Text, the selected row's text.
  objects::addMethod(record, "getString", entryOf(&popupGetString), nullptr);
  objects::addMethod(record, "addDataNotificationReceiver", entryOf(&popupAddDataNotificationReceiver), nullptr);
  objects::addMethod(record, "removeDataNotificationReceiver", entryOf(&popupRemoveDataNotificationReceiver),
                     nullptr);
  objects::addInterface(record, objects::findBuiltinClass("StringProvider"));
  objects::addInterface(record, objects::findBuiltinClass("dataNotifier"));
  objects::declareEvent(record, "Change", "", "");
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

KOVA_TEXT_ATTRIBUTE_ENTRIES(popup)

extern "C" {

// Runs when the control is created. The font is applied and the rows are filled before the
// design-time ListIndex is selected. An index outside the rows (5 with 3 rows) leaves nothing
// selected. CB_SETCURSEL sends no CBN_SELCHANGE, so no Change is raised here.
void popupCreatePane(Object* popup) {
  auto* pane = static_cast<ui::PopupPane*>(
      ui::makeNativePane(popup, new ui::PopupPane(popup), "", "COMBOBOX", ui::popupStyle));
  if (!pane) return;
  pane->applyFont();
  pane->fill(kova::objects::field<KovaString*>(popup, ui::popupInitialValueField));
  int32_t index = kova::objects::field<int32_t>(popup, ui::popupListIndexField);
  if (index >= 0 && index < pane->count()) SendMessageA(pane->handle, CB_SETCURSEL, WPARAM(index), 0);
}

int32_t RuntimePopupCountGetter(Object* popup) {
  auto* pane = ui::nativePaneOf<ui::PopupPane>(popup);
  return pane ? pane->count() : 0;
}

// Before the control exists, this returns the stored design-time index, and a nil popup gives -1.
// Afterwards, CB_GETCURSEL gives -1 when nothing is selected.
int32_t RuntimePopupSelectionGetter(Object* popup) {
  auto* pane = ui::nativePaneOf<ui::PopupPane>(popup);
  if (!pane) return popup ? kova::objects::field<int32_t>(popup, ui::popupListIndexField) : -1;
  return int32_t(SendMessageA(pane->handle, CB_GETCURSEL, 0, 0));
}

// -1 clears the selection. Before the control exists the index is kept for it.
void RuntimePopupSelectionSetter(Object* popup, int32_t row) {
  if (!popup) return;
  auto* pane = ui::nativePaneOf<ui::PopupPane>(popup);
  if (!pane) {
    // Stored unchecked; popupCreatePane ignores an out-of-range value.
    kova::objects::field<int32_t>(popup, ui::popupListIndexField) = row;
    return;
  }
  // Any row except -1 must name an existing row, or OutOfBoundsException is raised.
  if (row != -1) ui::rowPane(popup, row);
  // Selecting the row already selected raises nothing.
  if (SendMessageA(pane->handle, CB_GETCURSEL, 0, 0) == row) return;
  SendMessageA(pane->handle, CB_SETCURSEL, WPARAM(row), 0);
  // CB_SETCURSEL does not notify, so Change and the receivers are triggered by hand.
  pane->selectionChanged();
}

KovaString* popupTextGetter(Object* popup) {
  auto* pane = ui::nativePaneOf<ui::PopupPane>(popup);
  int32_t row = pane ? int32_t(SendMessageA(pane->handle, CB_GETCURSEL, 0, 0)) : -1;
  // With no pane or no selection the result is nil. Otherwise the text comes through
  // RuntimePopupGetRow.
  return row < 0 ? nullptr : RuntimePopupGetRow(popup, row);
}

void popupInitialValueSetter(Object* popup, int32_t, KovaString* rows) {
  if (!popup) return;
  // The new text is stored even before the control exists, so popupCreatePane fills from it later.
  kova::values::assignString(kova::objects::field<KovaString*>(popup, ui::popupInitialValueField), rows);
  auto* pane = ui::nativePaneOf<ui::PopupPane>(popup);
  if (!pane) return;
  // Old rows and their tags are discarded first. The selection goes with them, without a Change.
  RuntimePopupEmpty(popup);
  pane->fill(rows);
}

void RuntimePopupEmpty(Object* popup) {
  auto* pane = ui::nativePaneOf<ui::PopupPane>(popup);
  if (!pane) return;
  // CB_RESETCONTENT drops item data without unlocking it, so tags are released beforehand.
  pane->releaseTags(0, pane->count());
  SendMessageA(pane->handle, CB_RESETCONTENT, 0, 0);
}

void RuntimePopupAddRow(Object* popup, KovaString* text) {
  // Without a control the row is dropped, not kept for later.
  if (auto* pane = ui::nativePaneOf<ui::PopupPane>(popup)) pane->insert(-1, kova::values::stringCText(text));
}

void RuntimePopupAddSeparator(Object* popup) {
  if (auto* pane = ui::nativePaneOf<ui::PopupPane>(popup)) pane->insert(-1, ui::separatorRow);
}

void RuntimePopupInsertRow(Object* popup, int32_t row, KovaString* text) {
  // row may equal the row count, which appends.
  if (auto* pane = ui::rowPane(popup, row, true)) pane->insert(row, kova::values::stringCText(text));
}

void RuntimePopupRemoveRow(Object* popup, int32_t row) {
  ui::PopupPane* pane = ui::rowPane(popup, row);
  // The tag is released first because deleting the row discards its item data.
  pane->releaseTags(row, row + 1);
  SendMessageA(pane->handle, CB_DELETESTRING, WPARAM(row), 0);
}

KovaString* RuntimePopupGetRow(Object* popup, int32_t row) {
  ui::PopupPane* pane = ui::rowPane(popup, row);
  int32_t length = int32_t(SendMessageA(pane->handle, CB_GETLBTEXTLEN, WPARAM(row), 0));
  // An empty row reads as nil.
  if (length <= 0) return nullptr;
  // The string is made at the row's length and filled in place by CB_GETLBTEXT, then sealed.
  KovaString* text = kova::values::makeString(nullptr, length);
  auto* bytes = const_cast<char*>(kova::values::stringCText(text));
  SendMessageA(pane->handle, CB_GETLBTEXT, WPARAM(row), LPARAM(bytes));
  kova::values::sealString(text);
  return text;
}

// The row keeps its tag and its place; the selection stays on it.
void RuntimePopupSetRow(Object* popup, int32_t row, KovaString* text) {
  ui::PopupPane* pane = ui::rowPane(popup, row);
  Object* tag = pane->tag(row);
  bool selected = SendMessageA(pane->handle, CB_GETCURSEL, 0, 0) == row;
  SendMessageA(pane->handle, CB_DELETESTRING, WPARAM(row), 0);
  SendMessageA(pane->handle, CB_INSERTSTRING, WPARAM(row), LPARAM(kova::values::stringCText(text)));
  SendMessageA(pane->handle, CB_SETITEMDATA, WPARAM(row), LPARAM(tag));
  // Deleting the selected row cleared the selection, so it is restored, without raising Change.
  if (selected) SendMessageA(pane->handle, CB_SETCURSEL, WPARAM(row), 0);
}

Object* RuntimePopupGetRowTag(Object* popup, int32_t row) {
  Object* tag = ui::rowPane(popup, row)->tag(row);
  // The caller gets its own reference to the tag.
  kova::objects::lockObject(tag);
  return tag;
}

void RuntimePopupSetRowTag(Object* popup, int32_t row, Object* tag) {
  ui::PopupPane* pane = ui::rowPane(popup, row);
  Object* old = pane->tag(row);
  // The new tag is locked before the old one is unlocked, so setting a row's current tag again
  // never drops its last reference.
  kova::objects::lockObject(tag);
  SendMessageA(pane->handle, CB_SETITEMDATA, WPARAM(row), LPARAM(tag));
  kova::objects::unlockObject(old);
}

KovaString* popupGetString(Object* popup) { return popupTextGetter(popup); }

void popupAddDataNotificationReceiver(Object* popup, Object* receiver) {
  // A nil popup is ignored.
  if (popup) kova::binding::addReceiver(ui::dataReceivers(popup), receiver);
}
void popupRemoveDataNotificationReceiver(Object* popup, Object* receiver) {
  if (popup) kova::binding::removeReceiver(ui::dataReceivers(popup), receiver);
}

}
