// Small-block allocator and tagged engine records.
// Invariants: a free block's first word links to the next free block of its
// size class; bytesInUse counts requested sizes of small blocks only. The
// shared lists and their counter are touched only while allocatorLock is
// held. The main thread (the one that set the allocator up) also keeps
// lists of its own, at most mainListMax blocks per size, with a counter of
// its own: only it touches them, so its common allocations and releases take
// no lock. A block may be released by another thread than the one that
// allocated it: it goes to that thread's lists, and the two counters still
// add up to the bytes in use. Large blocks come from the C heap; one freed
// block per power of two between 64 KiB and 16 MiB is kept for reuse.
#include "runtime/allocator.h"

#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "runtime/assertion.h"

namespace kova::runtime {
namespace {

struct FreeBlock { FreeBlock* next; };

// The lock every list and counter is touched under: a word taken with one
// interlocked exchange when it is free, which is nearly always (the lists
// are held for a few instructions), and given back by a plain store; a
// thread that finds it taken spins briefly and then gives up its time slice
// until it is free.
volatile LONG allocatorLock = 0;
bool lockReady = false;

void enterAllocator() {
  for (int spins = 0; InterlockedExchange(&allocatorLock, 1) != 0;) {
    if (++spins < 64) {
      YieldProcessor();
    } else {
      spins = 0;
      SwitchToThread();
    }
  }
}
// A store with release order frees the word: every write made under the
// lock is seen before it (on x86 a plain store, no bus lock).
void leaveAllocator() { __atomic_store_n(&allocatorLock, 0, __ATOMIC_RELEASE); }
FreeBlock* freeLists[smallSizeClasses + 1];  // index = units; 0 unused

// The main thread's own lists, by the address of its thread block.
constexpr int32_t mainListMax = 1024;
FreeBlock* mainLists[smallSizeClasses + 1];
int32_t mainListLengths[smallSizeClasses + 1];
uint32_t mainBytesInUse = 0;
uintptr_t mainThreadBlock = 0;

uintptr_t threadBlock() {
  uintptr_t self;
  asm("movl %%fs:0x18, %0" : "=r"(self));
  return self;
}
bool onMainThread() { return threadBlock() == mainThreadBlock; }
uint8_t* chunkCursor = nullptr;
int32_t chunkBytesLeft = 0;
uint32_t smallBytesInUse = 0;

// Large blocks of 64 KiB to 16 MiB: the heap gives such blocks back to the
// system when they are freed, and every page of the next one faults in
// again, which makes a loop that builds a long text over and over pay for
// its memory each time. One released block per power of two is kept for the
// next request it can hold (at most about 32 MiB in all).
constexpr int32_t keptMinimumShift = 16, keptClasses = 9;   // 64 KiB .. 16 MiB
void* keptBlocks[keptClasses];

// The class of a size: rounded up for a request (a kept block of that class
// holds it), down for a released block's real size; -1 outside the range.
int32_t keptClassFor(int32_t size, bool request) {
  if (size < (1 << keptMinimumShift)) return -1;
  int32_t shift = 31 - __builtin_clz(uint32_t(size));
  if (request && size > (1 << shift)) ++shift;
  const int32_t index = shift - keptMinimumShift;
  return index < keptClasses ? index : -1;
}

// Kept for the out-of-memory path, where nothing can be allocated any more.
const char outOfMemoryText[] = "This application has run out of memory and must quit now.";

struct Locked {
  Locked() { enterAllocator(); }
  ~Locked() { leaveAllocator(); }
};

}  // namespace

void initAllocator() {
  if (lockReady) return;
  allocatorLock = 0;
  mainThreadBlock = threadBlock();
  lockReady = true;
}

void outOfMemoryExit() {
  // There is no display resource to give back yet; the alert shows nothing
  // on this platform, so the text goes to the debugger output only.
  OutputDebugStringA(outOfMemoryText);
  ExitProcess(0);
}

void* allocate(int32_t size, AllocMode mode) {
  if (size <= 0) return nullptr;
  int32_t units = (size + allocUnitBytes - 1) / allocUnitBytes;
  if (units > smallSizeClasses) {
    void* block = nullptr;
    {
      Locked hold;
      const int32_t kept = keptClassFor(size, true);
      if (kept >= 0 && keptBlocks[kept]) {
        block = keptBlocks[kept];
        keptBlocks[kept] = nullptr;
      } else {
        block = std::malloc(static_cast<size_t>(size));
      }
    }
    if (!block && mode == AllocMode::mustSucceed) outOfMemoryExit();
    return block;
  }
  if (onMainThread()) {
    if (FreeBlock* head = mainLists[units]) {
      mainLists[units] = head->next;
      --mainListLengths[units];
      mainBytesInUse += static_cast<uint32_t>(size);
      return head;
    }
  }
  enterAllocator();
  smallBytesInUse += static_cast<uint32_t>(size);
  if (FreeBlock* head = freeLists[units]) {
    freeLists[units] = head->next;
    leaveAllocator();
    return head;
  }
  int32_t blockBytes = units * allocUnitBytes;
  if (chunkBytesLeft < blockBytes) {
    auto* chunk = static_cast<uint8_t*>(std::malloc(allocChunkBytes));
    if (!chunk) {
      smallBytesInUse -= static_cast<uint32_t>(size);
      leaveAllocator();
      if (mode == AllocMode::mustSucceed) outOfMemoryExit();
      return nullptr;
    }
    chunkCursor = chunk;  // whatever was left of the old chunk is abandoned
    chunkBytesLeft = allocChunkBytes;
  }
  void* block = chunkCursor;
  chunkCursor += blockBytes;
  chunkBytesLeft -= blockBytes;
  leaveAllocator();
  return block;
}

void release(void* block, int32_t size) {
  if (!block || size <= 0) return;
  int32_t units = (size + allocUnitBytes - 1) / allocUnitBytes;
  if (units <= smallSizeClasses && onMainThread() && mainListLengths[units] < mainListMax) {
    mainBytesInUse -= static_cast<uint32_t>(size);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = mainLists[units];
    mainLists[units] = freed;
    ++mainListLengths[units];
    return;
  }
  Locked hold;
  if (units > smallSizeClasses) {
    const int32_t kept = keptClassFor(int32_t(_msize(block)), false);
    if (kept >= 0 && !keptBlocks[kept]) keptBlocks[kept] = block;
    else std::free(block);
    return;
  }
  smallBytesInUse -= static_cast<uint32_t>(size);
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = freeLists[units];
  freeLists[units] = freed;
}

uint32_t bytesInUse() {
  Locked hold;
  return smallBytesInUse + mainBytesInUse;
}

void* createRecord(int32_t size) {
  if (size < 0) size = 0;
  auto* prefix = static_cast<uint32_t*>(allocate(size + recordPrefixBytes, AllocMode::mustSucceed));
  prefix[0] = static_cast<uint32_t>(size);
  prefix[1] = recordTagLive;
  std::memset(prefix + 2, 0, static_cast<size_t>(size));
  return prefix + 2;
}

void destroyRecord(void* record) {
  if (!record) return;
  uint32_t* prefix = static_cast<uint32_t*>(record) - 2;
  if (prefix[1] != recordTagLive) {
    failedAssertion(assertInternal, 4, "dump", 64);
    // Not a live record (already destroyed, or never one): releasing it would
    // put the block on a free list twice, so it is left alone.
    return;
  }
  prefix[1] = recordTagDead;
  release(prefix, static_cast<int32_t>(prefix[0]) + recordPrefixBytes);
}

}  // namespace kova::runtime
