// Graphics, pictures, colours and the engine-drawn controls in the runtime
// export table, and the registration of their classes' members.
#include "runtime/exports.h"
#include "ui/graphics.h"
#include "ui/graphics_entries.h"
#include "ui/printer_setup.h"

namespace kova::ui {

// Declared here so registerGraphicsClasses below can call it alongside the registrations that come
// from the included headers.
void registerCanvas();

// Runs each class registration in turn. registerGraphicsObjectClasses returns early once it has
// installed its destructor, so calling this again adds no second set of Graphics properties.
void registerGraphicsClasses() {
  registerGraphicsObjectClasses();
  registerPictureClasses();
  registerDrawnControls();
  registerCanvas();
  registerPrinterSetupClass();
}

namespace {
// One KOVA_EXPORT entry per runtime entry point, grouped as Graphics properties and drawing,
// printing and printer setup, Graphics getters for windows and canvases, pictures and their RGB
// surfaces, colour models and the colour picker, the raw device context, the drawn static and line
// controls, and canvas panes. Adding an entry point only takes a line here, because the count
// below is derived from the array.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(graphicsForeColorGetter),
    KOVA_EXPORT(graphicsForeColorSetter),
    KOVA_EXPORT(graphicsWidthGetter),
    KOVA_EXPORT(graphicsHeightGetter),
    KOVA_EXPORT(graphicsTextFontGetter),
    KOVA_EXPORT(graphicsTextFontSetter),
    KOVA_EXPORT(graphicsTextSizeGetter),
    KOVA_EXPORT(graphicsTextSizeSetter),
    KOVA_EXPORT(graphicsCopiesGetter),
    KOVA_EXPORT(graphicsFirstPageGetter),
    KOVA_EXPORT(graphicsLastPageGetter),
    KOVA_EXPORT(graphicsBoldGetter),
    KOVA_EXPORT(graphicsBoldSetter),
    KOVA_EXPORT(graphicsItalicGetter),
    KOVA_EXPORT(graphicsItalicSetter),
    KOVA_EXPORT(graphicsUnderlineGetter),
    KOVA_EXPORT(graphicsUnderlineSetter),
    KOVA_EXPORT(graphicsPenWidthGetter),
    KOVA_EXPORT(graphicsPenWidthSetter),
    KOVA_EXPORT(graphicsPenHeightGetter),
    KOVA_EXPORT(graphicsPenHeightSetter),
    KOVA_EXPORT(RuntimeGraphicsDrawLine),
    KOVA_EXPORT(RuntimeGraphicsDrawRect),
    KOVA_EXPORT(RuntimeGraphicsFillRect),
    KOVA_EXPORT(RuntimeGraphicsClearRect),
    KOVA_EXPORT(RuntimeGraphicsDrawOval),
    KOVA_EXPORT(RuntimeGraphicsFillOval),
    KOVA_EXPORT(RuntimeGraphicsDrawRoundRect),
    KOVA_EXPORT(RuntimeGraphicsFillRoundRect),
    KOVA_EXPORT(graphicsDrawPolygon),
    KOVA_EXPORT(graphicsFillPolygon),
    KOVA_EXPORT(RuntimeGraphicsDrawString),
    KOVA_EXPORT(RuntimeGraphicsStringWidth),
    KOVA_EXPORT(RuntimeGraphicsTextHeight),
    KOVA_EXPORT(RuntimeGraphicsTextAscent),
    KOVA_EXPORT(graphicsDrawStopIcon),
    KOVA_EXPORT(graphicsDrawNoteIcon),
    KOVA_EXPORT(graphicsDrawCautionIcon),
    KOVA_EXPORT(RuntimeGraphicsDrawPicture),
    KOVA_EXPORT(graphicsPixelGetter),
    KOVA_EXPORT(graphicsPixelSetter),
    KOVA_EXPORT(RuntimeGraphicsNextPage),
    KOVA_EXPORT(RuntimeOpenPrinterDialog),
    KOVA_EXPORT(RuntimeOpenPrinter),
    KOVA_EXPORT(printerSetupInfoGetter),
    KOVA_EXPORT(printerSetupResSetter),
    KOVA_EXPORT(printerSetupMaxResSetter),
    KOVA_EXPORT(printerSetupStringGetter),
    KOVA_EXPORT(printerSetupStringSetter),
    KOVA_EXPORT(printerSetupPageSetup),
    KOVA_EXPORT(windowGraphicsGetter),
    KOVA_EXPORT(canvasGraphicsGetter),
    KOVA_EXPORT(newPicture),
    KOVA_EXPORT(pictureWidthGetter),
    KOVA_EXPORT(pictureHeightGetter),
    KOVA_EXPORT(pictureGraphicsGetter),
    KOVA_EXPORT(pictureTransparentGetter),
    KOVA_EXPORT(pictureTransparentSetter),
    KOVA_EXPORT(pictureRGBSurfaceGetter),
    KOVA_EXPORT(pictureImageCountGetter),
    KOVA_EXPORT(pictureMaskGetter),
    KOVA_EXPORT(pictureIndexedImage),
    KOVA_EXPORT(rgbSurfaceGetPixel),
    KOVA_EXPORT(rgbSurfaceSetPixel),
    KOVA_EXPORT(RuntimeHSV),
    KOVA_EXPORT(RuntimeCMY),
    KOVA_EXPORT(readColorHue),
    KOVA_EXPORT(readColorSaturation),
    KOVA_EXPORT(readColorValue),
    KOVA_EXPORT(readColorCyan),
    KOVA_EXPORT(readColorMagenta),
    KOVA_EXPORT(readColorYellow),
    KOVA_EXPORT(readColorRed),
    KOVA_EXPORT(readColorGreen),
    KOVA_EXPORT(readColorBlue),
    KOVA_EXPORT(selectColor),
    KOVA_EXPORT(KOVAGraphicsDC),
    KOVA_EXPORT(staticCaptionSetter),
    KOVA_EXPORT(staticTextAlignSetter),
    KOVA_EXPORT(staticTextColorSetter),
    KOVA_EXPORT(staticTextFontSetter),
    KOVA_EXPORT(staticAttributeSetter),
    KOVA_EXPORT(linePosSetter),
    KOVA_EXPORT(paneShortGetter),
    KOVA_EXPORT(paneShortSetter),
    KOVA_EXPORT(paneIntGetter),
    KOVA_EXPORT(paneIntSetter),
    KOVA_EXPORT(canvasBackdropGetter),
    KOVA_EXPORT(canvasBackdropSetter),
    KOVA_EXPORT(canvasScroll),
};
}  // namespace

// The count is computed from sizeof, so it always matches the entries in slots. extern gives this
// const its external linkage, which a namespace-scope const would otherwise lack.
extern const runtime::ExportList graphicsExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::ui
