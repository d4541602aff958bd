// The Listbox control: the fields of its object, the rows its pane keeps and
// the pane that draws them. Rows live in the pane behind one critical
// section, so another thread of the application may add rows while the list
// is on screen; drawing and events happen on the GUI thread only, and no
// event is raised while the section is held.
// Invariants: row 0 of a list is a top-level row; a row's children follow it
// directly, each one level deeper; every row has a column 0 cell, first in its
// chain, and at most one cell per column.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "objects/object.h"
#include "ui/drawn_pane.h"
#include "ui/window_object.h"
#include "values/string.h"

namespace kova::ui {

// Listbox fields after RectControl's. Stored properties are read and written
// by compiled code at these offsets (published in the class's member table).
constexpr int32_t listPaneField = 100;               // the ListboxPane, also in the control's pane word
constexpr int32_t listColumnCountField = 104;
constexpr int32_t listColumnWidthsField = 108;       // String
constexpr int32_t listWidthsField = 112;             // 64 computed 32-bit widths
constexpr int32_t listHierarchicalField = 368, listEnableDragField = 369, listHasHeadingField = 370,
                  listUseFocusRingField = 371;
constexpr int32_t listSelectionTypeField = 372;
constexpr int32_t listInitialValueField = 376;       // String
constexpr int32_t listHScrollField = 380, listVScrollField = 381;
constexpr int32_t listInChangeField = 382;
constexpr int32_t listLastIndexField = 384;
constexpr int32_t listDataSourceField = 388;         // the bound source, one reference
constexpr int32_t listActionReceiversField = 392;    // ReceiverList
constexpr int32_t listSelectionReceiversField = 396; // SelectionReceivers*
constexpr int32_t listTextFontField = 400;           // String
constexpr int32_t listTextSizeField = 404;
constexpr int32_t listBoldField = 408, listItalicField = 409, listUnderlineField = 410;
constexpr int32_t listInstanceBytes = 412;

constexpr int32_t maxListColumns = 63;
constexpr int32_t columnSlots = 64;                  // headings, types and widths are kept for 0 .. 63
constexpr int32_t verticalScrollBarWidth = 15;
constexpr int32_t horizontalScrollBarHeight = 15;
constexpr int32_t horizontalScrollStep = 16;   // pixels per arrow click
constexpr int32_t rowPictureWidth = 20;     // a row's picture and the room it takes before column 0's text
constexpr int32_t cellPadding = 4;          // before the text of columns other than 0

enum RowKind : uint16_t { plainRow = 0, collapsedFolder = 1, expandedFolder = 2 };
enum CellType : uint8_t { defaultCell = 0, checkBoxCell = 2, editableCell = 3 };
enum CellStyle : uint8_t { cellBold = 1, cellItalic = 2, cellUnderline = 4 };

struct ListCell {
  ListCell* next = nullptr;
  values::String* text = nullptr;   // one reference
  objects::Object* tag = nullptr;   // one reference
  uint8_t column = 0;
  uint8_t style = 0;
  uint8_t type = defaultCell;
  uint8_t check = 0;
  int32_t alignment = 0;            // 0 default, 1 left, 2 centre, 3 right
  int32_t alignmentOffset = 0;
};

struct ListRow {
  uint16_t kind = plainRow;
  uint16_t depth = 0;
  bool selected = false;
  objects::Object* picture = nullptr;   // one reference
  objects::Object* tag = nullptr;       // one reference
  ListCell first;                       // column 0
};

// Frees a row with its cells, their texts and tags, and its picture.
void freeRow(ListRow* row);
// The row's cell of that column; made (empty) when `create` and absent.
ListCell* cellOf(ListRow* row, int32_t column, bool create);

// The width of each column from the ColumnWidths text: entries separated by
// commas, each pixels or, ending in "%", a percentage of `available`; a
// column without an entry shares what is left equally with those after it.
void computeColumnWidths(const char* text, int32_t length, int32_t columnCount, int32_t available,
                         int32_t* widths);

// The rows of one list, guarded for other threads.
class RowStore {
 public:
  RowStore() { InitializeCriticalSection(&lock_); }
  ~RowStore();
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  void enter() { EnterCriticalSection(&lock_); }
  void leave() { LeaveCriticalSection(&lock_); }
  int32_t count();
  // Under the lock: the rows themselves.
  std::vector<ListRow*> rows;

  // Each takes the lock. Inserting clamps the index to 0 .. count; answers it.
  int32_t insert(int32_t index, ListRow* row);
  void remove(int32_t index);
  void clear();
  // Removes the rows after `index` that are deeper than it; their count.
  int32_t removeChildren(int32_t index);
  // Sorts the groups (each top-level row with the deeper rows after it) by
  // the text of that column in their top rows.
  void sortGroups(int32_t column);

 private:
  CRITICAL_SECTION lock_;
};

class ListboxPane final : public DrawnPane {
 public:
  explicit ListboxPane(objects::Object* listbox);
  ~ListboxPane() override;

  void draw() override;
  bool handleClick(int32_t x, int32_t y, uint32_t modifiers) override;
  void handleDrag(int32_t x, int32_t y) override;
  void handleMouseUp(int32_t, int32_t) override { pressedRow = -1, dragAnchor = -1; }
  bool handleWheel(int32_t x, int32_t y, int32_t delta) override;
  void enableMenuItems() override;
  bool acceptsFocus() override { return visible && enabled && handle; }
  void takeFocus() override;
  void loseFocus() override;
  bool handleKey(const KeyRecord& key) override;
  void setBounds(const PaneRect& bounds, bool redraw) override;

  objects::Object* listbox() const { return control(); }
  // Follows the destruction of the pane's window, which lets go of the
  // list's receivers and bound source.
  void watchWindow();
  void windowDestroyed();
  void redraw();
  void redrawRow(int32_t row);
  // Recomputes the column widths from the object's fields and the pane's size.
  void layoutColumns();
  int32_t fontHeight();
  int32_t rowHeight();
  int32_t headingHeight();
  int32_t visibleRowCount();
  // Rows' area top (below the heading).
  int32_t rowsTop() { return hasHeading() ? headingHeight() : 0; }
  bool hasHeading();
  bool hierarchical();
  bool showsVerticalBar();
  bool showsHorizontalBar();
  // Rows' area bottom (above the horizontal scroll bar) and right edge
  // (left of the vertical one).
  int32_t rowsBottom();
  int32_t rowsRight();
  // How far the columns reach past the rows' area: the largest ScrollPositionX.
  int32_t horizontalRange();
  // The x where column 0's text starts in that row.
  int32_t textStart(const ListRow& row);
  int32_t columnLeft(int32_t column);
  int32_t columnCount();
  uint8_t effectiveType(const ListCell* cell, int32_t column);

  // Selection: the notices, Change (not while Change runs), the notices.
  void selectionChanged();
  // Rows added while an ExpandRow event runs become that row's children.
  int32_t addRow(values::String* text, RowKind kind);
  // Folder opening and closing (raise ExpandRow / CollapseRow).
  void setExpanded(int32_t row, bool expanded);
  void sortByColumn(int32_t column);
  void scrollTo(int32_t firstRow);
  void scrollToX(int32_t x);
  // Cell editing: an EditField over the cell; ending it stores the text and
  // raises CellAction (false when no edit was under way).
  bool beginEdit(int32_t row, int32_t column);
  bool endEdit();
  // The window is going: the editor goes with it, without CellAction.
  void dropEditor();
  PaneRect editorBounds();

  RowStore store;
  // A heading never given shows its column's number; one given may be empty.
  values::String* headings[columnSlots] = {};
  bool headingGiven[columnSlots] = {};
  uint8_t columnTypes[columnSlots] = {};
  int32_t columnAlignments[columnSlots] = {};
  int32_t columnAlignmentOffsets[columnSlots] = {};
  int32_t headingIndex = -1;
  int32_t sortColumn = -1;
  int32_t expandingRow = -1;     // the folder whose ExpandRow runs, -1: none
  int32_t expandingDepth = 0;    // the depth its children get
  int32_t expandingAdded = 0;    // children added so far during the event
  int32_t scrollPosition = 0;
  int32_t scrollPositionX = 0;
  bool bound = false;
  bool hasFocus = false;
  // The last click, for double clicks and Shift's anchor.
  int32_t lastClickedRow = -1;
  uint32_t lastClickTime = 0;    // in units of 60 ms
  uint32_t lastClickModifiers = 0;
  bool haveLastClick = false;
  // The selected row a press began on while the list tracks the mouse, and
  // where: moving past the drag distance raises DragRow once.
  int32_t pressedRow = -1;
  POINT pressedAt{};
  // While a press that chose rows is held, moving over other rows chooses
  // from this row to the one under the pointer (-1: not selecting).
  int32_t dragAnchor = -1;
  int32_t dragRow = -1;
  int32_t wheelRest = 0;               // wheel turn short of a whole notch
  objects::Object* editor = nullptr;   // the EditField while a cell is edited, one reference
  int32_t editRow = -1, editColumn = -1;

 protected:
  // The pane draws everything itself in draw().
  void drawContent(GraphicsPort&) override {}

 private:
  void drawRows(HDC context, int32_t width, int32_t height);
  void drawHeadings(HDC context, int32_t width);
  void drawScrollBar(HDC context, int32_t width, int32_t height);
  void drawHorizontalBar(HDC context, int32_t width, int32_t height);
  void clickHorizontalBar(int32_t x);
  // The thumb of the horizontal bar: its left edge and width.
  void horizontalThumb(int32_t& left, int32_t& width);
  void dragSelect(int32_t y);
  bool clickCell(int32_t row, int32_t x, int32_t y);
  void clickRow(int32_t row, uint32_t modifiers);
  void clickScrollBar(int32_t y, int32_t height);
  HFONT acquireListFont(uint32_t extraStyles);
  bool released_ = false;
};

// The list's pane when it has one.
ListboxPane* listPaneOf(objects::Object* listbox);

// Reads the bound source's rows again (nothing when not bound).
void reloadBoundRows(objects::Object* listbox);
// Leaves the bound source and lets go of every receiver (the window closes).
void releaseListReceivers(objects::Object* listbox);

// Adds the class's members and CreatePane to the Listbox class record.
void registerListbox();

}  // namespace kova::ui

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

void listCreatePane(KovaObject* list);
KovaString* listTextFontGetter(KovaObject* list, int32_t fieldOffset);
void listTextFontSetter(KovaObject* list, int32_t fieldOffset, KovaString* name);
int32_t listTextSizeGetter(KovaObject* list, int32_t fieldOffset);
void listTextSizeSetter(KovaObject* list, int32_t fieldOffset, int32_t size);
uint8_t listBoldGetter(KovaObject* list, int32_t fieldOffset);
void listBoldSetter(KovaObject* list, int32_t fieldOffset, int32_t on);
uint8_t listItalicGetter(KovaObject* list, int32_t fieldOffset);
void listItalicSetter(KovaObject* list, int32_t fieldOffset, int32_t on);
uint8_t listUnderlineGetter(KovaObject* list, int32_t fieldOffset);
void listUnderlineSetter(KovaObject* list, int32_t fieldOffset, int32_t on);
int32_t listCountGetter(KovaObject* list);
int32_t listSelectionGetter(KovaObject* list);
void listSelectionSetter(KovaObject* list, int32_t row);
KovaString* listTextGetter(KovaObject* list);
void listTextSetter(KovaObject* list, KovaString* text);
int32_t listColumnCountGetter(KovaObject* list);
void listColumnCountSetter(KovaObject* list, int32_t count);
KovaString* listColumnWidthsGetter(KovaObject* list);
void listColumnWidthsSetter(KovaObject* list, KovaString* widths);
int32_t listLastIndexGetter(KovaObject* list);
void listEnableDragSetter(KovaObject* list, int32_t fieldOffset, int32_t on);
int32_t listSelCountGetter(KovaObject* list);
int32_t listHeadingIndexGetter(KovaObject* list);
void listHeadingIndexSetter(KovaObject* list, int32_t column);
int32_t listScrollPositionGetter(KovaObject* list);
void listScrollPositionSetter(KovaObject* list, int32_t row);
int32_t listScrollPositionXGetter(KovaObject* list);
void listScrollPositionXSetter(KovaObject* list, int32_t x);
void listHScrollBarSetter(KovaObject* list, int32_t fieldOffset, int32_t on);
void listVScrollBarSetter(KovaObject* list, int32_t fieldOffset, int32_t on);

void RuntimeListEmpty(KovaObject* list);
void RuntimeListAddRow(KovaObject* list, KovaString* text);
void RuntimeListAddParent(KovaObject* list, KovaString* text);
void RuntimeListInsertRow(KovaObject* list, int32_t row, KovaString* text);
void RuntimeRemoveRow(KovaObject* list, int32_t row);
KovaString* RuntimeGetRow(KovaObject* list, int32_t row);
void RuntimeSetRow(KovaObject* list, int32_t row, KovaString* text);
KovaString* listGetCell(KovaObject* list, int32_t row, int32_t column);
void listSetCell(KovaObject* list, int32_t row, int32_t column, KovaString* text);
uint8_t listCellCheckGetter(KovaObject* list, int32_t row, int32_t column);
void listCellCheckSetter(KovaObject* list, int32_t row, int32_t column, int32_t checked);
int32_t listCellTypeGetter(KovaObject* list, int32_t row, int32_t column);
void listCellTypeSetter(KovaObject* list, int32_t row, int32_t column, int32_t type);
int32_t listColumnTypeGetter(KovaObject* list, int32_t column);
void listColumnTypeSetter(KovaObject* list, int32_t column, int32_t type);
uint8_t listGetCellBold(KovaObject* list, int32_t row, int32_t column);
void listSetCellBold(KovaObject* list, int32_t row, int32_t column, int32_t on);
uint8_t listGetCellItalic(KovaObject* list, int32_t row, int32_t column);
void listSetCellItalic(KovaObject* list, int32_t row, int32_t column, int32_t on);
uint8_t listGetCellUnderline(KovaObject* list, int32_t row, int32_t column);
void listSetCellUnderline(KovaObject* list, int32_t row, int32_t column, int32_t on);
int32_t listCellAlignmentGetter(KovaObject* list, int32_t row, int32_t column);
void listCellAlignmentSetter(KovaObject* list, int32_t row, int32_t column, int32_t alignment);
int32_t listColumnAlignmentGetter(KovaObject* list, int32_t column);
void listColumnAlignmentSetter(KovaObject* list, int32_t column, int32_t alignment);
int32_t listCellAlignmentOffsetGetter(KovaObject* list, int32_t row, int32_t column);
void listCellAlignmentOffsetSetter(KovaObject* list, int32_t row, int32_t column, int32_t offset);
int32_t listColumnAlignmentOffsetGetter(KovaObject* list, int32_t column);
void listColumnAlignmentOffsetSetter(KovaObject* list, int32_t column, int32_t offset);
KovaObject* listGetRowPicture(KovaObject* list, int32_t row);
void listSetRowPicture(KovaObject* list, int32_t row, KovaObject* picture);
KovaObject* listGetRowTag(KovaObject* list, int32_t row);
void listSetRowTag(KovaObject* list, int32_t row, KovaObject* tag);
KovaObject* listGetCellTag(KovaObject* list, int32_t row, int32_t column);
void listSetCellTag(KovaObject* list, int32_t row, int32_t column, KovaObject* tag);
uint8_t listGetSelected(KovaObject* list, int32_t row);
void listSetSelected(KovaObject* list, int32_t row, int32_t selected);
uint8_t listGetExpanded(KovaObject* list, int32_t row);
void listSetExpanded(KovaObject* list, int32_t row, int32_t expanded);
KovaString* listGetHeading(KovaObject* list, int32_t column);
void listSetHeading(KovaObject* list, int32_t column, KovaString* text);

// Data binding.
KovaObject* listGetBoundPart(KovaObject* list, KovaString* name);
void lbaAddActionNotificationReceiver(KovaObject* list, KovaObject* receiver);
void lbaRemoveActionNotificationReceiver(KovaObject* list, KovaObject* receiver);
void listAddLSNR(KovaObject* list, KovaObject* receiver);
void listRemoveLSNR(KovaObject* list, KovaObject* receiver);
void listBindList(KovaObject* list, KovaObject* source);
void listDataInsertedRowNotice(KovaObject* list, int32_t row);
void listDataRemovedRowNotice(KovaObject* list, int32_t row);
void listDataReloadNotice(KovaObject* list);
}
