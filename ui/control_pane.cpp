// Creating control panes and their windows.
#include "ui/control_pane.h"

#include <cstring>
#include <initializer_list>

#include "runtime/process.h"
#include "ui/window_classes.h"

namespace kova::ui {
namespace {

// Added to a combo box's window height so its list can drop down. Example: bounds 22 high give a
// window 222 high.
constexpr int32_t comboListHeight = 200;   // room for a combo box's drop-down list

// Compared without case. A class name longer than 63 characters is cut short.
bool sameClass(HWND window, const char* name) {
  char found[64] = "";
  GetClassNameA(window, found, sizeof found);
  return lstrcmpiA(found, name) == 0;
}

bool isAny(const char* className, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (lstrcmpiA(className, name) == 0) return true;
  return false;
}

// The window a new control lies in: the last visible, enabled sibling of
// the same page that contains its bounds, else the parent's own window.
HWND nativeParent(Pane* parent, Pane* created, int32_t pageKey, PaneRect bounds, const char* className, bool clone) {
  // For a clone, the bounds are moved up and left by one before the containment test.
  if (clone) {
    bounds.top = int16_t(bounds.top - 1);
    bounds.left = int16_t(bounds.left - 1);
  }
  HWND chosen = nullptr;
  // The loop keeps the last match, so among overlapping containers the later sibling wins.
  for (Pane* child = parent->firstChild; child; child = child->nextSibling)
    if (child != created && child->handle && child->visible && child->enabled && child->pageKey == pageKey &&
        child->bounds.containsRect(bounds))
      chosen = child->handle;
  // When no sibling contains the control, it goes in the top-level window.
  if (!chosen) return parent->topLevel()->handle;
  // These controls do not live inside a group box's window, only beside it.
  if (isAny(className, {"RICHEDIT", "COMBOBOX", "msctls_trackbar32", "SCROLLBAR"}) && sameClass(chosen, "Button"))
    return GetParent(chosen);
  return chosen;
}

}  // namespace

// The pane is detached from its window before DestroyWindow runs: window extra bytes for the pane
// class, a property for any other class. The handle is cleared first.
ControlPane::~ControlPane() {
  if (!handle) return;
  HWND window = handle;
  handle = nullptr;
  if (sameClass(window, paneClassName)) SetWindowLongPtrA(window, 0, 0);
  else RemovePropA(window, paneProperty);
  DestroyWindow(window);
}

// Allocates a plain ControlPane and passes it to the overload below.
ControlPane* createControlPane(Pane* parent, int32_t pageKey, const PaneRect& bounds, const char* caption,
                               const char* className, DWORD style, DWORD extendedStyle, bool clone) {
  return createControlPane(new ControlPane, parent, pageKey, bounds, caption, className, style, extendedStyle, clone);
}

ControlPane* createControlPane(ControlPane* pane, Pane* parent, int32_t pageKey, const PaneRect& bounds,
                               const char* caption, const char* className, DWORD style, DWORD extendedStyle,
                               bool clone) {
  pane->bounds = bounds;
  pane->pageKey = pageKey;
  pane->active = true;
  // The pane is joined to its parent before any window exists. A null className leaves a pane with
  // no window.
  parent->addChild(pane);
  if (!className) return pane;
  HWND owner = nativeParent(parent, pane, pageKey, bounds, className, clone);
  POINT origin{bounds.left, bounds.top};
  HWND top = parent->topLevel()->handle;
  // Bounds are in top-level client coordinates. Example: an owner at (10, 20) inside the top
  // window turns left 50 into 40.
  if (owner != top) MapWindowPoints(top, owner, &origin, 1);
  int32_t height = bounds.height() + (lstrcmpiA(className, "COMBOBOX") == 0 ? comboListHeight : 0);
  pane->handle = CreateWindowExA(extendedStyle, className, caption, style | WS_CHILD | WS_VISIBLE, origin.x, origin.y,
                                 bounds.width(), height, owner, nullptr, runtime::instanceHandle(), nullptr);
  // If window creation fails, the pane is deleted and null is returned.
  if (!pane->handle) {
    delete pane;
    return nullptr;
  }
  // The stored pointer leads a message back to its pane: window extra bytes for the pane class, a
  // property for any other.
  if (lstrcmpiA(className, paneClassName) == 0) SetWindowLongPtrA(pane->handle, 0, LONG_PTR(pane));
  else SetPropA(pane->handle, paneProperty, pane);
  return pane;
}

}  // namespace kova::ui
