// The string entries in the runtime export table, plug-in entries last.
#include "runtime/exports.h"
#include "values/string.h"

namespace kova::values {
namespace {
// Runtime string entries come first; the plug-in interface entries (the KOVA ones and the two
// StringGet views) follow them as the last five slots.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(RuntimeLockString),
    KOVA_EXPORT(RuntimeUnlockString),
    KOVA_EXPORT(RuntimeAddString),
    KOVA_EXPORT(RuntimeStringCompare),
    KOVA_EXPORT(StringStrCompare),
    KOVA_EXPORT(StringToCString),
    KOVA_EXPORT(StringToPString),
    KOVA_EXPORT(StringToOSType),
    KOVA_EXPORT(stringGetter),
    KOVA_EXPORT(stringSetter),
    KOVA_EXPORT(KOVABuildString),
    KOVA_EXPORT(KOVALockString),
    KOVA_EXPORT(KOVAUnlockString),
    KOVA_EXPORT(StringGetCString),
    KOVA_EXPORT(StringGetPString),
};
}  // namespace

// The count comes from the array's size, so it stays right as slots are added or removed.
extern const runtime::ExportList stringExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::values
