// TextOutputStream: writes bytes as they are, lines followed by the
// delimiter (CR LF while the delimiter is nil or empty). Writes to a closed
// stream do nothing.
#include "devices/file_entries.h"
#include "devices/stream_object.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

constexpr char lineBreak[] = "\r\n";

void writeText(Object* stream, String* text) {
  runtime::Stream* file = openStream(stream);
  if (file && values::stringLength(text) > 0) file->write(values::stringBytes(text), values::stringLength(text));
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;

extern "C" {

void TextOutputStreamWrite(Object* stream, String* text) { devices::writeText(stream, text); }

void TextOutputStreamWriteLine(Object* stream, String* text) {
  kova::runtime::Stream* file = devices::openStream(stream);
  if (!file) return;
  devices::writeText(stream, text);
  String* delimiter = kova::objects::field<String*>(stream, devices::textDelimiterField);
  if (kova::values::stringLength(delimiter) > 0)
    devices::writeText(stream, delimiter);
  else
    file->write(devices::lineBreak, int32_t(sizeof devices::lineBreak - 1));
}

void TextOutputStreamClose(Object* stream) { devices::closeStreamObject(stream); }

String* TextOutputStreamDelimiterGetter(Object* stream) {
  if (!stream) return nullptr;
  String* delimiter = kova::objects::field<String*>(stream, devices::textDelimiterField);
  kova::values::lockString(delimiter);
  return delimiter;
}

void TextOutputStreamDelimiterSetter(Object* stream, String* delimiter) {
  if (stream) kova::values::assignString(kova::objects::field<String*>(stream, devices::textDelimiterField), delimiter);
}

}  // extern "C"
