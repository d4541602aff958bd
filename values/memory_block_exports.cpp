// The MemoryBlock entries in the runtime export table.
#include "runtime/exports.h"
#include "values/memory_block.h"

namespace kova::values {
namespace {
// One KOVA_EXPORT slot for each of the 19 extern "C" functions declared in memory_block.h, each
// listed once.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(newMemoryBlock),
    KOVA_EXPORT(PtrToMemoryBlock),
    KOVA_EXPORT(memoryBlockGetPtr),
    KOVA_EXPORT(memoryBlockGetSize),
    KOVA_EXPORT(memoryGetLong),
    KOVA_EXPORT(memorySetLong),
    KOVA_EXPORT(memoryGetShort),
    KOVA_EXPORT(memorySetShort),
    KOVA_EXPORT(memoryGetUShort),
    KOVA_EXPORT(memoryGetByte),
    KOVA_EXPORT(memorySetByte),
    KOVA_EXPORT(memoryGetSingle),
    KOVA_EXPORT(memorySetSingle),
    KOVA_EXPORT(memoryGetPtr),
    KOVA_EXPORT(memorySetPtr),
    KOVA_EXPORT(memoryGetPString),
    KOVA_EXPORT(memorySetPString),
    KOVA_EXPORT(memoryGetCString),
    KOVA_EXPORT(memorySetCString),
};
}  // namespace

// The count is worked out from the array's size, so it is 19 now and follows any slot added to or
// removed from the list above without a separate edit.
extern const runtime::ExportList memoryBlockExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::values
