// Control panes with a window of their own: every control class makes its
// pane through createControlPane, which chooses the native parent (a group
// box or canvas the control lies in), maps the bounds into that parent and
// keeps the pane with the window: in "KVInstance" for native classes, in the
// extra bytes of "KV_Pane" windows.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/pane.h"

namespace kova::ui {

class ControlPane : public Pane {
 public:
  ~ControlPane() override;
};

// A new pane, the last child of `parent`, with its Win32 window of class
// `className` (null: a pane that only draws into its parent). `clone` marks
// a control made by cloning: native parents are then searched with the
// bounds grown by one pixel at the top and left. Null when the window
// cannot be made.
ControlPane* createControlPane(Pane* parent, int32_t pageKey, const PaneRect& bounds, const char* caption,
                               const char* className, DWORD style, DWORD extendedStyle, bool clone = false);
// The same for a pane of a ControlPane subclass made by the caller; the pane
// is deleted when its window cannot be made.
ControlPane* createControlPane(ControlPane* pane, Pane* parent, int32_t pageKey, const PaneRect& bounds,
                               const char* caption, const char* className, DWORD style, DWORD extendedStyle,
                               bool clone = false);

}  // namespace kova::ui
