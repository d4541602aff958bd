// The system services in the runtime export table: screens, the mouse,
// fonts, cursors, colours, the message box, URLs and the System object.
#include "runtime/exports.h"
#include "ui/appearance.h"
#include "ui/system_services.h"

namespace kova::ui {
namespace {
// One slot per exported service. The list's length is taken from this array, so adding a slot is
// enough to publish a new entry.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(getScreenCount),
    KOVA_EXPORT(getScreen),
    KOVA_EXPORT(screenLeftGetter),
    KOVA_EXPORT(screenTopGetter),
    KOVA_EXPORT(screenWidthGetter),
    KOVA_EXPORT(screenHeightGetter),
    KOVA_EXPORT(screenDepthGetter),
    KOVA_EXPORT(getMouseX),
    KOVA_EXPORT(getMouseY),
    KOVA_EXPORT(getMouseDown),
    KOVA_EXPORT(getFontCount),
    KOVA_EXPORT(getFontName),
    KOVA_EXPORT(getArrowCursor),
    KOVA_EXPORT(getWatchCursor),
    KOVA_EXPORT(getIBeamCursor),
    KOVA_EXPORT(getFrameColor),
    KOVA_EXPORT(getFillColor),
    KOVA_EXPORT(getTextColor),
    KOVA_EXPORT(getLightTingeColor),
    KOVA_EXPORT(getDarkTingeColor),
    KOVA_EXPORT(getLightBevelColor),
    KOVA_EXPORT(getDarkBevelColor),
    KOVA_EXPORT(getHilightColor),
    KOVA_EXPORT(RuntimeMsgBox),
    KOVA_EXPORT(RuntimeShowURL),
    KOVA_EXPORT(GlobalShowURL),
    KOVA_EXPORT(getSystemObject),
    KOVA_EXPORT(systemGestalt),
    KOVA_EXPORT(systemPixel),
    KOVA_EXPORT(win32getCommandLine),
    KOVA_EXPORT(getAppObject),
    KOVA_EXPORT(getUserCancelled),
    KOVA_EXPORT(DisableAutoWaitCursor),
};
}  // namespace

// The count is computed from the array, so it follows additions and removals; the array holds 33
// slots.
extern const runtime::ExportList systemExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::ui
