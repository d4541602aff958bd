// In-place editing of a list's cells: an EditField made by the list over an
// editable cell (past the folder indent and row picture in column 0, as tall
// as the list's font and centred in the row) with the cell's text, the
// list's font and the focus. The edit ends at the list's next click and
// before a sort: the editor's text goes into the cell, the editor goes, and
// CellAction follows. The list holds the editor object with one reference
// and owns its pane until then.
#include <algorithm>

#include "objects/builtin_classes.h"
#include "ui/edit_field.h"
#include "ui/events.h"
#include "ui/listbox.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

template <typename T>
T& at(Object* object, int32_t offset) { return objects::field<T>(object, offset); }

constexpr int32_t pointsPerInch = 72;
constexpr int32_t editorTextRoom = 4;   // the editor's height beyond the font's

int32_t screenPixelsPerInch() {
  HDC screen = GetDC(nullptr);
  int32_t dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

bool ListboxPane::beginEdit(int32_t row, int32_t column) {
  Object* list = listbox();
  int32_t step = rowHeight();
  int32_t left = columnLeft(column), width = at<int32_t>(list, listWidthsField + 4 * column);
  String* text = nullptr;
  bool changed = false;
  store.enter();
  ListRow* target = row < int32_t(store.rows.size()) ? store.rows[size_t(row)] : nullptr;
  if (target) {
    if (column == 0) left += textStart(*target) + (target->picture ? rowPictureWidth : 0);
    else left += cellPadding;
    if (ListCell* cell = cellOf(target, column, false)) text = cell->text;
    values::lockString(text);
    for (ListRow* each : store.rows) {
      changed |= each->selected;
      each->selected = false;
    }
  }
  store.leave();
  if (!target) return false;

  // The editor is an EditField of the list's window, at the cell.
  int32_t editorHeight = std::min(step, fontHeight() + editorTextRoom);
  int32_t rowTop = rowsTop() + (row - scrollPosition) * step;
  int32_t rowsRight = this->rowsRight();
  int32_t right = std::min<int32_t>(columnLeft(column) + width, rowsRight);
  Object* field = objects::createObject(objects::findBuiltinClass("EditField"));
  if (!field) {
    values::unlockString(text);
    return false;
  }
  for (int32_t offset : {controlWindowField, controlWindowAgainField})
    at<Object*>(field, offset) = at<Object*>(list, controlWindowField);
  at<Pane*>(field, controlWindowPaneField) = at<Pane*>(list, controlWindowPaneField);
  at<int32_t>(field, controlTabPanelIndexField) = at<int32_t>(list, controlTabPanelIndexField);
  at<uint8_t>(field, controlVisibleField) = 1;
  at<uint8_t>(field, controlEnabledField) = 1;
  int32_t top = bounds.top + rowTop + (step - editorHeight) / 2;
  controlBounds(field) = PaneRect{int16_t(top), int16_t(bounds.left + left), int16_t(top + editorHeight),
                                  int16_t(bounds.left + std::max(left + 1, right))};
  at<String*>(field, editTextField) = text;   // the reference taken above
  values::assignString(at<String*>(field, textFontField), at<String*>(list, listTextFontField));
  int32_t size = at<int32_t>(list, listTextSizeField);
  at<int32_t>(field, textSizeField) = std::max<int32_t>(1, MulDiv(size > 0 ? size : 12, pointsPerInch,
                                                                   screenPixelsPerInch()));
  at<uint8_t>(field, boldField) = at<uint8_t>(list, listBoldField);
  at<uint8_t>(field, italicField) = at<uint8_t>(list, listItalicField);
  at<uint8_t>(field, underlineField) = at<uint8_t>(list, listUnderlineField);
  // Its window lands inside the list's (the list's bounds hold it).
  editCreatePane(field);
  Pane* editorPane = controlPane(field);
  if (!editorPane) {
    objects::unlockObject(field);
    return false;
  }
  editor = field;
  editRow = row;
  editColumn = column;
  if (changed) redraw();
  moveFocus(editorPane);
  if (changed && !disposed) selectionChanged();
  return true;
}

bool ListboxPane::endEdit() {
  Object* field = editor;
  if (!field) return false;
  editor = nullptr;
  int32_t row = editRow, column = editColumn;
  String* text = editTextGetter(field);
  store.enter();
  if (row >= 0 && row < int32_t(store.rows.size()))
    if (ListCell* cell = cellOf(store.rows[size_t(row)], column, true)) values::assignString(cell->text, text);
  store.leave();
  values::unlockString(text);
  Pane* editorPane = controlPane(field);
  controlPane(field) = nullptr;
  if (editorPane) {
    if (focusPane() == editorPane) moveFocus(acceptsFocus() ? this : nullptr);
    if (focusPane() == editorPane) focusPane() = nullptr;
    delete editorPane;
  }
  objects::unlockObject(field);
  redraw();
  Object* list = listbox();
  objects::lockObject(list);
  raiseEvent(list, "CellAction", row, column);
  objects::unlockObject(list);
  return true;
}

void ListboxPane::dropEditor() {
  Object* field = editor;
  if (!field) return;
  editor = nullptr;
  controlPane(field) = nullptr;   // the window's pane tree deletes the pane
  objects::unlockObject(field);
}

PaneRect ListboxPane::editorBounds() {
  Pane* editorPane = editor ? controlPane(editor) : nullptr;
  return editorPane ? editorPane->bounds : PaneRect{};
}

}  // namespace kova::ui
