// Creation, closing and finalisation of TextInputStream, TextOutputStream and
// BinaryStream objects. A stream is destroyed exactly once: the field is
// cleared before the stream is closed and destroyed.
#include "devices/stream_object.h"

#include "objects/builtin_classes.h"
#include "values/string.h"

namespace kova::devices {
namespace {

// Destructor of TextInputStream and BinaryStream, whose other fields are plain bytes inside the
// object; only the open stream needs closing.
void destroyStreamObject(void* object, objects::ClassRecord*) {
  closeStreamObject(static_cast<objects::Object*>(object));
}

// After the stream, lets go of the delimiter String and clears the field so the finalised object
// no longer refers to it.
void destroyTextOutputStream(void* object, objects::ClassRecord* owner) {
  destroyStreamObject(object, owner);
  auto* stream = static_cast<objects::Object*>(object);
  values::unlockString(objects::field<values::String*>(stream, textDelimiterField));
  objects::field<values::String*>(stream, textDelimiterField) = nullptr;
}

}  // namespace

// The lookups are used unchecked, so registerBuiltinClasses must have run first.
void registerStreamClasses() {
  objects::findBuiltinClass("TextInputStream")->destructor = destroyStreamObject;
  objects::findBuiltinClass("TextOutputStream")->destructor = destroyTextOutputStream;
  objects::findBuiltinClass("BinaryStream")->destructor = destroyStreamObject;
}

objects::Object* newStreamObject(const char* className, runtime::Stream* stream) {
  if (!stream) return nullptr;
  objects::Object* object = objects::createObject(objects::findBuiltinClass(className));
  objects::field<runtime::Stream*>(object, streamField) = stream;
  return object;
}

runtime::Stream* openStream(objects::Object* object) {
  return object ? objects::field<runtime::Stream*>(object, streamField) : nullptr;
}

// Shared by both Close entries and the destructors. An object closed by the program and later
// finalised reaches this twice; the second call finds the field null and returns.
void closeStreamObject(objects::Object* object) {
  runtime::Stream* stream = openStream(object);
  if (!stream) return;
  objects::field<runtime::Stream*>(object, streamField) = nullptr;
  stream->close();
  stream->destroy(runtime::destroyFreesMemory);
}

}  // namespace kova::devices
