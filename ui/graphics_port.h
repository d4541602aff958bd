// Graphics ports: the drawing state behind every Graphics object (font,
// pen, colour, origin) and the surfaces they draw on (a pane, a picture's
// DIB section). One port at a time is current and holds its surface's
// device context; making another port current gives it back first.
// Invariants: a port draws nothing once its surface is gone (that is a
// failed assertion); coordinates reach GDI as surface origin + value - port
// origin; the port's colour is kept as 16-bit channels (8-bit value x 257).
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/pane.h"
#include "values/string.h"

namespace kova::ui {

// Something a port draws on. Surfaces are counted: the picture, its ports
// and its pixel accessor share one.
class Surface {
 public:
  virtual ~Surface() = default;
  // The device context to draw with, or null when the surface is gone.
  virtual HDC acquire() = 0;
  virtual void giveBack(HDC) {}
  virtual bool alive() const = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  // Added to every coordinate: a pane's place in its window.
  virtual POINT origin() const { return POINT{0, 0}; }
  // A printer's page (the port then prints).
  virtual bool isPrinterPage() const { return false; }
  void retain() { ++references_; }
  void drop() {
    if (--references_ == 0) delete this;
  }

 private:
  int32_t references_ = 1;
};

// A window's or control's pane. A painting surface uses the context of the
// paint under way and is gone once that paint ends.
class PaneSurface final : public Surface {
 public:
  PaneSurface(Pane* pane, HDC paintContext);
  HDC acquire() override;
  void giveBack(HDC context) override;
  bool alive() const override;
  int32_t width() const override;
  int32_t height() const override;
  POINT origin() const override;
  void endPainting() { painting_ = false; paintContext_ = nullptr; }

 private:
  Pane* pane_;
  HWND window_;
  HDC paintContext_;
  bool painting_;
};

// A picture's pixels: a top-down DIB section of 16 (5-5-5) or 32 bits per
// pixel, selected into its own memory context for the picture's life.
class PictureSurface final : public Surface {
 public:
  // Null for a size outside 1 .. maxPictureSide or a section Windows refuses.
  static PictureSurface* create(int32_t width, int32_t height, int32_t depth);
  ~PictureSurface() override;
  HDC acquire() override { return memory_; }
  bool alive() const override { return bitmap_ != nullptr; }
  int32_t width() const override { return width_; }
  int32_t height() const override { return height_; }
  int32_t depth() const { return depth_; }
  // 0x00RRGGBB; outside the picture 0 and nothing written.
  uint32_t pixel(int32_t x, int32_t y) const;
  void setPixel(int32_t x, int32_t y, uint32_t colour);
  // The picture drawn at (x, y, w, h) of `target` from (sx, sy, sw, sh):
  // opaque, through its transparency mask, or alpha-blended with `alpha`.
  void drawOpaque(HDC target, const RECT& to, const RECT& from) const;
  void drawTransparent(HDC target, const RECT& to, const RECT& from);
  void drawBlended(HDC target, const RECT& to, const RECT& from, uint8_t alpha) const;
  // Forgets the transparency mask and the image prepared for it.
  void dropMask();
  HDC context() const { return memory_; }

 private:
  PictureSurface() = default;
  void buildMask();
  int32_t width_ = 0, height_ = 0, depth_ = 0, rowBytes_ = 0;
  uint8_t* bits_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HDC memory_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  // Transparency: a one-bit mask (1 where the picture is pure white) and a
  // copy of the image with those pixels black.
  HBITMAP mask_ = nullptr, prepared_ = nullptr;
  HDC maskContext_ = nullptr, preparedContext_ = nullptr;
  HGDIOBJ maskPrevious_ = nullptr, preparedPrevious_ = nullptr;
};

constexpr int32_t maxPictureSide = 32767;
constexpr int32_t maxPictureBytes = 256 << 20;

class GraphicsPort {
 public:
  // Takes over one reference to the surface.
  explicit GraphicsPort(Surface* surface);
  ~GraphicsPort();
  GraphicsPort(const GraphicsPort&) = delete;
  GraphicsPort& operator=(const GraphicsPort&) = delete;

  // Makes the port current and answers its device context; null (after
  // the failed-assertion report) when the surface is gone.
  HDC begin();
  // Gives the device context back if this port is current.
  void end();
  Surface* surface() const { return surface_; }

  // ---- state
  uint32_t foreColor() const;   // 0x00RRGGBB
  void setForeColor(uint32_t colour);
  values::String* textFont() const { return textFont_; }
  void setTextFont(values::String* name);
  int32_t textSize() const { return textSize_; }
  void setTextSize(int32_t size);
  uint32_t styles() const { return styles_; }
  void setStyle(uint32_t style, bool on);
  int32_t penWidth = 1, penHeight = 1;
  POINT origin{0, 0};

  // ---- drawing, in the surface's coordinates
  void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void drawRect(int32_t x, int32_t y, int32_t w, int32_t h);
  void fillRect(int32_t x, int32_t y, int32_t w, int32_t h);
  void clearRect(int32_t x, int32_t y, int32_t w, int32_t h);
  void drawOval(int32_t x, int32_t y, int32_t w, int32_t h, bool filled);
  void drawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ovalWidth, int32_t ovalHeight, bool filled);
  // `points` holds `count` (x, y) pairs.
  void drawPolygon(const POINT* points, int32_t count, bool filled);
  void drawString(values::String* text, int32_t x, int32_t y, int32_t wrapWidth);
  // A block of text laid out in a rectangle with DrawTextA's `format`.
  void drawTextBlock(values::String* text, const RECT& box, UINT format);
  int32_t stringWidth(values::String* text);
  int32_t textHeight();
  int32_t textAscent();
  void drawIcon(int32_t x, int32_t y, int32_t iconId);
  // The picture's (sx, sy, sw, sh) stretched to (x, y, w, h).
  void drawPicture(PictureSurface* picture, bool transparent, PictureSurface* mask, int32_t x, int32_t y, int32_t w,
                   int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh);
  uint32_t pixel(int32_t x, int32_t y);
  void setPixel(int32_t x, int32_t y, uint32_t colour);

 private:
  POINT toDevice(int32_t x, int32_t y) const;
  COLORREF colorRef() const;
  void selectFont();
  HPEN pen(int32_t width);
  HBRUSH brush();
  bool readMetrics();

  Surface* surface_;
  HDC context_ = nullptr;
  HRGN savedClip_ = nullptr;
  values::String* textFont_;
  int32_t textSize_ = 12;
  uint32_t styles_ = 0;
  uint16_t red_ = 0, green_ = 0, blue_ = 0;
  bool fontReady_ = false, metricsReady_ = false;
  HFONT font_ = nullptr;
  TEXTMETRICA metrics_{};
  // The pen and brush last made, kept while the colour and width hold.
  HPEN pen_ = nullptr;
  int32_t penMadeWidth_ = 0;
  COLORREF penMadeColour_ = 0;
  HBRUSH brush_ = nullptr;
  COLORREF brushMadeColour_ = 0;
};

// The port now current, if any, gives its device context back.
void releaseCurrentPort();

// The 16-bit channel kept for an 8-bit one, and back.
constexpr uint16_t widenChannel(uint32_t channel) { return uint16_t((channel & 0xFF) * 257); }
constexpr uint32_t narrowChannel(uint16_t channel) { return channel >> 8; }

}  // namespace kova::ui
