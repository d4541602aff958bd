// Sorting one-dimensional arrays in place, ascending. Single, Double and
// String arrays use the language's quicksort: the middle element as pivot,
// elements that belong with it (numbers <= pivot, strings < pivot, in the
// locale's case-sensitive order) moved in front of it, ranges of at most
// five elements sorted by moving the maximum to the end. That partition
// makes runs of equal elements quadratic, but it decides where equal
// Singles and Doubles (0 and -0) and equally collating strings end up.
// Integers equal in value are indistinguishable, so Int arrays take a
// radix sort (an introsort when they are few or no spare memory is to be
// had), which gives the same result.
#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/allocator.h"
#include "values/array.h"
#include "values/string.h"

namespace kova::values {
namespace {

constexpr int32_t smallRange = 5;
// Continuing with the smaller part keeps the pending ranges to one per
// halving of the range length: 32-bit counts need at most 32.
constexpr int32_t pendingRangesMax = 64;

struct Range {
  int32_t lo, hi;
};

template <typename Element>
struct Numbers {
  static bool belongsWithPivot(const Element& element, const Element& pivot) { return element <= pivot; }
  // The last of equal maxima moves to the end.
  static bool newMaximum(const Element& element, const Element& maximum) { return element >= maximum; }
};

struct Strings {
  static bool belongsWithPivot(String* element, String* pivot) { return compareLocale(element, pivot, false) < 0; }
  // The first of equal maxima moves to the end.
  static bool newMaximum(String* element, String* maximum) { return compareLocale(element, maximum, false) > 0; }
};

template <typename Element, typename Order>
void quicksort(Element* elements, int32_t count) {
  Range pending[pendingRangesMax];
  int32_t waiting = 0;
  Range range{0, count - 1};
  for (;;) {
    int32_t lo = range.lo, hi = range.hi;
    if (hi - lo >= smallRange) {
      std::swap(elements[(lo + hi) / 2], elements[lo]);
      int32_t front = lo;
      for (int32_t j = lo + 1; j <= hi; ++j)
        if (Order::belongsWithPivot(elements[j], elements[lo])) std::swap(elements[++front], elements[j]);
      std::swap(elements[lo], elements[front]);
      Range left{lo, front - 1}, right{front + 1, hi};
      // Both parts are sorted independently: which waits does not matter.
      bool leftSmaller = left.hi - left.lo < right.hi - right.lo;
      Range later = leftSmaller ? right : left;
      range = leftSmaller ? left : right;
      if (later.hi > later.lo) pending[waiting++] = later;
      continue;
    }
    for (int32_t end = hi; end > lo; --end) {
      int32_t maximum = lo;
      for (int32_t j = lo + 1; j <= end; ++j)
        if (Order::newMaximum(elements[j], elements[maximum])) maximum = j;
      std::swap(elements[maximum], elements[end]);
    }
    if (waiting == 0) return;
    range = pending[--waiting];
  }
}

// Below this many elements an introsort beats the radix sort's passes.
constexpr int32_t radixSortMinimum = 256;
constexpr int32_t radixBits = 8, radixDigits = 1 << radixBits, radixPasses = 32 / radixBits;
// Flipping the sign bit orders the words as the Integers they hold.
constexpr uint32_t signFlip = 0x80000000u;

// Least significant byte first, each pass a stable scatter into the other
// buffer; a pass whose byte is the same in every element is skipped. False
// when no memory is to be had for the second buffer.
bool radixSort(int32_t* values, int32_t count) {
  if (count > INT32_MAX / int32_t(sizeof(uint32_t))) return false;
  const int32_t bytes = count * int32_t(sizeof(uint32_t));
  auto* spare = static_cast<uint32_t*>(runtime::allocate(bytes, runtime::AllocMode::mayFail));
  if (!spare) return false;
  static_assert(sizeof(int32_t) == sizeof(uint32_t));
  uint32_t* from = reinterpret_cast<uint32_t*>(values);
  uint32_t* to = spare;
  int32_t counts[radixPasses][radixDigits] = {};
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t key = from[i] ^ signFlip;
    for (int32_t pass = 0; pass < radixPasses; ++pass) ++counts[pass][(key >> (radixBits * pass)) & (radixDigits - 1)];
  }
  for (int32_t pass = 0; pass < radixPasses; ++pass) {
    const int32_t shift = radixBits * pass;
    int32_t* offsets = counts[pass];
    if (offsets[((from[0] ^ signFlip) >> shift) & (radixDigits - 1)] == count) continue;
    int32_t next = 0;
    for (int32_t digit = 0; digit < radixDigits; ++digit) {
      const int32_t here = offsets[digit];
      offsets[digit] = next;
      next += here;
    }
    for (int32_t i = 0; i < count; ++i) to[offsets[((from[i] ^ signFlip) >> shift) & (radixDigits - 1)]++] = from[i];
    std::swap(from, to);
  }
  if (from != reinterpret_cast<uint32_t*>(values)) std::memcpy(values, from, size_t(bytes));
  runtime::release(spare, bytes);
  return true;
}

}  // namespace

void sortArray(ArrayRecord* array, ArrayFamily family) {
  if (!oneDimensional(array)) return;
  ElementVector& elements = array->elements;
  if (family == ArrayFamily::real) setElementSize(elements, vectorDoubleBytes);
  resizeVector(elements, array->upperBounds[0] + 1);
  int32_t count = elements.used;
  if (count < 2) return;
  switch (family) {
    case ArrayFamily::integer: {
      auto* values = reinterpret_cast<int32_t*>(elements.storage);
      if (count < radixSortMinimum || !radixSort(values, count)) std::sort(values, values + count);
      break;
    }
    case ArrayFamily::single:
      quicksort<float, Numbers<float>>(reinterpret_cast<float*>(elements.storage), count);
      break;
    case ArrayFamily::real:
      quicksort<double, Numbers<double>>(reinterpret_cast<double*>(elements.storage), count);
      break;
    case ArrayFamily::string:
      quicksort<String*, Strings>(reinterpret_cast<String**>(elements.storage), count);
      break;
    case ArrayFamily::object:
      break;
  }
}

}  // namespace kova::values
