// Sorting one-dimensional arrays in place, ascending. Single, Double and
// String arrays use the language's quicksort: the middle element as pivot,
// elements that belong with it (numbers <= pivot, strings < pivot, in the
// locale's case-sensitive order) moved in front of it, ranges of at most
// five elements sorted by moving the maximum to the end. That partition
// makes runs of equal elements quadratic, but it decides where equal
// Singles and Doubles (0 and -0) and equally collating strings end up.
// Integers equal in value are indistinguishable, so Int arrays take an
// introsort, which stays n log n on any input and gives the same result.
#include <algorithm>
#include <cstring>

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
      std::sort(values, values + count);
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
