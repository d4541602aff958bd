// Panes: the engine objects behind every window and control. A pane keeps
// its bounds (in the client coordinates of its top-level window, shared by
// every pane of that window), its place in the pane tree, its state bytes
// and its Win32 window, and receives messages through the operations below.
// Invariants: children are linked in creation order; a pane is in at most
// one parent's child list; a disposed pane receives no further events.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objects/object.h"
#include "ui/keyboard.h"
#include "values/string.h"

namespace kova::ui {

// Pane state codes of ChangeState.
enum PaneStateCode : int32_t {
  stateEnable = 5,
  stateDisable = 6,
  stateShow = 7,
  stateHide = 8,
  stateWindowActivated = 1000,
  stateWindowDeactivated = 1001,
};

// Bounds as the panes and the Window and Control objects keep them.
struct PaneRect {
  int16_t top, left, bottom, right;
  bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool containsRect(const PaneRect& r) const {
    return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

// A key as the window procedures hand it to HandleKey.
struct KeyRecord {
  uint32_t virtualKey;
  uint32_t data;        // the message's lParam
  uint32_t modifiers;   // modifier word (ModifierBit)
};


class Pane {
 public:
  Pane() = default;
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;
  // Destruct: unlinks the pane from its parent and destroys its children.
  virtual ~Pane();

  // ---- events (the base does nothing, passes on, or declines)
  virtual void draw() {}
  virtual bool handleClick(int32_t x, int32_t y, uint32_t modifiers);
  virtual void handleDrag(int32_t, int32_t) {}
  virtual void handleMouseMove(int32_t, int32_t) {}
  // A turn of the mouse wheel over (x, y) in the top window's coordinates,
  // `delta` in WHEEL_DELTA units, positive away from the user. The default
  // passes it to the child under the point; false if no pane took it.
  virtual bool handleWheel(int32_t x, int32_t y, int32_t delta);
  virtual void handleMouseUp(int32_t, int32_t) {}
  virtual void activate() {}
  virtual void deactivate() {}
  virtual void loseFocus() {}
  virtual void takeFocus() {}
  virtual bool acceptsFocus() { return false; }
  virtual void setBounds(const PaneRect& bounds, bool redraw);
  virtual bool handleKey(const KeyRecord&) { return false; }
  // A focus pane that takes Return itself (instead of the window's default
  // button) answers true, and runs its own default action.
  virtual bool wantsReturn() { return false; }
  virtual void defaultAction() {}
  // A focus pane that takes Tab itself (instead of moving the focus).
  virtual bool wantsTab() { return false; }
  // The focus pane's part of a menu command (true: it took the command) and
  // of the EnableMenuItems pass.
  virtual bool menuCommand(objects::Object*) { return false; }
  virtual void enableMenuItems() {}
  // Visible and enabled follow codes 5 to 8; every code goes on to the children.
  virtual bool changeState(int32_t code);
  virtual bool adjustCursor(int32_t, int32_t) { return false; }
  virtual void close() {}
  // Called from the loop, once a pass, on the pane that has the keyboard focus.
  virtual void idle() {}
  // Native control notifications, routed through the "KVInstance" property.
  virtual void handleCommand(int32_t) {}
  virtual void handleNotify(NMHDR*) {}
  virtual void handleHScroll(int32_t) {}
  virtual void handleVScroll(int32_t) {}
  virtual void handleDrawItem(DRAWITEMSTRUCT*) {}

  // ---- the tree
  void addChild(Pane* child);   // as the last child
  void removeFromParent();
  Pane* lastChild() const;
  // The window pane at the root of this pane's tree.
  Pane* topLevel();

  PaneRect bounds{};
  Pane* parent = nullptr;
  Pane* nextSibling = nullptr;
  Pane* previousSibling = nullptr;
  Pane* firstChild = nullptr;
  int32_t pageKey = 0;
  bool visible = true;
  bool enabled = true;
  bool thirdState = true;
  bool active = false;
  bool disposed = false;
  bool autoDeactivate = false;
  HCURSOR cursor = nullptr;
  HWND handle = nullptr;
  HDC paintContext = nullptr;
  // What the pane takes when something is dropped on it: the kinds "TEXT"
  // and "PICT" and typed-data types, and file-type names for files.
  std::vector<std::string> dropKinds;
  std::vector<std::string> dropFileTypes;
};

// The pane kept with a window handle: in a "KV_Pane" or engine window's
// extra bytes, or in a native control's "KVInstance" property.
constexpr const char* paneProperty = "KVInstance";
Pane* paneOfWindow(HWND window);
Pane* paneOfControl(HWND window);

}  // namespace kova::ui
