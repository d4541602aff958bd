// The Serial and SerialPort classes as compiled code reaches them: one COM
// port per Serial object, opened on demand, polled by the main loop (there
// is no reader thread), its input kept in a String until read. Every entry
// takes the Serial first; a nil Serial does nothing and gives 0 or nil.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::devices {

// Serial fields after the object header.
constexpr int32_t serialHandleField = 24;     // HANDLE, INVALID_HANDLE_VALUE when closed
constexpr int32_t serialOpenField = 28;       // byte
constexpr int32_t serialReceivedField = 29;   // byte: data arrived since the last DataAvailable
constexpr int32_t serialBaudField = 30;       // 16-bit table indexes
constexpr int32_t serialBitsField = 32;
constexpr int32_t serialStopField = 34;
constexpr int32_t serialParityField = 36;
constexpr int32_t serialPortField = 40;       // 32-bit, 0 is COM1
constexpr int32_t serialPortObjectField = 44; // SerialPort or nil
constexpr int32_t serialInputField = 48;      // String, nil when empty
constexpr int32_t serialWorkField = 52;       // the 2048-byte work buffer while open
constexpr int32_t serialSize = 56;

// SerialPort fields.
constexpr int32_t serialPortNameField = 24;   // String, and the two driver names after it
constexpr int32_t serialPortInputDriverField = 28;
constexpr int32_t serialPortOutputDriverField = 32;
constexpr int32_t serialPortRatedSpeedField = 36;
constexpr int32_t serialPortMaximumSpeedField = 40;
constexpr int32_t serialPortSize = 44;

// Adds the members of Serial and SerialPort and joins the main loop's poll.
void registerSerialClasses();

}  // namespace kova::devices

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

uint8_t serialOpen(KovaObject* serial);
void serialReset(KovaObject* serial);
uint8_t serialWrite(KovaObject* serial, KovaString* data);
KovaString* serialRead(KovaObject* serial, int32_t count);
KovaString* serialReadAll(KovaObject* serial);
void serialFlush(KovaObject* serial);
void serialClose(KovaObject* serial);
void serialTick(KovaObject* serial);
void serialXmitWait(KovaObject* serial);
void serialLeaveDTROnClose(KovaObject* serial);
int32_t getSerialPortCount();
KovaObject* getSerialPort(int32_t index);
}
