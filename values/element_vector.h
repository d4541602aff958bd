// The element vector: the engine's growable list of 4- or 8-byte elements.
// Arrays keep every level of their trees in vectors; other subsystems use it
// as their general list. Invariants: 0 <= used <= allocated; storage is null
// exactly when allocated is 0; elements [used, allocated) are zero bytes.
#pragma once
#include <cstdint>

namespace kova::values {

constexpr int32_t vectorWordBytes = 4;
constexpr int32_t vectorDoubleBytes = 8;

struct ElementVector {
  uint8_t* storage;      // the elements, contiguous; null when nothing is allocated
  int32_t used;          // stored elements
  int32_t allocated;     // room in storage, in elements
  int32_t elementSize;   // 4, or 8 for Double vectors
};

// A vector with no storage and 4-byte elements.
constexpr ElementVector emptyVector() { return ElementVector{nullptr, 0, 0, vectorWordBytes}; }
// An engine record holding an empty vector, and its release (storage too).
ElementVector* newVector();
void destroyVector(ElementVector* vector);
// Gives the storage back; the vector is empty afterwards.
void clearVector(ElementVector& vector);

// Sets used to n (n < 0 counts as 0), keeping the first min(used, n)
// elements; new elements are zero bytes. Shrinking gives room back.
void resizeVector(ElementVector& vector, int32_t n);
// Inserts at 0 <= i <= used, moving the later elements up; removes at
// 0 <= i < used, moving them down. Other positions: failed-assertion report
// (source "array"), nothing changes.
void insertElement(ElementVector& vector, int32_t i, const void* element);
void removeElement(ElementVector& vector, int32_t i);
// The element at 0 <= i < used; other positions: failed-assertion report and
// null.
void* elementAt(ElementVector& vector, int32_t i);

// Sets the element size (4 or 8). Stored elements are kept, each widened
// or cut to the new size, so the storage always matches the size.
void setElementSize(ElementVector& vector, int32_t elementSize);

// Unchecked access for callers that have checked i against used.
inline uint8_t* elementAddress(ElementVector& vector, int32_t i) {
  return vector.storage + i * vector.elementSize;
}

}  // namespace kova::values
