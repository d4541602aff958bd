// The numbers and text entries in the runtime export table.
#include "runtime/exports.h"
#include "values/number_text.h"

namespace kova::values {
namespace {
// One slot per runtime entry that values/number_text.h declares, in the header's order: text of
// numbers, then integer conversions and bitwise operators, mathematics, colour and time. Each slot
// is made by KOVA_EXPORT from the entry's name, so an entry added to the header needs its slot
// here too.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(StringStr),
    KOVA_EXPORT(runCStr),
    KOVA_EXPORT(StringFormat),
    KOVA_EXPORT(StringVal),
    KOVA_EXPORT(runCDbl),
    KOVA_EXPORT(RuntimeHex),
    KOVA_EXPORT(RuntimeOct),
    KOVA_EXPORT(FPToInt),
    KOVA_EXPORT(SingleToInt),
    KOVA_EXPORT(IntToFP),
    KOVA_EXPORT(BitwiseAnd),
    KOVA_EXPORT(BitwiseOr),
    KOVA_EXPORT(BitwiseXor),
    KOVA_EXPORT(RuntimeAbs),
    KOVA_EXPORT(RuntimeMax),
    KOVA_EXPORT(RuntimeMin),
    KOVA_EXPORT(RuntimeRound),
    KOVA_EXPORT(RuntimeCeil),
    KOVA_EXPORT(RuntimeFloor),
    KOVA_EXPORT(RuntimeSqrt),
    KOVA_EXPORT(RuntimeExp),
    KOVA_EXPORT(RuntimeLog),
    KOVA_EXPORT(RuntimePow),
    KOVA_EXPORT(RuntimeSin),
    KOVA_EXPORT(RuntimeCos),
    KOVA_EXPORT(RuntimeTan),
    KOVA_EXPORT(RuntimeASin),
    KOVA_EXPORT(RuntimeATan),
    KOVA_EXPORT(RuntimeATan2),
    KOVA_EXPORT(RuntimeACos),
    KOVA_EXPORT(rnd),
    KOVA_EXPORT(RuntimeRGB),
    KOVA_EXPORT(RuntimeTicks),
    KOVA_EXPORT(RuntimeMicroseconds),
};
}  // namespace

// The count is taken from the array's size, so adding or removing a slot needs no other change;
// the explicit extern lets other files reach this namespace-scope const, which would otherwise
// have internal linkage.
extern const runtime::ExportList numberTextExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::values
