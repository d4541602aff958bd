// The fields of the three file-stream classes and their shared lifetime:
// each holds its file stream in the first field, null once closed. Closing
// closes and destroys the stream and leaves a usable closed object;
// finalising an open stream object closes it. Field offsets are shared
// with compiled code.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "runtime/stream.h"

namespace kova::devices {

constexpr int32_t streamField = 24;               // runtime::Stream*, null when closed

// TextInputStream (1060 bytes): the stream, a read buffer, the position in it
// and the number of valid bytes (0 <= position <= count <= buffer size).
constexpr int32_t textBufferField = 28;
constexpr int32_t textBufferBytes = 1024;
constexpr int32_t textPositionField = textBufferField + textBufferBytes;   // int32
constexpr int32_t textCountField = textPositionField + 4;                  // int32

// TextOutputStream (32 bytes): the stream and the line delimiter (String).
constexpr int32_t textDelimiterField = 28;

// BinaryStream (32 bytes): the stream and the byte-order flag.
constexpr int32_t binaryLittleEndianField = 28;   // byte; false on creation

// A new object of the stream class (count 1) owning `stream`; null (and
// nothing made) when the stream is null.
objects::Object* newStreamObject(const char* className, runtime::Stream* stream);
// The open stream of a stream object, or null (nil object or closed).
runtime::Stream* openStream(objects::Object* object);
// Closes and destroys the stream, if any; the object stays, closed.
void closeStreamObject(objects::Object* object);

}  // namespace kova::devices
