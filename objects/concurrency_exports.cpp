// The entries of threads, timers and synchronisation in the runtime export table.
#include "objects/concurrency.h"
#include "runtime/exports.h"

namespace kova::objects {
namespace {
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(threadRun),
    KOVA_EXPORT(threadID),
    KOVA_EXPORT(semaphore_signal),
    KOVA_EXPORT(semaphore_release),
    KOVA_EXPORT(criticalsection_enter),
    KOVA_EXPORT(criticalsection_leave),
    KOVA_EXPORT(timerModeGetter),
    KOVA_EXPORT(timerModeSetter),
    KOVA_EXPORT(timerPeriodGetter),
    KOVA_EXPORT(timerPeriodSetter),
};
}  // namespace

extern const runtime::ExportList concurrencyExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::objects
