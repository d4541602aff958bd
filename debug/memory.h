// Debug entries that report on the engine allocator.
#pragma once
#include <cstdint>

extern "C" {
// The allocator's count of bytes in use.
int32_t RuntimeDebugMemoryUsed();
}
