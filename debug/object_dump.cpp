// Writing the object dump. The figures describe the application's state:
// the bytes in use are read before the dump's own file stream is allocated,
// and the live list is only read, never changed.
#include "debug/object_dump.h"

#include <cinttypes>
#include <cstdio>

#include "debug/runtime_object.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "runtime/serial_values.h"
#include "runtime/stream.h"

namespace kova::debug {
namespace {

constexpr const char* heapLineFormat = "%" PRIu32 " used in heap1\r";
constexpr const char* countLineFormat = "%" PRIu32 " objects\r";
// Room for the longer format with a 10-digit number.
constexpr int32_t numberLineBytes = 32;

bool writeNumberLine(runtime::Stream* file, const char* format, uint32_t value) {
  char line[numberLineBytes];
  int length = std::snprintf(line, sizeof line, format, value);
  return length > 0 && length < numberLineBytes && file->write(line, length);
}

}  // namespace
}  // namespace kova::debug

extern "C" void debugDumpObjects(kova::values::String* path) {
  using namespace kova;
  if (values::stringLength(path) == 0) return;
  uint32_t bytesUsed = runtime::bytesInUse();
  runtime::Stream* file = runtime::createFileStream(values::stringCText(path), false);
  if (!file) return;
  debug::writeNumberLine(file, debug::heapLineFormat, bytesUsed);
  debug::writeNumberLine(file, debug::countLineFormat, uint32_t(objects::liveObjectCount()));
  runtime::SerialWriter writer(file);
  for (objects::Object* object = objects::liveObjects(); object; object = object->nextLive) {
    values::String* name = debug::objectClassName(object);
    writer.writeLine(name);
    values::unlockString(name);
  }
  file->close();
  file->destroy(runtime::destroyFreesMemory);
}
