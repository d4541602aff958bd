// Graphics ports and their surfaces: the current-port switch, fonts from the
// font cache, and every drawing operation with its pixel rules. A line is
// drawn from its endpoint with the smaller x, once per unit of PenHeight,
// and its end pixel is set by hand because LineTo leaves it out.
#include "ui/graphics_port.h"

#include <algorithm>
#include <cstring>

#include "runtime/assertion.h"
#include "ui/font_cache.h"

namespace kova::ui {
namespace {

// The one port that holds an acquired context. begin makes a port current and end clears this, so
// at most one context is out at a time.
GraphicsPort* current = nullptr;

// Code and line reported through failedAssertion when a port's surface has gone.
constexpr int32_t surfaceGoneCode = 1;
constexpr int32_t surfaceGoneLine = 1;
// Added to the text's left edge when drawString has no wrap width, so the box reaches 30000 pixels
// right of x.
constexpr int32_t unboundedRight = 30000;    // a text layout without a wrap width
constexpr int32_t unboundedBottom = 32767;
// DT_WORDBREAK breaks lines at the box's right edge. DT_NOPREFIX prints an ampersand as itself
// instead of underlining the next character.
constexpr UINT drawStringFormat = DT_WORDBREAK | DT_NOPREFIX;
constexpr uint16_t pureWhite16 = 0x7FFF;     // all 15 colour bits of a 5-5-5 pixel

// Called by begin whenever it cannot get a context, so each drawing call on a dead surface reports
// once and then does nothing.
void reportGone() { runtime::failedAssertion(runtime::assertInternal, surfaceGoneCode, "Graphics", surfaceGoneLine); }

// A COLORREF holds red in its low byte. This repacks it as 0xRRGGBB, so RGB(0x12, 0x34, 0x56)
// becomes 0x123456.
uint32_t fromColorRef(COLORREF colour) {
  return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

// AlphaBlend from msimg32, looked up once; null when missing.
using AlphaBlendFunction = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
// looked is set before the lookup, so a failed load is never retried. The library is never freed,
// which keeps the returned function pointer valid.
AlphaBlendFunction alphaBlend() {
  static bool looked = false;
  static AlphaBlendFunction function = nullptr;
  if (!looked) {
    looked = true;
    if (HMODULE library = LoadLibraryA("msimg32.dll"))
      function = reinterpret_cast<AlphaBlendFunction>(reinterpret_cast<void*>(GetProcAddress(library, "AlphaBlend")));
  }
  return function;
}

}  // namespace

// ---------------------------------------------------------------- pane surfaces

PaneSurface::PaneSurface(Pane* pane, HDC paintContext)
    : pane_(pane), window_(pane ? pane->handle : nullptr), paintContext_(paintContext),
      painting_(paintContext != nullptr) {}

// False once the pane's window is destroyed, the window maps to another pane, or the pane is
// disposed. A surface made for painting also needs its paint context.
bool PaneSurface::alive() const {
  // The pane is looked at only once its window still names it.
  if (!window_ || !IsWindow(window_) || paneOfWindow(window_) != pane_ || pane_->disposed) return false;
  return !painting_ || paintContext_;
}

// While painting, the paint context is used as is. Otherwise a fresh window DC is taken, which
// giveBack later releases.
HDC PaneSurface::acquire() {
  if (!alive()) return nullptr;
  if (paintContext_) return paintContext_;
  HDC context = GetDC(window_);
  if (!context) return nullptr;
  // The pane draws in its window's coordinates, as while painting.
  SetViewportOrgEx(context, -pane_->bounds.left, -pane_->bounds.top, nullptr);
  // Text is placed by its baseline. drawString and drawTextBlock switch this off only around
  // DrawTextA.
  SetTextAlign(context, TA_BASELINE);
  return context;
}

// Only contexts from GetDC are released. The paint context belongs to whoever is painting.
void PaneSurface::giveBack(HDC context) {
  if (context && context != paintContext_) ReleaseDC(window_, context);
}

// A pane with a parent measures by its bounds, and a top-level pane by its window's client area.
// Dead surfaces measure 0.
int32_t PaneSurface::width() const {
  if (!alive()) return 0;
  if (pane_->parent) return pane_->bounds.width();
  RECT client{};
  GetClientRect(window_, &client);
  return client.right - client.left;
}

int32_t PaneSurface::height() const {
  if (!alive()) return 0;
  if (pane_->parent) return pane_->bounds.height();
  RECT client{};
  GetClientRect(window_, &client);
  return client.bottom - client.top;
}

// Child panes report their bounds' top-left corner, which toDevice adds to every point. Top-level
// and dead panes report (0, 0).
POINT PaneSurface::origin() const {
  if (!alive() || !pane_->parent) return POINT{0, 0};
  return POINT{pane_->bounds.left, pane_->bounds.top};
}

// ---------------------------------------------------------------- picture surfaces

PictureSurface* PictureSurface::create(int32_t width, int32_t height, int32_t depth) {
  // Any depth other than 16 gives 32 bits. Rows are padded to 4 bytes: width 3 at 16 bits gives
  // ((48 + 31) / 32) * 4 = 8 bytes.
  if (width < 1 || height < 1 || width > maxPictureSide || height > maxPictureSide) return nullptr;
  int32_t bits = depth == 16 ? 16 : 32;
  int64_t rowBytes = ((int64_t(width) * bits + 31) / 32) * 4;
  // The total is checked in 64-bit arithmetic before anything is allocated, so a large width times
  // height cannot wrap.
  if (rowBytes * height > maxPictureBytes) return nullptr;
  BITMAPINFO info{};
  // A negative height makes a top-down DIB, so row 0 is the top row, which matches the bits_ + y *
  // rowBytes indexing used throughout.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, WORD(bits), BI_RGB, 0, 0, 0, 0, 0};
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  // Each failure frees what was made so far and answers nullptr.
  if (!bitmap || !pixels) {
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  HDC memory = CreateCompatibleDC(nullptr);
  if (!memory) {
    DeleteObject(bitmap);
    return nullptr;
  }
  auto* surface = new PictureSurface;
  surface->width_ = width;
  surface->height_ = height;
  surface->depth_ = bits;
  surface->rowBytes_ = int32_t(rowBytes);
  surface->bits_ = static_cast<uint8_t*>(pixels);
  surface->bitmap_ = bitmap;
  surface->memory_ = memory;
  // The memory DC's original bitmap is kept so the destructor can select it back before deleting
  // the DC and bitmap.
  surface->previous_ = SelectObject(memory, bitmap);
  SetTextAlign(memory, TA_BASELINE);
  // A new picture is white.
  std::memset(pixels, 0xFF, size_t(rowBytes) * size_t(height));
  // 16-bit pixels are rewritten to 0x7FFF, which leaves their top bit clear. The 0xFF top byte of
  // 32-bit pixels is masked off by pixel.
  if (bits == 16)
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) reinterpret_cast<uint16_t*>(surface->bits_ + y * rowBytes)[x] = pureWhite16;
  return surface;
}

PictureSurface::~PictureSurface() {
  dropMask();
  if (memory_) {
    SelectObject(memory_, previous_);
    DeleteDC(memory_);
  }
  if (bitmap_) DeleteObject(bitmap_);
}

// Outside the picture the answer is 0. GdiFlush finishes any pending GDI drawing into the DIB
// before its bits are read directly.
uint32_t PictureSurface::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  GdiFlush();
  const uint8_t* row = bits_ + y * rowBytes_;
  if (depth_ == 16) {
    uint16_t value = reinterpret_cast<const uint16_t*>(row)[x];
    // Copies a 5-bit channel's top bits into the low bits, so 31 becomes 255 and 16 becomes 132.
    auto widen = [](uint32_t five) { return (five << 3) | (five >> 2); };
    return widen((value >> 10) & 31) << 16 | widen((value >> 5) & 31) << 8 | widen(value & 31);
  }
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// Off-picture writes are ignored. At 16 bits only each channel's top 5 bits survive: 0xFF8040
// stores 31, 16 and 8, and reads back as 0xFF8442.
void PictureSurface::setPixel(int32_t x, int32_t y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  GdiFlush();
  uint8_t* row = bits_ + y * rowBytes_;
  if (depth_ == 16)
    reinterpret_cast<uint16_t*>(row)[x] =
        uint16_t(((colour >> 19) & 31) << 10 | ((colour >> 11) & 31) << 5 | ((colour >> 3) & 31));
  else
    reinterpret_cast<uint32_t*>(row)[x] = colour & 0xFFFFFF;
}

// Each RECT carries left, top, width and height, as drawPicture builds them, and these match
// StretchBlt's size arguments. COLORONCOLOR drops rows and columns when shrinking instead of
// blending them.
void PictureSurface::drawOpaque(HDC target, const RECT& to, const RECT& from) const {
  SetStretchBltMode(target, COLORONCOLOR);
  StretchBlt(target, to.left, to.top, to.right, to.bottom, memory_, from.left, from.top, from.right, from.bottom,
             SRCCOPY);
}

// Builds a one-bit mask and a copy of the image, both kept for reuse. A white pixel gets mask bit
// 1 and is black in the copy. Any other pixel gets mask bit 0 and keeps its colour in the copy.
void PictureSurface::buildMask() {
  struct MonochromeInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  // The colour table is zeroed, so mask bit 0 is black and bit 1 is white.
  info.header = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 1, BI_RGB, 0, 0, 0, 2, 2};
  info.colours[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
  void* maskBits = nullptr;
  mask_ = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &maskBits, nullptr, 0);
  BITMAPINFO imageInfo{};
  imageInfo.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  void* imageBits = nullptr;
  prepared_ = CreateDIBSection(nullptr, &imageInfo, DIB_RGB_COLORS, &imageBits, nullptr, 0);
  // A partial failure frees everything, leaving mask_ null, and drawTransparent then falls back to
  // an opaque copy.
  if (!mask_ || !prepared_ || !maskBits || !imageBits) {
    dropMask();
    return;
  }
  GdiFlush();
  // Mask rows are padded to 4 bytes: width 33 needs 2 words, or 8 bytes.
  int32_t maskRow = ((width_ + 31) / 32) * 4;
  std::memset(maskBits, 0, size_t(maskRow) * size_t(height_));
  for (int32_t y = 0; y < height_; ++y) {
    const auto* source = reinterpret_cast<const uint16_t*>(bits_ + y * rowBytes_);
    // The copy is 16-bit with the same width as the picture, so it shares the picture's row
    // stride.
    auto* image = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(imageBits) + y * rowBytes_);
    uint8_t* maskLine = static_cast<uint8_t*>(maskBits) + y * maskRow;
    for (int32_t x = 0; x < width_; ++x) {
      bool white = (source[x] & pureWhite16) == pureWhite16;
      image[x] = white ? 0 : source[x];
      // Bits run from the high bit down: x 0 is 0x80 of byte 0, and x 9 is 0x40 of byte 1.
      if (white) maskLine[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  maskContext_ = CreateCompatibleDC(nullptr);
  preparedContext_ = CreateCompatibleDC(nullptr);
  maskPrevious_ = SelectObject(maskContext_, mask_);
  preparedPrevious_ = SelectObject(preparedContext_, prepared_);
}

void PictureSurface::drawTransparent(HDC target, const RECT& to, const RECT& from) {
  // Only 16-bit pictures get white-as-transparent. 32-bit pictures and a failed mask draw opaque.
  if (depth_ != 16) return drawOpaque(target, to, from);
  if (!mask_) buildMask();
  if (!mask_) return drawOpaque(target, to, from);
  // One-bit sources take the target's text (0) and background (1) colours.
  COLORREF text = SetTextColor(target, RGB(0, 0, 0));
  COLORREF back = SetBkColor(target, RGB(255, 255, 255));
  SetStretchBltMode(target, COLORONCOLOR);
  // ANDing with the mask keeps the target under white pixels and blacks out the rest. ORing in the
  // copy then adds colour only to the blacked-out pixels.
  StretchBlt(target, to.left, to.top, to.right, to.bottom, maskContext_, from.left, from.top, from.right, from.bottom,
             SRCAND);
  StretchBlt(target, to.left, to.top, to.right, to.bottom, preparedContext_, from.left, from.top, from.right,
             from.bottom, SRCPAINT);
  // The target's own colours are restored, so text drawn later is not left black on white.
  SetTextColor(target, text);
  SetBkColor(target, back);
}

// One constant alpha covers the whole picture, and AlphaFormat 0 ignores any per-pixel alpha.
// Without AlphaBlend the picture is copied opaque.
void PictureSurface::drawBlended(HDC target, const RECT& to, const RECT& from, uint8_t alpha) const {
  AlphaBlendFunction blend = alphaBlend();
  if (!blend) return drawOpaque(target, to, from);
  BLENDFUNCTION function{AC_SRC_OVER, 0, alpha, 0};
  blend(target, to.left, to.top, to.right, to.bottom, memory_, from.left, from.top, from.right, from.bottom, function);
}

// Objects are deselected before their DCs and bitmaps are deleted. Nulling every handle lets this
// run again, as in the destructor after a failed buildMask.
void PictureSurface::dropMask() {
  if (maskContext_) {
    SelectObject(maskContext_, maskPrevious_);
    DeleteDC(maskContext_);
  }
  if (preparedContext_) {
    SelectObject(preparedContext_, preparedPrevious_);
    DeleteDC(preparedContext_);
  }
  if (mask_) DeleteObject(mask_);
  if (prepared_) DeleteObject(prepared_);
  mask_ = prepared_ = nullptr;
  maskContext_ = preparedContext_ = nullptr;
}

// ---------------------------------------------------------------- ports

GraphicsPort::GraphicsPort(Surface* surface) : surface_(surface), textFont_(values::makeCString("System")) {}

// end runs first, selecting stock objects into the context and giving it back, so the pen, brush
// and font freed next are no longer selected anywhere.
GraphicsPort::~GraphicsPort() {
  end();
  if (pen_) DeleteObject(pen_);
  if (brush_) DeleteObject(brush_);
  releaseFont(font_);
  values::unlockString(textFont_);
  if (surface_) surface_->drop();
}

// Calling begin again on the current port returns the same context. Starting another port ends the
// current one first, so only one context is acquired at a time.
HDC GraphicsPort::begin() {
  if (!surface_ || !surface_->alive()) {
    if (current == this) end();
    reportGone();
    return nullptr;
  }
  if (current == this && context_) return context_;
  if (current) current->end();
  context_ = surface_->acquire();
  if (!context_) {
    reportGone();
    return nullptr;
  }
  current = this;
  savedClip_ = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn answers 1 only when a clip region exists. Otherwise savedClip_ stays null, and
  // end's SelectClipRgn with null removes any clip drawing added.
  if (GetClipRgn(context_, savedClip_) != 1) {
    DeleteObject(savedClip_);
    savedClip_ = nullptr;
  }
  // The context is reset to the port's state on every begin, because end swapped in stock objects.
  SetBkMode(context_, TRANSPARENT);
  SetTextColor(context_, colorRef());
  selectFont();
  return context_;
}

// Ends only the current port. It restores the saved clip and stock font, pen and brush before
// handing the context back.
void GraphicsPort::end() {
  if (current != this) return;
  current = nullptr;
  if (!context_) return;
  SelectClipRgn(context_, savedClip_);
  if (savedClip_) DeleteObject(savedClip_);
  savedClip_ = nullptr;
  SelectObject(context_, GetStockObject(SYSTEM_FONT));
  SelectObject(context_, GetStockObject(BLACK_PEN));
  SelectObject(context_, GetStockObject(WHITE_BRUSH));
  surface_->giveBack(context_);
  context_ = nullptr;
}

void releaseCurrentPort() {
  if (current) current->end();
}

uint32_t GraphicsPort::foreColor() const {
  return narrowChannel(red_) << 16 | narrowChannel(green_) << 8 | narrowChannel(blue_);
}

void GraphicsPort::setForeColor(uint32_t colour) {
  red_ = widenChannel(colour >> 16);
  green_ = widenChannel(colour >> 8);
  blue_ = widenChannel(colour);
  // A live context gets the new text colour at once. Pens and brushes pick up the colour when pen
  // and brush next compare it.
  if (current == this && context_) SetTextColor(context_, colorRef());
}

COLORREF GraphicsPort::colorRef() const {
  return RGB(narrowChannel(red_), narrowChannel(green_), narrowChannel(blue_));
}

void GraphicsPort::setTextFont(values::String* name) {
  // A null name is replaced by an empty string made here. Each change clears both flags, so the
  // next selectFont builds a new font and readMetrics rereads its metrics.
  values::String* kept = name ? name : values::makeCString("");
  if (name) values::lockString(name);
  values::unlockString(textFont_);
  textFont_ = kept;
  fontReady_ = metricsReady_ = false;
}

void GraphicsPort::setTextSize(int32_t size) {
  // An unchanged size keeps the cached font and metrics.
  if (size == textSize_) return;
  textSize_ = size;
  fontReady_ = metricsReady_ = false;
}

void GraphicsPort::setStyle(uint32_t style, bool on) {
  // Turning on a style that is already set changes nothing, so the font is kept.
  uint32_t changed = on ? (styles_ | style) : (styles_ & ~style);
  if (changed == styles_) return;
  styles_ = changed;
  fontReady_ = metricsReady_ = false;
}

// A font is made once per change of name, size or style. It is selected before the old one is
// released, so the context never holds a released font.
void GraphicsPort::selectFont() {
  if (!fontReady_) {
    HFONT made = acquireFont(values::stringCText(textFont_), textSize_, styles_);
    if (context_ && made) SelectObject(context_, made);
    releaseFont(font_);
    font_ = made;
    fontReady_ = true;
    metricsReady_ = false;
  }
  // Reselected on every call, since end puts SYSTEM_FONT back into the context.
  if (context_ && font_) SelectObject(context_, font_);
}

// Needs begin for a context. Metrics are cached until the font changes.
bool GraphicsPort::readMetrics() {
  if (!begin()) return false;
  if (!fontReady_) selectFont();
  if (!metricsReady_) metricsReady_ = GetTextMetricsA(context_, &metrics_) != 0;
  return metricsReady_;
}

// Surface origin (20, 10) with port origin (0, 0) moves (5, 5) to (25, 15).
POINT GraphicsPort::toDevice(int32_t x, int32_t y) const {
  POINT at = surface_->origin();
  return POINT{at.x + x - origin.x, at.y + y - origin.y};
}

// The pen is rebuilt only when width or colour changes. The stock pen is selected first so the old
// pen is not selected when it is deleted.
HPEN GraphicsPort::pen(int32_t width) {
  COLORREF colour = colorRef();
  if (!pen_ || penMadeWidth_ != width || penMadeColour_ != colour) {
    SelectObject(context_, GetStockObject(BLACK_PEN));
    if (pen_) DeleteObject(pen_);
    pen_ = CreatePen(PS_SOLID, width, colour);
    penMadeWidth_ = width;
    penMadeColour_ = colour;
  }
  return pen_;
}

// Cached like pen: remade only on a colour change, after the stock brush is selected in its place.
HBRUSH GraphicsPort::brush() {
  COLORREF colour = colorRef();
  if (!brush_ || brushMadeColour_ != colour) {
    SelectObject(context_, GetStockObject(WHITE_BRUSH));
    if (brush_) DeleteObject(brush_);
    brush_ = CreateSolidBrush(colour);
    brushMadeColour_ = colour;
  }
  return brush_;
}

// ---------------------------------------------------------------- drawing

void GraphicsPort::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  HDC dc = begin();
  if (!dc) return;
  POINT start = toDevice(x1, y1), finish = toDevice(x2, y2);
  // Lines always run from the endpoint with the smaller x. PenHeight 3 from (0, 0) to (10, 0)
  // draws rows y 0, 1 and 2.
  if (x2 < x1) std::swap(start, finish);
  SelectObject(dc, pen(penWidth));
  COLORREF colour = colorRef();
  for (int32_t i = 0; i < penHeight; ++i) {
    MoveToEx(dc, start.x, start.y + i, nullptr);
    LineTo(dc, finish.x, finish.y + i);
    SetPixel(dc, finish.x, finish.y + i, colour);
  }
}

void GraphicsPort::drawRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  HDC dc = begin();
  if (!dc) return;
  POINT corner = toDevice(x, y);
  // The outline's edges sit at x + w and y + h, so with a 1-pixel pen a rect of width 10 touches
  // 11 columns.
  POINT outline[] = {corner, {corner.x + w, corner.y}, {corner.x + w, corner.y + h}, {corner.x, corner.y + h}, corner};
  SelectObject(dc, pen(penWidth));
  Polyline(dc, outline, 5);
}

void GraphicsPort::fillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  HDC dc = begin();
  if (!dc) return;
  POINT corner = toDevice(x, y);
  // FillRect leaves out the right and bottom edges, so the fill covers exactly w by h pixels, one
  // fewer each way than drawRect's outline.
  RECT area{corner.x, corner.y, corner.x + w, corner.y + h};
  FillRect(dc, &area, brush());
}

void GraphicsPort::clearRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  HDC dc = begin();
  if (!dc) return;
  POINT corner = toDevice(x, y);
  RECT area{corner.x, corner.y, corner.x + w, corner.y + h};
  // Clearing always paints white, whatever the fore colour.
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

void GraphicsPort::drawOval(int32_t x, int32_t y, int32_t w, int32_t h, bool filled) {
  HDC dc = begin();
  if (!dc) return;
  POINT corner = toDevice(x, y);
  // Filled ovals use a 1-pixel pen in the fore colour so the edge matches the fill. Outlines get
  // the null brush so their inside is untouched.
  SelectObject(dc, pen(filled ? 1 : penWidth));
  SelectObject(dc, filled ? HGDIOBJ(brush()) : GetStockObject(NULL_BRUSH));
  Ellipse(dc, corner.x, corner.y, corner.x + w, corner.y + h);
}

void GraphicsPort::drawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ovalWidth, int32_t ovalHeight,
                                 bool filled) {
  HDC dc = begin();
  if (!dc) return;
  POINT corner = toDevice(x, y);
  // A filled round rect draws no outline, only the brush.
  SelectObject(dc, filled ? GetStockObject(NULL_PEN) : HGDIOBJ(pen(penWidth)));
  SelectObject(dc, filled ? HGDIOBJ(brush()) : GetStockObject(NULL_BRUSH));
  RoundRect(dc, corner.x, corner.y, corner.x + w, corner.y + h, ovalWidth, ovalHeight);
}

void GraphicsPort::drawPolygon(const POINT* points, int32_t count, bool filled) {
  HDC dc = begin();
  // polygonPoints always gives at least one point, but a direct call with count 0 draws nothing.
  if (!dc || count < 1) return;
  POINT shift = toDevice(0, 0);
  if (filled) {
    SelectObject(dc, pen(1));
    SelectObject(dc, brush());
    // The points are moved into the device's coordinates first.
    constexpr int32_t onStack = 64;
    POINT nearby[onStack];
    POINT* moved = count <= onStack ? nearby : new POINT[size_t(count)];
    for (int32_t i = 0; i < count; ++i) moved[i] = POINT{points[i].x + shift.x, points[i].y + shift.y};
    Polygon(dc, moved, count);
    if (moved != nearby) delete[] moved;
    return;
  }
  // The outline is closed back to its first point. A single point only moves the pen and draws
  // nothing.
  SelectObject(dc, pen(penWidth));
  MoveToEx(dc, points[0].x + shift.x, points[0].y + shift.y, nullptr);
  for (int32_t i = 1; i < count; ++i) LineTo(dc, points[i].x + shift.x, points[i].y + shift.y);
  if (count > 1) LineTo(dc, points[0].x + shift.x, points[0].y + shift.y);
}

// readMetrics calls begin, so context_ is valid below. y is the baseline: with ascent 13 and y 50
// the box's top is 37, and DrawTextA places the first line from that top.
void GraphicsPort::drawString(values::String* text, int32_t x, int32_t y, int32_t wrapWidth) {
  if (!text) return;
  if (!readMetrics()) return;
  HDC dc = context_;
  POINT at = toDevice(x, y);
  RECT box{at.x, at.y - metrics_.tmAscent, at.x + (wrapWidth != 0 ? wrapWidth : unboundedRight), unboundedBottom};
  // Alignment is switched off so the box's top edge is honoured, then restored for the port's
  // other text.
  SetTextAlign(dc, 0);
  DrawTextA(dc, values::stringCText(text), values::stringLength(text), &box, drawStringFormat);
  SetTextAlign(dc, TA_BASELINE);
}

// The box is given in port coordinates. Only its corner is moved, and its width and height are
// kept.
void GraphicsPort::drawTextBlock(values::String* text, const RECT& box, UINT format) {
  if (!text) return;
  HDC dc = begin();
  if (!dc) return;
  POINT corner = toDevice(box.left, box.top);
  RECT area{corner.x, corner.y, corner.x + (box.right - box.left), corner.y + (box.bottom - box.top)};
  SetTextAlign(dc, 0);
  DrawTextA(dc, values::stringCText(text), values::stringLength(text), &area, format);
  SetTextAlign(dc, TA_BASELINE);
}

// Measured with the font begin selected, in device pixels. A null text measures 0.
int32_t GraphicsPort::stringWidth(values::String* text) {
  if (!text) return 0;
  HDC dc = begin();
  if (!dc) return 0;
  SIZE size{};
  GetTextExtentPoint32A(dc, values::stringCText(text), values::stringLength(text), &size);
  return size.cx;
}

// Both metric reads answer 0 when there is no context or the metrics cannot be read.
int32_t GraphicsPort::textHeight() { return readMetrics() ? metrics_.tmHeight : 0; }
int32_t GraphicsPort::textAscent() { return readMetrics() ? metrics_.tmAscent : 0; }

void GraphicsPort::drawIcon(int32_t x, int32_t y, int32_t iconId) {
  HDC dc = begin();
  if (!dc) return;
  POINT at = toDevice(x, y);
  // A null instance loads the system's own icon with that id.
  DrawIcon(dc, at.x, at.y, LoadIconA(nullptr, MAKEINTRESOURCEA(iconId)));
}

void GraphicsPort::drawPicture(PictureSurface* picture, bool transparent, PictureSurface* mask, int32_t x, int32_t y,
                               int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (!picture) return;
  HDC dc = begin();
  if (!dc) return;
  POINT at = toDevice(x, y);
  RECT to{at.x, at.y, w, h};   // left, top, width, height
  RECT from{sx, sy, sw, sh};
  // A live mask gives a constant alpha from the low byte of its top-left pixel: 0x000080 gives
  // alpha 128, about half. Otherwise the transparent flag chooses between the masked and opaque
  // copies.
  if (mask && mask->alive()) picture->drawBlended(dc, to, from, uint8_t(mask->pixel(0, 0) & 0xFF));
  else if (transparent) picture->drawTransparent(dc, to, from);
  else picture->drawOpaque(dc, to, from);
}

uint32_t GraphicsPort::pixel(int32_t x, int32_t y) {
  HDC dc = begin();
  if (!dc) return 0;
  POINT at = toDevice(x, y);
  COLORREF colour = GetPixel(dc, at.x, at.y);
  return colour == CLR_INVALID ? 0 : fromColorRef(colour);
}

void GraphicsPort::setPixel(int32_t x, int32_t y, uint32_t colour) {
  HDC dc = begin();
  if (!dc) return;
  POINT at = toDevice(x, y);
  // 0xRRGGBB is unpacked into a COLORREF, the reverse of fromColorRef.
  SetPixel(dc, at.x, at.y, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
}

}  // namespace kova::ui
