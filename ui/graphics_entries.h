// The Graphics, Picture and RGBSurface objects and the entries compiled code
// calls on them, the colour entries, and the engine-drawn controls' entries.
// Object layouts: the fields below follow the six-word object header and
// are published through the classes' instance sizes, so they cannot change
// without a compatibility break.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "ui/graphics_port.h"
#include "values/array.h"
#include "values/string.h"

namespace kova::ui {

// Graphics: the port, owned.
constexpr int32_t graphicsPortField = 24;
constexpr int32_t graphicsInstanceBytes = 28;

// Picture: the value word and the data of a picture item of the image
// (start-up fills them in), the surface (one reference), Transparent, then
// the Graphics, RGBSurface and Mask objects made on first use (one
// reference each).
constexpr int32_t pictureItemField = 24;
constexpr int32_t pictureItemDataField = 28;
constexpr int32_t pictureSurfaceField = 32;
constexpr int32_t pictureTransparentField = 36;
constexpr int32_t pictureGraphicsField = 40;
constexpr int32_t pictureRGBSurfaceField = 44;
constexpr int32_t pictureMaskField = 48;
constexpr int32_t pictureInstanceBytes = 52;

// RGBSurface: the picture's surface (one reference).
constexpr int32_t rgbSurfaceField = 24;
constexpr int32_t rgbSurfaceInstanceBytes = 28;

// A width or height argument that stands for the picture's own.
constexpr int32_t ownPictureSize = -10000;

// A new Graphics object drawing on `surface` (its reference is taken over).
objects::Object* newGraphicsObject(Surface* surface);
GraphicsPort* portOf(objects::Object* graphics);
PictureSurface* pictureSurfaceOf(objects::Object* picture);
// A new Picture owning `surface` (null for none).
objects::Object* pictureOfSurface(PictureSurface* surface);
void registerGraphicsObjectClasses();
void registerPictureClasses();
void registerDrawnControls();

}  // namespace kova::ui

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;
using KovaArray = kova::values::ArrayRecord;

// Graphics properties, in class-table order.
int32_t graphicsForeColorGetter(KovaObject* g);
void graphicsForeColorSetter(KovaObject* g, int32_t colour);
int32_t graphicsWidthGetter(KovaObject* g);
int32_t graphicsHeightGetter(KovaObject* g);
KovaString* graphicsTextFontGetter(KovaObject* g);
void graphicsTextFontSetter(KovaObject* g, KovaString* name);
int32_t graphicsTextSizeGetter(KovaObject* g);
void graphicsTextSizeSetter(KovaObject* g, int32_t size);
int32_t graphicsCopiesGetter(KovaObject* g);
int32_t graphicsFirstPageGetter(KovaObject* g);
int32_t graphicsLastPageGetter(KovaObject* g);
uint8_t graphicsBoldGetter(KovaObject* g);
void graphicsBoldSetter(KovaObject* g, int32_t on);
uint8_t graphicsItalicGetter(KovaObject* g);
void graphicsItalicSetter(KovaObject* g, int32_t on);
uint8_t graphicsUnderlineGetter(KovaObject* g);
void graphicsUnderlineSetter(KovaObject* g, int32_t on);
int32_t graphicsPenWidthGetter(KovaObject* g);
void graphicsPenWidthSetter(KovaObject* g, int32_t width);
int32_t graphicsPenHeightGetter(KovaObject* g);
void graphicsPenHeightSetter(KovaObject* g, int32_t height);

// Drawing.
void RuntimeGraphicsDrawLine(KovaObject* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void RuntimeGraphicsDrawRect(KovaObject* g, int32_t x, int32_t y, int32_t w, int32_t h);
void RuntimeGraphicsFillRect(KovaObject* g, int32_t x, int32_t y, int32_t w, int32_t h);
void RuntimeGraphicsClearRect(KovaObject* g, int32_t x, int32_t y, int32_t w, int32_t h);
void RuntimeGraphicsDrawOval(KovaObject* g, int32_t x, int32_t y, int32_t w, int32_t h);
void RuntimeGraphicsFillOval(KovaObject* g, int32_t x, int32_t y, int32_t w, int32_t h);
void RuntimeGraphicsDrawRoundRect(KovaObject* g, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ovalWidth,
                                  int32_t ovalHeight);
void RuntimeGraphicsFillRoundRect(KovaObject* g, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ovalWidth,
                                  int32_t ovalHeight);
void graphicsDrawPolygon(KovaObject* g, KovaArray* points);
void graphicsFillPolygon(KovaObject* g, KovaArray* points);
void RuntimeGraphicsDrawString(KovaObject* g, KovaString* text, int32_t x, int32_t y, int32_t wrapWidth);
int32_t RuntimeGraphicsStringWidth(KovaObject* g, KovaString* text);
int32_t RuntimeGraphicsTextHeight(KovaObject* g);
int32_t RuntimeGraphicsTextAscent(KovaObject* g);
void graphicsDrawStopIcon(KovaObject* g, int32_t x, int32_t y);
void graphicsDrawNoteIcon(KovaObject* g, int32_t x, int32_t y);
void graphicsDrawCautionIcon(KovaObject* g, int32_t x, int32_t y);
void RuntimeGraphicsDrawPicture(KovaObject* g, KovaObject* picture, int32_t x, int32_t y, int32_t w, int32_t h,
                                int32_t sx, int32_t sy, int32_t sw, int32_t sh);
int32_t graphicsPixelGetter(KovaObject* g, int32_t x, int32_t y);
void graphicsPixelSetter(KovaObject* g, int32_t x, int32_t y, int32_t colour);
// Printing: the print dialog, or the default printer, gives a Graphics on
// the first page of a new document (nil when cancelled or there is none).
KovaObject* RuntimeOpenPrinterDialog(KovaObject* setup);
KovaObject* RuntimeOpenPrinter(KovaObject* setup);
void RuntimeGraphicsNextPage(KovaObject* g);
// Plug-ins: the port's device context (the port made current).
HDC KOVAGraphicsDC(KovaObject* g);

// Pictures.
KovaObject* newPicture(int32_t width, int32_t height, int32_t depth);
int32_t pictureWidthGetter(KovaObject* picture);
int32_t pictureHeightGetter(KovaObject* picture);
KovaObject* pictureGraphicsGetter(KovaObject* picture);
int32_t pictureTransparentGetter(KovaObject* picture);
void pictureTransparentSetter(KovaObject* picture, int32_t transparent);
KovaObject* pictureRGBSurfaceGetter(KovaObject* picture);
int32_t pictureImageCountGetter(KovaObject* picture);
KovaObject* pictureMaskGetter(KovaObject* picture);
KovaObject* pictureIndexedImage(KovaObject* picture, int32_t index);
int32_t rgbSurfaceGetPixel(KovaObject* surface, int32_t x, int32_t y);
void rgbSurfaceSetPixel(KovaObject* surface, int32_t x, int32_t y, int32_t colour);

// Colours (0x00RRGGBB; channels as doubles in 0 .. 1).
int32_t RuntimeHSV(double hue, double saturation, double value);
int32_t RuntimeCMY(double cyan, double magenta, double yellow);
double readColorHue(int32_t colour);
double readColorSaturation(int32_t colour);
double readColorValue(int32_t colour);
double readColorCyan(int32_t colour);
double readColorMagenta(int32_t colour);
double readColorYellow(int32_t colour);
int32_t readColorRed(int32_t colour);
int32_t readColorGreen(int32_t colour);
int32_t readColorBlue(int32_t colour);
// The system colour dialog from `colour`; true with the choice in *colour,
// false (and *colour unchanged) when cancelled.
uint8_t selectColor(int32_t* colour, KovaString* prompt);

// Windows and the engine-drawn controls.
KovaObject* windowGraphicsGetter(KovaObject* window);
KovaObject* canvasGraphicsGetter(KovaObject* canvas);
KovaObject* canvasBackdropGetter(KovaObject* canvas);
void canvasBackdropSetter(KovaObject* canvas, KovaObject* picture);
void canvasScroll(KovaObject* canvas, int32_t dx, int32_t dy, int32_t left, int32_t top, int32_t width,
                  int32_t height, int32_t scrollControls);
void staticCaptionSetter(KovaObject* control, int32_t fieldOffset, KovaString* text);
void staticTextAlignSetter(KovaObject* control, int32_t fieldOffset, int32_t align);
void staticTextColorSetter(KovaObject* control, int32_t fieldOffset, int32_t colour);
void staticTextFontSetter(KovaObject* control, int32_t fieldOffset, KovaString* name);
void staticAttributeSetter(KovaObject* control, int32_t fieldOffset, int32_t value);
void linePosSetter(KovaObject* control, int32_t fieldOffset, int32_t value);
int32_t paneShortGetter(KovaObject* control, int32_t fieldOffset);
void paneShortSetter(KovaObject* control, int32_t fieldOffset, int32_t value);
int32_t paneIntGetter(KovaObject* control, int32_t fieldOffset);
void paneIntSetter(KovaObject* control, int32_t fieldOffset, int32_t value);
}
