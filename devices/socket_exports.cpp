// The Socket entries in the runtime export table. The plug-in names reach
// the same reads as the application's.
#include "devices/socket_entries.h"
#include "runtime/exports.h"

namespace kova::devices {
namespace {
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(SocketConnect),
    KOVA_EXPORT(socketDirectConnect),
    KOVA_EXPORT(SocketListen),
    KOVA_EXPORT(SocketWrite),
    KOVA_EXPORT(socketRead),
    KOVA_EXPORT_AS("pluginSocketRead", socketRead),
    KOVA_EXPORT(SocketReadAll),
    KOVA_EXPORT_AS("pluginSocketReadAll", SocketReadAll),
    KOVA_EXPORT(socketLookahead),
    KOVA_EXPORT_AS("pluginSocketLookahead", socketLookahead),
    KOVA_EXPORT(socketPoll),
    KOVA_EXPORT(socketClose),
    KOVA_EXPORT(socketLastErrorCode),
    KOVA_EXPORT(socketLocalAddressGetter),
    KOVA_EXPORT(socketRemoteAddressGetter),
    KOVA_EXPORT(socketPPPStatus),
    KOVA_EXPORT(socketPPPConnect),
    KOVA_EXPORT(socketPPPDisconnect),
    KOVA_EXPORT(socketGetEvents),
};
}  // namespace

extern const runtime::ExportList socketExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::devices
