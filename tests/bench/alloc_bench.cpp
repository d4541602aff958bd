// Small-block allocation throughput of the engine allocator against the C heap,
// on the same sequence of sizes and the same pattern of live blocks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/allocator.h"

namespace {

constexpr int operations = 5000000;
// Slots are chosen by masking with liveBlocks - 1, so this count must stay a power of two.
constexpr int liveBlocks = 1024;

template <typename Allocate, typename Release>
double run(const std::vector<int>& sizes, Allocate allocate, Release release) {
  std::vector<void*> live(liveBlocks, nullptr);
  std::vector<int> liveSize(liveBlocks, 0);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < operations; ++i) {
    // Because 7 is odd, the slots repeat with a period of 1024 and visit every slot once per cycle
    // (i = 0, 1, 2 give 0, 7, 14). Each block therefore stays live for 1024 operations before it
    // is released.
    int slot = (i * 7) & (liveBlocks - 1);
    // Both release callbacks receive the recorded size: the engine's release takes it and free
    // ignores it.
    if (live[slot]) release(live[slot], liveSize[slot]);
    // The mask needs sizes.size() to be a power of two, and main uses 4096.
    int size = sizes[size_t(i) & (sizes.size() - 1)];
    live[slot] = allocate(size);
    liveSize[slot] = size;
    // Writing the first byte makes each block get used, so the allocation cannot be dropped.
    static_cast<volatile char*>(live[slot])[0] = 1;
  }
  for (int slot = 0; slot < liveBlocks; ++slot)
    if (live[slot]) release(live[slot], liveSize[slot]);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace kova::runtime;
  // The engine allocator must be initialised before the first allocate call.
  initAllocator();
  std::vector<int> sizes(4096);
  unsigned seed = 12345;
  for (int& size : sizes) {
    seed = seed * 1103515245 + 12345;
    // The seed is fixed, so both runs see the same sequence; sizes fall in the range 4 to 63.
    size = 4 + int((seed >> 16) % 60);   // the sizes strings and small objects ask for
  }
  double engine = run(sizes, [](int size) { return allocate(size, AllocMode::mustSucceed); },
                      [](void* block, int size) { release(block, size); });
  double heap = run(sizes, [](int size) { return std::malloc(size_t(size)); },
                    [](void* block, int) { std::free(block); });
  std::printf("small-block allocation: %d allocate/release pairs, engine %.1f ms, C heap %.1f ms, "
              "engine takes %.2f of the C heap's time\n",
              operations, engine * 1e3, heap * 1e3, engine / heap);
  return 0;
}
