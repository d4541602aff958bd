// Array records: making, disposing, one-index and multi-index access, Redim,
// append, insert and remove. Every index is checked against its dimension's
// bound before anything is touched; a bad one raises OutOfBoundsException.
// No local here owns memory across a call that may raise.
#include "values/array.h"

#include <cstring>

#include "objects/raise.h"
#include "runtime/allocator.h"
#include "runtime/assertion.h"

namespace kova::values {
namespace {

using objects::Object;

// Source names passed with reportCode to failedAssertion. Null arrays report under the first name,
// and too many dimensions report under the second.
constexpr const char* nullArraySource = "commonruntime";
constexpr const char* arraySource = "array";
constexpr int32_t reportCode = 4;
// The report line for a null array given to RuntimeArrayCreateAddIndex.
constexpr int32_t addIndexLine = 199;
// Lines of the null-array reports of direct reads and writes, by family
// (Int has none of its own).
constexpr int32_t readLines[] = {0, 878, 903, 929, 958};
// Both tables are indexed by familyIndex, the numeric value of ArrayFamily, so their entries must
// keep ArrayFamily's order.
constexpr int32_t writeLines[] = {0, 1008, 1038, 1070, 1111};
// Direct writes past the stored elements make room for this many more.
constexpr int32_t directWriteSlack = 16;

int32_t familyIndex(ArrayFamily family) { return int32_t(family); }
// String and Object elements hold references: they are locked when copied out and unlocked when
// dropped.
bool holdsReferences(ArrayFamily family) { return family == ArrayFamily::string || family == ArrayFamily::object; }

// Because outOfBounds never returns, every check that calls it ends the access there.
[[noreturn]] void outOfBounds() { objects::raiseNew("OutOfBoundsException"); }

// A null array is reported as an internal assertion rather than raised. Callers then return a zero
// value or do nothing.
void reportNull(int32_t line) {
  runtime::failedAssertion(runtime::assertInternal, reportCode, nullArraySource, line);
}

// Indexes start at 0 and upperBounds holds the highest valid index. With an upper bound of 4,
// indexes 0 to 4 pass, and 5 or -1 raise. A dimension outside the array's count also raises.
void checkIndex(const ArrayRecord* array, int32_t dimension, int32_t index) {
  if (dimension < 0 || dimension >= array->dimensions || index < 0 || index > array->upperBounds[dimension])
    outOfBounds();
}

// A value crossing the entry boundary: 32-bit words (Int, String, Object)
// or a double (Single, Double).
struct Value {
  // Holds the Int bits, or a String or Object pointer as 32 bits; real is unused for these.
  uint32_t word;
  double real;
};

void prepareLeaf(ElementVector& vector, ArrayFamily family) {
  // Double elements need wider slots, so the vector is switched to vectorDoubleBytes before any
  // Double element is read or stored. Other families keep the vector's element size.
  if (family == ArrayFamily::real) setElementSize(vector, vectorDoubleBytes);
}

// The stored element at index < used, with a new reference for a holder.
Value loadElement(ElementVector& vector, int32_t index, ArrayFamily family) {
  Value value{0, 0.0};
  uint8_t* at = elementAddress(vector, index);
  switch (family) {
    case ArrayFamily::single: {
      float stored;
      std::memcpy(&stored, at, sizeof stored);
      // Single elements are stored as floats and widened to double on the way out.
      value.real = stored;
      break;
    }
    case ArrayFamily::real:
      std::memcpy(&value.real, at, sizeof value.real);
      break;
    default:
      std::memcpy(&value.word, at, sizeof value.word);
      // The reference taken here passes to the caller along with the element.
      if (family == ArrayFamily::string) lockString(reinterpret_cast<String*>(uintptr_t(value.word)));
      if (family == ArrayFamily::object) objects::lockObject(reinterpret_cast<Object*>(uintptr_t(value.word)));
      break;
  }
  return value;
}

void releaseWord(uint32_t word, ArrayFamily family) {
  // Int words need no release, so this can be called for any family.
  if (family == ArrayFamily::string) unlockString(reinterpret_cast<String*>(uintptr_t(word)));
  if (family == ArrayFamily::object) objects::unlockObject(reinterpret_cast<Object*>(uintptr_t(word)));
}

// Stores into index < used: a holder takes the new reference before it
// gives back the old one, so storing an element over itself is safe.
void storeElement(ElementVector& vector, int32_t index, ArrayFamily family, const Value& value) {
  uint8_t* at = elementAddress(vector, index);
  switch (family) {
    case ArrayFamily::single: {
      float stored = float(value.real);
      std::memcpy(at, &stored, sizeof stored);
      break;
    }
    case ArrayFamily::real:
      std::memcpy(at, &value.real, sizeof value.real);
      break;
    default: {
      uint32_t old;
      std::memcpy(&old, at, sizeof old);
      if (family == ArrayFamily::string) lockString(reinterpret_cast<String*>(uintptr_t(value.word)));
      if (family == ArrayFamily::object) objects::lockObject(reinterpret_cast<Object*>(uintptr_t(value.word)));
      std::memcpy(at, &value.word, sizeof value.word);
      releaseWord(old, family);
      break;
    }
  }
}

ElementVector* childAt(ElementVector& vector, int32_t index) {
  // A slot past used holds no child yet. Null tells readers the whole sub-tree is absent.
  if (index >= vector.used) return nullptr;
  ElementVector* child;
  std::memcpy(&child, elementAddress(vector, index), sizeof child);
  return child;
}

// The vector below index, made (and the level grown) when absent.
ElementVector* childForWrite(ElementVector& vector, int32_t index) {
  // The level is grown to index + 1 before the slot is read. A slot that has no child then gets a
  // new vector stored in it.
  if (index >= vector.used) resizeVector(vector, index + 1);
  ElementVector* child = childAt(vector, index);
  if (!child) {
    child = newVector();
    std::memcpy(elementAddress(vector, index), &child, sizeof child);
  }
  return child;
}

// Frees what elements [from, used) of a vector at `level` hold: sub-trees
// above the last level, references at the last level of a holder.
void releaseTail(ElementVector& vector, int32_t level, int32_t dimensions, ArrayFamily family, int32_t from) {
  // Recurses depth-first: each child vector is emptied and destroyed before the next. At the last
  // level, only String and Object references are released. A negative from starts at 0.
  for (int32_t i = from < 0 ? 0 : from; i < vector.used; ++i) {
    uint32_t word = 0;
    // Only word-sized slots are read. A Double leaf vector leaves word at zero, and its numbers
    // need no release.
    if (vector.elementSize == vectorWordBytes) std::memcpy(&word, elementAddress(vector, i), sizeof word);
    if (level < dimensions - 1) {
      auto* child = reinterpret_cast<ElementVector*>(uintptr_t(word));
      if (!child) continue;
      releaseTail(*child, level + 1, dimensions, family, 0);
      destroyVector(child);
    } else if (holdsReferences(family)) {
      releaseWord(word, family);
    }
  }
}

void disposeArray(ArrayRecord* array, ArrayFamily family) {
  // A null array is ignored. The tree is released before the vector and the record, since
  // releaseTail reads the vector.
  if (!array) return;
  releaseTail(array->elements, 0, array->dimensions, family, 0);
  clearVector(array->elements);
  runtime::destroyRecord(array);
}

// Direct (one-index) access to a one-dimensional array.
Value directRead(ArrayRecord* array, int32_t index, ArrayFamily family) {
  if (!array) {
    reportNull(readLines[familyIndex(family)]);
    return Value{0, 0.0};
  }
  // Direct access applies to one-dimensional arrays only; any other array raises
  // OutOfBoundsException.
  if (array->dimensions != 1) outOfBounds();
  checkIndex(array, 0, index);
  prepareLeaf(array->elements, family);
  // An index within the bound but past the stored elements reads as zero without growing the
  // vector. For String and Object that zero is a null reference.
  if (index >= array->elements.used) return Value{0, 0.0};
  return loadElement(array->elements, index, family);
}

void directWrite(ArrayRecord* array, int32_t index, ArrayFamily family, const Value& value) {
  if (!array) return reportNull(writeLines[familyIndex(family)]);
  if (array->dimensions != 1) outOfBounds();
  checkIndex(array, 0, index);
  ElementVector& elements = array->elements;
  prepareLeaf(elements, family);
  if (index >= elements.used) {
    // Growth gets 16 slots of slack up to the bound. With upper bound 99 (count 100) and index 10,
    // 10 < 84, so the vector grows to 26. With index 90 it grows to all 100.
    int32_t count = array->upperBounds[0] + 1;
    resizeVector(elements, index < count - directWriteSlack ? index + directWriteSlack : count);
  }
  storeElement(elements, index, family, value);
}

// Multi-index access: the first index, the ones between, and the last.
ArrayRecord* startAccess(ArrayRecord* array, int32_t index, bool write) {
  if (!array) {
    reportNull(0);
    return nullptr;
  }
  if (array->dimensions < 2) outOfBounds();
  checkIndex(array, 0, index);
  // accessLevel counts the indexes given so far. This state is kept in the array record itself, so
  // one array has at most one multi-index access under way.
  array->accessLevel = 1;
  // A read leaves accessVector null when the sub-tree is absent, while a write makes the missing
  // vectors.
  array->accessVector = write ? childForWrite(array->elements, index) : childAt(array->elements, index);
  return array;
}

ArrayRecord* addIndex(ArrayRecord* array, int32_t index, bool write) {
  if (!array) {
    reportNull(0);
    return nullptr;
  }
  // Only the last index may address the values' level.
  if (array->accessLevel < 1 || array->accessLevel >= array->dimensions - 1) outOfBounds();
  // Once a read has found no sub-tree, later indexes are not checked but the level still advances.
  // The final read then returns zero.
  if (array->accessVector) {
    checkIndex(array, array->accessLevel, index);
    ElementVector& vector = *array->accessVector;
    array->accessVector = write ? childForWrite(vector, index) : childAt(vector, index);
  }
  ++array->accessLevel;
  return array;
}

// The vector the last index applies to; the access state is cleared, so a
// step out of order finds no access in progress.
ElementVector* finishAccess(ArrayRecord* array) {
  int32_t level = array->accessLevel;
  ElementVector* vector = array->accessVector;
  array->accessLevel = 0;
  array->accessVector = nullptr;
  // A two-dimensional array reaches level 1 = dimensions - 1 straight from startAccess. The state
  // is cleared before this check raises, so a failed access leaves nothing in progress.
  if (level < 1 || level != array->dimensions - 1) outOfBounds();
  return vector;
}

Value lastRead(ArrayRecord* array, int32_t index, ArrayFamily family) {
  if (!array) {
    reportNull(0);
    return Value{0, 0.0};
  }
  // The level is read before finishAccess clears it; it names the dimension the last index is
  // checked against.
  int32_t level = array->accessLevel;
  ElementVector* vector = finishAccess(array);
  if (!vector) {
    // With no sub-tree, only String reads check the last index. The other families return zero
    // unchecked.
    if (family == ArrayFamily::string) checkIndex(array, level, index);
    return Value{0, 0.0};
  }
  checkIndex(array, level, index);
  prepareLeaf(*vector, family);
  if (index >= vector->used) return Value{0, 0.0};
  return loadElement(*vector, index, family);
}

void lastWrite(ArrayRecord* array, int32_t index, ArrayFamily family, const Value& value) {
  if (!array) return reportNull(0);
  int32_t level = array->accessLevel;
  ElementVector* vector = finishAccess(array);
  checkIndex(array, level, index);
  if (!vector) return;   // a write access always reaches a vector
  prepareLeaf(*vector, family);
  // Unlike directWrite, this grows the vector only to index + 1, with no slack.
  if (index >= vector->used) resizeVector(*vector, index + 1);
  storeElement(*vector, index, family, value);
}

void redimLevel(ElementVector& vector, int32_t level, int32_t target, int32_t dimensions, ArrayFamily family,
                int32_t count) {
  // Walks down to the target level through existing children only. Absent sub-trees have nothing
  // to trim.
  if (level < target) {
    for (int32_t i = 0; i < vector.used; ++i)
      if (ElementVector* child = childAt(vector, i)) redimLevel(*child, level + 1, target, dimensions, family, count);
    return;
  }
  if (vector.used <= count) return;   // it grows when written
  // Elements from count on are released, and then the vector is cut to count.
  releaseTail(vector, level, dimensions, family, count);
  resizeVector(vector, count);
}

void redim(ArrayRecord* array, int32_t dimension, int32_t upper, ArrayFamily family) {
  if (!array) return reportNull(0);
  if (dimension < 0 || dimension >= array->dimensions) outOfBounds();
  array->upperBounds[dimension] = upper;
  // An upper bound below emptyBound gives zero elements; otherwise upper + 1 are kept. For
  // example, upper 2 keeps indexes 0 to 2 on that dimension's vectors.
  int32_t count = upper < emptyBound ? 0 : upper + 1;
  redimLevel(array->elements, 0, dimension, array->dimensions, family, count);
}

// One-dimensional growth and shrinking.
void append(ArrayRecord* array, ArrayFamily family, const Value& value) {
  // oneDimensional returns null only for a null array, after reporting it, and raises when there
  // is more than one dimension.
  if (!oneDimensional(array)) return;
  // The bound is raised first, and the new element goes at the new bound. With upper bound 4, the
  // value is stored at index 5 in a vector grown to 6.
  int32_t bound = ++array->upperBounds[0];
  prepareLeaf(array->elements, family);
  resizeVector(array->elements, bound + 1);
  storeElement(array->elements, bound, family, value);
}

void insert(ArrayRecord* array, int32_t index, ArrayFamily family, const Value& value) {
  if (!oneDimensional(array)) return;
  // The index is checked against the old bound, so inserting one past the last element raises;
  // append covers that case.
  checkIndex(array, 0, index);
  ++array->upperBounds[0];
  ElementVector& elements = array->elements;
  prepareLeaf(elements, family);
  if (index >= elements.used) resizeVector(elements, index + 1);
  // The zero buffer is sized for the widest element, so it serves every element size. storeElement
  // then finds a zero old word and releases nothing.
  uint8_t zero[vectorDoubleBytes] = {};
  insertElement(elements, index, zero);
  storeElement(elements, index, family, value);
}

void remove(ArrayRecord* array, int32_t index, ArrayFamily family) {
  if (!oneDimensional(array)) return;
  checkIndex(array, 0, index);
  ElementVector& elements = array->elements;
  // An index within the bound but past the stored elements has nothing to remove, so only the
  // bound shrinks.
  if (index < elements.used) {
    uint32_t held = 0;
    // The held reference is read before removeElement shifts the slot away, and released after.
    if (holdsReferences(family)) std::memcpy(&held, elementAddress(elements, index), sizeof held);
    removeElement(elements, index);
    releaseWord(held, family);
  }
  --array->upperBounds[0];
}

Value word(uint32_t w) { return Value{w, 0.0}; }
Value real(double d) { return Value{0, d}; }
template <typename T>
Value pointer(T* p) { return Value{uint32_t(uintptr_t(p)), 0.0}; }

}  // namespace

// Shared entry check for one-dimensional operations. It reports a null array and raises
// OutOfBoundsException for any other dimension count.
ArrayRecord* oneDimensional(ArrayRecord* array) {
  if (!array) {
    reportNull(0);
    return nullptr;
  }
  if (array->dimensions != 1) outOfBounds();
  return array;
}

}  // namespace kova::values

namespace values = kova::values;
using values::ArrayFamily;

extern "C" {

KovaArray* RuntimeCreateArray() {
  auto* array = static_cast<KovaArray*>(kova::runtime::createRecord(sizeof(KovaArray)));
  array->elements = values::emptyVector();
  // Every upper bound starts at emptyBound. Dimensions are then added one at a time by
  // RuntimeArrayCreateAddIndex.
  for (int32_t& bound : array->upperBounds) bound = values::emptyBound;
  return array;
}

KovaArray* RuntimeArrayCreateAddIndex(KovaArray* array, int32_t lower, int32_t upper) {
  if (!array) {
    values::reportNull(values::addIndexLine);
    return nullptr;
  }
  // A dimension past arrayMaxDimensions is reported and not added, and the array is returned
  // unchanged.
  if (array->dimensions >= values::arrayMaxDimensions) {
    kova::runtime::failedAssertion(kova::runtime::assertInternal, values::reportCode, values::arraySource, 0);
    return array;
  }
  // Only the span is stored, so indexes always start at 0: bounds 1 to 10 give an upper bound of
  // 9.
  array->upperBounds[array->dimensions++] = upper - lower;
  return array;
}

void RuntimeDisposeIntArray(KovaArray* array) { values::disposeArray(array, ArrayFamily::integer); }
void RuntimeDisposeStringArray(KovaArray* array) { values::disposeArray(array, ArrayFamily::string); }
void RuntimeDisposeObjectArray(KovaArray* array) { values::disposeArray(array, ArrayFamily::object); }

// Gives only the first dimension's upper bound; a null array is reported and gives emptyBound.
int32_t RuntimeUBound(KovaArray* array) {
  if (!array) {
    values::reportNull(0);
    return values::emptyBound;
  }
  return array->upperBounds[0];
}

int32_t RuntimeDirectReadIntArray(KovaArray* array, int32_t index) {
  // Each direct entry wraps directRead or directWrite for one family. Pointers and Int bits travel
  // in Value.word, and floating values in Value.real.
  return int32_t(values::directRead(array, index, ArrayFamily::integer).word);
}
double RuntimeDirectReadSingleArray(KovaArray* array, int32_t index) {
  return values::directRead(array, index, ArrayFamily::single).real;
}
double RuntimeDirectReadDoubleArray(KovaArray* array, int32_t index) {
  return values::directRead(array, index, ArrayFamily::real).real;
}
KovaString* RuntimeDirectReadStringArray(KovaArray* array, int32_t index) {
  return reinterpret_cast<KovaString*>(uintptr_t(values::directRead(array, index, ArrayFamily::string).word));
}
KovaObject* RuntimeDirectReadObjectArray(KovaArray* array, int32_t index) {
  return reinterpret_cast<KovaObject*>(uintptr_t(values::directRead(array, index, ArrayFamily::object).word));
}

void RuntimeDirectWriteIntArray(KovaArray* array, int32_t index, int32_t value) {
  values::directWrite(array, index, ArrayFamily::integer, values::word(uint32_t(value)));
}
void RuntimeDirectWriteSingleArray(KovaArray* array, int32_t index, double value) {
  values::directWrite(array, index, ArrayFamily::single, values::real(value));
}
void RuntimeDirectWriteDoubleArray(KovaArray* array, int32_t index, double value) {
  values::directWrite(array, index, ArrayFamily::real, values::real(value));
}
void RuntimeDirectWriteStringArray(KovaArray* array, int32_t index, KovaString* value) {
  values::directWrite(array, index, ArrayFamily::string, values::pointer(value));
}
void RuntimeDirectWriteObjectArray(KovaArray* array, int32_t index, KovaObject* value) {
  values::directWrite(array, index, ArrayFamily::object, values::pointer(value));
}

// The read and write variants differ only in whether missing vectors are made along the path.
KovaArray* RuntimeArrayStartReadAccess(KovaArray* array, int32_t index) { return values::startAccess(array, index, false); }
KovaArray* RuntimeArrayStartWriteAccess(KovaArray* array, int32_t index) { return values::startAccess(array, index, true); }
KovaArray* RuntimeArrayAddReadIndex(KovaArray* array, int32_t index) { return values::addIndex(array, index, false); }
KovaArray* RuntimeArrayAddWriteIndex(KovaArray* array, int32_t index) { return values::addIndex(array, index, true); }

int32_t RuntimeReadIntArray(KovaArray* array, int32_t index) {
  return int32_t(values::lastRead(array, index, ArrayFamily::integer).word);
}
double RuntimeReadSingleArray(KovaArray* array, int32_t index) {
  return values::lastRead(array, index, ArrayFamily::single).real;
}
double RuntimeReadDoubleArray(KovaArray* array, int32_t index) {
  return values::lastRead(array, index, ArrayFamily::real).real;
}
KovaString* RuntimeReadStringArray(KovaArray* array, int32_t index) {
  return reinterpret_cast<KovaString*>(uintptr_t(values::lastRead(array, index, ArrayFamily::string).word));
}
KovaObject* RuntimeReadObjectArray(KovaArray* array, int32_t index) {
  return reinterpret_cast<KovaObject*>(uintptr_t(values::lastRead(array, index, ArrayFamily::object).word));
}

void RuntimeWriteIntArray(KovaArray* array, int32_t index, int32_t value) {
  values::lastWrite(array, index, ArrayFamily::integer, values::word(uint32_t(value)));
}
void RuntimeWriteSingleArray(KovaArray* array, int32_t index, double value) {
  values::lastWrite(array, index, ArrayFamily::single, values::real(value));
}
void RuntimeWriteDoubleArray(KovaArray* array, int32_t index, double value) {
  values::lastWrite(array, index, ArrayFamily::real, values::real(value));
}
void RuntimeWriteStringArray(KovaArray* array, int32_t index, KovaString* value) {
  values::lastWrite(array, index, ArrayFamily::string, values::pointer(value));
}
void RuntimeWriteObjectArray(KovaArray* array, int32_t index, KovaObject* value) {
  values::lastWrite(array, index, ArrayFamily::object, values::pointer(value));
}

// Redim entries exist for the Int, String and Object families only.
void RuntimeRedimIntArrayLevel(KovaArray* array, int32_t dimension, int32_t upper) {
  values::redim(array, dimension, upper, ArrayFamily::integer);
}
void RuntimeRedimStringArrayLevel(KovaArray* array, int32_t dimension, int32_t upper) {
  values::redim(array, dimension, upper, ArrayFamily::string);
}
void RuntimeRedimObjectArrayLevel(KovaArray* array, int32_t dimension, int32_t upper) {
  values::redim(array, dimension, upper, ArrayFamily::object);
}

void RuntimeIntArrayAppend(KovaArray* array, int32_t value) {
  values::append(array, ArrayFamily::integer, values::word(uint32_t(value)));
}
void RuntimeSingleArrayAppend(KovaArray* array, double value) {
  values::append(array, ArrayFamily::single, values::real(value));
}
void RuntimeDoubleArrayAppend(KovaArray* array, double value) {
  values::append(array, ArrayFamily::real, values::real(value));
}
void RuntimeStringArrayAppend(KovaArray* array, KovaString* value) {
  values::append(array, ArrayFamily::string, values::pointer(value));
}
void RuntimeObjectArrayAppend(KovaArray* array, KovaObject* value) {
  values::append(array, ArrayFamily::object, values::pointer(value));
}

void RuntimeIntArrayInsert(KovaArray* array, int32_t index, int32_t value) {
  values::insert(array, index, ArrayFamily::integer, values::word(uint32_t(value)));
}
void RuntimeSingleArrayInsert(KovaArray* array, int32_t index, double value) {
  values::insert(array, index, ArrayFamily::single, values::real(value));
}
void RuntimeDoubleArrayInsert(KovaArray* array, int32_t index, double value) {
  values::insert(array, index, ArrayFamily::real, values::real(value));
}
void RuntimeStringArrayInsert(KovaArray* array, int32_t index, KovaString* value) {
  values::insert(array, index, ArrayFamily::string, values::pointer(value));
}
void RuntimeObjectArrayInsert(KovaArray* array, int32_t index, KovaObject* value) {
  values::insert(array, index, ArrayFamily::object, values::pointer(value));
}

// Remove entries exist for the Int, String and Object families only.
void RuntimeIntArrayRemove(KovaArray* array, int32_t index) { values::remove(array, index, ArrayFamily::integer); }
void RuntimeStringArrayRemove(KovaArray* array, int32_t index) { values::remove(array, index, ArrayFamily::string); }
void RuntimeObjectArrayRemove(KovaArray* array, int32_t index) { values::remove(array, index, ArrayFamily::object); }

// Sort entries exist for Int, Single, Double and String; there is none for Object.
void RuntimeIntArraySort(KovaArray* array) { values::sortArray(array, ArrayFamily::integer); }
void RuntimeSingleArraySort(KovaArray* array) { values::sortArray(array, ArrayFamily::single); }
void RuntimeDoubleArraySort(KovaArray* array) { values::sortArray(array, ArrayFamily::real); }
void RuntimeStringArraySort(KovaArray* array) { values::sortArray(array, ArrayFamily::string); }

}  // extern "C"
