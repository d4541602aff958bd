// The debug aids' entries in the runtime export table.
#include "debug/memory.h"
#include "runtime/exports.h"

namespace kova::debug {
namespace {
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(RuntimeDebugMemoryUsed),
};
}  // namespace

extern const runtime::ExportList debugExports = {slots, static_cast<int32_t>(sizeof slots / sizeof slots[0])};

}  // namespace kova::debug
