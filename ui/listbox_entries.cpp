// The Listbox entries compiled code calls: its properties, the row and cell
// methods, CreatePane with the rows of InitialValue, and the binding to a
// list data source. Row indexes outside 0 .. ListCount - 1 raise
// OutOfBoundsException (the check is made before any lock is taken); a list
// without a pane answers 0, nil or -1 and ignores changes. While the list is
// bound to a data source its rows are the source's and the entries that
// change rows do nothing.
#include <algorithm>

#include "binding/interfaces.h"
#include "binding/receiver_list.h"
#include "objects/builtin_classes.h"
#include "objects/raise.h"
#include "runtime/compiled_call.h"
#include "ui/listbox.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

template <typename T>
T& at(Object* object, int32_t offset) { return objects::field<T>(object, offset); }

// Byte values that split InitialValue into rows and cells: 13, a carriage return, ends a line, and
// 9, a tab, ends a cell.
constexpr uint8_t lineSeparator = 13, cellSeparator = 9;

// The pane when the row exists; null (nothing to do) without a pane.
ListboxPane* rowPane(Object* list, int32_t row) {
  ListboxPane* pane = listPaneOf(list);
  if (!pane) return nullptr;
  // The row is checked against the store's count before any lock is taken, so a row of -1 or of
  // ListCount raises OutOfBoundsException.
  if (row < 0 || row >= pane->store.count()) objects::raiseNew("OutOfBoundsException");
  return pane;
}

// Under the pane's lock: the row, or null when another thread changed the rows meanwhile.
ListRow* lockedRow(ListboxPane* pane, int32_t row) {
  // A row that passed rowPane's check can be out of range by now if rows were removed before
  // enter(). The caller then gets null and skips its work.
  return row >= 0 && row < int32_t(pane->store.rows.size()) ? pane->store.rows[size_t(row)] : nullptr;
}

// Column indexes run over every slot, 0 .. columnSlots - 1, whatever ColumnCount is. Cells of
// columns past the visible count can still be stored and read.
bool validColumn(int32_t column) { return column >= 0 && column < columnSlots; }

// Reads a cell field under the lock; `fallback` when the row or cell is absent.
template <typename Read>
auto readCell(Object* list, int32_t row, int32_t column, Read read, decltype(read(nullptr)) fallback) {
  // rowPane raises for a bad row before the column is looked at. A bad column only answers the
  // fallback.
  ListboxPane* pane = rowPane(list, row);
  if (!pane || !validColumn(column)) return fallback;
  pane->store.enter();
  ListRow* target = lockedRow(pane, row);
  // cellOf with false makes no cell, so reading never adds cells to a row.
  ListCell* cell = target ? cellOf(target, column, false) : nullptr;
  // read runs under the lock, so a reader that locks a cell's string or object does it before
  // another thread can replace that value.
  auto value = cell ? read(cell) : fallback;
  pane->store.leave();
  return value;
}

// Changes a cell (made when absent) under the lock; `change` answers whether
// anything changed, and the row is then redrawn.
template <typename Change>
void changeCell(Object* list, int32_t row, int32_t column, Change change) {
  ListboxPane* pane = rowPane(list, row);
  if (!pane || !validColumn(column)) return;
  pane->store.enter();
  ListRow* target = lockedRow(pane, row);
  // cellOf with true makes the cell when it is absent, so a change to a cell that was never set
  // still applies. Without a row, change is not called.
  bool changed = target && change(cellOf(target, column, true));
  pane->store.leave();
  // The redraw waits until after leave(), so it runs outside the rows lock.
  if (changed) pane->redrawRow(row);
}

// A list counts as bound whenever it holds a data source object. The pane's bound flag is kept
// separately, by reloadBoundRows and listBindList.
bool isBound(Object* list) { return list && at<Object*>(list, listDataSourceField) != nullptr; }

// Row pictures are Pictures (or of a class made from Picture), or nil.
bool isPicture(const Object* object) {
  // Looked up once, on the first call, and kept for every later one.
  static const objects::ClassRecord* picture = objects::findBuiltinClass("Picture");
  // Walks the superclass chain from the object's own class, so subclasses of Picture match too. A
  // null object has no chain and answers false.
  for (const objects::ClassRecord* c = object ? object->classRecord : nullptr; c; c = c->superclass)
    if (c == picture) return true;
  return false;
}

uint8_t styleBit(Object* list, int32_t row, int32_t column, uint8_t bit) {
  // Answers 1 or 0 for one bit of the cell's style byte. A missing row or cell answers 0.
  return readCell(list, row, column, [bit](ListCell* cell) { return uint8_t((cell->style & bit) ? 1 : 0); },
                  uint8_t(0));
}

void setStyleBit(Object* list, int32_t row, int32_t column, uint8_t bit, int32_t on) {
  changeCell(list, row, column, [bit, on](ListCell* cell) {
    uint8_t before = cell->style;
    // Only the low byte of on counts: 256 clears the bit and 257 sets it.
    cell->style = (on & 0xFF) ? uint8_t(before | bit) : uint8_t(before & ~bit);
    // Answering whether the byte changed spares the redraw when the bit already had that value.
    return cell->style != before;
  });
}

// Sets row's flag to on. With only, every other row is deselected; otherwise the others keep their
// flags. A row outside the rows, such as -1, changes nothing itself, but with only it still clears
// every other selection.
void setSelection(ListboxPane* pane, int32_t row, bool only, bool on) {
  bool changed = false;
  pane->store.enter();
  std::vector<ListRow*>& rows = pane->store.rows;
  for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
    bool selected = rows[size_t(i)]->selected;
    bool wanted = i == row ? on : (only ? false : selected);
    // Any row whose flag differs marks a change. A call that repeats the current state therefore
    // neither redraws nor reports.
    changed |= wanted != selected;
    rows[size_t(i)]->selected = wanted;
  }
  pane->store.leave();
  if (!changed) return;
  // The redraw and selectionChanged run after leave(), without the rows lock.
  pane->redraw();
  pane->selectionChanged();
}

// The InitialValue rows: lines at carriage returns, cells at tabs; with a
// heading the first line gives the headings.
void fillInitialRows(ListboxPane* pane, String* text) {
  const uint8_t* bytes = values::stringBytes(text);
  int32_t length = values::stringLength(text);
  // Only the first line can be the heading line, and only when the pane has a heading. The flag is
  // cleared after the first line either way.
  bool headingLine = pane->hasHeading();
  for (int32_t lineStart = 0; lineStart < length;) {
    int32_t lineEnd = lineStart;
    while (lineEnd < length && bytes[lineEnd] != lineSeparator) ++lineEnd;
    int32_t row = -1;
    int32_t column = 0;
    // Testing cellStart <= lineEnd lets an empty last cell still be visited: the line "a" then a
    // tab gives the cells "a" and "". Cells past columnSlots are dropped.
    for (int32_t cellStart = lineStart; cellStart <= lineEnd && column < columnSlots; ++column) {
      int32_t cellEnd = cellStart;
      while (cellEnd < lineEnd && bytes[cellEnd] != cellSeparator) ++cellEnd;
      String* cell = values::makeString(bytes + cellStart, cellEnd - cellStart);
      if (headingLine) {
        // An empty heading cell leaves that column's heading ungiven, so listGetHeading still
        // answers its number.
        if (cellEnd > cellStart) {
          values::assignString(pane->headings[column], cell);
          pane->headingGiven[column] = true;
        }
      } else if (column == 0) {
        // Column 0 makes the row, and addRow's answer is the index the later cells of this line go
        // into.
        row = pane->addRow(cell, plainRow);
      } else {
        pane->store.enter();
        // Each later cell finds the row again under the lock. A row that is gone by then, or a row
        // of -1, skips the cell.
        if (ListRow* target = lockedRow(pane, row)) values::assignString(cellOf(target, column, true)->text, cell);
        pane->store.leave();
      }
      // The reference from makeString is released once the cell or heading has been assigned, on
      // both the heading and row paths.
      values::unlockString(cell);
      cellStart = cellEnd + 1;
    }
    headingLine = false;
    // Steps past the carriage return. A text that ends in one gets no empty last row, since the
    // loop stops at length: "a" then a carriage return is one row.
    lineStart = lineEnd + 1;
  }
}

// A method of an interface the object implements, called with the object
// first; 0 when it has none.
template <typename... Words>
uint32_t callInterface(Object* object, binding::Interface which, const char* method, Words... words) {
  // The method is looked up on the object under the given interface. Without it nothing is called
  // and the answer is 0.
  const void* entry = binding::interfaceMethod(object, which, method);
  // Each word goes over as a uint32_t, and the single word that comes back is read by callers as a
  // count, an object or a string.
  return entry ? runtime::callCompiledWords(entry, object, uint32_t(words)...) : 0;
}

}  // namespace

// Rebuilds every row from the data source: it clears the rows, asks GetCount, then asks GetRow for
// each row. Both GetRow and getIndString count from 1, hence index + 1 and column + 1.
void reloadBoundRows(Object* list) {
  ListboxPane* pane = listPaneOf(list);
  Object* source = list ? at<Object*>(list, listDataSourceField) : nullptr;
  if (!pane || !source) return;
  // The flag is set on every reload, including reloads from the change notices.
  pane->bound = true;
  pane->store.clear();
  // Scrolling returns to the top, since the old position may lie past the new count.
  pane->scrollPosition = 0;
  // A source without the provider method answers 0, which gives an empty list.
  auto count = int32_t(callInterface(source, binding::Interface::listDataProvider, "GetCount"));
  for (int32_t index = 0; index < count; ++index) {
    auto* record = reinterpret_cast<Object*>(
        uintptr_t(callInterface(source, binding::Interface::listDataProvider, "GetRow", index + 1)));
    auto* row = new ListRow;
    auto fields = int32_t(callInterface(record, binding::Interface::tupleInterface, "FieldCount"));
    // Fields past columnSlots are never read, even when the record has more.
    for (int32_t column = 0; column < fields && column < columnSlots; ++column) {
      auto* text = reinterpret_cast<String*>(
          uintptr_t(callInterface(record, binding::Interface::tupleInterface, "getIndString", column + 1)));
      ListCell* cell = cellOf(row, column, true);
      // The cell's old text is released and the string from getIndString is stored without a
      // further lock, unlike the assignString used elsewhere.
      values::unlockString(cell->text);
      cell->text = text;
    }
    // The record from GetRow is unlocked once its fields have been read.
    objects::unlockObject(record);
    pane->store.insert(index, row);
  }
  pane->redraw();
}

// Detaches the list from everything it listens to. The source is told to drop the list as a
// receiver and is released, the action receivers are removed, and each selection receiver is
// unlocked before the vector is deleted.
void releaseListReceivers(Object* list) {
  if (!list) return;
  Object*& source = at<Object*>(list, listDataSourceField);
  if (source) {
    callInterface(source, binding::Interface::listDataNotifier, "removeListDataNotificationReceiver",
                  uintptr_t(list));
    objects::assignObject(source, nullptr);
  }
  binding::removeAllReceivers(&at<binding::ReceiverList>(list, listActionReceiversField));
  std::vector<Object*>*& receivers = at<std::vector<Object*>*>(list, listSelectionReceiversField);
  std::vector<Object*>* held = receivers;
  // The field is cleared before any receiver is unlocked, so code run during an unlock finds no
  // vector on the list.
  receivers = nullptr;
  if (held)
    for (Object* receiver : *held) objects::unlockObject(receiver);
  delete held;
}

}  // namespace kova::ui

namespace ui = kova::ui;
namespace values = kova::values;
namespace objects = kova::objects;
using objects::Object;
using values::String;

extern "C" {

void listCreatePane(Object* list) {
  // A second call on a list that already has a pane returns at once.
  if (!list || ui::listPaneOf(list)) return;   // one pane per list
  auto* pane = new ui::ListboxPane(list);
  ui::attachDrawnPane(list, pane, ui::controlBounds(list));
  // The pane is recorded in listPaneField only when attachDrawnPane made it the control's pane.
  if (ui::controlPane(list) != pane) return;
  ui::at<ui::ListboxPane*>(list, ui::listPaneField) = pane;
  pane->watchWindow();
  // The columns are laid out before any rows are filled.
  pane->layoutColumns();
  // A bound list takes its rows from the source and ignores InitialValue.
  if (ui::isBound(list)) ui::reloadBoundRows(list);
  else ui::fillInitialRows(pane, ui::at<String*>(list, ui::listInitialValueField));
}

// ---------------------------------------------------------------- font

KovaString* listTextFontGetter(Object* list, int32_t) {
  if (!list) return nullptr;
  // The font name goes to the caller with an extra lock of its own.
  String* font = ui::at<String*>(list, ui::listTextFontField);
  values::lockString(font);
  return font;
}

void listTextFontSetter(Object* list, int32_t, KovaString* name) {
  if (!list) return;
  values::assignString(ui::at<String*>(list, ui::listTextFontField), name);
  // Without a pane only the field changes; with one, the whole list is redrawn.
  if (auto* pane = ui::listPaneOf(list)) pane->redraw();
}

int32_t listTextSizeGetter(Object* list, int32_t) { return list ? ui::at<int32_t>(list, ui::listTextSizeField) : 0; }

void listTextSizeSetter(Object* list, int32_t, int32_t size) {
  if (!list) return;
  // Any size is stored, 0 and negative ones included. The cell editor uses 12 for those.
  ui::at<int32_t>(list, ui::listTextSizeField) = size;
  if (auto* pane = ui::listPaneOf(list)) pane->redraw();
}

// Makes a getter and a setter for each list-wide style Boolean. The setter stores 1 or 0 from the
// low byte of on and redraws the pane, if there is one.
#define KOVA_LIST_STYLE_ENTRIES(name, fieldName)                                   \
  uint8_t list##name##Getter(Object* list, int32_t) {                              \
    return list ? ui::at<uint8_t>(list, ui::fieldName) : 0;                         \
  }                                                                                \
  void list##name##Setter(Object* list, int32_t, int32_t on) {                     \
    if (!list) return;                                                             \
    ui::at<uint8_t>(list, ui::fieldName) = (on & 0xFF) ? 1 : 0;                     \
    if (auto* pane = ui::listPaneOf(list)) pane->redraw();                         \
  }
KOVA_LIST_STYLE_ENTRIES(Bold, listBoldField)
KOVA_LIST_STYLE_ENTRIES(Italic, listItalicField)
KOVA_LIST_STYLE_ENTRIES(Underline, listUnderlineField)
#undef KOVA_LIST_STYLE_ENTRIES

// ---------------------------------------------------------------- list properties

int32_t listCountGetter(Object* list) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  return pane ? pane->store.count() : 0;
}

int32_t listSelectionGetter(Object* list) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane) return -1;
  int32_t found = -1;
  pane->store.enter();
  // The loop stops at the first selected row, so with several selected the lowest index is
  // answered. With none selected the answer is -1.
  for (size_t i = 0; i < pane->store.rows.size() && found < 0; ++i)
    if (pane->store.rows[i]->selected) found = int32_t(i);
  pane->store.leave();
  return found;
}

void listSelectionSetter(Object* list, int32_t row) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane) return;
  // Any row but -1 is bounds-checked by rowPane. With -1, setSelection's only flag deselects every
  // row.
  if (row != -1) ui::rowPane(list, row);
  ui::setSelection(pane, row, true, true);
}

KovaString* listTextGetter(Object* list) {
  int32_t row = listSelectionGetter(list);
  // Text reads column 0 of the first selected row, and answers nil when nothing is selected.
  return row < 0 ? nullptr : listGetCell(list, row, 0);
}

void listTextSetter(Object* list, KovaString* text) {
  int32_t row = listSelectionGetter(list);
  // With nothing selected the text is dropped.
  if (row >= 0) listSetCell(list, row, 0, text);
}

int32_t listColumnCountGetter(Object* list) { return list ? ui::at<int32_t>(list, ui::listColumnCountField) : 0; }

void listColumnCountSetter(Object* list, int32_t count) {
  if (!list) return;
  // The count is clamped to 1 .. maxListColumns, so 0 gives one column and a huge number gives the
  // most allowed.
  ui::at<int32_t>(list, ui::listColumnCountField) = std::clamp<int32_t>(count, 1, ui::maxListColumns);
  if (auto* pane = ui::listPaneOf(list)) {
    pane->layoutColumns();
    pane->redraw();
  }
}

KovaString* listColumnWidthsGetter(Object* list) {
  if (!list) return nullptr;
  String* widths = ui::at<String*>(list, ui::listColumnWidthsField);
  values::lockString(widths);
  return widths;
}

void listColumnWidthsSetter(Object* list, KovaString* widths) {
  if (!list) return;
  values::assignString(ui::at<String*>(list, ui::listColumnWidthsField), widths);
  if (auto* pane = ui::listPaneOf(list)) {
    // The layout is redone from the new text before the redraw.
    pane->layoutColumns();
    pane->redraw();
  }
}

int32_t listLastIndexGetter(Object* list) { return list ? ui::at<int32_t>(list, ui::listLastIndexField) : 0; }

// The setters of stored Booleans write their own field whatever offset they are given.
void listEnableDragSetter(Object* list, int32_t, int32_t on) {
  if (list) ui::at<uint8_t>(list, ui::listEnableDragField) = (on & 0xFF) ? 1 : 0;
}

int32_t listSelCountGetter(Object* list) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane) return 0;
  int32_t count = 0;
  pane->store.enter();
  for (ui::ListRow* row : pane->store.rows) count += row->selected ? 1 : 0;
  pane->store.leave();
  return count;
}

int32_t listHeadingIndexGetter(Object* list) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  return pane ? pane->headingIndex : -1;
}

void listHeadingIndexSetter(Object* list, int32_t column) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane) return;
  // A column outside the slots turns the heading index off, which is stored as -1.
  pane->headingIndex = column >= 0 && column < ui::columnSlots ? column : -1;
  pane->redraw();
}

int32_t listScrollPositionGetter(Object* list) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  return pane ? pane->scrollPosition : 0;
}

void listScrollPositionSetter(Object* list, int32_t row) {
  if (ui::ListboxPane* pane = ui::listPaneOf(list)) pane->scrollTo(row);
}

int32_t listScrollPositionXGetter(Object* list) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  return pane ? pane->scrollPositionX : 0;
}

void listScrollPositionXSetter(Object* list, int32_t x) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane) return;
  // Negative offsets become 0. No upper limit is applied here.
  pane->scrollPositionX = std::max<int32_t>(0, x);
  pane->redraw();
}

void listHScrollBarSetter(Object* list, int32_t, int32_t on) {
  if (!list) return;
  ui::at<uint8_t>(list, ui::listHScrollField) = (on & 0xFF) ? 1 : 0;
  if (auto* pane = ui::listPaneOf(list)) pane->redraw();
}

void listVScrollBarSetter(Object* list, int32_t, int32_t on) {
  if (!list) return;
  ui::at<uint8_t>(list, ui::listVScrollField) = (on & 0xFF) ? 1 : 0;
  if (auto* pane = ui::listPaneOf(list)) {
    // Unlike HScrollBar, VScrollBar also lays out the columns again before redrawing.
    pane->layoutColumns();
    pane->redraw();
  }
}

// ---------------------------------------------------------------- rows

void RuntimeListEmpty(Object* list) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  // A bound list keeps the source's rows, so Empty does nothing then.
  if (!pane || ui::isBound(list)) return;
  pane->store.clear();
  pane->scrollPosition = 0;
  pane->redraw();
}

void RuntimeListAddRow(Object* list, KovaString* text) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  // AddRow makes a plainRow and AddParent a collapsedFolder. Both are ignored while the list is
  // bound.
  if (pane && !ui::isBound(list)) pane->addRow(text, ui::plainRow);
}

void RuntimeListAddParent(Object* list, KovaString* text) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (pane && !ui::isBound(list)) pane->addRow(text, ui::collapsedFolder);
}

void RuntimeListInsertRow(Object* list, int32_t row, KovaString* text) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane || ui::isBound(list)) return;
  auto* made = new ui::ListRow;
  // The new row holds text in its first cell, with a lock of its own taken just below.
  made->first.text = text;
  values::lockString(text);
  // LastIndex records the index store.insert answers for the new row.
  ui::at<int32_t>(list, ui::listLastIndexField) = pane->store.insert(row, made);
  pane->redraw();
}

// An expanded folder goes with the children its expansion added.
void RuntimeRemoveRow(Object* list, int32_t row) {
  ui::ListboxPane* pane = ui::rowPane(list, row);
  if (!pane || ui::isBound(list)) return;
  // The children go first, while row still indexes the folder. Removing the folder first would
  // shift its first child to row.
  pane->store.removeChildren(row);
  pane->store.remove(row);
  // The current scroll position is applied again through scrollTo once the list has shrunk.
  pane->scrollTo(pane->scrollPosition);
  pane->redraw();
}

KovaString* RuntimeGetRow(Object* list, int32_t row) {
  Object* source = list ? ui::at<Object*>(list, ui::listDataSourceField) : nullptr;
  // An unbound list answers column 0 of the stored row.
  if (!source) return listGetCell(list, row, 0);
  // A bound list still checks the row against the pane's count, then asks the source for record
  // row + 1.
  ui::rowPane(list, row);
  auto* record = reinterpret_cast<Object*>(
      uintptr_t(ui::callInterface(source, kova::binding::Interface::listDataProvider, "GetRow", row + 1)));
  String* text = nullptr;
  // A record with no fields answers nil.
  if (ui::callInterface(record, kova::binding::Interface::tupleInterface, "FieldCount") > 0)
    text = reinterpret_cast<String*>(
        uintptr_t(ui::callInterface(record, kova::binding::Interface::tupleInterface, "getIndString", 1)));
  objects::unlockObject(record);
  return text;
}

void RuntimeSetRow(Object* list, int32_t row, KovaString* text) {
  // A bound list ignores SetRow; an unbound one writes column 0.
  if (!ui::isBound(list)) listSetCell(list, row, 0, text);
}

// ---------------------------------------------------------------- cells

KovaString* listGetCell(Object* list, int32_t row, int32_t column) {
  return ui::readCell(
      list, row, column,
      [](ui::ListCell* cell) {
        // The text is locked for the caller while still under the rows lock.
        values::lockString(cell->text);
        return cell->text;
      },
      static_cast<String*>(nullptr));
}

void listSetCell(Object* list, int32_t row, int32_t column, KovaString* text) {
  ui::changeCell(list, row, column, [text](ui::ListCell* cell) {
    values::assignString(cell->text, text);
    // Always answers true, so the row is redrawn even when the text is the same.
    return true;
  });
}

uint8_t listCellCheckGetter(Object* list, int32_t row, int32_t column) {
  return ui::readCell(list, row, column, [](ui::ListCell* cell) { return uint8_t(cell->check); }, uint8_t(0));
}

void listCellCheckSetter(Object* list, int32_t row, int32_t column, int32_t checked) {
  ui::changeCell(list, row, column, [checked](ui::ListCell* cell) {
    // Only the low byte of checked decides, and 1 or 0 is stored.
    cell->check = (checked & 0xFF) ? 1 : 0;
    return true;
  });
}

int32_t listCellTypeGetter(Object* list, int32_t row, int32_t column) {
  return ui::readCell(list, row, column, [](ui::ListCell* cell) { return int32_t(cell->type); }, 0);
}

void listCellTypeSetter(Object* list, int32_t row, int32_t column, int32_t type) {
  ui::changeCell(list, row, column, [type](ui::ListCell* cell) {
    // Only the low 8 bits of type are kept: 257 is stored as 1.
    cell->type = uint8_t(type);
    return true;
  });
}

int32_t listColumnTypeGetter(Object* list, int32_t column) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  // Column types live on the pane, one per slot. A missing pane or a bad column answers 0.
  return pane && ui::validColumn(column) ? pane->columnTypes[column] : 0;
}

void listColumnTypeSetter(Object* list, int32_t column, int32_t type) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane || !ui::validColumn(column)) return;
  pane->columnTypes[column] = uint8_t(type);
  pane->redraw();
}

// Each cell style entry pairs one style bit with styleBit or setStyleBit.
uint8_t listGetCellBold(Object* l, int32_t r, int32_t c) { return ui::styleBit(l, r, c, ui::cellBold); }
void listSetCellBold(Object* l, int32_t r, int32_t c, int32_t on) { ui::setStyleBit(l, r, c, ui::cellBold, on); }
uint8_t listGetCellItalic(Object* l, int32_t r, int32_t c) { return ui::styleBit(l, r, c, ui::cellItalic); }
void listSetCellItalic(Object* l, int32_t r, int32_t c, int32_t on) { ui::setStyleBit(l, r, c, ui::cellItalic, on); }
uint8_t listGetCellUnderline(Object* l, int32_t r, int32_t c) { return ui::styleBit(l, r, c, ui::cellUnderline); }
void listSetCellUnderline(Object* l, int32_t r, int32_t c, int32_t on) {
  ui::setStyleBit(l, r, c, ui::cellUnderline, on);
}

int32_t listCellAlignmentGetter(Object* list, int32_t row, int32_t column) {
  return ui::readCell(list, row, column, [](ui::ListCell* cell) { return cell->alignment; }, 0);
}

void listCellAlignmentSetter(Object* list, int32_t row, int32_t column, int32_t alignment) {
  ui::changeCell(list, row, column, [alignment](ui::ListCell* cell) {
    cell->alignment = alignment;
    return true;
  });
}

int32_t listColumnAlignmentGetter(Object* list, int32_t column) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  return pane && ui::validColumn(column) ? pane->columnAlignments[column] : 0;
}

void listColumnAlignmentSetter(Object* list, int32_t column, int32_t alignment) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane || !ui::validColumn(column)) return;
  pane->columnAlignments[column] = alignment;
  pane->redraw();
}

int32_t listCellAlignmentOffsetGetter(Object* list, int32_t row, int32_t column) {
  return ui::readCell(list, row, column, [](ui::ListCell* cell) { return cell->alignmentOffset; }, 0);
}

void listCellAlignmentOffsetSetter(Object* list, int32_t row, int32_t column, int32_t offset) {
  ui::changeCell(list, row, column, [offset](ui::ListCell* cell) {
    cell->alignmentOffset = offset;
    return true;
  });
}

int32_t listColumnAlignmentOffsetGetter(Object* list, int32_t column) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  return pane && ui::validColumn(column) ? pane->columnAlignmentOffsets[column] : 0;
}

void listColumnAlignmentOffsetSetter(Object* list, int32_t column, int32_t offset) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane || !ui::validColumn(column)) return;
  pane->columnAlignmentOffsets[column] = offset;
  pane->redraw();
}

KovaObject* listGetCellTag(Object* list, int32_t row, int32_t column) {
  return ui::readCell(
      list, row, column,
      [](ui::ListCell* cell) {
        objects::lockObject(cell->tag);
        return cell->tag;
      },
      static_cast<Object*>(nullptr));
}

void listSetCellTag(Object* list, int32_t row, int32_t column, KovaObject* tag) {
  ui::changeCell(list, row, column, [tag](ui::ListCell* cell) {
    objects::assignObject(cell->tag, tag);
    // Answers false, so setting a tag never redraws the row.
    return false;
  });
}

// ---------------------------------------------------------------- row attributes

KovaObject* listGetRowPicture(Object* list, int32_t row) {
  ui::ListboxPane* pane = ui::rowPane(list, row);
  if (!pane) return nullptr;
  pane->store.enter();
  ui::ListRow* target = ui::lockedRow(pane, row);
  Object* picture = target ? target->picture : nullptr;
  // The caller's lock on the picture is taken before leave(), while the row still holds it.
  objects::lockObject(picture);
  pane->store.leave();
  return picture;
}

void listSetRowPicture(Object* list, int32_t row, KovaObject* picture) {
  ui::ListboxPane* pane = ui::rowPane(list, row);
  // Anything that is neither nil nor a Picture is ignored, with nothing raised.
  if (!pane || (picture && !ui::isPicture(picture))) return;
  pane->store.enter();
  if (ui::ListRow* target = ui::lockedRow(pane, row)) objects::assignObject(target->picture, picture);
  pane->store.leave();
  pane->redrawRow(row);
}

KovaObject* listGetRowTag(Object* list, int32_t row) {
  ui::ListboxPane* pane = ui::rowPane(list, row);
  if (!pane) return nullptr;
  pane->store.enter();
  ui::ListRow* target = ui::lockedRow(pane, row);
  Object* tag = target ? target->tag : nullptr;
  objects::lockObject(tag);
  pane->store.leave();
  return tag;
}

void listSetRowTag(Object* list, int32_t row, KovaObject* tag) {
  ui::ListboxPane* pane = ui::rowPane(list, row);
  if (!pane) return;
  pane->store.enter();
  if (ui::ListRow* target = ui::lockedRow(pane, row)) objects::assignObject(target->tag, tag);
  pane->store.leave();
}

uint8_t listGetSelected(Object* list, int32_t row) {
  ui::ListboxPane* pane = ui::rowPane(list, row);
  if (!pane) return 0;
  pane->store.enter();
  ui::ListRow* target = ui::lockedRow(pane, row);
  bool selected = target && target->selected;
  pane->store.leave();
  return selected ? 1 : 0;
}

// With single selection, selecting a row drops the one selected before.
void listSetSelected(Object* list, int32_t row, int32_t selected) {
  ui::ListboxPane* pane = ui::rowPane(list, row);
  if (!pane) return;
  bool on = (selected & 0xFF) != 0;
  // only is true just when selecting with selection type 0. Deselecting, or selecting under any
  // other type, leaves the other rows as they are.
  ui::setSelection(pane, row, on && ui::at<int32_t>(list, ui::listSelectionTypeField) == 0, on);
}

uint8_t listGetExpanded(Object* list, int32_t row) {
  ui::ListboxPane* pane = ui::rowPane(list, row);
  if (!pane) return 0;
  pane->store.enter();
  ui::ListRow* target = ui::lockedRow(pane, row);
  // Only expandedFolder counts. Plain rows and collapsed folders answer 0.
  bool expanded = target && target->kind == ui::expandedFolder;
  pane->store.leave();
  return expanded ? 1 : 0;
}

void listSetExpanded(Object* list, int32_t row, int32_t expanded) {
  if (ui::ListboxPane* pane = ui::rowPane(list, row)) pane->setExpanded(row, (expanded & 0xFF) != 0);
}

KovaString* listGetHeading(Object* list, int32_t column) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane || !ui::validColumn(column)) return nullptr;
  // An ungiven heading answers its column number as text, such as "2" for column 2. A given
  // heading is locked for the caller.
  if (!pane->headingGiven[column]) return values::integerText(column);
  values::lockString(pane->headings[column]);
  return pane->headings[column];
}

void listSetHeading(Object* list, int32_t column, KovaString* text) {
  ui::ListboxPane* pane = ui::listPaneOf(list);
  if (!pane || !ui::validColumn(column)) return;
  values::assignString(pane->headings[column], text);
  // Setting a heading marks it given even for nil or empty text, so its number is no longer
  // answered.
  pane->headingGiven[column] = true;
  pane->redraw();
}

// ---------------------------------------------------------------- data binding

KovaObject* listGetBoundPart(Object*, KovaString*) { return nullptr; }

void lbaAddActionNotificationReceiver(Object* list, KovaObject* receiver) {
  if (list) kova::binding::addReceiver(&ui::at<kova::binding::ReceiverList>(list, ui::listActionReceiversField),
                                       receiver);
}

void lbaRemoveActionNotificationReceiver(Object* list, KovaObject* receiver) {
  if (list) kova::binding::removeReceiver(&ui::at<kova::binding::ReceiverList>(list, ui::listActionReceiversField),
                                          receiver);
}

void listAddLSNR(Object* list, KovaObject* receiver) {
  if (!list || !receiver) return;
  // The vector is made on the first add. Each receiver's lock is held until listRemoveLSNR or
  // releaseListReceivers.
  auto*& receivers = ui::at<std::vector<Object*>*>(list, ui::listSelectionReceiversField);
  if (!receivers) receivers = new std::vector<Object*>;
  objects::lockObject(receiver);
  // Adding the same receiver twice stores it twice with two locks, and each removal drops one of
  // them.
  receivers->push_back(receiver);
}

void listRemoveLSNR(Object* list, KovaObject* receiver) {
  auto* receivers = list ? ui::at<std::vector<Object*>*>(list, ui::listSelectionReceiversField) : nullptr;
  if (!receivers) return;
  // Only the first match is erased and unlocked.
  auto found = std::find(receivers->begin(), receivers->end(), receiver);
  if (found == receivers->end()) return;
  receivers->erase(found);
  objects::unlockObject(receiver);
}

void listBindList(Object* list, KovaObject* source) {
  if (!list) return;
  Object*& held = ui::at<Object*>(list, ui::listDataSourceField);
  // Binding the source already held does nothing, and the rows are not reloaded.
  if (held == source) return;
  if (held) {
    // The old source is told to drop the list before the list releases it.
    ui::callInterface(held, kova::binding::Interface::listDataNotifier, "removeListDataNotificationReceiver",
                      uintptr_t(list));
    objects::assignObject(held, nullptr);
  }
  if (!source) {
    // Unbinding only clears the pane's flag; the rows loaded from the old source stay.
    if (ui::ListboxPane* pane = ui::listPaneOf(list)) pane->bound = false;
    return;
  }
  objects::assignObject(held, source);
  ui::callInterface(source, kova::binding::Interface::listDataNotifier, "addListDataNotificationReceiver",
                    uintptr_t(list));
  // Without a pane, reloadBoundRows does nothing yet; listCreatePane loads the rows when the pane
  // is made.
  ui::reloadBoundRows(list);
}

// Each change notice rebuilds every row from the source, whatever row it names.
void listDataInsertedRowNotice(Object* list, int32_t) { ui::reloadBoundRows(list); }
void listDataRemovedRowNotice(Object* list, int32_t) { ui::reloadBoundRows(list); }
void listDataReloadNotice(Object* list) { ui::reloadBoundRows(list); }

}  // extern "C"
