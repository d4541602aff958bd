// The Date entries in the runtime export table.
#include "runtime/exports.h"
#include "values/date.h"

namespace kova::values {
namespace {
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(dateFieldGetter),
    KOVA_EXPORT(dateFieldSetter),
    KOVA_EXPORT(dateStringGetter),
    KOVA_EXPORT(dateTotalSecondsGetter),
    KOVA_EXPORT(dateTotalSecondsSetter),
    KOVA_EXPORT(parseDate),
};
}  // namespace

extern const runtime::ExportList dateExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::values
