// The edit field's selection, scrolling, line and clipboard entries, each a
// rich-edit message on the live pane. Without a pane they answer 0 or nil
// and change nothing. Positions are 0-based character positions; a
// position outside the text is taken as its end, as the control does.
#include "ui/edit_field.h"

using kova::objects::Object;
namespace ui = kova::ui;
namespace values = kova::values;

extern "C" {

int32_t editSelStartGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  return pane ? pane->selection().cpMin : 0;
}

// A new start keeps the selection's length.
void editSelStartSetter(Object* field, int32_t start) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return;
  CHARRANGE range = pane->selection();
  if (start < 0) start = 0;
  int32_t length = range.cpMax - range.cpMin;
  pane->select(start, start + length);
}

int32_t editSelLengthGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return 0;
  CHARRANGE range = pane->selection();
  return range.cpMax - range.cpMin;
}

void editSelLengthSetter(Object* field, int32_t length) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return;
  CHARRANGE range = pane->selection();
  if (length < 0) length = 0;
  pane->select(range.cpMin, range.cpMin + length);
}

KovaString* editSelTextGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return nullptr;
  CHARRANGE range = pane->selection();
  int32_t length = range.cpMax - range.cpMin;
  KovaString* text = values::makeString(nullptr, length);
  if (!text) return nullptr;
  // EM_GETSELTEXT writes the selection and a terminating zero.
  auto copied = int32_t(SendMessageA(pane->handle, EM_GETSELTEXT, 0, LPARAM(text->text + 1)));
  if (copied == length) return text;
  KovaString* shorter = values::leftBytes(text, copied < 0 ? 0 : copied);
  values::unlockString(text);
  return shorter;
}

void editSelTextSetter(Object* field, KovaString* text) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (pane) SendMessageA(pane->handle, EM_REPLACESEL, TRUE, LPARAM(values::stringCText(text)));
}

// The first line shown.
int32_t editScrollPositionGetter(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  return pane ? int32_t(SendMessageA(pane->handle, EM_GETFIRSTVISIBLELINE, 0, 0)) : 0;
}

void editScrollPositionSetter(Object* field, int32_t line) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane) return;
  auto first = int32_t(SendMessageA(pane->handle, EM_GETFIRSTVISIBLELINE, 0, 0));
  SendMessageA(pane->handle, EM_LINESCROLL, 0, LPARAM((line < 0 ? 0 : line) - first));
}

int32_t editLineNumAtCharPos(Object* field, int32_t position) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  return pane ? int32_t(SendMessageA(pane->handle, EM_EXLINEFROMCHAR, 0, LPARAM(position < 0 ? 0 : position))) : 0;
}

// -1 for a line past the last, as the control answers.
int32_t editCharPosAtLineNum(Object* field, int32_t line) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (!pane || line < 0) return pane ? -1 : 0;
  return int32_t(SendMessageA(pane->handle, EM_LINEINDEX, WPARAM(line), 0));
}

void editCopyToClipboard(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (pane) SendMessageA(pane->handle, WM_COPY, 0, 0);
}

void editPasteFromClipboard(Object* field) {
  ui::EditFieldPane* pane = field ? ui::editPaneOf(field) : nullptr;
  if (pane) SendMessageA(pane->handle, WM_PASTE, 0, 0);
}

}
