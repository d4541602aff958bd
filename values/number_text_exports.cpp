// The numbers and text entries in the runtime export table.
#include "runtime/exports.h"

namespace kova::values {
namespace {
const runtime::ExportSlot slots[] = {
    {nullptr, nullptr, 0, 0},   // entries are added here as they are built
};
}  // namespace

extern const runtime::ExportList numberTextExports = {slots, 0};

}  // namespace kova::values
