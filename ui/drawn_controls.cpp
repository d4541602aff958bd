// The engine-drawn controls without events of their own: StaticText, Line,
// Rectangle, Oval and RoundRectangle. Each class's CreatePane makes a
// DrawnPane; its property setters store the value and redraw the pane. A
// Line's pane covers its two end points and its border width.
#include <windows.h>

#include <algorithm>

#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "ui/drawn_pane.h"
#include "ui/events.h"
#include "ui/font_cache.h"
#include "ui/graphics_entries.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

using objects::Object;

// StaticText fields after RectControl's.
constexpr int32_t staticTextField = 100;       // String, also Caption
constexpr int32_t staticAlignField = 104;      // 0 left, 1 centred, 2 right
constexpr int32_t staticColorField = 108;      // 0x00RRGGBB
constexpr int32_t staticFontField = 112;       // String
constexpr int32_t staticSizeField = 116;       // 0: the default size
constexpr int32_t staticBoldField = 120, staticItalicField = 121, staticUnderlineField = 122,
                  staticMultiLineField = 123;
// StaticText's own fields run from offset 100 through the last flag byte at 123.
constexpr int32_t staticInstanceBytes = 124;

// Line fields after Control's: end points in window coordinates.
constexpr int32_t lineX1Field = 100, lineY1Field = 104, lineX2Field = 108, lineY2Field = 112;
// The width is read and written as int16_t by lineBounds and paneShortGetter/Setter, even though
// four bytes lie before lineColorField.
constexpr int32_t lineBorderWidthField = 116;  // 16-bit
constexpr int32_t lineColorField = 120;
constexpr int32_t lineInstanceBytes = 124;

// Shapes after RectControl's.
constexpr int32_t shapeFillColorField = 100, shapeBorderWidthField = 104;
constexpr int32_t rectTopLeftColorField = 108, rectBottomRightColorField = 112;
constexpr int32_t rectInstanceBytes = 116;
// Oval and RoundRectangle keep BorderColor at the offset where Rectangle keeps TopLeftColor; each
// class reads only its own layout.
constexpr int32_t shapeBorderColorField = 108;
constexpr int32_t ovalInstanceBytes = 112;
// RoundRectangle extends the Oval layout: its oval sizes begin where an Oval instance ends (112).
constexpr int32_t roundOvalWidthField = 112, roundOvalHeightField = 116;
constexpr int32_t roundInstanceBytes = 120;

constexpr int32_t defaultTextSize = 12;
constexpr int32_t defaultOvalSide = 10;
constexpr uint32_t white = 0xFFFFFF;
constexpr uint32_t dimmingOffset = 0x18000;   // inactive text: each 16-bit channel c becomes (c + this) / 4

// Typed access to the field at a byte offset in the object.
template <typename T>
T& at(Object* object, int32_t offset) { return objects::field<T>(object, offset); }

// ---------------------------------------------------------------- static text

class StaticTextPane final : public DrawnPane {
 public:
  using DrawnPane::DrawnPane;
  // Font, size and the three style flags are read from the object on every draw, so the setters
  // only need to store a value and redraw.
  void drawContent(GraphicsPort& port) override {
    Object* text = control();
    port.setTextFont(at<values::String*>(text, staticFontField));
    int32_t size = at<int32_t>(text, staticSizeField);
    // A size of 0 or less draws at 12.
    port.setTextSize(size > 0 ? size : defaultTextSize);
    port.setStyle(fontBold, at<uint8_t>(text, staticBoldField) != 0);
    port.setStyle(fontItalic, at<uint8_t>(text, staticItalicField) != 0);
    port.setStyle(fontUnderline, at<uint8_t>(text, staticUnderlineField) != 0);
    uint32_t colour = uint32_t(at<int32_t>(text, staticColorField));
    // Colour changes only for controls that dim while inactive, and only while the window is
    // inactive.
    if (!active && autoDeactivate) {
      uint32_t dimmed = 0;
      // Red, green and blue are handled in turn. A 16-bit channel of 0 becomes 0x18000 / 4 =
      // 0x6000, and one of 0xFFFF becomes 0x27FFF / 4 = 0x9FFF, so both dark and light text move
      // toward the middle of the range.
      for (int32_t shift : {16, 8, 0}) {
        uint32_t wide = widenChannel(colour >> shift);
        dimmed |= narrowChannel(uint16_t((wide + dimmingOffset) / 4)) << shift;
      }
      colour = dimmed;
    }
    port.setForeColor(colour);
    // DT_NOPREFIX keeps an ampersand in the text from being drawn as an underline under the next
    // character.
    UINT format = DT_NOPREFIX;
    // Any align value other than 1 or 2 draws left aligned.
    switch (at<int32_t>(text, staticAlignField)) {
      case 1: format |= DT_CENTER; break;
      case 2: format |= DT_RIGHT; break;
      default: break;
    }
    // MultiLine wraps at word breaks within the pane's width; otherwise the text stays on one
    // line.
    format |= at<uint8_t>(text, staticMultiLineField) ? DT_WORDBREAK : DT_SINGLELINE;
    // The box is in pane coordinates, so it covers the whole pane from (0, 0).
    RECT box{0, 0, bounds.width(), bounds.height()};
    port.drawTextBlock(at<values::String*>(text, staticTextField), box, format);
  }
};

// CreatePane handler: the text pane covers the control's own bounds.
void createStaticTextPane(Object* control) {
  attachDrawnPane(control, new StaticTextPane(control), controlBounds(control));
}

// New StaticText objects start with the font name "System"; no other field is set here.
void constructStaticText(void* object, objects::ClassRecord*) {
  at<values::String*>(static_cast<Object*>(object), staticFontField) = values::makeCString("System");
}

void destroyStaticText(void* object, objects::ClassRecord*) {
  // Each String field is cleared before its string is unlocked, so the object never points at a
  // string it no longer holds.
  for (int32_t offset : {staticTextField, staticFontField}) {
    values::String*& text = at<values::String*>(static_cast<Object*>(object), offset);
    values::String* held = text;
    text = nullptr;
    values::unlockString(held);
  }
}

// ---------------------------------------------------------------- line

PaneRect lineBounds(Object* line) {
  // Example: ends at (10, 20) and (50, 20) with border 3 give reach 4, and the pane spans y 16..24
  // and x 6..54.
  int32_t x1 = at<int32_t>(line, lineX1Field), y1 = at<int32_t>(line, lineY1Field);
  int32_t x2 = at<int32_t>(line, lineX2Field), y2 = at<int32_t>(line, lineY2Field);
  // Reach is the border width (at least 1) plus one pixel, so even a zero-width line gets a pane 2
  // pixels around its points.
  int32_t reach = std::max<int32_t>(1, at<int16_t>(line, lineBorderWidthField)) + 1;
  // Each edge is clamped to the 16-bit range before it becomes a PaneRect value; an end at 32767
  // with reach 2 gives 32767, not a wrapped negative edge.
  auto clamp = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
  return PaneRect{clamp(std::min(y1, y2) - reach), clamp(std::min(x1, x2) - reach), clamp(std::max(y1, y2) + reach),
                  clamp(std::max(x1, x2) + reach)};
}

class LinePane final : public DrawnPane {
 public:
  using DrawnPane::DrawnPane;
  void drawContent(GraphicsPort& port) override {
    Object* line = control();
    // End points are in window coordinates: the port's origin takes the pane's corner off.
    port.origin = POINT{bounds.left, bounds.top};
    port.setForeColor(uint32_t(at<int32_t>(line, lineColorField)));
    int32_t width = at<int16_t>(line, lineBorderWidthField);
    port.penWidth = width;
    port.penHeight = 1;
    // A width of 0 or less leaves the pane showing only its background.
    if (width > 0)
      port.drawLine(at<int32_t>(line, lineX1Field), at<int32_t>(line, lineY1Field), at<int32_t>(line, lineX2Field),
                    at<int32_t>(line, lineY2Field));
  }
};

void createLinePane(Object* control) { attachDrawnPane(control, new LinePane(control), lineBounds(control)); }

// New lines start with a border width of 1, stored as a 16-bit value.
void constructLine(void* object, objects::ClassRecord*) { at<int16_t>(static_cast<Object*>(object), lineBorderWidthField) = 1; }

// ---------------------------------------------------------------- shapes

class RectanglePane final : public DrawnPane {
 public:
  using DrawnPane::DrawnPane;
  void drawContent(GraphicsPort& port) override {
    Object* shape = control();
    int32_t w = bounds.width(), h = bounds.height();
    port.setForeColor(uint32_t(at<int32_t>(shape, shapeFillColorField)));
    // The whole pane is filled first, and the border strips are drawn over its edges.
    port.fillRect(0, 0, w, h);
    // The border is capped at half the smaller side so opposite strips never cross: a 10 by 6
    // rectangle with BorderWidth 5 gets a 3-pixel border.
    int32_t border = std::min({at<int32_t>(shape, shapeBorderWidthField), w / 2, h / 2});
    if (border <= 0) return;
    // Top and left strips take TopLeftColor. The bottom and right strips are drawn afterward, so
    // they cover the top-right and bottom-left corners with BottomRightColor.
    port.setForeColor(uint32_t(at<int32_t>(shape, rectTopLeftColorField)));
    port.fillRect(0, 0, w, border);
    port.fillRect(0, 0, border, h);
    port.setForeColor(uint32_t(at<int32_t>(shape, rectBottomRightColorField)));
    port.fillRect(0, h - border, w, border);
    port.fillRect(w - border, 0, border, h);
  }
};

class OvalPane final : public DrawnPane {
 public:
  // One class serves both Oval and RoundRectangle; rounded selects the RoundRectangle fields and
  // drawing calls.
  OvalPane(Object* control, bool rounded) : DrawnPane(control), rounded_(rounded) {}
  void drawContent(GraphicsPort& port) override {
    Object* shape = control();
    int32_t w = bounds.width(), h = bounds.height();
    // Plain ovals never read the oval-size fields, which lie past the 112 bytes of an Oval
    // instance.
    int32_t ovalWidth = rounded_ ? at<int32_t>(shape, roundOvalWidthField) : 0;
    int32_t ovalHeight = rounded_ ? at<int32_t>(shape, roundOvalHeightField) : 0;
    int32_t border = at<int32_t>(shape, shapeBorderWidthField);
    port.setForeColor(uint32_t(at<int32_t>(shape, shapeFillColorField)));
    // The shape is drawn in the fill colour first; a border of 0 or less leaves it with no
    // outline.
    if (rounded_) port.drawRoundRect(0, 0, w, h, ovalWidth, ovalHeight, true);
    else port.drawOval(0, 0, w, h, true);
    if (border <= 0) return;
    // The outline lies inside the bounds whatever its width.
    port.setForeColor(uint32_t(at<int32_t>(shape, shapeBorderColorField)));
    port.penWidth = border;
    // Border 3 gives inset 1 and a shape 2 pixels narrower and shorter; border 4 gives inset 2 and
    // 4 pixels.
    int32_t inset = border / 2;
    int32_t side = border - border % 2;
    if (rounded_) port.drawRoundRect(inset, inset, w - side, h - side, ovalWidth, ovalHeight, false);
    else port.drawOval(inset, inset, w - side, h - side, false);
  }

 private:
  bool rounded_;
};

// CreatePane handlers for the three shapes, each covering the control's bounds.
void createRectanglePane(Object* control) {
  attachDrawnPane(control, new RectanglePane(control), controlBounds(control));
}
void createOvalPane(Object* control) { attachDrawnPane(control, new OvalPane(control, false), controlBounds(control)); }
void createRoundRectanglePane(Object* control) {
  attachDrawnPane(control, new OvalPane(control, true), controlBounds(control));
}

// Shared constructor: every shape gets a white fill and border width 1. Only RoundRectangle gets
// 10 by 10 oval corners, because instances of the other classes end before those fields.
void constructShape(void* object, objects::ClassRecord* owner) {
  auto* shape = static_cast<Object*>(object);
  at<int32_t>(shape, shapeFillColorField) = int32_t(white);
  at<int32_t>(shape, shapeBorderWidthField) = 1;
  if (owner == objects::findBuiltinClass("RoundRectangle")) {
    at<int32_t>(shape, roundOvalWidthField) = defaultOvalSide;
    at<int32_t>(shape, roundOvalHeightField) = defaultOvalSide;
  }
}

// ---------------------------------------------------------------- registration

const objects::ValueType stringType{"String"}, integerType{"Integer"}, booleanType{"Boolean"}, colorType{"Color"};

// Registers a property whose getter and setter are passed as untyped code pointers, along with the
// field offset they receive.
template <typename Getter, typename Setter>
void property(objects::ClassRecord* owner, const char* name, const objects::ValueType* type, Getter getter,
              Setter setter, int32_t offset) {
  objects::addProperty(owner, name, type, false, reinterpret_cast<const void*>(getter),
                       reinterpret_cast<const void*>(setter), offset);
}

// Registers create as the class's CreatePane handler.
void onCreatePane(objects::ClassRecord* owner, void (*create)(Object*)) {
  objects::addHandler(owner, values::makeCString("CreatePane"), 0, reinterpret_cast<const void*>(create));
}

}  // namespace

// ---------------------------------------------------------------- drawn panes

void DrawnPane::draw() {
  // Drawing happens only inside a paint; without a paint context nothing is drawn.
  if (!paintContext) return;
  GraphicsPort port(new PaneSurface(this, paintContext));
  // Erasing to the background first means drawContent only draws what it shows: empty text or a
  // zero border leaves the plain background.
  port.setForeColor(backgroundColour());
  port.fillRect(0, 0, bounds.width(), bounds.height());
  drawContent(port);
}

bool DrawnPane::changeState(int32_t code) {
  if (code == stateWindowActivated || code == stateWindowDeactivated) {
    // Every state code, including these two, is also passed on to Pane::changeState.
    active = code == stateWindowActivated;
    // FALSE asks for no separate erase, because draw fills the background itself.
    if (autoDeactivate && handle) InvalidateRect(handle, nullptr, FALSE);
  }
  return Pane::changeState(code);
}

uint32_t DrawnPane::backgroundColour() {
  // The back colour comes from the top-level window's pane, and is used only when that pane has
  // one set.
  Pane* top = topLevel();
  WindowPane* window = top ? windowPaneOf(top->handle) : nullptr;
  if (window && window->hasBackColor) return window->backColor;
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  // GetSysColor gives 0x00BBGGRR; the channels are reordered into 0x00RRGGBB.
  return GetRValue(face) << 16 | GetGValue(face) << 8 | GetBValue(face);
}

void attachDrawnPane(Object* control, DrawnPane* pane, const PaneRect& bounds) {
  // Both the control's window object and that window's pane are needed; without either, the
  // control gets no pane.
  Object* window = control ? at<Object*>(control, controlWindowField) : nullptr;
  WindowPane* parent = window ? paneOf(window) : nullptr;
  if (!parent) {
    // createControlPane is never reached on this path, so the caller's pane is deleted here.
    delete pane;
    return;
  }
  // The tab panel index is passed as the page key, and the cloned flag widens the search for a
  // native parent. The caption is empty because the engine draws all the content.
  controlPane(control) = createControlPane(pane, parent, at<int32_t>(control, controlTabPanelIndexField), bounds, "",
                                           paneClassName, 0, 0, at<uint8_t>(control, controlClonedField) != 0);
}

void redrawControl(Object* control) {
  Pane* pane = control ? controlPane(control) : nullptr;
  // Invalidation without erase schedules draw; a control with no pane or no handle is left alone.
  if (pane && pane->handle) InvalidateRect(pane->handle, nullptr, FALSE);
}

void registerDrawnControls() {
  objects::ClassRecord* text = objects::findBuiltinClass("StaticText");
  // A destructor already set to destroyStaticText marks the classes as registered, so a second
  // call adds nothing.
  if (!text || text->destructor == destroyStaticText) return;
  text->constructor = constructStaticText;
  text->destructor = destroyStaticText;
  // Text and Caption are two names for the same field and setter.
  property(text, "Text", &stringType, &stringGetter, &staticCaptionSetter, staticTextField);
  property(text, "Caption", &stringType, &stringGetter, &staticCaptionSetter, staticTextField);
  property(text, "TextAlign", &integerType, &longFieldGetter, &staticTextAlignSetter, staticAlignField);
  property(text, "TextColor", &colorType, &longFieldGetter, &staticTextColorSetter, staticColorField);
  property(text, "TextFont", &stringType, &stringGetter, &staticTextFontSetter, staticFontField);
  // TextSize shares the attribute setter with the byte flags; the setter tells them apart by
  // offset.
  property(text, "TextSize", &integerType, &longFieldGetter, &staticAttributeSetter, staticSizeField);
  property(text, "Bold", &booleanType, &byteFieldGetter, &staticAttributeSetter, staticBoldField);
  property(text, "Italic", &booleanType, &byteFieldGetter, &staticAttributeSetter, staticItalicField);
  property(text, "Underline", &booleanType, &byteFieldGetter, &staticAttributeSetter, staticUnderlineField);
  property(text, "MultiLine", &booleanType, &byteFieldGetter, &staticAttributeSetter, staticMultiLineField);
  onCreatePane(text, createStaticTextPane);

  objects::ClassRecord* line = objects::findBuiltinClass("Line");
  line->constructor = constructLine;
  // Offset -1: Visible has no field of its own in Line's layout.
  property(line, "Visible", &booleanType, &controlVisibleGetter, &ControlVisibleSetter, -1);
  // Names and offsets pair by index, so X2 comes before Y1 in both arrays.
  const char* ends[] = {"X1", "X2", "Y1", "Y2"};
  const int32_t endFields[] = {lineX1Field, lineX2Field, lineY1Field, lineY2Field};
  for (int32_t i = 0; i < 4; ++i) property(line, ends[i], &integerType, &longFieldGetter, &linePosSetter, endFields[i]);
  // BorderWidth is 16-bit and goes through paneShortSetter, which also resizes the line's pane.
  property(line, "BorderWidth", &integerType, &paneShortGetter, &paneShortSetter, lineBorderWidthField);
  property(line, "LineColor", &colorType, &paneIntGetter, &paneIntSetter, lineColorField);
  onCreatePane(line, createLinePane);

  objects::ClassRecord* rectangle = objects::findBuiltinClass("Rectangle");
  // Rectangle has no BorderColor; its offset 108 holds TopLeftColor.
  rectangle->constructor = constructShape;
  property(rectangle, "FillColor", &colorType, &paneIntGetter, &paneIntSetter, shapeFillColorField);
  property(rectangle, "BorderWidth", &integerType, &paneIntGetter, &paneIntSetter, shapeBorderWidthField);
  property(rectangle, "TopLeftColor", &colorType, &paneIntGetter, &paneIntSetter, rectTopLeftColorField);
  property(rectangle, "BottomRightColor", &colorType, &paneIntGetter, &paneIntSetter, rectBottomRightColorField);
  onCreatePane(rectangle, createRectanglePane);

  objects::ClassRecord* oval = objects::findBuiltinClass("Oval");
  objects::ClassRecord* round = objects::findBuiltinClass("RoundRectangle");
  // Oval and RoundRectangle share the constructor and the three shape properties; only the rounded
  // class adds oval sizes.
  for (objects::ClassRecord* shape : {oval, round}) {
    shape->constructor = constructShape;
    property(shape, "FillColor", &colorType, &paneIntGetter, &paneIntSetter, shapeFillColorField);
    property(shape, "BorderWidth", &integerType, &paneIntGetter, &paneIntSetter, shapeBorderWidthField);
    property(shape, "BorderColor", &colorType, &paneIntGetter, &paneIntSetter, shapeBorderColorField);
  }
  property(round, "OvalWidth", &integerType, &paneIntGetter, &paneIntSetter, roundOvalWidthField);
  property(round, "OvalHeight", &integerType, &paneIntGetter, &paneIntSetter, roundOvalHeightField);
  onCreatePane(oval, createOvalPane);
  onCreatePane(round, createRoundRectanglePane);
}

}  // namespace kova::ui

namespace ui = kova::ui;
using kova::objects::Object;

extern "C" {

// Shared by Text, Caption and TextFont: the string at the given offset is reassigned, then the
// pane redraws with it.
void staticCaptionSetter(Object* control, int32_t fieldOffset, KovaString* text) {
  if (!control) return;
  kova::values::assignString(ui::at<KovaString*>(control, fieldOffset), text);
  ui::redrawControl(control);
}

void staticTextAlignSetter(Object* control, int32_t fieldOffset, int32_t align) {
  if (!control) return;
  ui::at<int32_t>(control, fieldOffset) = align;
  ui::redrawControl(control);
}

// TextColor stores a 32-bit value just as TextAlign does, so it reuses that setter, and TextFont
// reuses the caption setter in the same way.
void staticTextColorSetter(Object* control, int32_t fieldOffset, int32_t colour) {
  staticTextAlignSetter(control, fieldOffset, colour);
}

void staticTextFontSetter(Object* control, int32_t fieldOffset, KovaString* name) {
  staticCaptionSetter(control, fieldOffset, name);
}

// TextSize is 32-bit; the styles and MultiLine are bytes.
void staticAttributeSetter(Object* control, int32_t fieldOffset, int32_t value) {
  if (!control) return;
  // Size keeps the full 32-bit value. Any other offset stores 1 when the low byte is nonzero, so
  // 256 stores 0 and 2 stores 1.
  if (fieldOffset == ui::staticSizeField) ui::at<int32_t>(control, fieldOffset) = value;
  else ui::at<uint8_t>(control, fieldOffset) = (value & 0xFF) ? 1 : 0;
  ui::redrawControl(control);
}

// Every end-point change recomputes the pane's bounds from all four points and the border, then
// redraws.
void linePosSetter(Object* control, int32_t fieldOffset, int32_t value) {
  if (!control) return;
  ui::at<int32_t>(control, fieldOffset) = value;
  ui::Pane* pane = ui::controlPane(control);
  // Before the pane exists the value is only stored; createLinePane reads it later.
  if (!pane) return;
  pane->setBounds(ui::lineBounds(control), true);
  ui::redrawControl(control);
}

// Sign-extends the 16-bit field; a null control reads as 0.
int32_t paneShortGetter(Object* control, int32_t fieldOffset) {
  return control ? ui::at<int16_t>(control, fieldOffset) : 0;
}

void paneShortSetter(Object* control, int32_t fieldOffset, int32_t value) {
  if (!control) return;
  // Values outside the 16-bit range are truncated: 70000 stores 4464.
  ui::at<int16_t>(control, fieldOffset) = int16_t(value);
  // A Line's reach follows its border width.
  if (ui::Pane* pane = ui::controlPane(control); pane && fieldOffset == ui::lineBorderWidthField)
    pane->setBounds(ui::lineBounds(control), true);
  ui::redrawControl(control);
}

int32_t paneIntGetter(Object* control, int32_t fieldOffset) {
  return control ? ui::at<int32_t>(control, fieldOffset) : 0;
}

// A plain 32-bit store and redraw, used for colours, shape border widths and oval sizes.
void paneIntSetter(Object* control, int32_t fieldOffset, int32_t value) {
  if (!control) return;
  ui::at<int32_t>(control, fieldOffset) = value;
  ui::redrawControl(control);
}

}  // extern "C"
