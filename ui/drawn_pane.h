// Engine-drawn control panes: "KV_Pane" windows whose contents the engine
// draws through a graphics port (static text, lines, rectangles, ovals,
// rounded rectangles, canvases). The pane erases its area to its window's
// background before the control draws.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "ui/control_pane.h"
#include "ui/graphics_port.h"

namespace kova::ui {

class DrawnPane : public ControlPane {
 public:
  explicit DrawnPane(objects::Object* control) : control_(control) {}
  void draw() override;
  // Window activation redraws controls that dim while inactive.
  bool changeState(int32_t code) override;
  objects::Object* control() const { return control_; }

 protected:
  // Draws with a port in the pane's own coordinates ((0, 0) its corner).
  virtual void drawContent(GraphicsPort& port) = 0;
  // The colour behind the control: its window's back colour, else the
  // system's face colour (0x00RRGGBB).
  uint32_t backgroundColour();

 private:
  objects::Object* control_;   // not counted: the control outlives its pane
};

// Makes the control's pane (a "KV_Pane" window at the control's bounds) and
// stores it in the control; the pane is deleted when no window can be made.
void attachDrawnPane(objects::Object* control, DrawnPane* pane, const PaneRect& bounds);
// Redraws the control's pane, if it has one.
void redrawControl(objects::Object* control);

}  // namespace kova::ui
