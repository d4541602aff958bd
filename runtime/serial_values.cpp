// Reading and writing serialised integers, strings and little-endian words.
// Every read asks for exactly the bytes it needs and fails when fewer arrive;
// a string's bytes are only read (and its record only made) when the stream
// still holds all of them.
#include "runtime/serial_values.h"

#include "runtime/assertion.h"

namespace kova::runtime {

namespace {

// Failed-assertion report for a reader or writer used without a stream.
constexpr int32_t internalCheckCode = 4;
constexpr const char* assertSource = "file";
constexpr int32_t lineReaderNoStream = 210;
constexpr int32_t lineWriterNoStream = 215;

constexpr uint8_t moreFollows = 0x80;
constexpr uint8_t signBit = 0x40;
constexpr uint32_t firstGroupMask = 0x3F;
constexpr int firstGroupBits = 6;
constexpr uint32_t groupMask = 0x7F;
constexpr int groupBits = 7;
constexpr uint32_t minimumMagnitude = 0x80000000u;   // -2147483648: no sign bit, kept as is
constexpr uint8_t lineEnd = '\r';

}  // namespace

// ---- reader

bool SerialReader::readExactly(void* buffer, int32_t count) {
  if (!stream_) {
    failedAssertion(assertInternal, internalCheckCode, assertSource, lineReaderNoStream);
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  // A stream may return fewer bytes than asked, so reads repeat until count bytes have arrived. A
  // zero or negative got ends the loop with failure.
  while (done < count) {
    int32_t got = 0;
    if (!stream_->read(bytes + done, count - done, &got) || got <= 0) return false;
    done += got;
  }
  return true;
}

bool SerialReader::readByte(uint8_t& value) {
  value = 0;
  uint8_t byte = 0;
  if (!readExactly(&byte, 1)) return false;
  value = byte;
  return true;
}

bool SerialReader::readShort(int16_t& value) {
  value = 0;
  uint8_t bytes[2];
  if (!readExactly(bytes, sizeof bytes)) return false;
  // Low byte first: the bytes 0x34 0x12 give 0x1234.
  value = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
  return true;
}

bool SerialReader::readLong(int32_t& value) {
  value = 0;
  uint8_t bytes[4];
  if (!readExactly(bytes, sizeof bytes)) return false;
  value = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                               uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
  return true;
}

bool SerialReader::readInteger(int32_t& value) {
  value = 0;
  uint8_t byte = 0;
  if (!readExactly(&byte, 1)) return false;
  // A lone first byte of 0x45 reads as -5: the sign is set, the magnitude is 5 and no more bytes
  // follow.
  bool negative = byte & signBit;
  uint32_t magnitude = byte & firstGroupMask;
  int shift = firstGroupBits;
  // The loop stops after serialIntegerMaxBytes bytes whatever the last byte's moreFollows bit
  // says, so a damaged run never reads a sixth byte.
  for (int count = 1; (byte & moreFollows) && count < serialIntegerMaxBytes; ++count) {
    if (!readExactly(&byte, 1)) return false;
    // Groups fill from the low end: the bytes 0x85 0x01 give 5 | 1 << 6 = 69.
    magnitude |= (byte & groupMask) << shift;
    shift += groupBits;
  }
  // Unsigned negation: the magnitude may exceed what a signed value holds.
  value = static_cast<int32_t>(negative && magnitude != minimumMagnitude ? 0u - magnitude
                                                                         : magnitude);
  return true;
}

bool SerialReader::readString(values::String*& value) {
  value = nullptr;
  int32_t length = 0;
  if (!readInteger(length)) return false;
  // A zero or negative length is the empty string, which comes back as null with success.
  if (length <= 0) return true;
  // The length is checked against the bytes left before allocating, so a damaged length never
  // makes a string the stream cannot fill.
  int32_t left = stream_->getLength() - stream_->getPosition();
  if (length > left) return false;
  values::String* text = values::makeString(nullptr, length);
  if (!text) return false;
  // The bytes are read in from text + 1. If the read fails, the partial string is released with
  // unlockString, and sealString runs only after every byte has arrived.
  if (!readExactly(text->text + 1, length)) {
    values::unlockString(text);
    return false;
  }
  values::sealString(text);
  value = text;
  return true;
}

// ---- writer

bool SerialWriter::writeBytes(const void* bytes, int32_t count) {
  if (!stream_) {
    failedAssertion(assertInternal, internalCheckCode, assertSource, lineWriterNoStream);
    return false;
  }
  return stream_->write(bytes, count);
}

bool SerialWriter::writeShort(int16_t value) {
  auto word = static_cast<uint16_t>(value);
  const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  return writeBytes(bytes, sizeof bytes);
}

bool SerialWriter::writeLong(int32_t value) {
  auto word = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  return writeBytes(bytes, sizeof bytes);
}

bool SerialWriter::writeInteger(int32_t value) {
  // -2147483648 has no positive counterpart, so it is written as the magnitude 2^31 without the
  // sign bit, which is how readInteger decodes it.
  bool negative = value < 0 && static_cast<uint32_t>(value) != minimumMagnitude;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  uint8_t bytes[serialIntegerMaxBytes];
  int32_t count = 0;
  // For -69 the magnitude is 69. The first byte is 5 | 0x40 | 0x80 = 0xC5, then 69 >> 6 = 1 is
  // written as 0x01.
  uint8_t first = static_cast<uint8_t>((magnitude & firstGroupMask) | (negative ? signBit : 0));
  magnitude >>= firstGroupBits;
  bytes[count++] = first | (magnitude ? moreFollows : 0);
  // After the first 6 bits, 26 remain, and four 7-bit groups cover them, so count never passes
  // serialIntegerMaxBytes.
  while (magnitude) {
    auto group = static_cast<uint8_t>(magnitude & groupMask);
    magnitude >>= groupBits;
    bytes[count++] = group | (magnitude ? moreFollows : 0);
  }
  return writeBytes(bytes, count);
}

bool SerialWriter::writeLine(const values::String* line) {
  int32_t length = values::stringLength(line);
  // A line of length 0 writes only the carriage return.
  if (length > 0 && !writeBytes(values::stringBytes(line), length)) return false;
  return writeBytes(&lineEnd, 1);
}

}  // namespace kova::runtime
