// Instance handle and command line of the running engine.
#include "runtime/process.h"

namespace kova::runtime {
namespace {
HINSTANCE instance = nullptr;
const char* commandLine = "";
}  // namespace

void setProcessStart(HINSTANCE handle, const char* text) {
  instance = handle;
  commandLine = text ? text : "";
}

HINSTANCE instanceHandle() { return instance ? instance : GetModuleHandleA(nullptr); }
const char* commandLineText() { return commandLine; }

}  // namespace kova::runtime
