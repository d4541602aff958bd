// The Variant and Collection entries in the runtime export table: boxing,
// unboxing and inspection, then collections.
#include "runtime/exports.h"
#include "values/collection.h"
#include "values/variant.h"

namespace kova::values {
namespace {
// Fourteen Variant entries (boxing, then unboxing, then VarType, IsNumeric and IsNull), followed
// by the six collection entries declared in values/collection.h.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(intToVariant),
    KOVA_EXPORT(doubleToVariant),
    KOVA_EXPORT(stringToVariant),
    KOVA_EXPORT(booleanToVariant),
    KOVA_EXPORT(objectToVariant),
    KOVA_EXPORT(getNilVariant),
    KOVA_EXPORT(variantToInt),
    KOVA_EXPORT(variantToDouble),
    KOVA_EXPORT(variantToBoolean),
    KOVA_EXPORT(variantToString),
    KOVA_EXPORT(variantToObject),
    KOVA_EXPORT(VarType),
    KOVA_EXPORT(IsNumeric),
    KOVA_EXPORT(IsNull),
    KOVA_EXPORT(collectionCount),
    KOVA_EXPORT(collectionAdd),
    KOVA_EXPORT(collectionIdxItem),
    KOVA_EXPORT(collectionItem),
    KOVA_EXPORT(collectionIdxRemove),
    KOVA_EXPORT(collectionKeyRemove),
};
}  // namespace

// The length is taken from the array, so it stays right when slots are added or removed; the list
// is extern so that it can be reached by name from outside this file.
extern const runtime::ExportList variantExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::values
