// The array entries in the runtime export table: making and disposing, one-
// and multi-index access, resizing, growth and sorting, fast Boolean arrays.
#include "runtime/exports.h"
#include "values/array.h"

namespace kova::values {
namespace {
// One slot per extern "C" function declared in values/array.h, all 59 of them, in the order the
// header declares them; oneDimensional and sortArray live in the namespace and are not listed. A
// function added to or removed from that header's extern "C" block needs its slot added or removed
// here, or the table no longer matches the header. The anonymous namespace keeps the array itself
// private to this file, so other code can reach it only through arrayExports.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(RuntimeCreateArray),
    KOVA_EXPORT(RuntimeArrayCreateAddIndex),
    KOVA_EXPORT(RuntimeDisposeIntArray),
    KOVA_EXPORT(RuntimeDisposeStringArray),
    KOVA_EXPORT(RuntimeDisposeObjectArray),
    KOVA_EXPORT(RuntimeUBound),
    KOVA_EXPORT(RuntimeDirectReadIntArray),
    KOVA_EXPORT(RuntimeDirectReadSingleArray),
    KOVA_EXPORT(RuntimeDirectReadDoubleArray),
    KOVA_EXPORT(RuntimeDirectReadStringArray),
    KOVA_EXPORT(RuntimeDirectReadObjectArray),
    KOVA_EXPORT(RuntimeDirectWriteIntArray),
    KOVA_EXPORT(RuntimeDirectWriteSingleArray),
    KOVA_EXPORT(RuntimeDirectWriteDoubleArray),
    KOVA_EXPORT(RuntimeDirectWriteStringArray),
    KOVA_EXPORT(RuntimeDirectWriteObjectArray),
    KOVA_EXPORT(RuntimeArrayStartReadAccess),
    KOVA_EXPORT(RuntimeArrayStartWriteAccess),
    KOVA_EXPORT(RuntimeArrayAddReadIndex),
    KOVA_EXPORT(RuntimeArrayAddWriteIndex),
    KOVA_EXPORT(RuntimeReadIntArray),
    KOVA_EXPORT(RuntimeReadSingleArray),
    KOVA_EXPORT(RuntimeReadDoubleArray),
    KOVA_EXPORT(RuntimeReadStringArray),
    KOVA_EXPORT(RuntimeReadObjectArray),
    KOVA_EXPORT(RuntimeWriteIntArray),
    KOVA_EXPORT(RuntimeWriteSingleArray),
    KOVA_EXPORT(RuntimeWriteDoubleArray),
    KOVA_EXPORT(RuntimeWriteStringArray),
    KOVA_EXPORT(RuntimeWriteObjectArray),
    KOVA_EXPORT(RuntimeRedimIntArrayLevel),
    KOVA_EXPORT(RuntimeRedimStringArrayLevel),
    KOVA_EXPORT(RuntimeRedimObjectArrayLevel),
    KOVA_EXPORT(RuntimeIntArrayAppend),
    KOVA_EXPORT(RuntimeSingleArrayAppend),
    KOVA_EXPORT(RuntimeDoubleArrayAppend),
    KOVA_EXPORT(RuntimeStringArrayAppend),
    KOVA_EXPORT(RuntimeObjectArrayAppend),
    KOVA_EXPORT(RuntimeIntArrayInsert),
    KOVA_EXPORT(RuntimeSingleArrayInsert),
    KOVA_EXPORT(RuntimeDoubleArrayInsert),
    KOVA_EXPORT(RuntimeStringArrayInsert),
    KOVA_EXPORT(RuntimeObjectArrayInsert),
    KOVA_EXPORT(RuntimeIntArrayRemove),
    KOVA_EXPORT(RuntimeStringArrayRemove),
    KOVA_EXPORT(RuntimeObjectArrayRemove),
    KOVA_EXPORT(RuntimeIntArraySort),
    KOVA_EXPORT(RuntimeSingleArraySort),
    KOVA_EXPORT(RuntimeDoubleArraySort),
    KOVA_EXPORT(RuntimeStringArraySort),
    KOVA_EXPORT(RuntimeCreateFastBooleanArray),
    KOVA_EXPORT(RuntimeFastArrayUBound),
    KOVA_EXPORT(RuntimeFastReadBoolArray),
    KOVA_EXPORT(RuntimeFastWriteBoolArray),
    KOVA_EXPORT(RuntimeRedimFastBoolArray),
    KOVA_EXPORT(RuntimeFastBooleanArrayAppend),
    KOVA_EXPORT(RuntimeFastBooleanArrayInsert),
    KOVA_EXPORT(RuntimeFastBooleanArrayRemove),
    KOVA_EXPORT(RuntimeDisposeFastBooleanArray),
};
}  // namespace

// The count is the array's size divided by one slot's size, 59 for the table above, so it follows
// any change to the slots without editing. It is narrowed to int32_t to fit the list's field. The
// explicit extern is needed because a const object at namespace scope otherwise has internal
// linkage and could not be found from other files.
extern const runtime::ExportList arrayExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::values
