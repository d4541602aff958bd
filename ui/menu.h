// The application's menus: the menu bar built once from the image's menu
// description, its popups and MenuItem objects, the command identifiers
// (1000 + slot, 1024 slots; 0 when none is free), the menu command that finds
// an item's handler, and the EnableMenuItems pass that alone brings the
// items' Enabled, Checked and Visible to the Win32 menus.
// Invariants: every item in a popup holds one reference from that popup; an
// item's shown-enabled, shown-checked and inserted bytes say what its Win32
// entry shows, and its position counts the inserted items before it.
//
// The window procedures call into this file: WM_COMMAND without a control
// window goes to handleMenuCommand, WM_INITMENU to runEnableMenuItemsPass;
// the window that holds the menu bar claims and releases it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "objects/object.h"

namespace kova::ui {

// MenuItem instance layout, after the object header (shared with compiled
// code through the generic property accessors; do not reorder).
enum MenuItemField : int32_t {
  itemNameField = 24, itemTextField = 28, itemBalloonHelpField = 32, itemDisabledBalloonHelpField = 36,
  itemIndexField = 40, itemDataField = 44, itemPopupField = 48, itemPositionField = 52,
  itemCommandKeyField = 56, itemEnabledField = 60, itemShownEnabledField = 61, itemCheckedField = 62,
  itemShownCheckedField = 63, itemSpareByteField = 64, itemVisibleField = 65, itemInsertedField = 66,
  itemCommandIdField = 68, itemTagField = 72,
};
constexpr int32_t menuItemInstanceBytes = 76;
constexpr int32_t noItemIndex = int32_t(0x80000000);
constexpr uint32_t firstCommandId = 1000;
constexpr int32_t commandIdSlots = 1024;

// What the window side supplies: the front window's Window object (the
// active MDI child in MDI mode, else the menu bar's window; null when it is
// none), and the focus pane's menu-command and enable-items operations.
struct MenuHooks {
  objects::Object* (*frontWindow)() = nullptr;
  bool (*focusMenuCommand)(objects::Object* item) = nullptr;
  void (*focusEnableItems)() = nullptr;
};
MenuHooks& menuHooks();
objects::Object* frontWindowObject();
// Calls the first menu handler named like the item along the object's
// class chain (with the item's Index for an array member); true when it
// took the command.
bool offerToMenuHandlers(objects::Object* object, objects::Object* item);

// Start-up: the MenuItem and QuitMenuItem members, then the menu bar from
// the description start-up kept (a damaged description ends the start with
// the damaged-image message).
void registerMenuClasses();
void registerContextualMenuClass();
void buildMenuBar();

// The Win32 menu bar, or null when the image has none.
HMENU menuBarHandle();
// Outside MDI mode the first window to claim the menu bar shows it; it gives
// it back (still alive) before it is destroyed.
void claimMenuBar(HWND window);
void releaseMenuBar(HWND window);
HWND menuBarOwner();
// Menu bar visibility as the active window wants it: hiding takes the menu
// bar off the active window (remembered) and hides the task bar; showing
// puts the remembered menu back when that window is still the active one
// and shows the task bar again.
void showMenuBar(bool visible);
// The task bar alone, as the application is activated and deactivated.
void showTaskBar(bool visible);

// WM_COMMAND without a control: true when some handler took the command.
// `frontWindow` is the Window object whose class's menu handlers come first.
bool handleMenuCommand(objects::Object* frontWindow, uint32_t commandId);
// WM_INITMENU. `quick` skips the items' EnableMenu events and the
// application's EnableMenuItems event.
void runEnableMenuItemsPass(objects::Object* frontWindow, bool quick = false);

// The item with that command identifier (borrowed), or null.
objects::Object* itemForCommand(uint32_t commandId);

}  // namespace kova::ui

extern "C" {
kova::objects::Object* RuntimeMenuReference(kova::values::String* name);
kova::objects::Object* RuntimeMenuArrayReference(kova::values::String* name, int32_t index);
kova::objects::Object* RuntimeCloneMenu(kova::values::String* name);
void RuntimeCloseMenuItem(kova::objects::Object* item);
void RuntimeEnableMenu(kova::objects::Object* item);
kova::values::String* menuItemTextGetter(kova::objects::Object* item);
void menuItemTextSetter(kova::objects::Object* item, kova::values::String* text);
void menuItemCommandKeySetter(kova::objects::Object* item, kova::values::String* key);
void enableMenuItems();
}
