// Serialised values: the compact integers and strings of every description in
// the application image, and the raw little-endian words beside them, read and
// written over a Stream. A failed read leaves its value 0 (or null), so a
// truncated description reads as zero counts and empty strings.
//
// Serialised integer (image format, cannot change): 1 to 5 bytes. The first
// holds the low 6 bits of the magnitude, the sign (0x40) and 0x80 when more
// follow; each further byte holds the next 7 bits (shifts 6, 13, 20, 27) and
// 0x80 when more follow; the group at shift 27 is always the last.
// -2147483648 is the magnitude 2^31 without the sign bit.
// Serialised string: a serialised integer length n, then n bytes; n <= 0 is
// the empty string.
#pragma once
#include <cstdint>

#include "runtime/stream.h"
#include "values/string.h"

namespace kova::runtime {

constexpr int32_t serialIntegerMaxBytes = 5;

class SerialReader {
 public:
  explicit SerialReader(Stream* stream) : stream_(stream) {}

  bool readByte(uint8_t& value);
  bool readShort(int16_t& value);     // two bytes, little-endian
  bool readLong(int32_t& value);      // four bytes, little-endian
  bool readInteger(int32_t& value);
  // value receives a new reference (null for the empty string) that the
  // caller releases; what value held before is overwritten, not released.
  // A length larger than the bytes left in the stream fails without reading.
  bool readString(values::String*& value);

 private:
  bool readExactly(void* buffer, int32_t count);
  Stream* stream_;
};

class SerialWriter {
 public:
  explicit SerialWriter(Stream* stream) : stream_(stream) {}

  bool writeShort(int16_t value);     // little-endian
  bool writeLong(int32_t value);      // little-endian
  bool writeInteger(int32_t value);
  // The string's bytes followed by a single carriage return.
  bool writeLine(const values::String* line);

 private:
  bool writeBytes(const void* bytes, int32_t count);
  Stream* stream_;
};

}  // namespace kova::runtime
