// Arrays: zero-based, 1 to 20 dimensions, element storage made only along
// written paths. A one-dimensional array keeps its values in `elements`; a
// deeper one is a tree whose vectors above the last level hold pointers to
// the vectors of the next level (null where nothing was ever written).
// String and Object arrays hold one reference per stored element. Fast
// Boolean arrays are a separate, flat form: a count and one byte each.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/element_vector.h"
#include "values/string.h"

namespace kova::values {

constexpr int32_t arrayMaxDimensions = 20;
constexpr int32_t emptyBound = -1;

struct ArrayRecord {
  ElementVector elements;                    // level 0
  int32_t dimensions;                        // 0 until the first dimension is added
  int32_t upperBounds[arrayMaxDimensions];   // emptyBound: no elements
  int32_t accessLevel;                       // indexes given so far in a multi-index access
  ElementVector* accessVector;               // the vector they reached; null if never written
};

// The families of element types, and what each holds.
enum class ArrayFamily { integer, single, real, string, object };

// A fast Boolean array. The application keeps this record for the array's
// whole life, so it stays put while the bytes it points to move on a resize.
struct FastBooleanArray {
  int32_t count;      // upper bound + 1
  int32_t room;       // bytes allocated
  uint8_t* bytes;     // 0 false, anything else true; null while room is 0
};

// The array when it has exactly one dimension. A null array gets the
// failed-assertion report (null back); another number of dimensions raises
// OutOfBoundsException.
ArrayRecord* oneDimensional(ArrayRecord* array);
// Sorts positions 0 .. bound of a one-dimensional array (array_sort.cpp).
void sortArray(ArrayRecord* array, ArrayFamily family);

}  // namespace kova::values

extern "C" {
using KovaArray = kova::values::ArrayRecord;
using KovaString = kova::values::String;
using KovaObject = kova::objects::Object;

KovaArray* RuntimeCreateArray();
KovaArray* RuntimeArrayCreateAddIndex(KovaArray* array, int32_t lower, int32_t upper);
void RuntimeDisposeIntArray(KovaArray* array);
void RuntimeDisposeStringArray(KovaArray* array);
void RuntimeDisposeObjectArray(KovaArray* array);
int32_t RuntimeUBound(KovaArray* array);

int32_t RuntimeDirectReadIntArray(KovaArray* array, int32_t index);
double RuntimeDirectReadSingleArray(KovaArray* array, int32_t index);
double RuntimeDirectReadDoubleArray(KovaArray* array, int32_t index);
KovaString* RuntimeDirectReadStringArray(KovaArray* array, int32_t index);
KovaObject* RuntimeDirectReadObjectArray(KovaArray* array, int32_t index);
void RuntimeDirectWriteIntArray(KovaArray* array, int32_t index, int32_t value);
void RuntimeDirectWriteSingleArray(KovaArray* array, int32_t index, double value);
void RuntimeDirectWriteDoubleArray(KovaArray* array, int32_t index, double value);
void RuntimeDirectWriteStringArray(KovaArray* array, int32_t index, KovaString* value);
void RuntimeDirectWriteObjectArray(KovaArray* array, int32_t index, KovaObject* value);

KovaArray* RuntimeArrayStartReadAccess(KovaArray* array, int32_t index);
KovaArray* RuntimeArrayStartWriteAccess(KovaArray* array, int32_t index);
KovaArray* RuntimeArrayAddReadIndex(KovaArray* array, int32_t index);
KovaArray* RuntimeArrayAddWriteIndex(KovaArray* array, int32_t index);
int32_t RuntimeReadIntArray(KovaArray* array, int32_t index);
double RuntimeReadSingleArray(KovaArray* array, int32_t index);
double RuntimeReadDoubleArray(KovaArray* array, int32_t index);
KovaString* RuntimeReadStringArray(KovaArray* array, int32_t index);
KovaObject* RuntimeReadObjectArray(KovaArray* array, int32_t index);
void RuntimeWriteIntArray(KovaArray* array, int32_t index, int32_t value);
void RuntimeWriteSingleArray(KovaArray* array, int32_t index, double value);
void RuntimeWriteDoubleArray(KovaArray* array, int32_t index, double value);
void RuntimeWriteStringArray(KovaArray* array, int32_t index, KovaString* value);
void RuntimeWriteObjectArray(KovaArray* array, int32_t index, KovaObject* value);

void RuntimeRedimIntArrayLevel(KovaArray* array, int32_t dimension, int32_t upper);
void RuntimeRedimStringArrayLevel(KovaArray* array, int32_t dimension, int32_t upper);
void RuntimeRedimObjectArrayLevel(KovaArray* array, int32_t dimension, int32_t upper);
void RuntimeIntArrayAppend(KovaArray* array, int32_t value);
void RuntimeSingleArrayAppend(KovaArray* array, double value);
void RuntimeDoubleArrayAppend(KovaArray* array, double value);
void RuntimeStringArrayAppend(KovaArray* array, KovaString* value);
void RuntimeObjectArrayAppend(KovaArray* array, KovaObject* value);
void RuntimeIntArrayInsert(KovaArray* array, int32_t index, int32_t value);
void RuntimeSingleArrayInsert(KovaArray* array, int32_t index, double value);
void RuntimeDoubleArrayInsert(KovaArray* array, int32_t index, double value);
void RuntimeStringArrayInsert(KovaArray* array, int32_t index, KovaString* value);
void RuntimeObjectArrayInsert(KovaArray* array, int32_t index, KovaObject* value);
void RuntimeIntArrayRemove(KovaArray* array, int32_t index);
void RuntimeStringArrayRemove(KovaArray* array, int32_t index);
void RuntimeObjectArrayRemove(KovaArray* array, int32_t index);
void RuntimeIntArraySort(KovaArray* array);
void RuntimeSingleArraySort(KovaArray* array);
void RuntimeDoubleArraySort(KovaArray* array);
void RuntimeStringArraySort(KovaArray* array);

using KovaBooleans = kova::values::FastBooleanArray;
KovaBooleans* RuntimeCreateFastBooleanArray(int32_t upper);
int32_t RuntimeFastArrayUBound(KovaBooleans* block);
uint8_t RuntimeFastReadBoolArray(KovaBooleans* block, int32_t index);
void RuntimeFastWriteBoolArray(KovaBooleans* block, int32_t index, int32_t value);
void RuntimeRedimFastBoolArray(KovaBooleans* block, int32_t upper);
void RuntimeFastBooleanArrayAppend(KovaBooleans* block, int32_t value);
void RuntimeFastBooleanArrayInsert(KovaBooleans* block, int32_t index, int32_t value);
void RuntimeFastBooleanArrayRemove(KovaBooleans* block, int32_t index);
void RuntimeDisposeFastBooleanArray(KovaBooleans* block);
}
