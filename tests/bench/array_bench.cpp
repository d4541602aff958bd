// Arrays and collections at scale: an Int array filled and sorted against
// std::sort on the same data; Double and String array sorts of random,
// sorted, reversed and all-equal input against std::sort (String arrays with
// the same comparison); collection key lookups at growing sizes. Each line
// prints the times of one run and their ratio.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "values/array.h"
#include "values/collection.h"
#include "values/string.h"

using kova::values::ArrayRecord;
using kova::values::String;
namespace objects = kova::objects;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum Input { randomInput, sortedInput, reversedInput, equalInput };
const char* const inputNames[] = {"random", "sorted", "reversed", "all equal"};

// The fixed seed 42 gives the same data on every run and to both sides of a comparison. Sorted
// input is 0 .. count-1, reversed input is that sequence backwards, and all-equal input is every
// value 7.
std::vector<int32_t> values(int32_t count, Input input) {
  std::mt19937 random(42);
  std::vector<int32_t> v(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) v[size_t(i)] = input == equalInput ? 7 : input == randomInput ? int32_t(random()) : i;
  if (input == reversedInput) std::reverse(v.begin(), v.end());
  return v;
}

// Bounds 0 .. count-1 give exactly count elements.
ArrayRecord* oneDimension(int32_t count) {
  ArrayRecord* array = RuntimeCreateArray();
  RuntimeArrayCreateAddIndex(array, 0, count - 1);
  return array;
}

void intSortBench() {
  constexpr int32_t count = 1000000;
  for (Input input : {randomInput, sortedInput, reversedInput, equalInput}) {
    std::vector<int32_t> data = values(count, input);
    // The engine time includes creating and filling the array. The library time likewise includes
    // filling its vector, so both sides pay for a fill before sorting.
    auto start = Clock::now();
    ArrayRecord* array = oneDimension(count);
    for (int32_t i = 0; i < count; ++i) RuntimeDirectWriteIntArray(array, i, data[size_t(i)]);
    RuntimeIntArraySort(array);
    double engine = millisecondsSince(start);
    start = Clock::now();
    std::vector<int32_t> copy(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) copy[size_t(i)] = data[size_t(i)];
    std::sort(copy.begin(), copy.end());
    double library = millisecondsSince(start);
    bool same = true;
    // Compares element by element and stops at the first mismatch, which marks the line as
    // differing.
    for (int32_t i = 0; i < count && same; ++i) same = RuntimeDirectReadIntArray(array, i) == copy[size_t(i)];
    std::printf("Int array fill + sort, %d %s: engine %.1f ms, std::sort %.1f ms, ratio %.2f%s\n", count,
                inputNames[input], engine, library, engine / library, same ? "" : " (RESULTS DIFFER)");
    RuntimeDisposeIntArray(array);
  }
}

void doubleSortBench() {
  for (int32_t count : {10000, 100000}) {
    for (Input input : {randomInput, sortedInput, reversedInput, equalInput}) {
      std::vector<int32_t> data = values(count, input);
      ArrayRecord* array = oneDimension(count);
      // Dividing by 3.0 gives non-integral doubles. The library side divides the same values, so
      // both sort identical data.
      for (int32_t i = 0; i < count; ++i) RuntimeDirectWriteDoubleArray(array, i, data[size_t(i)] / 3.0);
      // Unlike the Int bench, only the sort itself is timed here.
      auto start = Clock::now();
      RuntimeDoubleArraySort(array);
      double engine = millisecondsSince(start);
      std::vector<double> copy;
      for (int32_t v : data) copy.push_back(v / 3.0);
      start = Clock::now();
      std::sort(copy.begin(), copy.end());
      double library = millisecondsSince(start);
      std::printf("Double array sort, %d %s: engine %.1f ms, std::sort %.1f ms, ratio %.2f\n", count,
                  inputNames[input], engine, library, engine / library);
      RuntimeDisposeIntArray(array);
    }
  }
}

void stringSortBench() {
  for (int32_t count : {2000, 10000, 100000}) {
    for (Input input : {randomInput, sortedInput, reversedInput, equalInput}) {
      std::vector<int32_t> data = values(count, input);
      ArrayRecord* array = oneDimension(count);
      std::vector<String*> strings;
      for (int32_t i = 0; i < count; ++i) {
        char text[32];
        // Zero-padding to ten digits makes text order follow numeric order for every 32-bit value;
        // for example, 42 becomes "item 0000000042". The unsigned cast keeps negative random
        // values printable as digits.
        std::snprintf(text, sizeof text, "item %010u", unsigned(data[size_t(i)]));
        strings.push_back(kova::values::makeCString(text));
        RuntimeDirectWriteStringArray(array, i, strings.back());
      }
      auto start = Clock::now();
      RuntimeStringArraySort(array);
      double engine = millisecondsSince(start);
      start = Clock::now();
      // The library sort orders the same String pointers with the comparison function used here,
      // so the ratio compares sorting work rather than comparison cost.
      std::sort(strings.begin(), strings.end(),
                [](const String* a, const String* b) { return kova::values::compareLocale(a, b, false) < 0; });
      double library = millisecondsSince(start);
      std::printf("String array sort, %d %s: engine %.1f ms, std::sort (same comparison) %.1f ms, ratio %.2f\n",
                  count, inputNames[input], engine, library, engine / library);
      RuntimeDisposeStringArray(array);
      // Each string made by makeCString is unlocked once, after the array holding it has been
      // disposed.
      for (String* s : strings) kova::values::unlockString(s);
    }
  }
}

void collectionBench() {
  constexpr int32_t lookups = 10000;
  // One shared value object is added under every key; only the keys differ between entries.
  objects::Object* value = objects::createObject(objects::findBuiltinClass("Object"));
  for (int32_t size : {1000, 10000, 100000}) {
    objects::Object* bag = objects::createObject(objects::findBuiltinClass("Collection"));
    std::vector<String*> keys;
    for (int32_t i = 0; i < size; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "Key%d", i);
      keys.push_back(kova::values::makeCString(text));
      collectionAdd(bag, value, keys.back());
    }
    std::mt19937 random(5);
    auto start = Clock::now();
    int32_t found = 0;
    for (int32_t i = 0; i < lookups; ++i) {
      // The seed is fixed at 5, and every chosen key was added above, so found should equal
      // lookups.
      objects::Object* item = collectionItem(bag, keys[random() % uint32_t(size)]);
      found += item != nullptr;
      // The reference returned by each lookup is released before the next one.
      objects::unlockObject(item);
    }
    double time = millisecondsSince(start);
    std::printf("Collection: %d key lookups at %d entries: %.2f ms (%.3f us each), %d found\n", lookups, size, time,
                time * 1000 / lookups, found);
    objects::unlockObject(bag);
    for (String* s : keys) kova::values::unlockString(s);
  }
  objects::unlockObject(value);
}

}  // namespace

// The order matters: the allocator comes first, the built-in classes must be registered before
// findBuiltinClass looks them up, and the collection class must be registered before collections
// are created.
int main() {
  kova::runtime::initAllocator();
  objects::registerBuiltinClasses();
  kova::values::registerCollectionClass();
  intSortBench();
  doubleSortBench();
  stringSortBench();
  collectionBench();
  return 0;
}
