// The pane tree and the base operations. Hit testing walks children from
// the last to the first, so a later control lies over an earlier one.
#include "ui/pane.h"

namespace kova::ui {

// Each deleted child unlinks itself from this pane in its own destructor, so the loop ends once
// firstChild becomes null. Afterwards the pane removes itself from its own parent.
Pane::~Pane() {
  while (firstChild) delete lastChild();
  removeFromParent();
}

// The walk stops at the topmost visible, enabled child under the point. That child's answer is
// returned even when it declines, so panes lying beneath it never see the click.
bool Pane::handleClick(int32_t x, int32_t y, uint32_t modifiers) {
  for (Pane* child = lastChild(); child; child = child->previousSibling)
    if (child->visible && child->enabled && child->bounds.contains(x, y)) return child->handleClick(x, y, modifiers);
  return false;
}

bool Pane::handleWheel(int32_t x, int32_t y, int32_t delta) {
  for (Pane* child = lastChild(); child; child = child->previousSibling)
    if (child->visible && child->enabled && child->bounds.contains(x, y)) return child->handleWheel(x, y, delta);
  return false;
}

// The bounds are stored even when the pane has no window. A window whose native parent is a group
// box or tab panel is shifted by that parent's client origin. Without this shift, the control
// would land offset by the parent's position.
void Pane::setBounds(const PaneRect& newBounds, bool redraw) {
  bounds = newBounds;
  if (!handle) return;
  // Native windows take coordinates of their Win32 parent's client area.
  POINT origin{newBounds.left, newBounds.top};
  HWND topWindow = topLevel() ? topLevel()->handle : nullptr;
  HWND nativeParent = GetParent(handle);
  if (topWindow && nativeParent && nativeParent != topWindow) MapWindowPoints(topWindow, nativeParent, &origin, 1);
  MoveWindow(handle, origin.x, origin.y, newBounds.width(), newBounds.height(), redraw);
}

// Codes outside 5 to 8 change nothing here, but they still reach every descendant. The answer is
// always true.
bool Pane::changeState(int32_t code) {
  switch (code) {
    case stateEnable: enabled = true; break;
    case stateDisable: enabled = false; break;
    case stateShow: visible = true; break;
    case stateHide: visible = false; break;
    default: break;
  }
  if (handle && (code == stateEnable || code == stateDisable)) EnableWindow(handle, code == stateEnable);
  if (handle && (code == stateShow || code == stateHide)) ShowWindow(handle, code == stateShow ? SW_SHOW : SW_HIDE);
  for (Pane* child = firstChild; child; child = child->nextSibling) child->changeState(code);
  return true;
}

// The child is not unlinked from any former parent first, so the caller must detach it before
// adding it here.
void Pane::addChild(Pane* child) {
  child->parent = this;
  child->nextSibling = nullptr;
  child->previousSibling = lastChild();
  if (child->previousSibling) child->previousSibling->nextSibling = child;
  else firstChild = child;
}

// A pane without a parent is left as it is; otherwise its neighbours are joined around it.
void Pane::removeFromParent() {
  if (!parent) return;
  if (previousSibling) previousSibling->nextSibling = nextSibling;
  else parent->firstChild = nextSibling;
  if (nextSibling) nextSibling->previousSibling = previousSibling;
  parent = nextSibling = previousSibling = nullptr;
}

// The list keeps no tail pointer, so finding the last child walks the whole list.
Pane* Pane::lastChild() const {
  Pane* child = firstChild;
  while (child && child->nextSibling) child = child->nextSibling;
  return child;
}

// A pane with no parent is its own top level.
Pane* Pane::topLevel() {
  Pane* pane = this;
  while (pane->parent) pane = pane->parent;
  return pane;
}

// Engine windows keep their pane in the first slot of the window's extra bytes. Native controls
// keep it in a property instead, which paneOfControl reads.
Pane* paneOfWindow(HWND window) {
  return window ? reinterpret_cast<Pane*>(GetWindowLongPtrA(window, 0)) : nullptr;
}

Pane* paneOfControl(HWND window) { return window ? static_cast<Pane*>(GetPropA(window, paneProperty)) : nullptr; }

}  // namespace kova::ui
