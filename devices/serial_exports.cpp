// The Serial and SerialPort entries in the runtime export table.
#include "devices/serial_entries.h"
#include "runtime/exports.h"

namespace kova::devices {
namespace {
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(serialOpen),       KOVA_EXPORT(serialReset),    KOVA_EXPORT(serialWrite),
    KOVA_EXPORT(serialRead),       KOVA_EXPORT(serialReadAll),  KOVA_EXPORT(serialFlush),
    KOVA_EXPORT(serialClose),      KOVA_EXPORT(serialTick),     KOVA_EXPORT(serialXmitWait),
    KOVA_EXPORT(serialLeaveDTROnClose), KOVA_EXPORT(getSerialPortCount), KOVA_EXPORT(getSerialPort),
};
}  // namespace

extern const runtime::ExportList serialExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::devices
