// The string library entries in the runtime export table, in the order the
// language documents them. StringStrCompare belongs to the string list.
#include "runtime/exports.h"
#include "values/string_library.h"

namespace kova::values {
namespace {
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(StringLen),
    KOVA_EXPORT(StringDBCSLen),
    KOVA_EXPORT(StringLeft),
    KOVA_EXPORT(StringDBCSLeft),
    KOVA_EXPORT(StringRight),
    KOVA_EXPORT(StringDBCSRight),
    KOVA_EXPORT(StringMid2),
    KOVA_EXPORT(StringDBCSMid2),
    KOVA_EXPORT(StringMid3),
    KOVA_EXPORT(StringDBCSMid3),
    KOVA_EXPORT(StringAsc),
    KOVA_EXPORT(StringDBCSAsc),
    KOVA_EXPORT(StringChr),
    KOVA_EXPORT(StringDBCSChr),
    KOVA_EXPORT(StringLCase),
    KOVA_EXPORT(StringUCase),
    KOVA_EXPORT(StringTitleCase),
    KOVA_EXPORT(StringInStr),
    KOVA_EXPORT(StringInStrB),
    KOVA_EXPORT(StringDBCSInStr),
    KOVA_EXPORT(StringReplace),
    KOVA_EXPORT(StringReplaceAll),
    KOVA_EXPORT(StringCountFields),
    KOVA_EXPORT(StringNthField),
    KOVA_EXPORT(runLTrim),
    KOVA_EXPORT(runRTrim),
    KOVA_EXPORT(runTrim),
};
}  // namespace

extern const runtime::ExportList stringLibraryExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::values
