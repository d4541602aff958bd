// The debug aids' entries in the runtime export table.
#include "debug/memory.h"
#include "debug/object_dump.h"
#include "debug/runtime_object.h"
#include "debug/trace.h"
#include "runtime/exports.h"

namespace kova::debug {
namespace {
// Each debug entry point offered through the runtime export table; an entry added or removed here
// needs no change to the count below.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(lineTrace),
    KOVA_EXPORT(debugDumpObjects),
    KOVA_EXPORT(RuntimeDebugInstance),
    KOVA_EXPORT(RuntimeDebugObjectCount),
    KOVA_EXPORT(RuntimeDebugObjectID),
    KOVA_EXPORT(RuntimeDebugObjectClass),
    KOVA_EXPORT(RuntimeDebugObjectRefs),
    KOVA_EXPORT(RuntimeDebugMemoryUsed),
};
}  // namespace

// The entry count comes from the array's size. Extern gives this const object external linkage,
// which namespace-scope const lacks by default, so other files can refer to it.
extern const runtime::ExportList debugExports = {slots, static_cast<int32_t>(sizeof slots / sizeof slots[0])};

}  // namespace kova::debug
