// Serial ports: opening a COM port with the settings tables applied,
// writing, polling input into the Serial's buffer and raising DataAvailable,
// and finding the ports the machine has. Invariants: a Serial is in the
// global list from construction to destruction; an open Serial has a handle
// and a work buffer; while any port is open the loop polls every tick.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devices/serial_entries.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/allocator.h"
#include "runtime/main_loop.h"
#include "ui/window_entries.h"

namespace kova::devices {
namespace {

using objects::Object;
using values::String;

// The work buffer is allocated once per open and each read fills at most readChunk bytes of it.
constexpr int32_t workBufferBytes = 2048;
constexpr DWORD readChunk = 1024;
// Reported as both the rated and the maximum speed of every SerialPort found.
constexpr int32_t ratedSpeed = 115200;
// Ports COM1 through COM9 are the only ones probed or listed.
constexpr int32_t highestProbedPort = 9;

// The Baud, Bits, Parity and Stop properties are indexes into these tables. Baud 8 gives 9600 and
// Baud 20 gives 57600, the last row; Parity 5 gives NOPARITY, the first.
constexpr DWORD baudRates[] = {300, 600, 1200, 1800, 2400, 3600, 4800, 7200, 9600, 14400, 19200, 28800, 38400, 57600};
constexpr BYTE dataBits[] = {5, 6, 7, 8};
constexpr BYTE parities[] = {NOPARITY, ODDPARITY, EVENPARITY};
constexpr BYTE stopBits[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};

// The table's value at the index; any index outside the table takes the
// last row (parity and stop bits: the first, their "and others" row).
template <typename T, size_t N>
T fromTable(const T (&table)[N], int32_t index, bool othersTakeFirst = false) {
  if (index >= 0 && size_t(index) < N) return table[index];
  return othersTakeFirst ? table[0] : table[N - 1];
}

// The list is allocated once and never freed, so it stays usable however late a Serial is
// destroyed.
std::vector<Object*>& serials() {
  static auto* list = new std::vector<Object*>;
  return *list;
}

HANDLE& handleOf(Object* serial) { return objects::field<HANDLE>(serial, serialHandleField); }
bool isOpen(Object* serial) { return objects::field<uint8_t>(serial, serialOpenField) != 0; }
String*& inputOf(Object* serial) { return objects::field<String*>(serial, serialInputField); }

void pollAll(void*);
// Also given to the main loop as its hook for asking whether any port is open.
bool anyOpen() {
  return std::any_of(serials().begin(), serials().end(), [](Object* serial) { return isOpen(serial); });
}

// While a port is open the loop polls every tick instead of waiting for a
// window message, so input is noticed without one.
void keepPolling(bool on) {
  // The flag keeps pollAll from being added as a periodic task twice or removed when it was never
  // added.
  static bool polling = false;
  if (on == polling) return;
  polling = on;
  if (on) runtime::addPeriodicTask(pollAll, nullptr, 1);
  else runtime::removePeriodicTask(pollAll, nullptr);
}

// A SerialPort's name takes precedence over the Port number. Port 0 gives "COM1"; the widening to
// 64 bits keeps the + 1 from overflowing when Port is the largest 32-bit value.
std::string deviceName(Object* serial) {
  Object* port = objects::field<Object*>(serial, serialPortObjectField);
  if (port) {
    String* name = objects::field<String*>(port, serialPortNameField);
    return std::string(values::stringCText(name), size_t(values::stringLength(name)));
  }
  return "COM" + std::to_string(int64_t(objects::field<int32_t>(serial, serialPortField)) + 1);
}

// Appends what the port has to the input buffer; true when anything came.
bool readWaiting(Object* serial) {
  if (!isOpen(serial)) return false;
  auto* work = objects::field<uint8_t*>(serial, serialWorkField);
  bool arrived = false;
  // With the timeouts serialOpen sets, each ReadFile returns at once with what is waiting, so the
  // loop stops at the first empty or failed read. Each chunk is copied into a String, appended to
  // the input, and the copy released.
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handleOf(serial), work, readChunk, &got, nullptr) || got == 0) break;
    String* more = values::makeString(work, int32_t(got));
    values::appendString(inputOf(serial), more);
    values::unlockString(more);
    arrived = true;
  }
  return arrived;
}

// Polls one port and tells the application once about everything that came.
void poll(Object* serial) {
  // A port with nothing new raises no event.
  if (!readWaiting(serial)) return;
  objects::field<uint8_t>(serial, serialReceivedField) = 1;
  objects::field<uint8_t>(serial, serialReceivedField) = 0;
  runtime::callEvent(serial, "DataAvailable");
}

// Nothing here owns memory across the handlers, which are compiled code
// and may raise. A handler may open, close or release Serials: the list is
// read again at every step and the Serial polled is held meanwhile.
void pollAll(void*) {
  for (size_t i = 0; i < serials().size(); ++i) {
    Object* serial = serials()[i];
    if (!isOpen(serial)) continue;
    objects::lockObject(serial);
    poll(serial);
    objects::unlockObject(serial);
  }
}

// Adapts pollAll to the main loop's hook, which takes no argument.
void pollHook() { pollAll(nullptr); }

void constructSerial(void* object, objects::ClassRecord*) {
  auto* serial = static_cast<Object*>(object);
  // Starting with an invalid handle lets serialClose run on a Serial that was never opened.
  handleOf(serial) = INVALID_HANDLE_VALUE;
  serials().push_back(serial);
}

void destroySerial(void* object, objects::ClassRecord*) {
  auto* serial = static_cast<Object*>(object);
  // Closing first releases the input, the handle and the work buffer, and stops loop polling when
  // no other port is open.
  serialClose(serial);
  objects::assignObject(objects::field<Object*>(serial, serialPortObjectField), nullptr);
  // Every occurrence of this Serial leaves the list, so pollAll never reaches it after
  // destruction.
  serials().erase(std::remove(serials().begin(), serials().end(), serial), serials().end());
}

void destroySerialPort(void* object, objects::ClassRecord*) {
  auto* port = static_cast<Object*>(object);
  // Releases the three name strings each SerialPort owns.
  for (int32_t offset : {serialPortNameField, serialPortInputDriverField, serialPortOutputDriverField})
    values::assignString(objects::field<String*>(port, offset), nullptr);
}

bool portExists(const std::string& name) {
  // Opening with no access rights only checks that the device exists; the probe handle is closed
  // straight away.
  HANDLE probe = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

template <typename F>
const void* entry(F* function) {
  return reinterpret_cast<const void*>(function);
}

const objects::ValueType integerType{"Integer"}, stringType{"String"};

}  // namespace

void registerSerialClasses() {
  objects::ClassRecord* serial = objects::findBuiltinClass("Serial");
  objects::ClassRecord* port = objects::findBuiltinClass("SerialPort");
  // Both classes must be found, and a Serial record that already has a constructor means
  // registration was done, so nothing is added twice.
  if (!serial || !port || serial->constructor) return;
  serial->instanceSize = serialSize;
  serial->constructor = constructSerial;
  serial->destructor = destroySerial;
  const std::pair<const char*, int32_t> settings[] = {
      {"Baud", serialBaudField}, {"Bits", serialBitsField}, {"Stop", serialStopField}, {"Parity", serialParityField}};
  // The four settings are 16-bit fields, read and written through the short field accessors with
  // their offsets.
  for (const auto& [name, offset] : settings)
    objects::addProperty(serial, name, &integerType, false, entry(shortFieldGetter), entry(shortFieldSetter), offset);
  objects::addProperty(serial, "Port", &integerType, false, entry(longFieldGetter), entry(longFieldSetter),
                       serialPortField);
  objects::addProperty(serial, "SerialPort", port, true, entry(ui::objectFieldGetter), entry(ui::objectFieldSetter),
                       serialPortObjectField);
  const std::pair<const char*, const void*> methods[] = {
      {"Open", entry(serialOpen)},          {"Reset", entry(serialReset)},   {"Write", entry(serialWrite)},
      {"Read", entry(serialRead)},          {"ReadAll", entry(serialReadAll)}, {"Flush", entry(serialFlush)},
      {"Close", entry(serialClose)},        {"Poll", entry(serialTick)},     {"XmitWait", entry(serialXmitWait)},
      {"LeaveDTROnClose", entry(serialLeaveDTROnClose)},
  };
  for (const auto& [name, code] : methods) objects::addMethod(serial, name, code, nullptr);
  objects::declareEvent(serial, "DataAvailable", "", "");

  port->instanceSize = serialPortSize;
  port->destructor = destroySerialPort;
  const std::pair<const char*, int32_t> names[] = {{"Name", serialPortNameField},
                                                   {"InputDriverName", serialPortInputDriverField},
                                                   {"OutputDriverName", serialPortOutputDriverField}};
  // SerialPort properties get no setter, so the application can only read them.
  for (const auto& [name, offset] : names)
    objects::addProperty(port, name, &stringType, false, entry(stringGetter), nullptr, offset);
  objects::addProperty(port, "RatedSpeed", &integerType, false, entry(longFieldGetter), nullptr,
                       serialPortRatedSpeedField);
  objects::addProperty(port, "MaximumSpeed", &integerType, false, entry(longFieldGetter), nullptr,
                       serialPortMaximumSpeedField);
  // These hooks let the main loop poll every Serial and ask whether any port is open.
  runtime::loopHooks().serialPoll = pollHook;
  runtime::loopHooks().serialOpen = anyOpen;
}

}  // namespace kova::devices

namespace devices = kova::devices;
using kova::objects::Object;
using kova::values::String;

extern "C" {

uint8_t serialOpen(Object* serial) {
  if (!serial) return 0;
  // An open Serial is not reopened, so a settings change takes effect only through Reset.
  if (devices::isOpen(serial)) return 1;
  std::string name = devices::deviceName(serial);
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  devices::handleOf(serial) = handle;
  // The open flag is set before serialReset, which does nothing for a Serial that is not open.
  kova::objects::field<uint8_t>(serial, devices::serialOpenField) = 1;
  serialReset(serial);
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;   // reads return at once with what is there
  SetCommTimeouts(handle, &timeouts);
  auto*& work = kova::objects::field<uint8_t*>(serial, devices::serialWorkField);
  // A work buffer left from an earlier open is reused; serialClose destroys it.
  if (!work) work = static_cast<uint8_t*>(kova::runtime::createRecord(devices::workBufferBytes));
  devices::keepPolling(true);
  return 1;
}

void serialReset(Object* serial) {
  if (!serial || !devices::isOpen(serial)) return;
  DCB state{};
  state.DCBlength = sizeof state;
  // The current state is read first so that every field the tables do not set keeps its value;
  // when it cannot be read the port keeps its settings.
  if (!GetCommState(devices::handleOf(serial), &state)) return;
  state.BaudRate = devices::fromTable(devices::baudRates, kova::objects::field<int16_t>(serial, devices::serialBaudField));
  state.ByteSize = devices::fromTable(devices::dataBits, kova::objects::field<int16_t>(serial, devices::serialBitsField));
  state.Parity =
      devices::fromTable(devices::parities, kova::objects::field<int16_t>(serial, devices::serialParityField), true);
  state.StopBits =
      devices::fromTable(devices::stopBits, kova::objects::field<int16_t>(serial, devices::serialStopField), true);
  SetCommState(devices::handleOf(serial), &state);
}

uint8_t serialWrite(Object* serial, String* data) {
  // Write opens the port on demand. Empty data writes nothing and returns 1 once the port is open.
  if (!serialOpen(serial)) return 0;
  const uint8_t* bytes = kova::values::stringBytes(data);
  int32_t left = kova::values::stringLength(data);
  while (left > 0) {
    DWORD written = 0;
    // Partial writes are continued from where they stopped; a failed or empty write returns 0
    // after whatever was already sent.
    if (!WriteFile(devices::handleOf(serial), bytes, DWORD(left), &written, nullptr) || written == 0) return 0;
    bytes += written;
    left -= int32_t(written);
  }
  return 1;
}

String* serialRead(Object* serial, int32_t count) {
  if (!serial) return nullptr;
  // Polling first adds anything waiting; input already buffered is still returned after the port
  // is closed, since a closed port is not read.
  devices::poll(serial);
  String*& input = devices::inputOf(serial);
  int32_t length = kova::values::stringLength(input);
  if (count <= 0 || length == 0) return nullptr;
  // Asking for at least the whole buffer hands the buffer itself to the caller and leaves the
  // input nil. Otherwise "HELLO" with count 2 returns "HE" and keeps "LLO".
  if (count >= length) {
    String* all = input;
    input = nullptr;
    return all;
  }
  String* head = kova::values::leftBytes(input, count);
  String* rest = kova::values::tailFrom(input, count);
  kova::values::unlockString(input);
  input = rest;
  return head;
}

String* serialReadAll(Object* serial) {
  if (!serial) return nullptr;
  devices::poll(serial);
  String* all = devices::inputOf(serial);
  devices::inputOf(serial) = nullptr;
  // ReadAll also clears the received flag, which Read leaves alone.
  kova::objects::field<uint8_t>(serial, devices::serialReceivedField) = 0;
  return all;
}

void serialFlush(Object* serial) {
  if (!serial) return;
  // Polling before discarding means data waiting in the port is thrown away as well.
  devices::poll(serial);
  kova::values::assignString(devices::inputOf(serial), nullptr);
}

void serialClose(Object* serial) {
  if (!serial) return;
  kova::values::assignString(devices::inputOf(serial), nullptr);
  if (devices::handleOf(serial) != INVALID_HANDLE_VALUE) CloseHandle(devices::handleOf(serial));
  devices::handleOf(serial) = INVALID_HANDLE_VALUE;
  kova::objects::field<uint8_t>(serial, devices::serialOpenField) = 0;
  auto*& work = kova::objects::field<uint8_t*>(serial, devices::serialWorkField);
  if (work) kova::runtime::destroyRecord(work);
  work = nullptr;
  // Polling from the main loop stops only when this was the last open port.
  if (!devices::anyOpen()) devices::keepPolling(false);
}

void serialTick(Object* serial) {
  if (serial) devices::poll(serial);
}

void serialXmitWait(Object*) {}
void serialLeaveDTROnClose(Object*) {}

int32_t getSerialPortCount() {
  int32_t count = 0;
  for (int32_t n = 1; n <= devices::highestProbedPort; ++n)
    if (devices::portExists("COM" + std::to_string(n))) ++count;
  return count;
}

// The index is where probing starts, not a position among existing ports: index 0 returns the
// first existing port from COM1 up, index 2 the first from COM3 up, and nil when none remains.
Object* getSerialPort(int32_t index) {
  if (index < 0 || index > devices::highestProbedPort) return nullptr;
  for (int32_t n = index + 1; n <= devices::highestProbedPort; ++n) {
    std::string name = "COM" + std::to_string(n);
    if (!devices::portExists(name)) continue;
    Object* port = kova::objects::createObject(kova::objects::findBuiltinClass("SerialPort"));
    if (!port) return nullptr;
    for (int32_t offset : {devices::serialPortNameField, devices::serialPortInputDriverField,
                           devices::serialPortOutputDriverField})
      kova::objects::field<String*>(port, offset) = kova::values::makeString(name.data(), int32_t(name.size()));
    kova::objects::field<int32_t>(port, devices::serialPortRatedSpeedField) = devices::ratedSpeed;
    kova::objects::field<int32_t>(port, devices::serialPortMaximumSpeedField) = devices::ratedSpeed;
    return port;
  }
  return nullptr;
}

}  // extern "C"
