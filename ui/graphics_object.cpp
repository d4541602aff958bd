// The Graphics object: a thin wrapper around its port. Its entries check the
// object, then hand the call to the port; a nil Graphics draws nothing and
// answers 0. Polygons come from integer arrays whose bound is checked
// against the elements they really hold.
#include <algorithm>

#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "ui/font_cache.h"
#include "ui/graphics_entries.h"

namespace kova::ui {
namespace {

using objects::Object;

// System icon resource ids, passed with a null instance to LoadIconA by GraphicsPort::drawIcon.
constexpr int32_t stopIconId = 32513, noteIconId = 32516, cautionIconId = 32515;
// The first point is read from elements 1 and 2, the second from 3 and 4, and so on.
constexpr int32_t polygonFirstElement = 1;   // element 0 is not used

// Installed as the Graphics class destructor. The field is cleared before the port is deleted, so
// the object never holds a pointer to a port being torn down. The port's destructor ends it if it
// is current and drops its surface.
void destroyGraphics(void* object, objects::ClassRecord*) {
  auto* graphics = static_cast<Object*>(object);
  GraphicsPort*& port = objects::field<GraphicsPort*>(graphics, graphicsPortField);
  GraphicsPort* held = port;
  port = nullptr;
  delete held;
}

// The (x, y) pairs of an integer array, from element 1 up to its upper
// bound; false for an array that is not one-dimensional integers or holds
// no complete point. Elements past those ever written read as 0, as the
// array's own reads give them: all the points made of them are (0, 0), so
// one of them draws the same as many, however large the bound claims to be.
bool polygonPoints(values::ArrayRecord* array, POINT*& points, int32_t& count) {
  // Both outputs are reset first, so every false return leaves points null and nothing for the
  // caller to free.
  points = nullptr;
  count = 0;
  // Only one-dimensional arrays whose elements are vectorWordBytes wide are read, because the
  // elements are read below as int32_t words.
  if (!array || array->dimensions != 1 || array->elements.elementSize != values::vectorWordBytes) return false;
  int32_t upper = array->upperBounds[0];
  // An array with no storage counts as having nothing written, so every point it gives is (0, 0).
  int32_t written = array->elements.storage ? array->elements.used : 0;
  // An upper bound below 2 cannot hold the two elements of one point.
  if (upper < polygonFirstElement + 1) return false;
  // Upper bound 7 with 100 written gives min(3, 51) = 3 points from elements 1 to 6, and element 7
  // has no partner. Upper bound 1000 with 4 written gives min(500, 3) = 3: (e1, e2), (e3, 0) and a
  // single (0, 0) that stands for all the unwritten points.
  count = std::min(upper / 2, written / 2 + 1);
  // The caller owns this buffer and frees it with delete[].
  points = new POINT[size_t(count)];
  const auto* words = reinterpret_cast<const int32_t*>(array->elements.storage);
  // Indexes at or past written are never read from storage and give 0.
  auto element = [&](int32_t i) { return i < written ? words[i] : 0; };
  for (int32_t i = 0; i < count; ++i)
    points[i] = POINT{element(polygonFirstElement + 2 * i), element(polygonFirstElement + 2 * i + 1)};
  return true;
}

// A nil Graphics returns before polygonPoints runs, so nothing is allocated. Otherwise the point
// buffer is freed once the port has drawn it.
void polygon(Object* g, values::ArrayRecord* array, bool filled) {
  GraphicsPort* port = portOf(g);
  POINT* points = nullptr;
  int32_t count = 0;
  if (!port || !polygonPoints(array, points, count)) return;
  port->drawPolygon(points, count, filled);
  delete[] points;
}

}  // namespace

// The new object owns its port, and destroyGraphics deletes it. The port draws on the surface it
// is given.
Object* newGraphicsObject(Surface* surface) {
  Object* graphics = objects::createObject(objects::findBuiltinClass("Graphics"));
  objects::field<GraphicsPort*>(graphics, graphicsPortField) = new GraphicsPort(surface);
  return graphics;
}

// A nil object gives a null port. Each extern "C" entry below treats that as nothing to draw and
// answers 0, false or nullptr.
GraphicsPort* portOf(Object* graphics) {
  return graphics ? objects::field<GraphicsPort*>(graphics, graphicsPortField) : nullptr;
}

void registerGraphicsObjectClasses() {
  objects::ClassRecord* g = objects::findBuiltinClass("Graphics");
  // Returns when the class is missing or already carries this destructor, so repeated calls
  // register the properties only once.
  if (!g || g->destructor == destroyGraphics) return;
  g->destructor = destroyGraphics;
  // Static, so the type addresses stored in members and handed to addProperty stay valid after
  // this function returns.
  static const objects::ValueType stringType{"String"}, integerType{"Integer"}, booleanType{"Boolean"},
      colorType{"Color"};
  struct Member {
    const char* name;
    const objects::ValueType* type;
    const void* getter;
    const void* setter;
  };
  // A null setter makes a property read-only: Width, Height, Copies, FirstPage and LastPage. The
  // other eight can be both read and written.
  const Member members[] = {
      {"ForeColor", &colorType, reinterpret_cast<const void*>(&graphicsForeColorGetter),
       reinterpret_cast<const void*>(&graphicsForeColorSetter)},
      {"Width", &integerType, reinterpret_cast<const void*>(&graphicsWidthGetter), nullptr},
      {"Height", &integerType, reinterpret_cast<const void*>(&graphicsHeightGetter), nullptr},
      {"TextFont", &stringType, reinterpret_cast<const void*>(&graphicsTextFontGetter),
       reinterpret_cast<const void*>(&graphicsTextFontSetter)},
      {"TextSize", &integerType, reinterpret_cast<const void*>(&graphicsTextSizeGetter),
       reinterpret_cast<const void*>(&graphicsTextSizeSetter)},
      {"Copies", &integerType, reinterpret_cast<const void*>(&graphicsCopiesGetter), nullptr},
      {"FirstPage", &integerType, reinterpret_cast<const void*>(&graphicsFirstPageGetter), nullptr},
      {"LastPage", &integerType, reinterpret_cast<const void*>(&graphicsLastPageGetter), nullptr},
      {"Bold", &booleanType, reinterpret_cast<const void*>(&graphicsBoldGetter),
       reinterpret_cast<const void*>(&graphicsBoldSetter)},
      {"Italic", &booleanType, reinterpret_cast<const void*>(&graphicsItalicGetter),
       reinterpret_cast<const void*>(&graphicsItalicSetter)},
      {"Underline", &booleanType, reinterpret_cast<const void*>(&graphicsUnderlineGetter),
       reinterpret_cast<const void*>(&graphicsUnderlineSetter)},
      {"PenWidth", &integerType, reinterpret_cast<const void*>(&graphicsPenWidthGetter),
       reinterpret_cast<const void*>(&graphicsPenWidthSetter)},
      {"PenHeight", &integerType, reinterpret_cast<const void*>(&graphicsPenHeightGetter),
       reinterpret_cast<const void*>(&graphicsPenHeightSetter)},
  };
  for (const Member& m : members) objects::addProperty(g, m.name, m.type, false, m.getter, m.setter, -1);
}

}  // namespace kova::ui

namespace ui = kova::ui;
using kova::objects::Object;

extern "C" {

// The colour comes back packed as 0xRRGGBB from GraphicsPort::foreColor.
int32_t graphicsForeColorGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port ? int32_t(port->foreColor()) : 0;
}
void graphicsForeColorSetter(Object* g, int32_t colour) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->setForeColor(uint32_t(colour));
}
int32_t graphicsWidthGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  // Answers 0 when there is no port, no surface, or a surface whose pane is no longer alive.
  return port && port->surface() ? port->surface()->width() : 0;
}
int32_t graphicsHeightGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port && port->surface() ? port->surface()->height() : 0;
}
// The returned name gets a lock of its own, as setTextFont takes one for the name the port keeps.
KovaString* graphicsTextFontGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  KovaString* name = port ? port->textFont() : nullptr;
  kova::values::lockString(name);
  return name;
}
void graphicsTextFontSetter(Object* g, KovaString* name) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->setTextFont(name);
}
int32_t graphicsTextSizeGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port ? port->textSize() : 0;
}
void graphicsTextSizeSetter(Object* g, int32_t size) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->setTextSize(size);
}

// Each style getter answers 1 when its bit is set in the port's style mask, and 0 otherwise or for
// a nil Graphics.
uint8_t graphicsBoldGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port && (port->styles() & ui::fontBold) ? 1 : 0;
}
// Only the low byte of on is tested, so 0x100 turns bold off.
void graphicsBoldSetter(Object* g, int32_t on) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->setStyle(ui::fontBold, (on & 0xFF) != 0);
}
uint8_t graphicsItalicGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port && (port->styles() & ui::fontItalic) ? 1 : 0;
}
void graphicsItalicSetter(Object* g, int32_t on) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->setStyle(ui::fontItalic, (on & 0xFF) != 0);
}
uint8_t graphicsUnderlineGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port && (port->styles() & ui::fontUnderline) ? 1 : 0;
}
void graphicsUnderlineSetter(Object* g, int32_t on) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->setStyle(ui::fontUnderline, (on & 0xFF) != 0);
}
int32_t graphicsPenWidthGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  // Pen sizes are plain fields. drawLine and the outline shapes read penWidth as the pen's width
  // when they draw.
  return port ? port->penWidth : 0;
}
void graphicsPenWidthSetter(Object* g, int32_t width) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->penWidth = width;
}
int32_t graphicsPenHeightGetter(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port ? port->penHeight : 0;
}
// drawLine draws one line for each unit of penHeight, so 0 or a negative value makes lines draw
// nothing.
void graphicsPenHeightSetter(Object* g, int32_t height) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->penHeight = height;
}

// Coordinates are in the port's own space, and toDevice moves them onto the surface.
void RuntimeGraphicsDrawLine(Object* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawLine(x1, y1, x2, y2);
}
void RuntimeGraphicsDrawRect(Object* g, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawRect(x, y, w, h);
}
void RuntimeGraphicsFillRect(Object* g, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->fillRect(x, y, w, h);
}
void RuntimeGraphicsClearRect(Object* g, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->clearRect(x, y, w, h);
}
void RuntimeGraphicsDrawOval(Object* g, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Drawn and filled ovals share drawOval, which differs only in the pen width and the brush it
  // selects.
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawOval(x, y, w, h, false);
}
void RuntimeGraphicsFillOval(Object* g, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawOval(x, y, w, h, true);
}
void RuntimeGraphicsDrawRoundRect(Object* g, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ovalWidth,
                                  int32_t ovalHeight) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawRoundRect(x, y, w, h, ovalWidth, ovalHeight, false);
}
void RuntimeGraphicsFillRoundRect(Object* g, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ovalWidth,
                                  int32_t ovalHeight) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawRoundRect(x, y, w, h, ovalWidth, ovalHeight, true);
}
// Both polygon entries go through polygon, so the array checks in polygonPoints apply to each.
void graphicsDrawPolygon(Object* g, KovaArray* points) { ui::polygon(g, points, false); }
void graphicsFillPolygon(Object* g, KovaArray* points) { ui::polygon(g, points, true); }

// A wrapWidth of 0 lays the text out with no wrap edge. Any other value sets the right edge that
// far from x.
void RuntimeGraphicsDrawString(Object* g, KovaString* text, int32_t x, int32_t y, int32_t wrapWidth) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawString(text, x, y, wrapWidth);
}
int32_t RuntimeGraphicsStringWidth(Object* g, KovaString* text) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port ? port->stringWidth(text) : 0;
}
int32_t RuntimeGraphicsTextHeight(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port ? port->textHeight() : 0;
}
int32_t RuntimeGraphicsTextAscent(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port ? port->textAscent() : 0;
}
void graphicsDrawStopIcon(Object* g, int32_t x, int32_t y) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawIcon(x, y, ui::stopIconId);
}
void graphicsDrawNoteIcon(Object* g, int32_t x, int32_t y) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawIcon(x, y, ui::noteIconId);
}
void graphicsDrawCautionIcon(Object* g, int32_t x, int32_t y) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->drawIcon(x, y, ui::cautionIconId);
}

// Any of the four sizes may be ownPictureSize. w and h default to the picture's size, and sw and
// sh then default to the resolved w and h. A 40 by 30 picture with all four defaulted copies 40 by
// 30 pixels unscaled.
void RuntimeGraphicsDrawPicture(Object* g, Object* picture, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                                int32_t sy, int32_t sw, int32_t sh) {
  ui::GraphicsPort* port = ui::portOf(g);
  ui::PictureSurface* surface = ui::pictureSurfaceOf(picture);
  if (!port || !surface) return;
  if (w == ui::ownPictureSize) w = surface->width();
  if (h == ui::ownPictureSize) h = surface->height();
  if (sw == ui::ownPictureSize) sw = w;
  if (sh == ui::ownPictureSize) sh = h;
  // The mask object's surface, when present and alive, switches the port to a blend. Otherwise a
  // nonzero transparent field draws white pixels as see-through.
  Object* mask = kova::objects::field<Object*>(picture, ui::pictureMaskField);
  bool transparent = kova::objects::field<int32_t>(picture, ui::pictureTransparentField) != 0;
  port->drawPicture(surface, transparent, ui::pictureSurfaceOf(mask), x, y, w, h, sx, sy, sw, sh);
}

int32_t graphicsPixelGetter(Object* g, int32_t x, int32_t y) {
  ui::GraphicsPort* port = ui::portOf(g);
  // Answers 0xRRGGBB, or 0 for a nil Graphics or a pixel GetPixel cannot read, so black and
  // unreadable pixels look the same.
  return port ? int32_t(port->pixel(x, y)) : 0;
}
void graphicsPixelSetter(Object* g, int32_t x, int32_t y, int32_t colour) {
  if (ui::GraphicsPort* port = ui::portOf(g)) port->setPixel(x, y, uint32_t(colour));
}

// Hands out the port's live context and makes this port current, ending whichever port was current
// before. The handle stays valid only until this port ends, which another port's begin or
// releaseCurrentPort causes.
HDC KOVAGraphicsDC(Object* g) {
  ui::GraphicsPort* port = ui::portOf(g);
  return port ? port->begin() : nullptr;
}

}  // extern "C"
