// The engine allocator: small blocks (1 to 63 units of 4 bytes) from per-size
// free lists cut out of 8,192-byte chunks, larger blocks from the C heap; the
// shared lists under one lock, the main thread's own lists without one. Only
// small blocks count towards bytesInUse().
// Tagged records carry an 8-byte prefix (size, 0xDEADBEEF) in front of them.
#pragma once
#include <cstdint>

namespace kova::runtime {

enum class AllocMode { mayFail, mustSucceed };

constexpr int32_t allocUnitBytes = 4;
constexpr int32_t smallSizeClasses = 63;         // 4 .. 252 bytes
constexpr int32_t allocChunkBytes = 8192;
constexpr uint32_t recordTagLive = 0xDEADBEEF;
constexpr uint32_t recordTagDead = 0xDEADDEAD;
constexpr int32_t recordPrefixBytes = 8;

// Called once by the Windows entry (and by test programs) before any allocation.
void initAllocator();

// A size of 0 or less gives nullptr. In mustSucceed mode exhaustion ends the process.
void* allocate(int32_t size, AllocMode mode);
// The size must be the one the block was allocated with. nullptr is ignored.
void release(void* block, int32_t size);
// Sum of the requested sizes of small blocks handed out and not yet returned.
uint32_t bytesInUse();

// Engine records: allocated in mustSucceed mode, tagged, zero-filled.
void* createRecord(int32_t size);
// Checks the tag (failed assertion when it is not a live record) and frees.
void destroyRecord(void* record);

// Ends the process with exit code 0 when memory that must be had cannot be.
[[noreturn]] void outOfMemoryExit();

}  // namespace kova::runtime
