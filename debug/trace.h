// The line trace: "trace.log" in the current directory, created (truncating
// any old file) by the first trace call and kept open for the rest of the
// run, so later calls append even after the current directory changes.
#pragma once

#include "values/string.h"

namespace kova::debug {

// Closes the trace file if it is open; a later trace call starts a new one.
// Shutdown calls it so that the last lines reach the disk.
void closeTraceFile();

}  // namespace kova::debug

extern "C" {
// Writes the text and one carriage return to the trace file; null writes the
// carriage return alone. Nothing happens while the file cannot be created.
void lineTrace(kova::values::String* text);
}
