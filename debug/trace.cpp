// The trace file stream. Invariant: traceFile is either null or an open
// stream from createFileStream that only closeTraceFile ends.
#include "debug/trace.h"

#include "runtime/serial_values.h"
#include "runtime/stream.h"

namespace kova::debug {
namespace {

constexpr const char* traceFileName = "trace.log";

runtime::Stream* traceFile = nullptr;

}  // namespace

void closeTraceFile() {
  if (!traceFile) return;
  traceFile->destroy(runtime::destroyFreesMemory);
  traceFile = nullptr;
}

}  // namespace kova::debug

extern "C" void lineTrace(kova::values::String* text) {
  using namespace kova;
  // A failed creation is retried on the next call: nothing has been written yet.
  if (!debug::traceFile) debug::traceFile = runtime::createFileStream(debug::traceFileName, false);
  if (!debug::traceFile) return;
  runtime::SerialWriter(debug::traceFile).writeLine(text);
}
