// Allocator figures for the application's debugging.
#include "debug/memory.h"

#include "runtime/allocator.h"

extern "C" int32_t RuntimeDebugMemoryUsed() {
  return static_cast<int32_t>(kova::runtime::bytesInUse());
}
