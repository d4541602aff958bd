// BinaryStream: numbers and strings read and written in the file's byte
// order (big-endian unless LittleEndian is set). A short read gives 0; a
// closed stream reads 0 or nil, ignores writes and settings, and is at its
// end. In a file of 2 GiB or more, Position and Length read as at most the
// largest Int32, while reads and writes go on at the true place.
#include <cstring>

#include "devices/file_entries.h"
#include "devices/stream_object.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

constexpr int32_t pascalLengthMax = 255;

bool littleEndian(Object* stream) { return objects::field<uint8_t>(stream, binaryLittleEndianField) != 0; }

void reverse(uint8_t* bytes, int32_t size) {
  for (int32_t i = 0, j = size - 1; i < j; ++i, --j) {
    uint8_t swap = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = swap;
  }
}

// Reads exactly `size` bytes in the machine's order; false on a short read.
bool readNumber(Object* stream, void* value, int32_t size) {
  runtime::Stream* file = openStream(stream);
  if (!file) return false;
  uint8_t bytes[8];
  int32_t got = 0;
  if (!file->read(bytes, size, &got) || got != size) return false;
  if (!littleEndian(stream)) reverse(bytes, size);
  std::memcpy(value, bytes, size_t(size));
  return true;
}

void writeNumber(Object* stream, const void* value, int32_t size) {
  runtime::Stream* file = openStream(stream);
  if (!file) return;
  uint8_t bytes[8];
  std::memcpy(bytes, value, size_t(size));
  if (!littleEndian(stream)) reverse(bytes, size);
  file->write(bytes, size);
}

template <typename T>
T readAs(Object* stream) {
  T value{};
  return readNumber(stream, &value, sizeof value) ? value : T{};
}

template <typename T>
void writeAs(Object* stream, T value) {
  writeNumber(stream, &value, sizeof value);
}

// Up to `count` bytes as a String (exactly `count` when asked); null when
// nothing, or too little, could be read.
String* readBytes(runtime::Stream* file, int32_t count, bool exactly) {
  String* text = values::makeString(nullptr, count);
  if (!text) return nullptr;
  int32_t got = 0;
  file->read(text->text + 1, count, &got);
  if (got <= 0 || got > count || (exactly && got != count)) {
    values::unlockString(text);
    return nullptr;
  }
  text->length = got;   // a short read shortens the record in place
  values::sealString(text);
  return text;
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;
using kova::runtime::Stream;

extern "C" {

int32_t BinaryStreamReadByte(Object* stream) { return devices::readAs<uint8_t>(stream); }
int32_t BinaryStreamReadShort(Object* stream) { return devices::readAs<int16_t>(stream); }
int32_t BinaryStreamReadLong(Object* stream) { return devices::readAs<int32_t>(stream); }
double BinaryStreamReadSingle(Object* stream) { return devices::readAs<float>(stream); }
double BinaryStreamReadDouble(Object* stream) { return devices::readAs<double>(stream); }

String* BinaryStreamReadPString(Object* stream) {
  Stream* file = devices::openStream(stream);
  if (!file) return nullptr;
  uint8_t length = 0;
  int32_t got = 0;
  if (!file->read(&length, 1, &got) || got != 1 || length == 0) return nullptr;
  return devices::readBytes(file, length, true);
}

String* BinaryStreamRead(Object* stream, int32_t count) {
  Stream* file = devices::openStream(stream);
  if (!file || count <= 0) return nullptr;
  // Never ask for room beyond what the file still holds (counted in full:
  // a file of 2 GiB or more has bytes left past the largest Int32).
  int64_t position = 0, length = 0;
  if (!kova::runtime::fileExtent(file, position, length)) {
    position = file->getPosition();
    length = file->getLength();
  }
  int64_t left = length - position;
  if (left <= 0) return nullptr;
  return devices::readBytes(file, count < left ? count : int32_t(left), false);
}

void BinaryStreamWriteByte(Object* stream, int32_t value) { devices::writeAs(stream, uint8_t(value)); }
void BinaryStreamWriteShort(Object* stream, int32_t value) { devices::writeAs(stream, int16_t(value)); }
void BinaryStreamWriteLong(Object* stream, int32_t value) { devices::writeAs(stream, value); }
void BinaryStreamWriteSingle(Object* stream, double value) { devices::writeAs(stream, float(value)); }
void BinaryStreamWriteDouble(Object* stream, double value) { devices::writeAs(stream, value); }

void BinaryStreamWritePString(Object* stream, String* text) {
  Stream* file = devices::openStream(stream);
  if (!file) return;
  int32_t length = kova::values::stringLength(text);
  if (length > devices::pascalLengthMax) length = devices::pascalLengthMax;
  uint8_t lengthByte = uint8_t(length);
  file->write(&lengthByte, 1);
  if (length > 0) file->write(kova::values::stringBytes(text), length);
}

void BinaryStreamWrite(Object* stream, String* text) {
  Stream* file = devices::openStream(stream);
  if (file && kova::values::stringLength(text) > 0)
    file->write(kova::values::stringBytes(text), kova::values::stringLength(text));
}

int32_t BinaryStreamPositionGetter(Object* stream) {
  Stream* file = devices::openStream(stream);
  return file ? file->getPosition() : 0;
}

// A negative position is refused: the file keeps its place.
void BinaryStreamPositionSetter(Object* stream, int32_t position) {
  Stream* file = devices::openStream(stream);
  if (file && position >= 0) file->setPosition(position);
}

int32_t BinaryStreamLengthGetter(Object* stream) {
  Stream* file = devices::openStream(stream);
  return file ? file->getLength() : 0;
}

void BinaryStreamLengthSetter(Object* stream, int32_t length) {
  Stream* file = devices::openStream(stream);
  if (file && length >= 0) file->setLength(length);
}

uint8_t BinaryStreamEOF(Object* stream) {
  Stream* file = devices::openStream(stream);
  return file ? file->eof() : 1;
}

uint8_t BinaryStreamLittleEndianGetter(Object* stream) { return stream && devices::littleEndian(stream); }

void BinaryStreamLittleEndianSetter(Object* stream, uint8_t littleEndian) {
  if (stream) kova::objects::field<uint8_t>(stream, devices::binaryLittleEndianField) = littleEndian ? 1 : 0;
}

void BinaryStreamClose(Object* stream) { devices::closeStreamObject(stream); }

}  // extern "C"
