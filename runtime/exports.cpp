// The image and start-up subsystem's entries in the runtime export table.
#include "runtime/application_class.h"
#include "runtime/exports.h"
#include "runtime/main_loop.h"
#include "runtime/settings.h"
#include "runtime/startup.h"

namespace kova::runtime {
namespace {
// These entries fill the first slots of the export table because runtimeExports comes first in the
// subsystem order. Adding, removing or reordering one here moves every later slot, both in this
// list and in every subsystem list after it.
const ExportSlot slots[] = {
    KOVA_EXPORT(RuntimeInit),
    KOVA_EXPORT(RuntimeRun),
    KOVA_EXPORT(RuntimeBackgroundTask),
    KOVA_EXPORT(ApplicationQuit),
    KOVA_EXPORT(ApplicationNewDocument),
    KOVA_EXPORT(ApplicationOpenDocument),
    KOVA_EXPORT(appMouseCursorSetter),
    KOVA_EXPORT(RuntimeProjectObject),
    KOVA_EXPORT(RuntimePictureReference),
    KOVA_EXPORT(KOVAGetWin32Charset),
};
}  // namespace

// The count comes from the array's own size, so the table takes exactly the entries listed above.
extern const ExportList runtimeExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::runtime
