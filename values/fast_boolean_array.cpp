// Fast Boolean arrays: one byte per element behind a record the application
// keeps for the array's life. Invariants: 0 <= count <= room; bytes beyond
// count are zero, so growing only has to raise the count.
#include <cstring>

#include "objects/raise.h"
#include "runtime/allocator.h"
#include "runtime/assertion.h"
#include "values/array.h"

namespace kova::values {
namespace {

constexpr int32_t reportCode = 4;
constexpr const char* reportSource = "array";
constexpr int32_t minimumRoom = 16;
// When growth by half would pass this, the room is exactly the count.
constexpr int32_t largestRoom = 0x7FFFFFF0;

// A nil record reports a failed assertion, and the caller then returns without acting.
bool present(FastBooleanArray* block) {
  if (block) return true;
  runtime::failedAssertion(runtime::assertInternal, reportCode, reportSource, 0);
  return false;
}

// The limit is inclusive: insert passes count, so a new element can go at the end.
void checkIndex(const FastBooleanArray* block, int32_t index, int32_t limit) {
  if (index < 0 || index > limit) objects::raiseNew("OutOfBoundsException");
}

// Room for `count` elements: grown by half again, shrunk to fit.
void setCount(FastBooleanArray* block, int32_t count) {
  if (count < 0) count = 0;
  int32_t room = block->room;
  if (count > room) {
    // For example, room 16 and count 17 give 24; room 0 and count 1 give 1, raised to 16; room 24
    // and count 11 shrink to 11.
    int64_t grown = int64_t(room) + room / 2;
    room = int32_t(grown < count ? count : grown > largestRoom ? count : grown);
    if (room < minimumRoom) room = minimumRoom;
  } else if (count < room / 2) {
    room = count;
  }
  if (room != block->room) {
    uint8_t* moved = room ? static_cast<uint8_t*>(runtime::allocate(room, runtime::AllocMode::mustSucceed)) : nullptr;
    // Only the bytes that are both old and still counted are copied, and the rest of the new room
    // is zeroed.
    int32_t kept = block->count < count ? block->count : count;
    if (moved) {
      std::memcpy(moved, block->bytes, size_t(kept));
      std::memset(moved + kept, 0, size_t(room - kept));
    }
    runtime::release(block->bytes, block->room);
    block->bytes = moved;
    block->room = room;
  } else if (count < block->count) {
    // Within the same room, the dropped bytes are zeroed so a later growth reads them as zero.
    std::memset(block->bytes + count, 0, size_t(block->count - count));
  }
  block->count = count;
}

}  // namespace
}  // namespace kova::values

namespace values = kova::values;

extern "C" {

// An upper bound of n gives n + 1 elements, and an upper bound of -1 gives an empty array.
KovaBooleans* RuntimeCreateFastBooleanArray(int32_t upper) {
  auto* block = static_cast<KovaBooleans*>(kova::runtime::createRecord(sizeof(KovaBooleans)));
  values::setCount(block, upper + 1);
  return block;
}

int32_t RuntimeFastArrayUBound(KovaBooleans* block) {
  return values::present(block) ? block->count - 1 : values::emptyBound;
}

uint8_t RuntimeFastReadBoolArray(KovaBooleans* block, int32_t index) {
  if (!values::present(block)) return 0;
  values::checkIndex(block, index, block->count - 1);
  return block->bytes[index];
}

void RuntimeFastWriteBoolArray(KovaBooleans* block, int32_t index, int32_t value) {
  if (!values::present(block)) return;
  values::checkIndex(block, index, block->count - 1);
  block->bytes[index] = uint8_t(value);
}

void RuntimeRedimFastBoolArray(KovaBooleans* block, int32_t upper) {
  if (values::present(block)) values::setCount(block, upper + 1);
}

void RuntimeFastBooleanArrayAppend(KovaBooleans* block, int32_t value) {
  if (!values::present(block)) return;
  // The count grows first, so the new slot is at count - 1.
  values::setCount(block, block->count + 1);
  block->bytes[block->count - 1] = uint8_t(value);
}

void RuntimeFastBooleanArrayInsert(KovaBooleans* block, int32_t index, int32_t value) {
  if (!values::present(block)) return;
  values::checkIndex(block, index, block->count);
  values::setCount(block, block->count + 1);
  // The count already includes the new slot, so count - 1 - index bytes move up by one.
  std::memmove(block->bytes + index + 1, block->bytes + index, size_t(block->count - 1 - index));
  block->bytes[index] = uint8_t(value);
}

void RuntimeFastBooleanArrayRemove(KovaBooleans* block, int32_t index) {
  if (!values::present(block)) return;
  values::checkIndex(block, index, block->count - 1);
  // The shift comes before the count drops, and setCount then zeroes or drops the duplicated last
  // byte.
  std::memmove(block->bytes + index, block->bytes + index + 1, size_t(block->count - 1 - index));
  values::setCount(block, block->count - 1);
}

// A nil record is ignored without a report; the bytes are released with their full room before the
// record itself.
void RuntimeDisposeFastBooleanArray(KovaBooleans* block) {
  if (!block) return;
  kova::runtime::release(block->bytes, block->room);
  kova::runtime::destroyRecord(block);
}

}  // extern "C"
