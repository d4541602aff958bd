// The list's pane: a "KV_Pane" window that draws the headings, the rows and
// their cells (folder triangles, row pictures, check boxes, styled and
// aligned texts) and its own scroll bars into an off-screen bitmap, and
// turns clicks, drags over rows, wheel turns and keys into selection,
// scrolling, folder, check box and sort changes and the list's events. The row store's lock is held only while
// rows are read or changed, never while an event runs; after every event the
// pane checks that its window is still open before going on.
#include "ui/listbox.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "binding/interfaces.h"
#include "binding/receiver_list.h"
#include "objects/builtin_classes.h"
#include "ui/events.h"
#include "ui/font_cache.h"
#include "ui/graphics_entries.h"
#include "ui/graphics_port.h"
#include "ui/keyboard.h"
#include "ui/keyboard_characters.h"
#include "ui/native_control.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

// Text start in a flat list; a hierarchical list uses textStart instead.
constexpr int32_t flatTextIndent = 4;
constexpr int32_t folderIndent = 12;          // per level of depth
constexpr int32_t folderTextIndent = 20;      // the triangle's room before the text
constexpr int32_t triangleSide = 8;
constexpr int32_t checkBoxSide = 16;
constexpr int32_t checkBoxRoom = 18;          // the box and a gap before the text
constexpr int32_t defaultTextSize = 12;
// The row height is never below 18, so a 16-pixel check box keeps a pixel above and below it.
constexpr int32_t minimumRowHeight = checkBoxSide + 2;
// For example, a 500 ms double-click time becomes 500 / 60 = 8 units.
constexpr int32_t ticksPerUnit = 60;          // click times are kept in units of 60 ms
constexpr const char* defaultFont = "System";

// This reads or writes a field of the list object at a byte offset.
template <typename T>
T& at(Object* object, int32_t offset) { return objects::field<T>(object, offset); }

COLORREF systemColour(int index) { return GetSysColor(index); }

void fill(HDC context, const RECT& area, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(context, &area, brush);
  DeleteObject(brush);
}

// An event on the list, held for the duration (a handler may close the window).
template <typename... Words>
bool raiseListEvent(Object* list, const char* name, Words... words) {
  // The lock keeps the list alive while a handler runs, since the handler may close its window.
  // The answer is raiseEvent's, which callers treat as "handled".
  objects::lockObject(list);
  bool result = raiseEvent(list, name, words...);
  objects::unlockObject(list);
  return result;
}

// The selection receivers, told by name through their interface. They are
// told from a counted copy (a plain array: a receiver may raise), so that
// they may come and go while they are told.
void tellSelectionReceivers(Object* list, const char* method) {
  // The receiver vector may be null or empty.
  auto* receivers = at<std::vector<Object*>*>(list, listSelectionReceiversField);
  if (!receivers || receivers->empty()) return;
  size_t count = receivers->size();
  // Each receiver is copied and locked first, so one removed or released during the calls stays
  // valid, and changes to the vector cannot disturb the loop.
  auto** copy = new Object*[count];
  for (size_t i = 0; i < count; ++i) {
    copy[i] = (*receivers)[i];
    objects::lockObject(copy[i]);
  }
  for (size_t i = 0; i < count; ++i) {
    // Only receivers whose interface has the named method are called.
    if (const void* entry = binding::interfaceMethod(copy[i], binding::Interface::listSelectionNotificationReceiver,
                                                     method))
      runtime::callCompiledWords(entry, copy[i]);
  }
  for (size_t i = 0; i < count; ++i) objects::unlockObject(copy[i]);
  delete[] copy;
}

}  // namespace

ListboxPane* listPaneOf(Object* listbox) {
  Pane* pane = listbox ? controlPane(listbox) : nullptr;
  auto* list = dynamic_cast<ListboxPane*>(pane);
  // This is null for a null list, a pane that is not a list pane, or a disposed pane.
  return list && !list->disposed ? list : nullptr;
}

ListboxPane::ListboxPane(Object* listbox) : DrawnPane(listbox) {}

// The pane may outlive its list (a closed window's panes go later): it
// lets go of the list's receivers when its window is destroyed, while the
// window's registry still holds the list, and never touches the list after.
ListboxPane::~ListboxPane() {
  for (String*& heading : headings) {
    // The slot is cleared before the unlock, so it never holds a released string.
    String* held = heading;
    heading = nullptr;
    values::unlockString(held);
  }
}

namespace {

constexpr const char* listProcedureProperty = "KVListProc";

// This subclass procedure forwards every message to the procedure saved under the property, or to
// DefWindowProcA if none was saved.
LRESULT CALLBACK listWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto original = reinterpret_cast<WNDPROC>(GetPropA(window, listProcedureProperty));
  if (message == WM_DESTROY) {
    if (auto* pane = dynamic_cast<ListboxPane*>(paneOfWindow(window))) pane->windowDestroyed();
    RemovePropA(window, listProcedureProperty);
    // On WM_DESTROY the pane lets go of the list first, then the original procedure is restored
    // and still handles the destroy.
    if (original) SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(original));
  }
  return original ? CallWindowProcA(original, window, message, wParam, lParam)
                  : DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void ListboxPane::watchWindow() {
  if (!handle) return;
  // The current procedure is saved before it is replaced, because listWindowProcedure reads the
  // property on every message.
  SetPropA(handle, listProcedureProperty, reinterpret_cast<HANDLE>(GetWindowLongPtrA(handle, GWLP_WNDPROC)));
  SetWindowLongPtrA(handle, GWLP_WNDPROC, LONG_PTR(&listWindowProcedure));
}

void ListboxPane::windowDestroyed() {
  Object* list = listbox();
  // released_ makes a second call do nothing.
  if (!list || released_) return;
  released_ = true;
  dropEditor();
  // The list's pane field is cleared only if it still names this pane, leaving a newer pane in
  // place.
  if (at<ListboxPane*>(list, listPaneField) == this) at<ListboxPane*>(list, listPaneField) = nullptr;
  releaseListReceivers(list);
}

// ---------------------------------------------------------------- geometry

bool ListboxPane::hasHeading() { return at<uint8_t>(listbox(), listHasHeadingField) != 0; }
bool ListboxPane::hierarchical() { return at<uint8_t>(listbox(), listHierarchicalField) != 0; }
bool ListboxPane::showsVerticalBar() { return at<uint8_t>(listbox(), listVScrollField) != 0; }
bool ListboxPane::showsHorizontalBar() { return at<uint8_t>(listbox(), listHScrollField) != 0; }

int32_t ListboxPane::rowsBottom() {
  return bounds.height() - (showsHorizontalBar() ? horizontalScrollBarHeight : 0);
}

int32_t ListboxPane::rowsRight() { return bounds.width() - (showsVerticalBar() ? verticalScrollBarWidth : 0); }

// Negative widths count as 0. For example, widths 200 and 150 with rowsRight 300 leave 50 pixels
// of horizontal scroll.
int32_t ListboxPane::horizontalRange() {
  int32_t total = 0, count = columnCount();
  for (int32_t column = 0; column < count && column < columnSlots; ++column)
    total += std::max<int32_t>(0, at<int32_t>(listbox(), listWidthsField + 4 * column));
  return std::max<int32_t>(0, total - rowsRight());
}

int32_t ListboxPane::columnCount() {
  // The count from the list is clamped to 1 to maxListColumns, so a list always has at least one
  // column.
  return std::clamp<int32_t>(at<int32_t>(listbox(), listColumnCountField), 1, maxListColumns);
}

HFONT ListboxPane::acquireListFont(uint32_t extraStyles) {
  Object* list = listbox();
  const char* name = values::stringCText(at<String*>(list, listTextFontField));
  int32_t size = at<int32_t>(list, listTextSizeField);
  uint32_t styles = extraStyles;
  if (at<uint8_t>(list, listBoldField)) styles |= fontBold;
  if (at<uint8_t>(list, listItalicField)) styles |= fontItalic;
  if (at<uint8_t>(list, listUnderlineField)) styles |= fontUnderline;
  // An empty font name falls back to "System", and a size of 0 or less to 12. Each acquireFont is
  // matched by a releaseFont in the callers.
  return acquireFont(*name ? name : defaultFont, size > 0 ? size : defaultTextSize, styles);
}

// For example, a 16-pixel font gives 20 pixels, and a 10-pixel font gives 14, which is raised to
// 18.
int32_t ListboxPane::rowHeight() { return std::max<int32_t>(minimumRowHeight, fontHeight() + 4); }

int32_t ListboxPane::fontHeight() {
  HFONT font = acquireListFont(0);
  // The font is measured on the screen context, so this works without a paint under way.
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  releaseFont(font);
  return metrics.tmHeight;
}

// The heading row is 4 pixels taller than a list row.
int32_t ListboxPane::headingHeight() { return rowHeight() + 4; }

int32_t ListboxPane::visibleRowCount() {
  // The result is at least 1, so paging and clamping always have a page to work with.
  return std::max<int32_t>(1, (rowsBottom() - rowsTop()) / rowHeight());
}

int32_t ListboxPane::textStart(const ListRow& row) {
  // For example, depth 2 in a hierarchical list gives 2 × 12 + 20 = 44.
  return hierarchical() ? row.depth * folderIndent + folderTextIndent : flatTextIndent;
}

int32_t ListboxPane::columnLeft(int32_t column) {
  int32_t left = -scrollPositionX;
  // Earlier column widths are added from the horizontal scroll offset. For example, scroll 30 and
  // widths 100 and 80 put column 2 at 150.
  for (int32_t i = 0; i < column && i < columnSlots; ++i) left += at<int32_t>(listbox(), listWidthsField + 4 * i);
  return left;
}

uint8_t ListboxPane::effectiveType(const ListCell* cell, int32_t column) {
  // A cell's own type wins unless it is defaultCell. Otherwise the column's type applies, and a
  // column outside the slots gives defaultCell.
  if (cell && cell->type != defaultCell) return cell->type;
  return column >= 0 && column < columnSlots ? columnTypes[column] : uint8_t(defaultCell);
}

void ListboxPane::layoutColumns() {
  Object* list = listbox();
  int32_t available = bounds.width() - (showsVerticalBar() ? verticalScrollBarWidth : 0);
  String* text = at<String*>(list, listColumnWidthsField);
  int32_t* widths = &at<int32_t>(list, listWidthsField);
  int32_t count = columnCount();
  // The width text is turned into pixel widths for the columns in use, within the room left of the
  // vertical bar.
  computeColumnWidths(values::stringCText(text), values::stringLength(text), count, available, widths);
  // Slots past the column count are zeroed, so sums over them add nothing.
  for (int32_t column = count; column < columnSlots; ++column) widths[column] = 0;
}

void ListboxPane::setBounds(const PaneRect& newBounds, bool redrawNow) {
  DrawnPane::setBounds(newBounds, redrawNow);
  // New bounds change the available width, so the columns are laid out again before redrawing.
  layoutColumns();
  redraw();
}

void ListboxPane::redraw() {
  // FALSE skips erasing the background: draw covers the whole pane from its bitmap, so an erase
  // would only flicker.
  if (handle) InvalidateRect(handle, nullptr, FALSE);
}

void ListboxPane::redrawRow(int32_t row) {
  if (!handle) return;
  int32_t height = rowHeight();
  // For example, with scroll 10, row 12, height 20 and rowsTop 24, the top is 24 + 2 × 20 = 64.
  int32_t top = rowsTop() + (row - scrollPosition) * height;
  // A row scrolled out of view is not invalidated.
  if (top + height <= rowsTop() || top >= bounds.height()) return;
  RECT area{0, top, bounds.width(), top + height};
  InvalidateRect(handle, &area, FALSE);
}

void ListboxPane::scrollTo(int32_t firstRow) {
  int32_t count = store.count();
  // The top row is clamped so the last page stays full. With 50 rows and 10 visible, the top row
  // is at most 40.
  int32_t last = std::max<int32_t>(0, count - visibleRowCount());
  firstRow = std::clamp<int32_t>(firstRow, 0, last);
  if (firstRow == scrollPosition) return;
  scrollPosition = firstRow;
  redraw();
}

void ListboxPane::scrollToX(int32_t x) {
  x = std::clamp<int32_t>(x, 0, horizontalRange());
  if (x == scrollPositionX) return;
  scrollPositionX = x;
  redraw();
}

// ---------------------------------------------------------------- drawing

void ListboxPane::draw() {
  if (!paintContext) return;
  int32_t width = bounds.width(), height = bounds.height();
  if (width <= 0 || height <= 0) return;
  // Drawing goes into a bitmap the size of the pane, in pane-local coordinates, and is then copied
  // to the pane's place in its window.
  HDC memory = CreateCompatibleDC(paintContext);
  HBITMAP bitmap = CreateCompatibleBitmap(paintContext, width, height);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  fill(memory, RECT{0, 0, width, height}, systemColour(COLOR_WINDOW));
  SetBkMode(memory, TRANSPARENT);
  // Rows are drawn first, so the heading, the bars and the frame are painted over them.
  drawRows(memory, width, height);
  if (hasHeading()) drawHeadings(memory, width);
  if (showsVerticalBar()) drawScrollBar(memory, width, rowsBottom());
  if (showsHorizontalBar()) drawHorizontalBar(memory, width, height);
  RECT frame{0, 0, width, height};
  HBRUSH border = CreateSolidBrush(systemColour(COLOR_BTNSHADOW));
  FrameRect(memory, &frame, border);
  DeleteObject(border);
  if (hasFocus && at<uint8_t>(listbox(), listUseFocusRingField)) {
    RECT ring{1, 1, width - 1, height - 1};
    DrawFocusRect(memory, &ring);
  }
  if (editor) {
    PaneRect cover = editorBounds();
    // The editor's area is cut out of the paint clip, so the copy does not paint over the edit
    // control.
    ExcludeClipRect(paintContext, cover.left, cover.top, cover.right, cover.bottom);
  }
  BitBlt(paintContext, bounds.left, bounds.top, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void ListboxPane::drawHeadings(HDC context, int32_t width) {
  int32_t height = headingHeight();
  fill(context, RECT{0, 0, width, height}, systemColour(COLOR_BTNFACE));
  HFONT font = acquireListFont(0);
  HGDIOBJ old = SelectObject(context, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(context, systemColour(COLOR_BTNTEXT));
  int32_t count = columnCount();
  for (int32_t column = 0; column < count; ++column) {
    int32_t left = columnLeft(column), columnWidth = at<int32_t>(listbox(), listWidthsField + 4 * column);
    if (columnWidth <= 0) continue;
    RECT cell{left, 0, left + columnWidth, height};
    // The sorted column's heading is drawn sunken, and its text is moved one pixel right.
    DrawEdge(context, &cell, column == headingIndex ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    char number[4];
    // A heading that was never given shows its column number instead.
    const char* text = headingGiven[column] ? values::stringCText(headings[column]) : number;
    int32_t length = headingGiven[column] ? values::stringLength(headings[column]) : wsprintfA(number, "%d", column);
    RECT inside{left + cellPadding + (column == headingIndex ? 1 : 0), 1, left + columnWidth - cellPadding,
                height - 1};
    DrawTextA(context, text, length, &inside, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  SelectObject(context, old);
  releaseFont(font);
}

void ListboxPane::drawRows(HDC context, int32_t width, int32_t height) {
  Object* list = listbox();
  int32_t rowsRight = this->rowsRight(), rowsBottom = std::min(height, this->rowsBottom());
  int32_t rowTop = rowsTop(), step = rowHeight(), count = columnCount();
  HFONT fonts[8] = {};
  // Fonts are cached by the low three style bits (8 combinations) and released after the loop.
  auto fontFor = [&](uint8_t style) {
    style &= 7;
    if (!fonts[style]) fonts[style] = acquireListFont(style);
    return fonts[style];
  };
  // The store stays locked for the whole loop. Nothing here raises an event.
  store.enter();
  int32_t total = int32_t(store.rows.size());
  for (int32_t index = scrollPosition; index < total && rowTop < rowsBottom; ++index, rowTop += step) {
    ListRow& row = *store.rows[size_t(index)];
    RECT line{1, rowTop, rowsRight, rowTop + step};
    // A selected row without focus is filled with the shadow colour instead of the highlight.
    if (row.selected) fill(context, line, systemColour(hasFocus ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
    COLORREF ink = systemColour(row.selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    for (int32_t column = 0; column < count; ++column) {
      int32_t left = columnLeft(column), columnWidth = at<int32_t>(list, listWidthsField + 4 * column);
      if (columnWidth <= 0 || left >= rowsRight || left + columnWidth <= 0) continue;
      // Each cell is clipped to its column, with the left edge kept off the one-pixel frame, and
      // the DC is restored afterwards.
      int32_t saved = SaveDC(context);
      IntersectClipRect(context, std::max<int32_t>(left, 1), rowTop, std::min(left + columnWidth, rowsRight),
                        std::min(rowTop + step, rowsBottom));
      int32_t x = left + (column == 0 ? textStart(row) : cellPadding);
      if (column == 0 && hierarchical() && row.kind != plainRow) {
        // The triangle is centred in the 20-pixel room at depth × 12 + 5. A collapsed folder's
        // triangle points right and an expanded one points down.
        int32_t tx = left + row.depth * folderIndent + (folderTextIndent - triangleSide) / 2 - 1;
        int32_t ty = rowTop + (step - triangleSide) / 2;
        POINT points[3];
        if (row.kind == collapsedFolder)
          points[0] = {tx, ty}, points[1] = {tx + triangleSide / 2 + 1, ty + triangleSide / 2},
          points[2] = {tx, ty + triangleSide};
        else
          points[0] = {tx, ty + 1}, points[1] = {tx + triangleSide, ty + 1},
          points[2] = {tx + triangleSide / 2, ty + triangleSide / 2 + 2};
        HBRUSH brush = CreateSolidBrush(ink);
        HPEN pen = CreatePen(PS_SOLID, 1, ink);
        HGDIOBJ oldBrush = SelectObject(context, brush), oldPen = SelectObject(context, pen);
        Polygon(context, points, 3);
        SelectObject(context, oldBrush);
        SelectObject(context, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
      }
      if (column == 0 && row.picture) {
        if (PictureSurface* picture = pictureSurfaceOf(row.picture)) {
          int32_t w = std::min(picture->width(), rowPictureWidth), h = std::min(picture->height(), step);
          // These rectangles carry x, y, width and height, as drawOpaque takes them. The picture
          // is cut to rowPictureWidth and the row height.
          picture->drawOpaque(context, RECT{x, rowTop + (step - h) / 2, w, h}, RECT{0, 0, w, h});
        }
        // Room for the picture is kept whenever the row has one, even if no surface is found for
        // it.
        x += rowPictureWidth;
      }
      ListCell* cell = cellOf(&row, column, false);
      if (effectiveType(cell, column) == checkBoxCell) {
        RECT box{x, rowTop + (step - checkBoxSide) / 2, x + checkBoxSide, rowTop + (step + checkBoxSide) / 2};
        DrawFrameControl(context, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (cell && cell->check ? DFCS_CHECKED : 0));
        x += checkBoxRoom;
      }
      if (cell && values::stringLength(cell->text) > 0) {
        // A cell alignment of 0 means the column's alignment and offset apply. 2 centres, 3
        // right-aligns, and any other value left-aligns.
        int32_t alignment = cell->alignment ? cell->alignment : columnAlignments[column];
        int32_t offset = cell->alignment ? cell->alignmentOffset : columnAlignmentOffsets[column];
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        if (alignment == 2) format |= DT_CENTER;
        else if (alignment == 3) format |= DT_RIGHT;
        RECT box{x + offset, rowTop, left + columnWidth - cellPadding + offset, rowTop + step};
        HGDIOBJ old = SelectObject(context, fontFor(cell->style));
        SetTextColor(context, ink);
        DrawTextA(context, values::stringCText(cell->text), values::stringLength(cell->text), &box, format);
        SelectObject(context, old);
      }
      RestoreDC(context, saved);
    }
  }
  store.leave();
  for (HFONT font : fonts) releaseFont(font);
}

void ListboxPane::drawScrollBar(HDC context, int32_t width, int32_t height) {
  int32_t top = rowsTop(), left = width - verticalScrollBarWidth;
  // The bar is not drawn when its height cannot hold both arrows.
  if (height - top < 2 * verticalScrollBarWidth) return;
  fill(context, RECT{left, top, width, height}, systemColour(COLOR_SCROLLBAR));
  RECT up{left, top, width, top + verticalScrollBarWidth};
  RECT down{left, height - verticalScrollBarWidth, width, height};
  int32_t total = store.count(), shown = visibleRowCount();
  // When every row fits, the arrows are drawn inactive and no thumb is shown.
  UINT inactive = total > shown ? 0u : UINT(DFCS_INACTIVE);
  DrawFrameControl(context, &up, DFC_SCROLL, DFCS_SCROLLUP | inactive);
  DrawFrameControl(context, &down, DFC_SCROLL, DFCS_SCROLLDOWN | inactive);
  if (inactive) return;
  int32_t track = height - top - 2 * verticalScrollBarWidth;
  int32_t thumb = std::max<int32_t>(8, track * shown / total);
  // For example, with track 200, 100 rows and 10 shown, the thumb is 20 high, and scroll 45 puts
  // it 180 × 45 / 90 = 90 below the up arrow.
  int32_t thumbTop = up.bottom + (track - thumb) * scrollPosition / std::max<int32_t>(1, total - shown);
  RECT box{left, thumbTop, width, thumbTop + thumb};
  fill(context, box, systemColour(COLOR_BTNFACE));
  DrawEdge(context, &box, EDGE_RAISED, BF_RECT);
}

void ListboxPane::horizontalThumb(int32_t& left, int32_t& width) {
  int32_t shown = rowsRight(), range = horizontalRange();
  int32_t track = shown - 2 * verticalScrollBarWidth;
  // The thumb width is in proportion to shown / (shown + range), is at least 8 and is capped at
  // the track. 64-bit products keep wide lists from overflowing.
  width = std::min(track, std::max<int32_t>(8, int32_t(int64_t(track) * shown / (shown + std::max(range, 0)))));
  left = verticalScrollBarWidth +
         (range > 0 ? int32_t(int64_t(track - width) * std::min(scrollPositionX, range) / range) : 0);
}

void ListboxPane::drawHorizontalBar(HDC context, int32_t width, int32_t height) {
  int32_t top = rowsBottom(), right = rowsRight();
  // This fills the corner square left of the vertical bar's column.
  if (right < width) fill(context, RECT{right, top, width, height}, systemColour(COLOR_BTNFACE));
  if (right < 2 * verticalScrollBarWidth) return;
  fill(context, RECT{0, top, right, height}, systemColour(COLOR_SCROLLBAR));
  RECT leftArrow{0, top, verticalScrollBarWidth, height};
  RECT rightArrow{right - verticalScrollBarWidth, top, right, height};
  UINT inactive = horizontalRange() > 0 ? 0u : UINT(DFCS_INACTIVE);
  DrawFrameControl(context, &leftArrow, DFC_SCROLL, DFCS_SCROLLLEFT | inactive);
  DrawFrameControl(context, &rightArrow, DFC_SCROLL, DFCS_SCROLLRIGHT | inactive);
  if (inactive) return;
  int32_t thumbLeft, thumbWidth;
  horizontalThumb(thumbLeft, thumbWidth);
  RECT box{thumbLeft, top, thumbLeft + thumbWidth, height};
  fill(context, box, systemColour(COLOR_BTNFACE));
  DrawEdge(context, &box, EDGE_RAISED, BF_RECT);
}

// ---------------------------------------------------------------- events

void ListboxPane::selectionChanged() {
  Object* list = listbox();
  if (disposed || !list) return;
  objects::lockObject(list);
  // Receivers hear "selectionChanging" before Change and "selectionChanged" after it. The pane is
  // checked for disposal after each step, because each step can close the window.
  tellSelectionReceivers(list, "selectionChanging");
  // listInChangeField stops a Change raised from inside a Change handler from nesting.
  if (!disposed && !at<uint8_t>(list, listInChangeField)) {
    at<uint8_t>(list, listInChangeField) = 1;
    raiseEvent(list, "Change");
    at<uint8_t>(list, listInChangeField) = 0;
  }
  if (!disposed) tellSelectionReceivers(list, "selectionChanged");
  objects::unlockObject(list);
}

void ListboxPane::takeFocus() {
  hasFocus = true;
  redraw();
  raiseListEvent(listbox(), "GotFocus");
}

void ListboxPane::loseFocus() {
  hasFocus = false;
  redraw();
  raiseListEvent(listbox(), "LostFocus");
}

int32_t ListboxPane::addRow(String* text, RowKind kind) {
  auto* row = new ListRow;
  row->kind = kind;
  row->first.text = text;
  // The row keeps the text, so the string is locked here.
  values::lockString(text);
  int32_t index;
  store.enter();
  // While an ExpandRow event runs, new rows go after the expanding row and its children added so
  // far, one level deeper. Otherwise rows are appended.
  if (expandingRow >= 0) {
    row->depth = uint16_t(expandingDepth);
    index = store.insert(expandingRow + 1 + expandingAdded++, row);
  } else {
    index = store.insert(int32_t(store.rows.size()), row);
  }
  store.leave();
  at<int32_t>(listbox(), listLastIndexField) = index;
  redraw();
  return index;
}

void ListboxPane::setExpanded(int32_t row, bool expanded) {
  store.enter();
  bool valid = row >= 0 && row < int32_t(store.rows.size());
  ListRow* target = valid ? store.rows[size_t(row)] : nullptr;
  // Nothing changes for a plain row, a row out of range, or a folder already in the asked state.
  bool change = target && target->kind != plainRow && (target->kind == expandedFolder) != expanded;
  int32_t depth = target ? target->depth : 0;
  if (change) target->kind = expanded ? expandedFolder : collapsedFolder;
  store.leave();
  if (!change) return;
  if (!expanded) {
    // On collapse, the children go first, then CollapseRow is raised.
    store.removeChildren(row);
    redraw();
    raiseListEvent(listbox(), "CollapseRow", row);
    return;
  }
  // Rows added during the event become this row's children; an expansion
  // inside the event keeps its own place and gives the outer one back after.
  int32_t outerRow = expandingRow, outerDepth = expandingDepth, outerAdded = expandingAdded;
  expandingRow = row;
  expandingDepth = depth + 1;
  expandingAdded = 0;
  redraw();
  objects::lockObject(listbox());
  raiseEvent(listbox(), "ExpandRow", row);
  int32_t added = expandingAdded;
  expandingRow = outerRow;
  expandingDepth = outerDepth;
  // If the inner row lies after the outer one, the outer insert point moves past the rows added
  // inside. With outer row 5 having added 2, an inner expansion that adds 3 makes the outer count
  // 5, so the next outer row goes to 11.
  expandingAdded = outerAdded + (outerRow >= 0 && row > outerRow ? added : 0);
  objects::unlockObject(listbox());
}

void ListboxPane::sortByColumn(int32_t column) {
  Object* list = listbox();
  // Any cell edit ends before sorting, and its handlers may close the window.
  endEdit();
  if (disposed) return;
  headingIndex = column;
  sortColumn = column;
  redraw();
  // If SortColumn reports the sort as handled, or the window closed, the built-in sort does not
  // run.
  if (raiseListEvent(list, "SortColumn", column) || disposed) return;
  if (bound || store.count() == 0) return;
  store.sortGroups(column);
  redraw();
}

bool ListboxPane::handleClick(int32_t x, int32_t y, uint32_t modifiers) {
  Object* list = listbox();
  if (disposed || !list) return true;
  if (endEdit() && disposed) return true;
  pressedRow = -1;
  pressedAt = POINT{x, y};
  // Clicks arrive in window coordinates and are made pane-local here.
  int32_t localX = x - bounds.left, localY = y - bounds.top;
  int32_t width = bounds.width();
  // Hit areas are tested in this order: horizontal bar, vertical bar, heading, rows. A click on
  // the corner square is taken and does nothing.
  if (showsHorizontalBar() && localY >= rowsBottom()) {
    if (localX < rowsRight()) clickHorizontalBar(localX);
    return true;
  }
  if (showsVerticalBar() && localX >= width - verticalScrollBarWidth) {
    clickScrollBar(localY, rowsBottom());
    return true;
  }
  if (hasHeading() && localY < headingHeight()) {
    int32_t count = columnCount();
    for (int32_t column = 0; column < count; ++column) {
      int32_t left = columnLeft(column), right = left + at<int32_t>(list, listWidthsField + 4 * column);
      if (localX >= left && localX < right) {
        sortByColumn(column);
        break;
      }
    }
    return true;
  }
  objects::lockObject(list);
  // Focus moves before the row is handled, so GotFocus is raised before any Change.
  if (acceptsFocus()) moveFocus(this);
  int32_t row = scrollPosition + (localY - rowsTop()) / rowHeight();
  if (!disposed) {
    // A click below the last row clears the selection.
    if (row >= store.count()) {
      bool changed = false;
      store.enter();
      for (ListRow* each : store.rows) {
        changed |= each->selected;
        each->selected = false;
      }
      store.leave();
      if (changed) {
        redraw();
        selectionChanged();
      }
    } else if (!clickCell(row, localX, localY)) {
      clickRow(row, modifiers);
    }
  }
  objects::unlockObject(list);
  return true;
}

// Folder triangles and check boxes take the click themselves.
bool ListboxPane::clickCell(int32_t row, int32_t x, int32_t) {
  Object* list = listbox();
  int32_t count = columnCount();
  int32_t column = -1;
  for (int32_t c = 0; c < count; ++c) {
    int32_t left = columnLeft(c), right = left + at<int32_t>(list, listWidthsField + 4 * c);
    // Columns do not overlap, so at most one column matches.
    if (x >= left && x < right) column = c;
  }
  if (column < 0) return false;
  int32_t left = columnLeft(column);
  store.enter();
  if (row >= int32_t(store.rows.size())) {
    store.leave();
    return false;
  }
  ListRow& target = *store.rows[size_t(row)];
  int32_t depth = target.depth;
  bool folder = target.kind != plainRow, expanded = target.kind == expandedFolder;
  int32_t boxLeft = left + (column == 0 ? textStart(target) + (target.picture ? rowPictureWidth : 0) : cellPadding);
  ListCell* cell = cellOf(&target, column, false);
  bool onBox = effectiveType(cell, column) == checkBoxCell && x >= boxLeft && x < boxLeft + checkBoxSide;
  bool editable = effectiveType(cell, column) == editableCell;
  if (onBox) {
    cell = cellOf(&target, column, true);
    // The check toggles under the store lock, and CellAction is raised only after the lock is let
    // go.
    cell->check = cell->check ? 0 : 1;
  }
  store.leave();
  // The folder triangle is hit from depth × 12 across the 20-pixel room.
  if (column == 0 && folder && hierarchical() && x >= left + depth * folderIndent &&
      x < left + depth * folderIndent + folderTextIndent) {
    setExpanded(row, !expanded);
    return true;
  }
  if (editable) return beginEdit(row, column);
  if (!onBox) return false;
  redrawRow(row);
  raiseListEvent(list, "CellAction", row, column);
  return true;
}

void ListboxPane::clickRow(int32_t row, uint32_t modifiers) {
  Object* list = listbox();
  // The time Windows stamped on the click: a busy list still sees a quick second click as quick.
  uint32_t now = uint32_t(GetMessageTime()) / ticksPerUnit;
  uint32_t interval = GetDoubleClickTime() / ticksPerUnit;
  bool several = at<int32_t>(list, listSelectionTypeField) != 0;
  bool changed = false, doubleClick = false, plainClick = false;
  store.enter();
  if (row < int32_t(store.rows.size())) {
    std::vector<ListRow*>& rows = store.rows;
    // A double click needs a recorded earlier click within the interval, the same modifiers, and a
    // row that is already selected.
    doubleClick = haveLastClick && now - lastClickTime <= interval && modifiers == lastClickModifiers &&
                  rows[size_t(row)]->selected;
    if (!doubleClick) {
      int32_t selectedCount = 0, onlySelected = -1;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->selected) ++selectedCount, onlySelected = int32_t(i);
      auto selectOnly = [&](int32_t from, int32_t to, bool keepOthers) {
        for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
          bool on = (i >= from && i <= to) || (keepOthers && rows[size_t(i)]->selected);
          changed |= rows[size_t(i)]->selected != on;
          rows[size_t(i)]->selected = on;
        }
      };
      if (several && (modifiers & modifierShift) && selectedCount > 0) {
        // With exactly one row selected, that row is the anchor. Otherwise the last clicked row
        // is, or the clicked row if none was recorded. The range is added to the rows already
        // selected.
        int32_t anchor = selectedCount == 1 ? onlySelected : lastClickedRow;
        anchor = std::clamp<int32_t>(anchor < 0 ? row : anchor, 0, int32_t(rows.size()) - 1);
        selectOnly(std::min(anchor, row), std::max(anchor, row), true);
      } else if (several && (modifiers & (modifierCommand | modifierControl))) {
        rows[size_t(row)]->selected = !rows[size_t(row)]->selected;
        changed = true;
      } else {
        // Only a plain click can start a drag selection, through dragAnchor.
        selectOnly(row, row, false);
        plainClick = true;
      }
    }
  }
  store.leave();
  if (doubleClick) {
    // Clearing the record stops a third quick click from counting as another double click.
    haveLastClick = false;
    raiseListEvent(list, "DoubleClick");
    if (!disposed) binding::broadcastPerformAction(&at<binding::ReceiverList>(list, listActionReceiversField));
    return;
  }
  store.enter();
  bool selectedNow = row < int32_t(store.rows.size()) && store.rows[size_t(row)]->selected;
  store.leave();
  // Only a row that ended up selected can start a DragRow.
  pressedRow = selectedNow ? row : -1;
  dragAnchor = plainClick ? row : -1;
  dragRow = row;
  lastClickedRow = row;
  lastClickTime = now;
  lastClickModifiers = modifiers;
  haveLastClick = true;
  if (changed) {
    redraw();
    selectionChanged();
  }
  // Tracking sends later moves to handleDrag.
  if (!disposed) startTracking(this);
}

void ListboxPane::clickScrollBar(int32_t y, int32_t height) {
  int32_t top = rowsTop(), shown = visibleRowCount();
  if (y < top) return;
  // The arrows move one row. Clicks in the track above or below the thumb move a page of visible
  // rows.
  if (y < top + verticalScrollBarWidth) scrollTo(scrollPosition - 1);
  else if (y >= height - verticalScrollBarWidth) scrollTo(scrollPosition + 1);
  else {
    int32_t total = store.count(), track = height - top - 2 * verticalScrollBarWidth;
    // This is the same thumb position drawScrollBar computes, so a click is tested against the
    // thumb that was drawn.
    int32_t thumbTop = top + verticalScrollBarWidth +
                       (track - std::max<int32_t>(8, total ? track * shown / total : track)) * scrollPosition /
                           std::max<int32_t>(1, total - shown);
    scrollTo(y < thumbTop ? scrollPosition - shown : scrollPosition + shown);
  }
}

void ListboxPane::clickHorizontalBar(int32_t x) {
  int32_t right = rowsRight();
  // The arrows step horizontalScrollStep. Clicks in the track page by the visible width.
  if (x < verticalScrollBarWidth) return scrollToX(scrollPositionX - horizontalScrollStep);
  if (x >= right - verticalScrollBarWidth) return scrollToX(scrollPositionX + horizontalScrollStep);
  int32_t thumbLeft, thumbWidth;
  horizontalThumb(thumbLeft, thumbWidth);
  if (x < thumbLeft) scrollToX(scrollPositionX - right);
  else if (x >= thumbLeft + thumbWidth) scrollToX(scrollPositionX + right);
}

bool ListboxPane::handleWheel(int32_t, int32_t, int32_t delta) {
  if (disposed) return true;
  UINT lines = 3;
  // If the query fails, the default stays at 3.
  SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  // Partial deltas from fine-grained wheels build up until a whole notch of WHEEL_DELTA is
  // reached.
  wheelRest += delta;
  int32_t notches = wheelRest / WHEEL_DELTA;
  wheelRest -= notches * WHEEL_DELTA;
  if (notches == 0 || lines == 0) return true;
  int32_t step = lines == WHEEL_PAGESCROLL ? visibleRowCount() : int32_t(std::min<UINT>(lines, 100));
  // A positive delta scrolls up. For example, 240 with 3 lines moves 6 rows. The 64-bit clamp
  // keeps large steps from overflowing.
  scrollTo(int32_t(std::clamp<int64_t>(int64_t(scrollPosition) - int64_t(notches) * step, 0, INT32_MAX)));
  return true;
}

// A plain press held and moved: the rows from the pressed one to the one
// under the pointer (the pointer above or below the rows scrolls a row).
void ListboxPane::dragSelect(int32_t y) {
  int32_t localY = y - bounds.top, top = rowsTop(), bottom = rowsBottom();
  if (localY < top) scrollTo(scrollPosition - 1);
  else if (localY >= bottom) scrollTo(scrollPosition + 1);
  // Outside the rows, the row taken is the first or last visible one after the one-row scroll.
  int32_t row = localY < top ? scrollPosition
                : localY >= bottom ? scrollPosition + visibleRowCount() - 1
                                   : scrollPosition + (localY - top) / rowHeight();
  bool several = at<int32_t>(listbox(), listSelectionTypeField) != 0;
  bool changed = false;
  store.enter();
  int32_t total = int32_t(store.rows.size());
  // An anchor at or past the row count is ignored, since rows may have been removed since the
  // press.
  if (total > 0 && dragAnchor < total) {
    row = std::clamp<int32_t>(row, 0, total - 1);
    if (row != dragRow) {
      dragRow = row;
      // A single-selection list selects only the row under the pointer, and a multiple-selection
      // list the range from the anchor.
      int32_t from = several ? std::min(dragAnchor, row) : row, to = several ? std::max(dragAnchor, row) : row;
      for (int32_t i = 0; i < total; ++i) {
        bool on = i >= from && i <= to;
        changed |= store.rows[size_t(i)]->selected != on;
        store.rows[size_t(i)]->selected = on;
      }
    }
  }
  store.leave();
  if (changed) {
    lastClickedRow = row;
    redraw();
    selectionChanged();
  }
}

void ListboxPane::handleDrag(int32_t x, int32_t y) {
  Object* list = listbox();
  if (disposed || !list) return;
  if (!at<uint8_t>(list, listEnableDragField)) {
    if (dragAnchor >= 0) dragSelect(y);
    return;
  }
  if (pressedRow < 0) return;
  // The drag starts only once the pointer leaves the system drag rectangle around the press.
  if (std::abs(x - pressedAt.x) < GetSystemMetrics(SM_CXDRAG) && std::abs(y - pressedAt.y) < GetSystemMetrics(SM_CYDRAG))
    return;
  int32_t row = pressedRow;
  // pressedRow is cleared, so each press raises at most one DragRow.
  pressedRow = -1;
  Object* drag = objects::createObject(objects::findBuiltinClass("DragItem"));
  raiseListEvent(list, "DragRow", uintptr_t(drag), row);
  // The event gets the new DragItem as a word. This call drops its own reference after the event.
  objects::unlockObject(drag);
}

void ListboxPane::enableMenuItems() { raiseListEvent(listbox(), "EnableMenuItems"); }

bool ListboxPane::handleKey(const KeyRecord& key) {
  Object* list = listbox();
  if (disposed || !list) return false;
  // KeyDown gets the one-character string from keyCharacter. If the event reports the key as
  // handled, no built-in navigation follows.
  char character = char(keyCharacter(key.virtualKey, (key.modifiers & modifierShift) != 0));
  String* text = values::makeString(&character, 1);
  bool consumed = raiseListEvent(list, "KeyDown", uintptr_t(text));
  values::unlockString(text);
  if (consumed || disposed) return true;
  int32_t step = 0;
  switch (key.virtualKey) {
    case VK_UP: step = -1; break;
    case VK_DOWN: step = 1; break;
    case VK_PRIOR: step = -visibleRowCount(); break;
    case VK_NEXT: step = visibleRowCount(); break;
    // Half the int32 limits push the wanted row far past either end. The sum is taken in 64 bits
    // and then clamped to the first or last row.
    case VK_HOME: step = INT32_MIN / 2; break;
    case VK_END: step = INT32_MAX / 2; break;
    // Other keys return false and pass on to the window.
    default: return false;
  }
  store.enter();
  int32_t total = int32_t(store.rows.size()), current = -1;
  for (int32_t i = 0; i < total; ++i)
    if (store.rows[size_t(i)]->selected) {
      current = i;
      break;
    }
  // With nothing selected, any navigation key selects row 0.
  int64_t wanted = current < 0 ? 0 : int64_t(current) + step;
  int32_t next = total == 0 ? -1 : int32_t(std::clamp<int64_t>(wanted, 0, total - 1));
  bool changed = false;
  for (int32_t i = 0; i < total; ++i) {
    bool on = i == next;
    changed |= store.rows[size_t(i)]->selected != on;
    store.rows[size_t(i)]->selected = on;
  }
  store.leave();
  if (next >= 0) {
    // The view scrolls just far enough to show the newly selected row.
    if (next < scrollPosition) scrollTo(next);
    else if (next >= scrollPosition + visibleRowCount()) scrollTo(next - visibleRowCount() + 1);
  }
  if (changed) {
    redraw();
    selectionChanged();
  }
  return true;
}

}  // namespace kova::ui
