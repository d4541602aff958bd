// The Clipboard entries in the runtime export table.
#include "devices/clipboard_entries.h"
#include "runtime/exports.h"

namespace kova::devices {
namespace {
// One slot per extern "C" Clipboard entry declared in clipboard_entries.h.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(clipboardTextGetter),       KOVA_EXPORT(clipboardTextAvailable),
    KOVA_EXPORT(clipboardSetText),          KOVA_EXPORT(clipboardTextSetter),
    KOVA_EXPORT(clipboardPictureGetter),    KOVA_EXPORT(clipboardPictureAvailable),
    KOVA_EXPORT(clipboardPictureSetter),    KOVA_EXPORT(clipboardMacData),
    KOVA_EXPORT(clipboardMacDataAvailable), KOVA_EXPORT(clipboardAddMacData),
    KOVA_EXPORT(clipboardClose),
};
}  // namespace

// The count is taken from the array's size, so adding or removing a slot keeps the list's length
// right without further edits.
extern const runtime::ExportList clipboardExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::devices
