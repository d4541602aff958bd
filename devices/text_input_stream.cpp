// TextInputStream: lines and whole texts read through a 1024-byte buffer.
// A line ends at CR, LF or CR LF (a pair split across two buffers counts
// once); the terminator is never part of the line. A closed stream reads
// nil and is not at its end.
#include <string>

#include "devices/file_entries.h"
#include "devices/stream_object.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

constexpr uint8_t carriageReturn = '\r';
constexpr uint8_t lineFeed = '\n';

uint8_t* buffer(Object* stream) { return reinterpret_cast<uint8_t*>(stream) + textBufferField; }
int32_t& position(Object* stream) { return objects::field<int32_t>(stream, textPositionField); }
int32_t& count(Object* stream) { return objects::field<int32_t>(stream, textCountField); }

// Reads the next block into the buffer; false when nothing more came.
bool refill(Object* stream) {
  int32_t got = 0;
  openStream(stream)->read(buffer(stream), textBufferBytes, &got);
  if (got < 0 || got > textBufferBytes) got = 0;
  position(stream) = 0;
  count(stream) = got;
  return got > 0;
}

String* toString(const std::string& bytes) { return values::makeString(bytes.data(), int32_t(bytes.size())); }

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;

extern "C" {

// A line that lies within the buffer becomes its String straight from
// there; only a line running past the buffer's end is gathered first.
String* TextInputStreamReadLine(Object* stream) {
  if (!devices::openStream(stream)) return nullptr;
  std::string carried;
  for (;;) {
    if (devices::position(stream) >= devices::count(stream) && !devices::refill(stream))
      return devices::toString(carried);
    const uint8_t* bytes = devices::buffer(stream);
    int32_t at = devices::position(stream), end = devices::count(stream);
    int32_t scan = at;
    while (scan < end && bytes[scan] != devices::carriageReturn && bytes[scan] != devices::lineFeed) ++scan;
    if (scan == end) {
      carried.append(reinterpret_cast<const char*>(bytes + at), size_t(scan - at));
      devices::position(stream) = end;
      continue;
    }
    String* line;
    if (carried.empty()) {
      line = kova::values::makeString(bytes + at, scan - at);
    } else {
      carried.append(reinterpret_cast<const char*>(bytes + at), size_t(scan - at));
      line = devices::toString(carried);
    }
    devices::position(stream) = scan + 1;
    if (bytes[scan] == devices::carriageReturn) {
      if (devices::position(stream) >= devices::count(stream)) devices::refill(stream);
      if (devices::position(stream) < devices::count(stream) &&
          devices::buffer(stream)[devices::position(stream)] == devices::lineFeed)
        ++devices::position(stream);
    }
    return line;
  }
}

String* TextInputStreamReadAll(Object* stream) {
  if (!devices::openStream(stream)) return nullptr;
  std::string all(reinterpret_cast<const char*>(devices::buffer(stream) + devices::position(stream)),
                  size_t(devices::count(stream) - devices::position(stream)));
  while (devices::refill(stream))
    all.append(reinterpret_cast<const char*>(devices::buffer(stream)), size_t(devices::count(stream)));
  devices::position(stream) = devices::count(stream) = 0;
  return devices::toString(all);
}

// A closed stream is at its end, so a loop reading until EOF ends.
uint8_t TextInputStreamEOF(Object* stream) {
  kova::runtime::Stream* file = devices::openStream(stream);
  if (!file) return 1;
  return devices::position(stream) >= devices::count(stream) && file->eof();
}

void TextInputStreamClose(Object* stream) { devices::closeStreamObject(stream); }

}  // extern "C"
