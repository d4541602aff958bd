// Where keys reach windows: after the accelerators, a key with a key text
// goes to the focus pane, then to its window pane (KeyDown); unconsumed,
// Tab moves the focus through the panes that accept it (unless the focus
// pane takes Tab itself), Return pushes the default button (and still
// passes on), Escape the cancel button. Also the front
// window for menu commands. Both are given to the menu and key code as hooks.
#include "ui/window_keys.h"

#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/standard_controls.h"
#include "ui/window_classes.h"
#include "ui/window_pane.h"

#include <string>

namespace kova::ui {
namespace {

// The window pane of a window or of its nearest ancestor; an engine window
// without a pane (made by other code with the engine's class) stands for
// itself, so accelerators still reach it.
void* keyWindowPane(HWND window) {
  for (HWND at = window; at; at = GetParent(at))
    if (WindowPane* pane = windowPaneOf(at)) return pane;
  for (HWND at = window; at; at = GetParent(at)) {
    char name[32] = "";
    GetClassNameA(at, name, sizeof name);
    std::string className = name;
    if (className == windowClassName || className == mdiChildClassName || className == frameClassName) return at;
  }
  return nullptr;
}

WindowPane* asWindowPane(void* candidate) {
  for (WindowPane* pane = windowPanes(); pane; pane = pane->nextWindow)
    if (pane == candidate) return pane;
  return nullptr;
}

// The next pane after `from` (before it, going back) that accepts the
// focus, wrapping around the window's children.
Pane* nextFocusable(WindowPane* window, Pane* from, bool backwards) {
  Pane* first = window->firstChild;
  if (!first) return nullptr;
  Pane* at = from && from != window ? from : nullptr;
  for (int32_t steps = 0; steps < 2 * 1024; ++steps) {
    if (backwards) at = at && at->previousSibling ? at->previousSibling : window->lastChild();
    else at = at && at->nextSibling ? at->nextSibling : first;
    if (at->visible && at->enabled && at->acceptsFocus()) return at;
    if (at == from) return nullptr;
  }
  return nullptr;
}

bool paneKeys(void* candidate, MSG* message, uint32_t virtualKey, uint32_t modifiers, bool hasKeyText) {
  WindowPane* window = asWindowPane(candidate);
  if (!window || window->closing) return false;
  KeyRecord key{virtualKey, uint32_t(message->lParam), modifiers};
  Pane* focus = focusPane();
  if (focus && focus->topLevel() != window) focus = nullptr;
  if (focus && hasKeyText && focus->handleKey(key)) return true;
  if (!windowPaneOf(window->handle)) return true;   // closed by its own handler
  if (focus != window && hasKeyText && window->handleKey(key)) return true;
  Pane* focused = focusPane();
  bool tabForFocus = focused && focused->topLevel() == window && focused->wantsTab();
  if (virtualKey == VK_TAB && !(modifiers & modifierControl) && !tabForFocus) {
    if (Pane* next = nextFocusable(window, focusPane(), (modifiers & modifierShift) != 0)) {
      moveFocus(next);
      return true;
    }
  }
  if (virtualKey == VK_RETURN) {
    Pane* taker = focusPane();
    if (taker && taker->topLevel() == window && taker->wantsReturn()) taker->defaultAction();
    else pushDefaultButton(window);
    return false;
  }
  if (virtualKey == VK_ESCAPE) return pushCancelButton(window);
  return false;
}

objects::Object* frontWindow() {
  HWND front = mdiClient() ? reinterpret_cast<HWND>(SendMessageA(mdiClient(), WM_MDIGETACTIVE, 0, 0))
                           : menuBarOwner();
  WindowPane* pane = front ? windowPaneOf(front) : nullptr;
  return pane ? pane->window : nullptr;
}

}  // namespace

void connectWindowsToKeysAndMenus() {
  keyHooks().windowPaneOf = keyWindowPane;
  keyHooks().paneKeys = paneKeys;
  menuHooks().frontWindow = frontWindow;
  menuHooks().focusMenuCommand = [](objects::Object* item) {
    Pane* focused = focusPane();
    return focused && !focused->disposed && focused->menuCommand(item);
  };
  menuHooks().focusEnableItems = [] {
    Pane* focused = focusPane();
    if (focused && !focused->disposed) focused->enableMenuItems();
  };
}

}  // namespace kova::ui
