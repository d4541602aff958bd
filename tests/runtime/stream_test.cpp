// Byte streams and serialised values: the integer and string encodings both
// ways, truncated input, the memory reader and growable stream (clamping,
// shrinking, misuse reports, outside blocks) and file streams (create, reopen,
// lengths, deletion rules, temporary files). Every test checks that no engine
// memory is left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "runtime/allocator.h"
#include "runtime/message_box.h"
#include "runtime/serial_values.h"
#include "runtime/stream.h"
#include "values/string.h"

using namespace kova::runtime;
using kova::values::String;
using Bytes = std::vector<uint8_t>;

namespace {

// What the hooked message box last received and how many times it was called; BoxCapture resets it
// for each test.
struct ShownBox {
  std::string text;
  int count = 0;
};
ShownBox shown;

// Replaces the real message box: it stores the text, counts the call and returns IDOK so the
// reporting code continues without waiting for a user.
int recordBox(HWND, const char* text, const char*, UINT) {
  shown.text = text;
  ++shown.count;
  return IDOK;
}

// Installs recordBox for the life of the object and puts back the previous hook on destruction.
// Because of that, a failing test cannot leave the hook behind for later tests.
struct BoxCapture {
  MessageBoxHook previous;
  BoxCapture() {
    shown = {};
    previous = setMessageBoxHook(recordBox);
  }
  ~BoxCapture() { setMessageBoxHook(previous); }
};

// Turns each byte into two uppercase hex digits and a space, so a failed comparison shows the
// bytes that differ. For example {0xA4, 0x01} gives "A4 01 ". The four-char buffer holds the three
// printed chars plus the terminator.
std::string hex(const Bytes& bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    wsprintfA(part, "%02X ", b);
    text += part;
  }
  return text;
}

// Everything in the stream, read from its start.
Bytes contents(Stream& stream) {
  // Sizes the buffer from getLength, rewinds and reads everything, leaving the position at the end
  // of what was read. On an empty stream no read is made, got stays -1, and the resize clamps it
  // to 0.
  Bytes bytes(static_cast<size_t>(stream.getLength()));
  stream.setPosition(0);
  int32_t got = -1;
  if (!bytes.empty()) {
    EXPECT_TRUE(stream.read(bytes.data(), int32_t(bytes.size()), &got));
  }
  bytes.resize(static_cast<size_t>(got < 0 ? 0 : got));
  return bytes;
}

// Copies exactly stringLength bytes rather than stopping at a zero byte, so texts holding embedded
// zeros compare whole.
std::string text(const String* s) {
  return std::string(reinterpret_cast<const char*>(kova::values::stringBytes(s)),
                     size_t(kova::values::stringLength(s)));
}

// Records engine bytes in use before each test and requires the same count afterwards. A test that
// forgets to unlock a string or destroy a stream therefore fails even when all its own checks
// pass.
class Streams : public ::testing::Test {
 protected:
  void SetUp() override { startBytes_ = bytesInUse(); }
  void TearDown() override { EXPECT_EQ(bytesInUse(), startBytes_) << "engine memory left behind"; }

 private:
  // Engine bytes in use when SetUp ran; TearDown compares against it.
  uint32_t startBytes_ = 0;
};

// ---- serialised values

struct IntegerCase {
  int32_t value;
  Bytes encoded;
};
// Each value is paired with the bytes it must encode to and is checked in both directions. The
// values sit on both sides of each change in encoded length, 63/64 and 8191/8192, and at the int32
// extremes.
const IntegerCase integerCases[] = {
    {0, {0x00}},
    {5, {0x05}},
    {-5, {0x45}},
    {-1, {0x41}},
    {63, {0x3F}},
    {-63, {0x7F}},
    {64, {0x80, 0x01}},
    {-64, {0xC0, 0x01}},
    {100, {0xA4, 0x01}},
    {-100, {0xE4, 0x01}},
    {8191, {0xBF, 0x7F}},
    {8192, {0x80, 0x80, 0x01}},
    {134217728, {0x80, 0x80, 0x80, 0x80, 0x01}},
    {INT32_MAX, {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}},
    {-INT32_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    {INT32_MIN, {0x80, 0x80, 0x80, 0x80, 0x10}},
};

TEST_F(Streams, SerialIntegersWriteTheirEncodingAndReadBackWhole) {
  for (const IntegerCase& c : integerCases) {
    // A fresh stream per case, so contents holds only this case's bytes.
    MemoryStream out;
    EXPECT_TRUE(SerialWriter(&out).writeInteger(c.value));
    EXPECT_EQ(hex(contents(out)), hex(c.encoded)) << "writing " << c.value;

    MemoryReader in(c.encoded.data(), int32_t(c.encoded.size()));
    // The sentinel proves readInteger actually assigned the value rather than leaving it as it
    // was.
    int32_t value = 12345;
    EXPECT_TRUE(SerialReader(&in).readInteger(value)) << "reading " << hex(c.encoded);
    EXPECT_EQ(value, c.value) << "reading " << hex(c.encoded);
    // eof shows the reader consumed exactly the encoded bytes, no fewer.
    EXPECT_TRUE(in.eof()) << "reading " << hex(c.encoded) << " left bytes behind";
  }
}

TEST_F(Streams, SerialIntegerStopsAfterItsFifthByte) {
  // A continuation bit on the fifth byte must not pull in a sixth.
  const Bytes bytes = {0x80, 0x80, 0x80, 0x80, 0x81, 0x07};
  MemoryReader in(bytes.data(), int32_t(bytes.size()));
  SerialReader reader(&in);
  int32_t value = 0;
  EXPECT_TRUE(reader.readInteger(value));
  EXPECT_EQ(value, 134217728);
  // Position 5 means the reader stopped after five bytes despite the flag on the fifth, so the
  // following 0x07 is read as a separate integer.
  EXPECT_EQ(in.getPosition(), 5);
  EXPECT_TRUE(reader.readInteger(value));
  EXPECT_EQ(value, 7);
}

TEST_F(Streams, TruncatedReadsFailAndLeaveZero) {
  enum class Read { byte, shortWord, longWord, integer };
  // Names the read, picks which reader call to make, and gives the too-short input.
  struct Case {
    const char* what;
    Read read;
    Bytes bytes;
  };
  const Case cases[] = {
      {"integer cut after its first byte", Read::integer, {0x80}},
      {"integer cut in its fourth byte", Read::integer, {0x80, 0x80, 0x80}},
      {"integer from nothing", Read::integer, {}},
      {"short of one byte", Read::shortWord, {0x12}},
      {"long of three bytes", Read::longWord, {0x12, 0x34, 0x56}},
      {"byte from nothing", Read::byte, {}},
  };
  for (const Case& c : cases) {
    MemoryReader in(c.bytes.data(), int32_t(c.bytes.size()));
    SerialReader reader(&in);
    // Starting from 99 makes the later check for 0 prove that a failed read zeroes its output
    // instead of leaving it untouched.
    int32_t value = 99;
    bool ok = true;
    switch (c.read) {
      case Read::byte: {
        uint8_t byte = 99;
        ok = reader.readByte(byte);
        // The narrower results are widened into value so that one check covers every kind of read.
        value = byte;
        break;
      }
      case Read::shortWord: {
        int16_t word = 99;
        ok = reader.readShort(word);
        value = word;
        break;
      }
      case Read::longWord: ok = reader.readLong(value); break;
      case Read::integer: ok = reader.readInteger(value); break;
    }
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(value, 0) << c.what;
  }
}

TEST_F(Streams, RawWordsAreLittleEndianBothWays) {
  MemoryStream out;
  SerialWriter writer(&out);
  EXPECT_TRUE(writer.writeShort(-2));
  EXPECT_TRUE(writer.writeLong(0x01020304));
  EXPECT_TRUE(writer.writeLong(-2));
  // -2 as a short is FE FF; 0x01020304 goes low byte first as 04 03 02 01; -2 as a long is FE FF
  // FF FF. That makes ten bytes in all.
  EXPECT_EQ(hex(contents(out)), hex({0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF}));

  // Reads back from the same stream: the short, the first long, then one byte of the second long.
  // That leaves three bytes, too few for a further readLong.
  out.setPosition(0);
  SerialReader reader(&out);
  int16_t shortValue = 0;
  int32_t first = 0, second = 0;
  uint8_t byte = 0;
  EXPECT_TRUE(reader.readShort(shortValue));
  EXPECT_TRUE(reader.readLong(first));
  EXPECT_TRUE(reader.readByte(byte));
  EXPECT_EQ(shortValue, -2);
  EXPECT_EQ(first, 0x01020304);
  EXPECT_EQ(byte, 0xFE);
  EXPECT_FALSE(reader.readLong(second)) << "only three bytes were left";
}

TEST_F(Streams, SerialStrings) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    std::string text;
    // Expected position after the call; -1 skips the position check.
    int32_t consumed;
  };
  const Case cases[] = {
      {"three bytes", {0x03, 'a', 'b', 'c', 'd'}, true, "abc", 4},
      {"embedded zero byte", {0x03, 'a', 0, 'c'}, true, std::string("a\0c", 3), 4},
      {"length 0", {0x00, 'x'}, true, "", 1},
      {"length -3 reads nothing more", {0x43, 'x', 'y', 'z'}, true, "", 1},
      // Lengths beyond the bytes left fail before any byte is read or any
      // room is made for them.
      {"fewer bytes than the length", {0x05, 'a', 'b'}, false, "", 1},
      {"length 200000000", {0x80, 0x88, 0xDE, 0xBE, 0x01, 'a'}, false, "", 5},
      {"length 2147483647", {0xBF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'}, false, "", 5},
      {"length cut short", {0x80}, false, "", -1},
  };
  for (const Case& c : cases) {
    MemoryReader in(c.bytes.data(), int32_t(c.bytes.size()));
    // The non-null starting pointer lets the nullptr check below prove that readString overwrote
    // it, on failure as well as for empty texts.
    String* value = reinterpret_cast<String*>(uintptr_t(1));   // overwritten, never released
    EXPECT_EQ(SerialReader(&in).readString(value), c.ok) << c.what;
    EXPECT_EQ(text(value), c.text) << c.what;
    if (c.text.empty()) {
      EXPECT_EQ(value, nullptr) << c.what;
    }
    if (c.consumed >= 0) {
      EXPECT_EQ(in.getPosition(), c.consumed) << c.what;
    }
    // Releasing every result, null ones included, keeps the fixture's memory check meaningful.
    kova::values::unlockString(value);
  }
}

// The record is assembled by hand in the layout readString expects: an integer length, then the
// raw bytes.
TEST_F(Streams, SerialStringReadsBackWhatWasWritten) {
  // A 300-byte text: the length byte of the record is clamped, the text is not.
  std::string long_text(300, 'q');
  MemoryStream out;
  SerialWriter writer(&out);
  EXPECT_TRUE(writer.writeInteger(int32_t(long_text.size())));
  EXPECT_TRUE(out.write(long_text.data(), int32_t(long_text.size())));
  out.setPosition(0);
  String* value = nullptr;
  ASSERT_TRUE(SerialReader(&out).readString(value));
  EXPECT_EQ(text(value), long_text);
  // The text occupies indices 1 to 300, with the clamped length 255 in index 0 and a terminating
  // zero at index 301.
  EXPECT_EQ(value->text[0], 255);
  EXPECT_EQ(value->text[301], 0);
  kova::values::unlockString(value);
}

// writeLine(nullptr) still emits the carriage return, so two calls give a, b, \r, \r.
TEST_F(Streams, WriteLineEndsWithOneCarriageReturn) {
  String* line = kova::values::makeCString("ab");
  MemoryStream out;
  SerialWriter writer(&out);
  EXPECT_TRUE(writer.writeLine(line));
  EXPECT_TRUE(writer.writeLine(nullptr));
  EXPECT_EQ(hex(contents(out)), hex({'a', 'b', '\r', '\r'}));
  kova::values::unlockString(line);
}

TEST_F(Streams, ReaderOrWriterWithoutStreamIsReported) {
  BoxCapture capture;
  int32_t value = 5;
  EXPECT_FALSE(SerialReader(nullptr).readInteger(value));
  EXPECT_EQ(value, 0);
  // Each call made without a stream raises exactly one report: one so far, three after the string
  // read and integer write below.
  EXPECT_EQ(shown.count, 1);
  EXPECT_NE(shown.text.find(" file : "), std::string::npos) << shown.text;

  String* s = nullptr;
  EXPECT_FALSE(SerialReader(nullptr).readString(s));
  EXPECT_EQ(s, nullptr);
  EXPECT_FALSE(SerialWriter(nullptr).writeInteger(1));
  EXPECT_NE(shown.text.find(" file : "), std::string::npos) << shown.text;
  EXPECT_EQ(shown.count, 3);
}

// ---- memory streams (the reader and the growable stream behave alike on reading)

void checkMemoryReading(Stream& stream, const char* which) {
  // Labels every failure below with the stream being checked, since both memory stream kinds share
  // this routine.
  SCOPED_TRACE(which);
  ASSERT_EQ(stream.getLength(), 4);
  uint8_t buffer[8] = {};
  int32_t got = -1;

  EXPECT_TRUE(stream.read(buffer, 3, &got));
  EXPECT_EQ(got, 3);
  EXPECT_EQ(stream.getPosition(), 3);
  // Asking for 8 bytes with only 1 left still succeeds and reports 1 byte through got.
  EXPECT_TRUE(stream.read(buffer, 8, &got)) << "a read past the end is cut short";
  EXPECT_EQ(got, 1);
  EXPECT_EQ(buffer[0], 'd');
  EXPECT_TRUE(stream.eof());

  got = -1;
  EXPECT_TRUE(stream.read(buffer, 0, &got)) << "0 bytes at the end";
  EXPECT_EQ(got, 0);
  got = -1;
  // At the end, a 0-byte read succeeds but a 1-byte read fails and sets got to 0. The call after
  // it shows that a null count pointer is accepted.
  EXPECT_FALSE(stream.read(buffer, 1, &got)) << "1 byte at the end";
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(stream.read(buffer, 1, nullptr));

  // A requested position and the position it must end up at.
  struct Clamp { int32_t asked, reached; };
  // Positions below 0 clamp to 0 and positions past the length clamp to 4; eof holds only at 4.
  for (Clamp c : {Clamp{-1, 0}, Clamp{2, 2}, Clamp{4, 4}, Clamp{14, 4}, Clamp{INT32_MIN, 0}}) {
    stream.setPosition(c.asked);
    EXPECT_EQ(stream.getPosition(), c.reached) << "position " << c.asked;
    EXPECT_EQ(stream.eof(), c.reached == 4) << "position " << c.asked;
  }

  stream.setPosition(1);
  // A negative count is refused, got is zeroed and the position stays at 1.
  EXPECT_FALSE(stream.read(buffer, -1, &got)) << "a negative count";
  EXPECT_EQ(got, 0);
  EXPECT_EQ(stream.getPosition(), 1);
  EXPECT_TRUE(stream.close());
}

TEST_F(Streams, MemoryStreamsReadWithinTheirBytes) {
  const char bytes[] = "abcd";
  MemoryReader reader(bytes, 4);
  checkMemoryReading(reader, "memory reader");

  MemoryStream growable;
  ASSERT_TRUE(growable.write(bytes, 4));
  growable.setPosition(0);
  checkMemoryReading(growable, "growable stream");

  // The factory's reader lives on the heap; destroy with destroyFreesMemory releases it, which the
  // fixture's memory check requires.
  Stream* heapReader = newMemoryReader(bytes, 4);
  checkMemoryReading(*heapReader, "memory reader from the factory");
  heapReader->destroy(destroyFreesMemory);
}

TEST_F(Streams, MemoryReaderRefusesWritesWithAReport) {
  char bytes[] = "abcd";
  MemoryReader reader(bytes, 4);
  BoxCapture capture;
  EXPECT_FALSE(reader.write("xy", 2));
  EXPECT_EQ(shown.count, 1);
  EXPECT_NE(shown.text.find("Failed Assertion: 4\n"), std::string::npos) << shown.text;
  EXPECT_NE(shown.text.find(" file : "), std::string::npos) << shown.text;
  std::string writeReport = shown.text;

  EXPECT_FALSE(reader.setLength(2));
  EXPECT_EQ(shown.count, 2);
  EXPECT_NE(shown.text.find(" file : "), std::string::npos) << shown.text;
  // Write and setLength misuse are reported separately, with different report texts.
  EXPECT_NE(shown.text, writeReport) << "the two misuses name different lines";

  // The refused write and length change left the caller's bytes and the length as they were.
  EXPECT_STREQ(bytes, "abcd");
  EXPECT_EQ(reader.getLength(), 4);
}

TEST_F(Streams, MemoryReaderOverNothingIsEmpty) {
  // A null block with a positive length and a negative length are both read as an empty stream.
  MemoryReader none(nullptr, 10);
  MemoryReader negative("abc", -3);
  for (MemoryReader* reader : {&none, &negative}) {
    uint8_t byte = 0;
    EXPECT_EQ(reader->getLength(), 0);
    EXPECT_TRUE(reader->eof());
    EXPECT_FALSE(reader->read(&byte, 1, nullptr));
  }
}

TEST_F(Streams, GrowableStreamWritesOverAndBeyondItsEnd) {
  MemoryStream stream;
  EXPECT_EQ(stream.getLength(), 0);
  EXPECT_TRUE(stream.eof());
  EXPECT_TRUE(stream.write("hello", 5));
  stream.setPosition(3);
  // From position 3 in "hello", the seven bytes overwrite 'l' and 'o' and append five more: length
  // 3 + 7 = 10.
  EXPECT_TRUE(stream.write("LOWORLD", 7)) << "overwrites two bytes, appends five";
  EXPECT_EQ(stream.getLength(), 10);
  EXPECT_EQ(stream.getPosition(), 10);
  stream.setPosition(1);
  EXPECT_TRUE(stream.write("E", 1));
  EXPECT_EQ(stream.getLength(), 10) << "a write inside the bytes does not grow them";
  Bytes expected = {'h', 'E', 'l', 'L', 'O', 'W', 'O', 'R', 'L', 'D'};
  EXPECT_EQ(contents(stream), expected);
  EXPECT_TRUE(stream.write("", 0));
  // The empty write succeeds and the negative count is refused; neither changes the length.
  EXPECT_FALSE(stream.write("x", -1));
  EXPECT_EQ(stream.getLength(), 10);
  EXPECT_TRUE(stream.close());
}

TEST_F(Streams, GrowableStreamLength) {
  MemoryStream stream;
  ASSERT_TRUE(stream.write("abcdefgh", 8));
  stream.setPosition(6);

  // Shrinking to 4 while at position 6 pulls the position back to 4, which is the end.
  EXPECT_TRUE(stream.setLength(4)) << "shrinking below the position";
  EXPECT_EQ(stream.getLength(), 4);
  EXPECT_EQ(stream.getPosition(), 4);
  EXPECT_TRUE(stream.eof());

  stream.setPosition(1);
  // Growing keeps the position at 1, and the added bytes read as zero.
  EXPECT_TRUE(stream.setLength(7)) << "growing";
  EXPECT_EQ(stream.getPosition(), 1);
  EXPECT_EQ(contents(stream), (Bytes{'a', 'b', 'c', 'd', 0, 0, 0})) << "new bytes read as zero";

  // A negative length clamps to 0 and moves the position to 0.
  EXPECT_TRUE(stream.setLength(-5));
  EXPECT_EQ(stream.getLength(), 0);
  EXPECT_EQ(stream.getPosition(), 0);
  EXPECT_TRUE(stream.write("xy", 2)) << "an emptied stream grows again";
  EXPECT_EQ(contents(stream), (Bytes{'x', 'y'}));
}

TEST_F(Streams, GrowableStreamOverAnOutsideBlock) {
  // A moveable block has to be locked to get a pointer and unlocked afterwards.
  HGLOBAL outside = GlobalAlloc(GMEM_MOVEABLE, 3);
  ASSERT_NE(outside, nullptr);
  auto* bytes = static_cast<char*>(GlobalLock(outside));
  memcpy(bytes, "xyz", 3);
  GlobalUnlock(outside);

  // The stream already holds "old". After attach it works on the outside block: position 0, length
  // 3, and the old bytes are gone.
  Stream* stream = newMemoryStream();
  auto* growable = static_cast<MemoryStream*>(stream);
  ASSERT_TRUE(growable->write("old", 3));
  growable->attach(outside);
  EXPECT_EQ(stream->getPosition(), 0);
  EXPECT_EQ(stream->getLength(), 3);
  stream->setPosition(3);
  EXPECT_TRUE(stream->write("!", 1));
  EXPECT_EQ(contents(*stream), (Bytes{'x', 'y', 'z', '!'}));
  // The handle is read back from the stream after the growing write and used from here on, instead
  // of outside.
  HGLOBAL current = growable->block();
  stream->destroy(destroyFreesMemory);

  // The block is still the caller's, alive and holding the bytes written.
  ASSERT_EQ(GlobalSize(current), 4u);
  bytes = static_cast<char*>(GlobalLock(current));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, 4), "xyz!");
  GlobalUnlock(current);
  // GlobalFree returns NULL on success, which shows the handle outlived the stream and was still
  // the caller's to free.
  EXPECT_EQ(GlobalFree(current), nullptr);

  // With no block at all, the first write makes one of the stream's own.
  MemoryStream detached;
  // With no block at all, the length is 0 until the first write.
  detached.attach(nullptr);
  EXPECT_EQ(detached.getLength(), 0);
  EXPECT_TRUE(detached.write("ab", 2));
  EXPECT_NE(detached.block(), nullptr);
  EXPECT_EQ(contents(detached), (Bytes{'a', 'b'}));
}

TEST_F(Streams, GrowableStreamThatCannotGrowStaysFailed) {
  MemoryStream stream;
  ASSERT_TRUE(stream.write("a", 1));
  // The existing byte plus INT32_MAX more cannot fit. The failure then sticks: later writes fail
  // and close returns false, while the one byte written earlier remains readable.
  EXPECT_FALSE(stream.write("b", INT32_MAX)) << "no room for 2^31 bytes";
  EXPECT_EQ(stream.getLength(), 1);
  EXPECT_FALSE(stream.write("c", 1)) << "later writes fail too";
  EXPECT_FALSE(stream.close()) << "closing reports the lost bytes";
  EXPECT_EQ(contents(stream), Bytes{'a'});
}

// ---- file streams

class FileStreams : public Streams {
 protected:
  // A folder per process under the temporary path. The CreateDirectoryA result is not checked.
  void SetUp() override {
    Streams::SetUp();
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    folder_ = std::string(temp) + "kova_stream_test_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder_.c_str(), nullptr);
  }
  // Deletes every path handed out, created or not, before removing the folder, which only succeeds
  // once it is empty. The base class's memory check runs last.
  void TearDown() override {
    for (const std::string& made : made_) DeleteFileA(made.c_str());
    RemoveDirectoryA(folder_.c_str());
    Streams::TearDown();
  }
  // Remembers the path so TearDown deletes it whatever the test did with it.
  std::string path(const char* name) {
    made_.push_back(folder_ + "\\" + name);
    return made_.back();
  }
  static bool exists(const std::string& file) {
    return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Reports only the low 32 bits of the size, and -1 when the file's attributes cannot be read,
  // for instance when it does not exist.
  static int64_t sizeOnDisk(const std::string& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) return -1;
    return int64_t(data.nFileSizeLow);
  }

 private:
  // Per-process test folder made in SetUp and removed in TearDown.
  std::string folder_;
  // Every path handed out by path(), deleted in TearDown.
  std::vector<std::string> made_;
};

TEST_F(FileStreams, CreateWriteReopenAndReadBack) {
  std::string file = path("data.bin");
  Stream* out = createFileStream(file.c_str(), false);
  ASSERT_NE(out, nullptr);
  SerialWriter writer(out);
  EXPECT_TRUE(writer.writeInteger(-100));
  EXPECT_TRUE(writer.writeLong(0x01020304));
  EXPECT_TRUE(out->write("xyz", 3));
  EXPECT_TRUE(out->write("", 0)) << "an empty write";
  // -100 takes two bytes (E4 01 in the table above), the long four and "xyz" three, giving 9.
  EXPECT_EQ(out->getLength(), 9) << "an empty write must not cut the file at the position";
  out->setPosition(2);
  // An empty write at position 2 must not cut the file either.
  EXPECT_TRUE(out->write("", 0));
  EXPECT_EQ(out->getLength(), 9);
  EXPECT_TRUE(out->close());
  out->destroy(destroyFreesMemory);
  EXPECT_EQ(sizeOnDisk(file), 9) << "a created file stays unless asked otherwise";

  Stream* in = openFileStream(file.c_str(), FileAccess::read);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->getLength(), 9);
  SerialReader reader(in);
  int32_t integer = 0, word = 0;
  EXPECT_TRUE(reader.readInteger(integer));
  EXPECT_TRUE(reader.readLong(word));
  EXPECT_EQ(integer, -100);
  EXPECT_EQ(word, 0x01020304);
  // Position 6 is the two integer bytes plus the four long bytes.
  EXPECT_EQ(in->getPosition(), 6);
  EXPECT_FALSE(in->eof());
  char rest[8] = {};
  int32_t got = -1;
  EXPECT_TRUE(in->read(rest, 8, &got));
  EXPECT_EQ(got, 3);
  EXPECT_STREQ(rest, "xyz");
  EXPECT_TRUE(in->eof());
  EXPECT_FALSE(in->write("q", 1)) << "a file opened for reading takes no bytes";
  EXPECT_EQ(sizeOnDisk(file), 9);
  in->destroy(destroyFreesMemory);   // destroying an open stream closes it
  EXPECT_TRUE(exists(file)) << "an opened file is never deleted";

  Stream* both = openFileStream(file.c_str(), FileAccess::readWrite);
  ASSERT_NE(both, nullptr);
  // Position 9 is the end of the file, so "!" appends and the file grows to 10.
  both->setPosition(9);
  EXPECT_TRUE(both->write("!", 1));
  EXPECT_TRUE(both->close());
  // Once closed, the stream refuses writes and reports eof with length 0.
  EXPECT_FALSE(both->write("?", 1)) << "a closed stream takes no bytes";
  EXPECT_TRUE(both->eof());
  EXPECT_EQ(both->getLength(), 0);
  both->destroy(destroyFreesMemory);
  EXPECT_EQ(sizeOnDisk(file), 10);
}

TEST_F(FileStreams, SetLengthCutsAndExtendsAndKeepsThePosition) {
  std::string file = path("length.bin");
  Stream* stream = createFileStream(file.c_str(), false);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->write("abcdefgh", 8));
  stream->setPosition(2);

  // Cutting to 5 and then extending to 12 both leave the position at 2.
  EXPECT_TRUE(stream->setLength(5));
  EXPECT_EQ(stream->getLength(), 5);
  EXPECT_EQ(stream->getPosition(), 2);
  EXPECT_EQ(sizeOnDisk(file), 5);

  EXPECT_TRUE(stream->setLength(12));
  EXPECT_EQ(sizeOnDisk(file), 12);
  EXPECT_EQ(stream->getPosition(), 2);

  // Unlike memory streams, which clamp a negative length or position, a file stream refuses them
  // and leaves the file size and position alone.
  EXPECT_FALSE(stream->setLength(-1));
  EXPECT_EQ(sizeOnDisk(file), 12) << "a refused length leaves the file alone";
  EXPECT_FALSE(stream->setPosition(-1));
  EXPECT_EQ(stream->getPosition(), 2);
  EXPECT_TRUE(stream->setLength(0));
  EXPECT_TRUE(stream->eof());
  stream->destroy(destroyFreesMemory);
  // The zero length set before destruction is what reaches the disk.
  EXPECT_EQ(sizeOnDisk(file), 0);
}

TEST_F(FileStreams, DeletionRules) {
  std::string kept = path("kept.bin"), dropped = path("dropped.bin");
  Stream* keep = createFileStream(kept.c_str(), false);
  // The second argument marks the file to be deleted on close; it still exists while open.
  Stream* drop = createFileStream(dropped.c_str(), true);
  ASSERT_NE(keep, nullptr);
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(exists(dropped));
  keep->close();
  drop->close();
  EXPECT_TRUE(exists(kept));
  EXPECT_FALSE(exists(dropped)) << "created and marked to go when closed";

  // Closing again must not delete a new file that took the same name.
  Stream* successor = createFileStream(dropped.c_str(), false);
  ASSERT_NE(successor, nullptr);
  successor->destroy(destroyFreesMemory);
  // A second close of the marked stream succeeds and leaves the new file of the same name in
  // place.
  EXPECT_TRUE(drop->close());
  drop->destroy(destroyFreesMemory);
  EXPECT_TRUE(exists(dropped));
  keep->destroy(destroyFreesMemory);

  // A missing file, a null name and a file in a folder that does not exist all give no stream.
  EXPECT_EQ(openFileStream(path("missing.bin").c_str(), FileAccess::read), nullptr);
  EXPECT_EQ(openFileStream(nullptr, FileAccess::read), nullptr);
  EXPECT_EQ(createFileStream((path("no such folder") + "\\x.bin").c_str(), true), nullptr);
}

// The kvt*.tmp files in the temporary folder.
std::set<std::string> temporaryFiles(std::string& folder) {
  // Returns bare file names, not paths, and passes the temporary folder back through folder. The
  // set is empty when nothing matches.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  folder = temp;
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "kvt*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.insert(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

TEST_F(FileStreams, TemporaryFileLivesUntilClosed) {
  std::string folder;
  std::set<std::string> before = temporaryFiles(folder);
  Stream* stream = createTemporaryFileStream();
  ASSERT_NE(stream, nullptr);
  std::set<std::string> during = temporaryFiles(folder);
  std::vector<std::string> added;
  for (const std::string& name : during)
    if (!before.count(name)) added.push_back(name);
  // Exactly one kvt file must have appeared, and it is taken to be this stream's.
  ASSERT_EQ(added.size(), 1u) << "one new kvt file in " << folder;
  std::string file = folder + added[0];
  // A new temporary file starts empty on disk.
  EXPECT_EQ(sizeOnDisk(file), 0);

  // The deferred-record layout of its users: a length word, then the bytes.
  SerialWriter writer(stream);
  EXPECT_TRUE(writer.writeLong(3));
  EXPECT_TRUE(stream->write("abc", 3));
  EXPECT_EQ(stream->getLength(), 7);
  stream->setPosition(0);
  int32_t length = 0;
  EXPECT_TRUE(SerialReader(stream).readLong(length));
  EXPECT_EQ(length, 3);
  // The seven bytes are on disk while the stream is still open.
  EXPECT_EQ(sizeOnDisk(file), 7);

  EXPECT_TRUE(stream->close());
  EXPECT_FALSE(exists(file)) << "closing a temporary stream deletes its file";
  // After close, reads fail and a second close still succeeds.
  EXPECT_FALSE(stream->read(&length, 1, nullptr)) << "nothing is read after closing";
  EXPECT_TRUE(stream->close());
  stream->destroy(destroyFreesMemory);

  // Destroying without closing removes the file as well.
  Stream* forgotten = createTemporaryFileStream();
  ASSERT_NE(forgotten, nullptr);
  forgotten->destroy(destroyFreesMemory);
  // The set matching the one taken before either stream existed shows that both streams' files are
  // gone.
  EXPECT_EQ(temporaryFiles(folder), before);
}

}  // namespace
