// Canvas controls and the window's own drawing: a canvas draws its Backdrop
// and raises Paint with a Graphics for the paint under way; its mouse events
// come in its own coordinates. A window or canvas also keeps one Graphics
// for drawing at any time, made on first use. Nothing here keeps a C++
// object alive across an event: a handler may raise and leave the frame.
#include <windows.h>

#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "objects/entries.h"
#include "ui/control_registry.h"
#include "ui/drawn_pane.h"
#include "ui/events.h"
#include "ui/graphics.h"
#include "ui/graphics_entries.h"
#include "ui/window_classes.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

using objects::Object;

// Canvas fields after RectControl's.
constexpr int32_t canvasBackdropField = 100;   // Picture, one reference
// The slot holds a locked reference that destroyCanvas releases.
constexpr int32_t canvasGraphicsField = 104;   // Graphics made on first use, one reference

// Draws the Backdrop at (0, 0) in its own size, then raises Paint with a
// Graphics that lives for this paint only.
void paintPane(Pane* pane, Object* owner, Object* backdrop) {
  // A fresh Graphics is built over the pane's current paint context, so each paint gets its own.
  Object* graphics = newGraphicsObject(new PaneSurface(pane, pane->paintContext));
  // The backdrop is drawn before Paint is raised, so the handler draws over it.
  if (backdrop)
    RuntimeGraphicsDrawPicture(graphics, backdrop, 0, 0, ownPictureSize, ownPictureSize, 0, 0, ownPictureSize,
                               ownPictureSize);
  raiseEvent(owner, "Paint", uintptr_t(graphics));
  // The port is ended and the surface's painting finished before the unlock. When portOf finds no
  // port, only the unlock happens.
  if (GraphicsPort* port = portOf(graphics)) {
    port->end();
    static_cast<PaneSurface*>(port->surface())->endPainting();
  }
  // This drops the reference paintPane holds.
  objects::unlockObject(graphics);
}

class CanvasPane final : public DrawnPane {
 public:
  using DrawnPane::DrawnPane;
  // Without a paint context nothing is drawn. The 0x00RRGGBB background is split into GDI RGB, so
  // 0xF4EEDC becomes RGB(0xF4, 0xEE, 0xDC).
  void draw() override {
    if (!paintContext) return;
    RECT area{bounds.left, bounds.top, bounds.right, bounds.bottom};
    uint32_t back = backgroundColour();
    HBRUSH brush = CreateSolidBrush(RGB((back >> 16) & 0xFF, (back >> 8) & 0xFF, back & 0xFF));
    FillRect(paintContext, &area, brush);
    DeleteObject(brush);
    paintPane(this, control(), objects::field<Object*>(control(), canvasBackdropField));
  }
  bool handleClick(int32_t x, int32_t y, uint32_t) override {
    // Coordinates become canvas-relative. A click at (200, 50) on a canvas at left 190, top 40
    // arrives as (10, 10). Tracking starts only when MouseDown returns true and its handler did
    // not dispose the pane.
    if (raiseEvent(control(), "MouseDown", x - bounds.left, y - bounds.top) && !disposed) startTracking(this);
    // The click is always reported as handled, whatever MouseDown answered.
    return true;
  }
  void handleDrag(int32_t x, int32_t y) override { raiseEvent(control(), "MouseDrag", x - bounds.left, y - bounds.top); }
  void handleMouseUp(int32_t x, int32_t y) override {
    raiseEvent(control(), "MouseUp", x - bounds.left, y - bounds.top);
  }

 protected:
  // Empty, because draw paints the whole canvas itself.
  void drawContent(GraphicsPort&) override {}
};

void createCanvasPane(Object* control) {
  attachDrawnPane(control, new CanvasPane(control), controlBounds(control));
}

void destroyCanvas(void* object, objects::ClassRecord*) {
  // Each slot is cleared before its unlock, so anything that runs during the unlock finds null
  // rather than the object being released.
  for (int32_t offset : {canvasBackdropField, canvasGraphicsField}) {
    Object*& slot = objects::field<Object*>(static_cast<Object*>(object), offset);
    Object* held = slot;
    slot = nullptr;
    objects::unlockObject(held);
  }
}

// The Graphics kept in `slot` for drawing on the pane at any time.
Object* keptGraphics(Object*& slot, Pane* pane) {
  // Without a pane nothing is created. The kept Graphics has no paint context, and each call locks
  // it again, so the caller gets its own reference while the slot keeps its own.
  if (!pane) return nullptr;
  if (!slot) slot = newGraphicsObject(new PaneSurface(pane, nullptr));
  objects::lockObject(slot);
  return slot;
}

// Each row gives the event name, its parameter list and its return type; an empty string means
// there is none.
const char* const canvasEvents[][3] = {
    {"Paint", "g As Graphics", ""},
    {"MouseDown", "X As Integer, Y As Integer", "Boolean"},
    {"MouseDrag", "X As Integer, Y As Integer", ""},
    {"MouseUp", "X As Integer, Y As Integer", ""},
};

}  // namespace

void paintWindow(WindowPane* pane) {
  if (!pane || !pane->window) return;
  // The window's own drawing takes the same path as a canvas, using the window's backdrop.
  paintPane(pane, pane->window, windowField<Object*>(pane->window, windowBackdropField));
}

void registerCanvas() {
  objects::ClassRecord* canvas = objects::findBuiltinClass("Canvas");
  // A missing class, or a destructor already set to destroyCanvas, makes repeat calls do nothing.
  if (!canvas || canvas->destructor == destroyCanvas) return;
  canvas->destructor = destroyCanvas;
  // Graphics is given no setter.
  objects::addProperty(canvas, "Graphics", objects::findBuiltinClass("Graphics"), true,
                       reinterpret_cast<const void*>(&canvasGraphicsGetter), nullptr, -1);
  objects::addProperty(canvas, "Backdrop", objects::findBuiltinClass("Picture"), true,
                       reinterpret_cast<const void*>(&canvasBackdropGetter),
                       reinterpret_cast<const void*>(&canvasBackdropSetter), -1);
  for (const auto& event : canvasEvents) objects::declareEvent(canvas, event[0], event[1], event[2]);
  // The CreatePane handler is what attaches a CanvasPane to each new canvas control.
  objects::addHandler(canvas, values::makeCString("CreatePane"), 0, reinterpret_cast<const void*>(&createCanvasPane));
}

}  // namespace kova::ui

namespace ui = kova::ui;
namespace objects = kova::objects;
using objects::Object;

extern "C" {

Object* windowGraphicsGetter(Object* window) {
  if (!window) return nullptr;
  return ui::keptGraphics(ui::windowField<Object*>(window, ui::windowGraphicsField), ui::paneOf(window));
}

Object* canvasGraphicsGetter(Object* canvas) {
  if (!canvas) return nullptr;
  return ui::keptGraphics(objects::field<Object*>(canvas, ui::canvasGraphicsField), ui::controlPane(canvas));
}

Object* canvasBackdropGetter(Object* canvas) {
  return canvas ? objGetter(canvas, ui::canvasBackdropField) : nullptr;
}

void canvasBackdropSetter(Object* canvas, Object* picture) {
  if (!canvas) return;
  objects::assignObject(objects::field<Object*>(canvas, ui::canvasBackdropField), picture);
  ui::redrawControl(canvas);
}

void canvasScroll(Object* canvas, int32_t dx, int32_t dy, int32_t left, int32_t top, int32_t width, int32_t height,
                  int32_t scrollControls) {
  ui::Pane* pane = canvas ? ui::controlPane(canvas) : nullptr;
  // Nothing happens without a live pane handle or when both offsets are zero.
  if (!pane || !pane->handle || (dx == 0 && dy == 0)) return;
  // ownPictureSize in width or height stands for the pane's full width or height.
  if (width == ui::ownPictureSize) width = pane->bounds.width();
  if (height == ui::ownPictureSize) height = pane->bounds.height();
  RECT part{left, top, left + width, top + height};
  // The same rectangle serves as scroll area and clip, and the area exposed by the scroll is
  // invalidated.
  ScrollWindowEx(pane->handle, dx, dy, &part, &part, nullptr, nullptr, SW_INVALIDATE);
  // Only the low byte of scrollControls is tested.
  if (!(scrollControls & 0xFF)) return;
  Object* window = objects::field<Object*>(canvas, ui::controlWindowField);
  ui::ControlRegistry* registry = window ? ui::registryOf(window) : nullptr;
  // The walk follows registry order and moves only controls whose canvas field is this canvas.
  // Bounds are shifted by dx and dy and truncated to int16_t.
  for (ui::RegistryEntry* entry = registry ? registry->first : nullptr; entry; entry = entry->nextInOrder) {
    Object* control = entry->object;
    if (!ui::isControl(control) || objects::field<Object*>(control, ui::controlCanvasField) != canvas) continue;
    ui::PaneRect& bounds = ui::controlBounds(control);
    bounds = ui::PaneRect{int16_t(bounds.top + dy), int16_t(bounds.left + dx), int16_t(bounds.bottom + dy),
                          int16_t(bounds.right + dx)};
    if (ui::Pane* moved = ui::controlPane(control)) moved->setBounds(bounds, false);
  }
  // After the controls move, the whole canvas is invalidated.
  InvalidateRect(pane->handle, nullptr, FALSE);
}

}  // extern "C"
