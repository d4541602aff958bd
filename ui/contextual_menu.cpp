// ContextualMenu: a control whose pop-up menu is built row by row at run
// time (command numbers from 4000) and tracked at the pointer. The control
// owns its menu: destroyed by ResetContent and with the control.
#include <windows.h>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/main_loop.h"
#include "values/string.h"

namespace kova::ui {
namespace {

using objects::Object;

// Two fields after the Control fields: the menu and the next row's command.
constexpr int32_t contextualFieldBytes = 8;
int32_t contextMenuField = 0, nextRowCommandField = 0;
constexpr UINT firstRowCommand = 4000;
constexpr int32_t rowTextBytes = 1024;

HMENU& rowMenu(Object* control) { return objects::field<HMENU>(control, contextMenuField); }
UINT& nextRowCommand(Object* control) { return objects::field<UINT>(control, nextRowCommandField); }

HMENU menuOf(Object* control) {
  if (!rowMenu(control)) {
    rowMenu(control) = CreatePopupMenu();
    nextRowCommand(control) = firstRowCommand;
  }
  return rowMenu(control);
}

void destroyContextualMenu(void* object, objects::ClassRecord*) {
  auto* control = static_cast<Object*>(object);
  if (rowMenu(control)) DestroyMenu(rowMenu(control));
  rowMenu(control) = nullptr;
}

// The window the menu belongs to: one of this thread's, the active one first.
HWND menuOwner() {
  HWND owner = GetActiveWindow();
  if (!owner) owner = GetFocus();
  return owner;
}

}  // namespace

void registerContextualMenuClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("ContextualMenu");
  if (!record || record->destructor == destroyContextualMenu) return;
  record->destructor = destroyContextualMenu;
  int32_t controlBytes = record->superclass ? record->superclass->instanceSize : record->instanceSize;
  contextMenuField = controlBytes;
  nextRowCommandField = controlBytes + 4;
  record->instanceSize = controlBytes + contextualFieldBytes;
  objects::declareEvent(record, "Action", "item As String", "");
}

}  // namespace kova::ui

using kova::objects::Object;
using kova::values::String;
namespace ui = kova::ui;

extern "C" {

void contextualMenuAddRow(Object* control, String* text) {
  if (!control) return;
  HMENU menu = ui::menuOf(control);
  AppendMenuA(menu, MF_STRING, ui::nextRowCommand(control)++, kova::values::stringCText(text));
}

void contextualMenuAddSeparator(Object* control) {
  if (control) AppendMenuA(ui::menuOf(control), MF_SEPARATOR, 0, nullptr);
}

void contextualMenuResetContent(Object* control) {
  if (!control || !ui::rowMenu(control)) return;
  DestroyMenu(ui::rowMenu(control));
  ui::rowMenu(control) = nullptr;
}

void contextualMenuOpen(Object* control) {
  if (!control) return;
  HMENU menu = ui::menuOf(control);
  POINT at{};
  GetCursorPos(&at);
  HWND owner = ui::menuOwner();
  UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN, at.x, at.y, 0, owner, nullptr));
  if (!chosen) return;
  char text[ui::rowTextBytes] = "";
  int length = GetMenuStringA(menu, chosen, text, sizeof text, MF_BYCOMMAND);
  String* row = kova::values::makeString(text, length);
  kova::runtime::callEvent(control, "Action", reinterpret_cast<Object*>(row), true);
  kova::values::unlockString(row);
}

}  // extern "C"
