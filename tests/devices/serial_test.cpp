// Serial ports on a real COM port of the prefix (COM7), whose other end
// (COM8) the test holds: bytes of every value both ways, the settings
// tables as the port reports them back, input that arrives while the
// application is busy reaching it in one DataAvailable, the main loop's
// poll, and finding ports by probing. Engine calls go through linked call
// sites of a kit-built image.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "devices/serial_entries.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/main_loop.h"
#include "tests/support/linked_calls.h"

using kova::objects::Object;
using kova::values::String;

namespace {

const kova::test::LinkedCalls& calls() {
  static const kova::test::LinkedCalls instance({
      {"serialOpen", 1},       {"serialReset", 1},   {"serialWrite", 2},        {"serialRead", 2},
      {"serialReadAll", 1},    {"serialFlush", 1},   {"serialClose", 1},        {"serialTick", 1},
      {"getSerialPortCount", 0}, {"getSerialPort", 1}, {"shortFieldSetter", 3}, {"longFieldSetter", 3},
      {"stringGetter", 2},     {"RuntimeUnlockObject", 1},
  });
  return instance;
}

int dataAvailableCalls = 0;
void onDataAvailable(Object*) { ++dataAvailableCalls; }
kova::objects::ClassRecord* recordingSerial = nullptr;

std::string take(uint32_t word) {
  auto* s = reinterpret_cast<String*>(uintptr_t(word));
  std::string bytes(reinterpret_cast<const char*>(kova::values::stringBytes(s)), size_t(kova::values::stringLength(s)));
  kova::values::unlockString(s);
  return bytes;
}

std::string everyByte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  return bytes;
}

// Waits for a condition, giving up after five seconds.
template <typename Condition>
bool waitFor(Condition condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(5);
  }
  return true;
}

// The test's end of the line.
struct Peer {
  HANDLE handle = CreateFileA("COM8", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  Peer() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(handle, &timeouts);
  }
  ~Peer() { CloseHandle(handle); }
  void write(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }
  std::string read(size_t count) {
    std::string bytes;
    waitFor([&] {
      char piece[4096];
      DWORD got = 0;
      if (ReadFile(handle, piece, sizeof piece, &got, nullptr) && got) bytes.append(piece, got);
      return bytes.size() >= count;
    });
    return bytes;
  }
};

// Bytes waiting in the port's input queue, not yet read by anyone.
DWORD queued(HANDLE port) {
  COMSTAT status{};
  DWORD errors = 0;
  return ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

class SerialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kova::objects::registerBuiltinClasses();
    kova::devices::registerSerialClasses();
    calls();
    recordingSerial = kova::objects::newClassRecord("RecordingSerial");
    recordingSerial->superclass = kova::objects::findBuiltinClass("Serial");
    recordingSerial->instanceSize = recordingSerial->superclass->instanceSize;
    kova::objects::addHandler(recordingSerial, kova::values::makeCString("DataAvailable"), 0,
                              reinterpret_cast<const void*>(&onDataAvailable));
  }
  void SetUp() override {
    dataAvailableCalls = 0;
    serial = kova::objects::createObject(recordingSerial);
    calls().word("longFieldSetter", serial, kova::devices::serialPortField, 6);   // COM7
  }
  void TearDown() override { calls().word("RuntimeUnlockObject", serial); }
  HANDLE port() { return kova::objects::field<HANDLE>(serial, kova::devices::serialHandleField); }
  Object* serial = nullptr;
};

TEST_F(SerialTest, BytesOfEveryValueTravelBothWaysWithTheSettingsApplied) {
  const struct {
    int16_t baud, bits, parity, stop;
    DWORD rate;
    BYTE stopCode;
  } cases[] = {
      {8, 3, 0, 0, 9600, ONESTOPBIT},
      {99, 7, 2, 2, 57600, TWOSTOPBITS},   // a Baud beyond the table takes its last row
      {0, 0, 1, 9, 300, ONESTOPBIT},       // and a Stop beyond it the first
      {12, 2, 7, 1, 38400, ONE5STOPBITS},
  };
  Peer peer;
  ASSERT_NE(peer.handle, INVALID_HANDLE_VALUE) << "COM8, the other end, is missing";
  for (const auto& c : cases) {
    calls().word("shortFieldSetter", serial, kova::devices::serialBaudField, c.baud);
    calls().word("shortFieldSetter", serial, kova::devices::serialBitsField, c.bits);
    calls().word("shortFieldSetter", serial, kova::devices::serialParityField, c.parity);
    calls().word("shortFieldSetter", serial, kova::devices::serialStopField, c.stop);
    ASSERT_TRUE(calls().word("serialOpen", serial) & 0xFF);
    calls().word("serialReset", serial);
    DCB state{};
    state.DCBlength = sizeof state;
    ASSERT_TRUE(GetCommState(port(), &state));
    // A terminal pair keeps 8 data bits without parity whatever it is
    // told, and has no one and a half stop bits: rate and stop bits show.
    EXPECT_EQ(state.BaudRate, c.rate) << c.baud;
    if (c.stop != 1) EXPECT_EQ(state.StopBits, c.stopCode) << c.stop;
  }
  // Serial to peer, then peer to Serial, zero bytes and all.
  String* out = kova::values::makeString(everyByte().data(), 256);
  EXPECT_TRUE(calls().word("serialWrite", serial, out) & 0xFF);
  kova::values::unlockString(out);
  EXPECT_EQ(peer.read(256), everyByte());
  peer.write(everyByte());
  std::string in;
  ASSERT_TRUE(waitFor([&] {
    in += take(calls().word("serialReadAll", serial));
    return in.size() >= 256;
  }));
  EXPECT_EQ(in, everyByte());
  EXPECT_GE(dataAvailableCalls, 1);
}

TEST_F(SerialTest, InputThatArrivesWhileBusyComesInOneDataAvailable) {
  Peer peer;
  ASSERT_TRUE(calls().word("serialOpen", serial) & 0xFF);
  std::string burst;
  for (int i = 0; i < 3000; ++i) burst += char('a' + i % 26);
  peer.write(burst);
  ASSERT_TRUE(waitFor([&] { return queued(port()) >= burst.size(); })) << queued(port());
  calls().word("serialTick", serial);
  EXPECT_EQ(dataAvailableCalls, 1) << "three reads of 1024 bytes, one event";
  EXPECT_EQ(take(calls().word("serialRead", serial, 10)), burst.substr(0, 10));
  EXPECT_EQ(take(calls().word("serialRead", serial, 100000)), burst.substr(10)) << "a large count takes the rest";
  EXPECT_EQ(take(calls().word("serialReadAll", serial)), "");
  peer.write("flushed");
  ASSERT_TRUE(waitFor([&] { return queued(port()) >= 7; }));
  calls().word("serialFlush", serial);
  EXPECT_EQ(take(calls().word("serialReadAll", serial)), "");
}

TEST_F(SerialTest, TheMainLoopPollsOpenPortsAndStopsAfterClose) {
  Peer peer;
  ASSERT_TRUE(calls().word("serialOpen", serial) & 0xFF);
  peer.write("ping");
  EXPECT_TRUE(waitFor([&] {
    kova::runtime::runLoopIteration();
    return dataAvailableCalls > 0;
  }));
  EXPECT_EQ(take(calls().word("serialReadAll", serial)), "ping");
  calls().word("serialClose", serial);
  EXPECT_EQ(port(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(take(calls().word("serialReadAll", serial)), "");
}

TEST_F(SerialTest, MissingPortsFailQuietlyAndProbingFindsThePair) {
  calls().word("longFieldSetter", serial, kova::devices::serialPortField, 29);   // COM30
  EXPECT_FALSE(calls().word("serialOpen", serial) & 0xFF);
  String* data = kova::values::makeCString("lost");
  EXPECT_FALSE(calls().word("serialWrite", serial, data) & 0xFF);
  kova::values::unlockString(data);
  EXPECT_GE(int32_t(calls().word("getSerialPortCount")), 2);
  struct Case {
    int32_t index;
    const char* name;   // null: no port
  } cases[] = {{6, "COM7"}, {7, "COM8"}, {8, nullptr}, {9, nullptr}, {-1, nullptr}, {10, nullptr}};
  for (const Case& c : cases) {
    Object* found = calls().object("getSerialPort", c.index);
    if (!c.name) {
      EXPECT_EQ(found, nullptr) << c.index;
      continue;
    }
    ASSERT_TRUE(found) << c.index;
    EXPECT_EQ(take(calls().word("stringGetter", found, kova::devices::serialPortNameField)), c.name);
    // A SerialPort names the device the Serial opens.
    kova::objects::field<Object*>(serial, kova::devices::serialPortObjectField) = found;
    EXPECT_TRUE(calls().word("serialOpen", serial) & 0xFF) << c.name;
    calls().word("serialClose", serial);
    kova::objects::field<Object*>(serial, kova::devices::serialPortObjectField) = nullptr;
    calls().word("RuntimeUnlockObject", found);
  }
}

}  // namespace
