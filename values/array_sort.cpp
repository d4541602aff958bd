// Sorting one-dimensional arrays in place, ascending. The language's sort
// is a quicksort: the middle element as pivot, elements that belong with it
// (numbers <= pivot, strings < pivot, in the locale's case-sensitive order)
// moved in front of it, ranges of at most five elements sorted by moving the
// maximum to the end. That partition decides where elements that compare
// equal but can be told apart end up (0 and -0; strings that collate equal
// but differ in their bytes; NaNs, which compare with nothing), and it is
// quadratic on runs of equal elements. So it runs only where such elements
// are present: otherwise every ascending order is the same array, and
//  - Integers take a radix sort (an introsort when they are few or no spare
//    memory is to be had);
//  - Singles and Doubles without NaN or -0 take an introsort;
//  - Strings take a merge sort, kept only when every two neighbours that
//    collate equal have the same bytes (and the order came out ascending);
//    otherwise the array is put back as it was and the quicksort runs.
#include <algorithm>
#include <climits>
#include <cmath>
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

// True when no element is NaN or -0: equal elements are then the same value.
template <typename Element>
bool plainNumbers(const Element* elements, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const Element e = elements[i];
    if (e != e || (e == 0 && std::signbit(e))) return false;
  }
  return true;
}

bool sameBytes(const String* a, const String* b) {
  const int32_t length = stringLength(a);
  return length == stringLength(b) && std::memcmp(stringBytes(a), stringBytes(b), size_t(length)) == 0;
}

// The merge sort of strings described above; false (the array as it was)
// when its order could differ from the quicksort's or no memory is to be
// had for the copy that puts the array back.
bool mergeSortStrings(String** elements, int32_t count) {
  if (count > INT32_MAX / int32_t(sizeof(String*))) return false;
  const int32_t bytes = count * int32_t(sizeof(String*));
  auto* original = static_cast<String**>(runtime::allocate(bytes, runtime::AllocMode::mayFail));
  if (!original) return false;
  std::memcpy(original, elements, size_t(bytes));
  std::stable_sort(elements, elements + count,
                   [](String* a, String* b) { return compareLocale(a, b, false) < 0; });
  bool same = true;
  for (int32_t i = 1; i < count && same; ++i) {
    const int32_t order = compareLocale(elements[i - 1], elements[i], false);
    same = order < 0 || (order == 0 && sameBytes(elements[i - 1], elements[i]));
  }
  if (!same) std::memcpy(elements, original, size_t(bytes));
  runtime::release(original, bytes);
  return same;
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
    case ArrayFamily::single: {
      auto* values = reinterpret_cast<float*>(elements.storage);
      if (plainNumbers(values, count)) std::sort(values, values + count);
      else quicksort<float, Numbers<float>>(values, count);
      break;
    }
    case ArrayFamily::real: {
      auto* values = reinterpret_cast<double*>(elements.storage);
      if (plainNumbers(values, count)) std::sort(values, values + count);
      else quicksort<double, Numbers<double>>(values, count);
      break;
    }
    case ArrayFamily::string: {
      auto* values = reinterpret_cast<String**>(elements.storage);
      if (!mergeSortStrings(values, count)) quicksort<String*, Strings>(values, count);
      break;
    }
    case ArrayFamily::object:
      break;
  }
}

}  // namespace kova::values
