// Edit field contents in files and on printed pages: styled files streamed
// in (RTF when the file begins with "{\rtf", plain text otherwise) and out
// (RTF), and StyledTextPrinter, which lays the field's text out block by
// block on a printer's page: a styled field through the control's own
// formatting, a plain field (or a control that formats nothing) in the
// field's font, word-wrapped. Every block takes at least one character, so
// printing always reaches the end. A printer holds one reference to its
// Graphics and one to its field.
#include <algorithm>
#include <cstring>
#include <string>

#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "ui/edit_field.h"
#include "ui/font_cache.h"
#include "ui/graphics_entries.h"
#include "ui/graphics_port.h"

namespace kova::ui {
namespace {

using objects::Object;

constexpr char rtfSignature[] = "{\\rtf";
constexpr int32_t signatureBytes = 5;

// StyledTextPrinter fields after the object header.
constexpr int32_t printerGraphicsField = 24;   // Graphics, one reference
constexpr int32_t printerFieldField = 28;      // EditField, one reference
constexpr int32_t printerWidthField = 32;      // points; -1: to the page's edge
constexpr int32_t printerNextField = 36;       // the next character position
constexpr int32_t printerEOFField = 40;
constexpr int32_t toPageEdge = -1;
constexpr int32_t twipsPerInch = 1440, pointsPerInch = 72;
constexpr int32_t usualPoints = 8;

DWORD CALLBACK readFile(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
  DWORD read = 0;
  BOOL ok = ReadFile(reinterpret_cast<HANDLE>(cookie), buffer, DWORD(wanted), &read, nullptr);
  *got = LONG(read);
  return ok ? 0 : 1;
}

DWORD CALLBACK writeFile(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* written) {
  DWORD wrote = 0;
  BOOL ok = WriteFile(reinterpret_cast<HANDLE>(cookie), buffer, DWORD(count), &wrote, nullptr);
  *written = LONG(wrote);
  return ok ? 0 : 1;
}

HANDLE openFile(Object* file, bool forWriting) {
  if (!file) return INVALID_HANDLE_VALUE;
  std::string path = devices::folderItemPath(file);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  return forWriting ? CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                    : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
}

void destroyPrinter(void* object, objects::ClassRecord*) {
  auto* printer = static_cast<Object*>(object);
  for (int32_t offset : {printerGraphicsField, printerFieldField}) {
    Object* held = objects::field<Object*>(printer, offset);
    objects::field<Object*>(printer, offset) = nullptr;
    objects::unlockObject(held);
  }
}

// Twips from points, and the page's size in twips from its pixels.
LONG twipsFromPoints(int32_t points) { return MulDiv(points, twipsPerInch, pointsPerInch); }
LONG pageTwips(HDC context, int32_t sizeIndex, int32_t resolutionIndex) {
  int32_t dpi = GetDeviceCaps(context, resolutionIndex);
  return dpi > 0 ? MulDiv(GetDeviceCaps(context, sizeIndex), twipsPerInch, dpi) : 0;
}

// The plain path: the field's text from `from`, in the field's font at the
// printer's resolution, word-wrapped into the block (in twips); answers the
// position of the first character that did not fit.
LONG printPlainBlock(EditFieldPane* pane, HDC context, const RECT& block, LONG from) {
  values::String* text = pane->text();
  const char* all = values::stringCText(text);
  auto length = LONG(values::stringLength(text));
  int32_t dpiX = GetDeviceCaps(context, LOGPIXELSX), dpiY = GetDeviceCaps(context, LOGPIXELSY);
  RECT box{MulDiv(block.left, dpiX, twipsPerInch), MulDiv(block.top, dpiY, twipsPerInch),
           MulDiv(block.right, dpiX, twipsPerInch), MulDiv(block.bottom, dpiY, twipsPerInch)};
  Object* field = pane->control;
  int32_t points = objects::field<int32_t>(field, textSizeField);
  const char* face = values::stringCText(objects::field<values::String*>(field, textFontField));
  HFONT font = CreateFontA(-MulDiv(points > 0 ? points : usualPoints, dpiY, pointsPerInch), 0, 0, 0,
                           objects::field<uint8_t>(field, boldField) ? FW_BOLD : FW_NORMAL,
                           objects::field<uint8_t>(field, italicField), objects::field<uint8_t>(field, underlineField),
                           0, DEFAULT_CHARSET, 0, 0, 0, 0, *face ? mappedFontName(face) : baseFace);
  HGDIOBJ previous = SelectObject(context, font);
  SetTextColor(context, toColorRef(objects::field<uint32_t>(field, editTextColorField)));
  SetBkMode(context, TRANSPARENT);
  TEXTMETRICA metrics{};
  GetTextMetricsA(context, &metrics);
  int32_t lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  int32_t width = box.right - box.left;
  LONG at = from;
  for (int32_t top = box.top; at < length && lineHeight > 0 && top + lineHeight <= box.bottom; top += lineHeight) {
    LONG lineEnd = at;
    while (lineEnd < length && all[lineEnd] != '\r' && all[lineEnd] != '\n') ++lineEnd;
    // As many characters as fit, then back to the last space when the line
    // goes on; a word longer than the line is cut.
    INT fit = 0;
    SIZE extent{};
    GetTextExtentExPointA(context, all + at, int(lineEnd - at), width, &fit, nullptr, &extent);
    LONG shown = at + (fit > 0 ? LONG(fit) : std::min<LONG>(1, lineEnd - at));
    if (shown < lineEnd) {
      LONG space = shown;
      while (space > at && all[space - 1] != ' ') --space;
      if (space > at) shown = space;
    }
    TextOutA(context, box.left, top, all + at, int(shown - at));
    at = shown;
    if (at == lineEnd && at < length) at += (all[at] == '\r' && at + 1 < length && all[at + 1] == '\n') ? 2 : 1;
  }
  SelectObject(context, previous);
  DeleteObject(font);
  values::unlockString(text);
  return at;
}

}  // namespace

void registerStyledTextPrinter() {
  objects::ClassRecord* record = objects::findBuiltinClass("StyledTextPrinter");
  if (!record || record->destructor == destroyPrinter) return;
  record->destructor = destroyPrinter;
  static const objects::ValueType booleanType{"Boolean"}, integerType{"Integer"};
  objects::addProperty(record, "EOF", &booleanType, false, entryOf(&styledPrinterEOF), nullptr, computedProperty);
  objects::addProperty(record, "Width", &integerType, false, nullptr, entryOf(&styledPrinterWidthSetter),
                       computedProperty);
  objects::addMethod(record, "DrawBlock", entryOf(&styledPrinterDrawBlock), nullptr);
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;
namespace objects = kova::objects;

extern "C" {

int32_t FolderItemOpenStyledEditField(Object* file, Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return -1;
  HANDLE handle = ui::openFile(file, false);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  char start[ui::signatureBytes] = {};
  DWORD read = 0;
  ReadFile(handle, start, ui::signatureBytes, &read, nullptr);
  bool rtf = read == DWORD(ui::signatureBytes) && std::memcmp(start, ui::rtfSignature, ui::signatureBytes) == 0;
  SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  EDITSTREAM stream{DWORD_PTR(handle), 0, ui::readFile};
  SendMessageA(pane->handle, EM_STREAMIN, rtf ? SF_RTF : SF_TEXT, LPARAM(&stream));
  CloseHandle(handle);
  // Streaming replaces the text: the object's Text and TextChange follow.
  if (pane->live()) pane->handleCommand(EN_CHANGE);
  return 0;
}

void FolderItemSaveStyledEditField(Object* file, Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return;
  HANDLE handle = ui::openFile(file, true);
  if (handle == INVALID_HANDLE_VALUE) return;
  EDITSTREAM stream{DWORD_PTR(handle), 0, ui::writeFile};
  SendMessageA(pane->handle, EM_STREAMOUT, SF_RTF, LPARAM(&stream));
  CloseHandle(handle);
}

Object* editStyleTextPrinter(Object* field, Object* graphics) {
  if (!field || !graphics) return nullptr;
  Object* printer = objects::createObject(objects::findBuiltinClass("StyledTextPrinter"));
  if (!printer) return nullptr;
  objects::lockObject(graphics);
  objects::lockObject(field);
  objects::field<Object*>(printer, ui::printerGraphicsField) = graphics;
  objects::field<Object*>(printer, ui::printerFieldField) = field;
  objects::field<int32_t>(printer, ui::printerWidthField) = ui::toPageEdge;
  return printer;
}

uint8_t styledPrinterEOF(Object* printer) {
  return printer ? objects::field<uint8_t>(printer, ui::printerEOFField) : 1;
}

void styledPrinterWidthSetter(Object* printer, int32_t width) {
  if (printer) objects::field<int32_t>(printer, ui::printerWidthField) = width;
}

// Lays out the text from the next position in the block (x, y, Width,
// height) of the page, in points; Width or height -1 reach the page's edge.
void styledPrinterDrawBlock(Object* printer, int32_t x, int32_t y, int32_t height) {
  if (!printer) return;
  Object* field = objects::field<Object*>(printer, ui::printerFieldField);
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return;
  if (objects::field<uint8_t>(printer, ui::printerEOFField)) {
    SendMessageA(pane->handle, EM_FORMATRANGE, FALSE, 0);
    return;
  }
  ui::GraphicsPort* port = ui::portOf(objects::field<Object*>(printer, ui::printerGraphicsField));
  HDC context = port ? port->begin() : nullptr;
  if (!context) return;
  // The block is laid out in device units; the page keeps its own mapping
  // for whatever is drawn after it.
  int32_t saved = SaveDC(context);
  SetMapMode(context, MM_TEXT);
  SetTextAlign(context, TA_TOP | TA_LEFT);
  RECT page{0, 0, ui::pageTwips(context, HORZRES, LOGPIXELSX), ui::pageTwips(context, VERTRES, LOGPIXELSY)};
  int32_t width = objects::field<int32_t>(printer, ui::printerWidthField);
  RECT block{ui::twipsFromPoints(x), ui::twipsFromPoints(y), page.right, page.bottom};
  if (width != ui::toPageEdge) block.right = std::min(page.right, ui::twipsFromPoints(x + width));
  if (height != ui::toPageEdge) block.bottom = std::min(page.bottom, ui::twipsFromPoints(y + height));
  auto length = LONG(SendMessageA(pane->handle, WM_GETTEXTLENGTH, 0, 0));
  int32_t& next = objects::field<int32_t>(printer, ui::printerNextField);
  LONG reached = 0;
  if (objects::field<uint8_t>(field, ui::editStyledField)) {
    FORMATRANGE range{};
    range.hdc = context;
    range.hdcTarget = context;
    range.rc = block;
    range.rcPage = page;
    range.chrg.cpMin = next;
    range.chrg.cpMax = -1;
    reached = LONG(SendMessageA(pane->handle, EM_FORMATRANGE, TRUE, LPARAM(&range)));
  }
  // A plain field, or a control that formats nothing, takes the plain path.
  if (reached <= next) reached = ui::printPlainBlock(pane, context, block, next);
  // A block too small for one line would print the same characters forever.
  next = reached > next ? reached : length;
  if (next >= length) objects::field<uint8_t>(printer, ui::printerEOFField) = 1;
  RestoreDC(context, saved);
  port->end();
}

}
