// Element vectors. Room grows by half again (at least 16 elements) so that
// loops that append or write past the end copy a vector a logarithmic number
// of times; shrinking reallocates to the exact size, so freed elements give
// their memory back at once.
#include "values/element_vector.h"

#include <cstring>

#include "runtime/allocator.h"
#include "runtime/assertion.h"

namespace kova::values {
namespace {

constexpr int32_t growthElements = 16;
constexpr int32_t badPositionCode = 4;
constexpr const char* reportSource = "array";
// The cap in bytes: reallocate exits through outOfMemoryExit above it, and reserve drops back to
// exactly the needed room when growth by half would pass it.
constexpr int32_t largestVectorBytes = 0x7FFFFFF0;

int32_t storageBytes(const ElementVector& vector, int32_t elements) { return elements * vector.elementSize; }

// Moves the elements to new room of `room` elements (room >= used).
void reallocate(ElementVector& vector, int32_t room) {
  uint8_t* moved = nullptr;
  if (room > 0) {
    // The product is formed in 64 bits, so a large room times an 8-byte element cannot wrap around
    // before the comparison.
    if (int64_t(room) * vector.elementSize > largestVectorBytes) runtime::outOfMemoryExit();
    moved = static_cast<uint8_t*>(runtime::allocate(storageBytes(vector, room), runtime::AllocMode::mustSucceed));
    // Growing keeps all used elements, while a shrink to n below used keeps only the first n.
    int32_t kept = vector.used < room ? vector.used : room;
    std::memcpy(moved, vector.storage, size_t(storageBytes(vector, kept)));
    // Zeroing the tail keeps the rule that elements past used are zero bytes, which lets
    // resizeVector grow without writing anything.
    std::memset(moved + storageBytes(vector, kept), 0, size_t(storageBytes(vector, room - kept)));
  }
  // The old room is computed before allocated changes, since release needs its byte size.
  runtime::release(vector.storage, storageBytes(vector, vector.allocated));
  vector.storage = moved;
  vector.allocated = room;
}

// Room for at least `needed` elements, grown geometrically.
void reserve(ElementVector& vector, int32_t needed) {
  if (needed <= vector.allocated) return;
  // For example, with allocated 40 the room becomes 60; with allocated 10, 15 is below 10 + 16, so
  // 26; with needed 100 the room is 100.
  int64_t room = int64_t(vector.allocated) + vector.allocated / 2;
  if (room < int64_t(vector.allocated) + growthElements) room = int64_t(vector.allocated) + growthElements;
  if (room < needed) room = needed;
  if (room * vector.elementSize > largestVectorBytes) room = needed;
  reallocate(vector, int32_t(room));
}

void badPosition() { runtime::failedAssertion(runtime::assertInternal, badPositionCode, reportSource, 0); }

}  // namespace

ElementVector* newVector() {
  auto* vector = static_cast<ElementVector*>(runtime::createRecord(sizeof(ElementVector)));
  *vector = emptyVector();
  return vector;
}

void destroyVector(ElementVector* vector) {
  if (!vector) return;
  clearVector(*vector);
  runtime::destroyRecord(vector);
}

void clearVector(ElementVector& vector) {
  runtime::release(vector.storage, storageBytes(vector, vector.allocated));
  vector.storage = nullptr;
  vector.used = 0;
  vector.allocated = 0;
}

void resizeVector(ElementVector& vector, int32_t n) {
  if (n < 0) n = 0;
  if (n == 0) {
    clearVector(vector);
  } else if (n > vector.used) {
    reserve(vector, n);   // room beyond used is zero already
  } else if (n < vector.used) {
    // Room becomes exactly n, giving the freed elements' memory back at once.
    reallocate(vector, n);
  }
  vector.used = n;
}

void insertElement(ElementVector& vector, int32_t i, const void* element) {
  if (i < 0 || i > vector.used) return badPosition();
  // Reserve runs before the address is taken, because it may move the storage.
  reserve(vector, vector.used + 1);
  uint8_t* at = elementAddress(vector, i);
  // The ranges overlap, so memmove is required.
  std::memmove(at + vector.elementSize, at, size_t(storageBytes(vector, vector.used - i)));
  std::memcpy(at, element, size_t(vector.elementSize));
  ++vector.used;
}

void removeElement(ElementVector& vector, int32_t i) {
  if (i < 0 || i >= vector.used) return badPosition();
  uint8_t* at = elementAddress(vector, i);
  std::memmove(at, at + vector.elementSize, size_t(storageBytes(vector, vector.used - i - 1)));
  --vector.used;
  // The vacated last slot is cleared so the zero-tail rule still holds.
  std::memset(elementAddress(vector, vector.used), 0, size_t(vector.elementSize));
}

void setElementSize(ElementVector& vector, int32_t elementSize) {
  if (vector.elementSize == elementSize) return;
  if (!vector.storage) {
    vector.elementSize = elementSize;
    return;
  }
  // The new storage has the same room and the new width, and it starts all zero, so a widened
  // element's extra bytes are zero.
  ElementVector resized{nullptr, 0, 0, elementSize};
  reallocate(resized, vector.allocated);
  int32_t kept = vector.elementSize < elementSize ? vector.elementSize : elementSize;
  for (int32_t i = 0; i < vector.used; ++i)
    std::memcpy(elementAddress(resized, i), elementAddress(vector, i), size_t(kept));
  resized.used = vector.used;
  // The old storage is released with its old element size before the vector is replaced.
  clearVector(vector);
  vector = resized;
}

void* elementAt(ElementVector& vector, int32_t i) {
  if (i < 0 || i >= vector.used) {
    badPosition();
    return nullptr;
  }
  return elementAddress(vector, i);
}

}  // namespace kova::values
