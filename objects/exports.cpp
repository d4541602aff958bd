// The object model's entries in the runtime export table: objects and
// classes, then exceptions.
#include "objects/entries.h"
#include "runtime/exports.h"

namespace kova::objects {
namespace {
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(RuntimeNewObject),
    KOVA_EXPORT(RuntimeLockObject),
    KOVA_EXPORT(RuntimeUnlockObject),
    KOVA_EXPORT(RuntimeNilObject),
    KOVA_EXPORT(RuntimeObjectIsa),
    KOVA_EXPORT(RuntimeCheckCast),
    KOVA_EXPORT(FindVTableCode),
    KOVA_EXPORT(FindInterfaceVTableCode),
    KOVA_EXPORT(RuntimeFindHookCode),
    KOVA_EXPORT(objGetter),
    KOVA_EXPORT(RuntimeRaiseException),
    KOVA_EXPORT(RuntimeReraiseException),
    KOVA_EXPORT(RuntimeStackCheck),
};
}  // namespace

extern const runtime::ExportList objectExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::objects
