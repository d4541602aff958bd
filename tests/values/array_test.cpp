// Arrays as compiled code reaches them: every entry is called through a
// linked call site of a kit-built image, inside a function whose catch
// clause takes OutOfBoundsException, so a bad index is seen exactly as an
// application sees it. Storage is checked on the array records themselves.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"
#include "values/array.h"
#include "values/string.h"

using kit::Reg;
using kova::values::ArrayRecord;
using kova::values::ElementVector;
using kova::values::String;
namespace objects = kova::objects;

namespace {

// What a guarded call gives back when the entry raised OutOfBoundsException.
constexpr uint32_t raised = 0xB0B0B0B0;
// Class index 0 of the image: the descriptor built below lists exactly one class, the
// OutOfBoundsException reference, and each wrapper's catch clause names its exception by this
// index.
constexpr int16_t outOfBoundsIndex = 0;   // class 0 of the image

// Entries and the number of argument words each takes (a double takes two).
const std::map<std::string, int> entryWords = {
    {"RuntimeCreateArray", 0}, {"RuntimeArrayCreateAddIndex", 3}, {"RuntimeDisposeIntArray", 1},
    {"RuntimeDisposeStringArray", 1}, {"RuntimeDisposeObjectArray", 1}, {"RuntimeUBound", 1},
    {"RuntimeDirectReadIntArray", 2}, {"RuntimeDirectReadSingleArray", 2}, {"RuntimeDirectReadDoubleArray", 2},
    {"RuntimeDirectReadStringArray", 2}, {"RuntimeDirectReadObjectArray", 2}, {"RuntimeDirectWriteIntArray", 3},
    {"RuntimeDirectWriteSingleArray", 4}, {"RuntimeDirectWriteDoubleArray", 4}, {"RuntimeDirectWriteStringArray", 3},
    {"RuntimeDirectWriteObjectArray", 3}, {"RuntimeArrayStartReadAccess", 2}, {"RuntimeArrayStartWriteAccess", 2},
    {"RuntimeArrayAddReadIndex", 2}, {"RuntimeArrayAddWriteIndex", 2}, {"RuntimeReadIntArray", 2},
    {"RuntimeReadStringArray", 2}, {"RuntimeReadObjectArray", 2}, {"RuntimeReadDoubleArray", 2},
    {"RuntimeWriteIntArray", 3}, {"RuntimeWriteStringArray", 3}, {"RuntimeWriteObjectArray", 3},
    {"RuntimeWriteDoubleArray", 4}, {"RuntimeRedimIntArrayLevel", 3}, {"RuntimeRedimStringArrayLevel", 3},
    {"RuntimeRedimObjectArrayLevel", 3}, {"RuntimeIntArrayAppend", 2}, {"RuntimeDoubleArrayAppend", 3},
    {"RuntimeSingleArrayAppend", 3}, {"RuntimeStringArrayAppend", 2}, {"RuntimeObjectArrayAppend", 2},
    {"RuntimeIntArrayInsert", 3}, {"RuntimeStringArrayInsert", 3}, {"RuntimeObjectArrayInsert", 3},
    {"RuntimeDoubleArrayInsert", 4}, {"RuntimeIntArrayRemove", 2}, {"RuntimeStringArrayRemove", 2},
    {"RuntimeObjectArrayRemove", 2}, {"RuntimeIntArraySort", 1}, {"RuntimeSingleArraySort", 1},
    {"RuntimeDoubleArraySort", 1}, {"RuntimeStringArraySort", 1}, {"RuntimeCreateFastBooleanArray", 1},
    {"RuntimeFastArrayUBound", 1}, {"RuntimeFastReadBoolArray", 2}, {"RuntimeFastWriteBoolArray", 3},
    {"RuntimeRedimFastBoolArray", 2}, {"RuntimeFastBooleanArrayAppend", 2}, {"RuntimeFastBooleanArrayInsert", 3},
    {"RuntimeFastBooleanArrayRemove", 2}, {"RuntimeDisposeFastBooleanArray", 1},
};

// One compiled function per entry: it passes its argument words on, and
// answers the entry's result, or `raised` when its catch clause took an
// OutOfBoundsException (given back at once).
struct ArrayImage {
  // Code offset of each entry's wrapper, keyed by entry name; call() looks names up with at(), so
  // a name missing from entryWords throws std::out_of_range instead of calling anything.
  std::map<std::string, uint32_t> guarded;
  kit::Image image;
  // Offset of the image descriptor in the data, kept so Loaded can build the image's classes from
  // it after linking.
  uint32_t descriptor = 0;
  // Emits one wrapper per entry, in the map's name order, then assembles code and data into one
  // image.
  ArrayImage() {
    kit::CodeEmitter code;
    for (const auto& [name, words] : entryWords) {
      // Taken before the prologue, so the offset is the wrapper's first instruction.
      guarded[name] = code.offset();
      kit::Label handler = code.newLabel(), done = code.newLabel();
      // The four-byte local at frame offset -4 is the slot the handler below reads its object
      // from.
      code.prologue(4);
      // Re-pushes the wrapper's own arguments last word first, so the entry sees them in the same
      // order. With 3 words it pushes [ebp+16], [ebp+12], [ebp+8].
      for (int word = words - 1; word >= 0; --word) code.pushFrame(8 + 4 * word);
      code.callNamed(name);
      code.callSite({});
      // The entries leave their arguments on the stack, so the wrapper drops 4 bytes per word. A
      // zero-word entry such as RuntimeCreateArray needs no adjustment. eax still holds the
      // entry's result.
      if (words) code.addEsp(4 * words);
      code.jmp(done);
      code.bind(handler);
      // Puts esp back at the bottom of this frame before anything is pushed in the handler.
      code.leaRegFrame(Reg::esp, -4);
      // Releases the object held in the local slot, so a raise leaves the live-object count that
      // TearDown compares unchanged.
      code.pushFrame(-4);
      code.callNamed("RuntimeUnlockObject");
      code.addEsp(4);
      code.movRegImm(Reg::eax, int32_t(raised));
      code.bind(done);
      // The one handler entry ties the class at outOfBoundsIndex to the handler label; the normal
      // path jumps over the handler to done.
      code.endFunction({{4, outOfBoundsIndex, handler}});
    }
    kit::DataBuilder data;
    // The descriptor's only class entry is a by-name reference, resolved when the image's classes
    // are built.
    descriptor = data.imageDescriptor({data.classEntry(kit::ClassEntry::reference("OutOfBoundsException"))}, {});
    data.setDescriptor(descriptor);
    data.setEntryPoint(0);
    image = kit::assemble(code, data);
  }
};

// The member order matters: source is built first, because linked's initializer reads
// source.image.
struct Loaded {
  ArrayImage source;
  kova::test::LinkedImage linked{source.image};
  // Builds the image's classes, including the OutOfBoundsException reference, before any wrapper
  // can be called.
  Loaded() { linked.buildClasses(source.descriptor); }
};

// Built on first use and never deleted, so every test shares one linked image and no destructor
// runs at exit.
const Loaded& loaded() {
  static const Loaded* image = new Loaded;
  return *image;
}

// The caller must pass exactly as many words as entryWords lists for the name, because nothing
// here checks the count.
template <typename... Words>
uint32_t call(const std::string& name, Words... words) {
  // Each argument passes through uintptr_t to one 32-bit word, so pointers and integers travel
  // alike. An index of -1 becomes 0xFFFFFFFF, which the entry reads back as -1.
  return loaded().linked.call(loaded().source.guarded.at(name), uint32_t(uintptr_t(words))...);
}

// Doubles cross as two words, low word first in memory.
struct DoubleWords {
  // Field order matches the double's bytes on little-endian x86: low word first.
  uint32_t low, high;
};
// Copies the double's eight bytes unchanged. For 1.5 this gives low 0 and high 0x3FF80000.
DoubleWords words(double value) {
  DoubleWords w;
  std::memcpy(&w, &value, sizeof value);
  return w;
}
// A double result comes back on the x87 stack: these calls go to the
// compiled wrapper directly, and never raise.
double callReal(const std::string& name, ArrayRecord* array, int32_t index) {
  // The double return type makes the compiler take the result from ST(0), not eax. The two
  // parameters are the two words the wrapper passes on.
  auto function = loaded().linked.function<double (*)(ArrayRecord*, int32_t)>(loaded().source.guarded.at(name));
  return function(array, index);
}

// Each bound adds one dimension, and bounds are inclusive upper indexes. {3} gives indexes 0 to 3,
// and {-1} gives an empty list.
ArrayRecord* makeArray(std::initializer_list<int32_t> bounds) {
  auto* array = reinterpret_cast<ArrayRecord*>(call("RuntimeCreateArray"));
  // The second argument is passed as 0 for every dimension; only the bound varies.
  for (int32_t bound : bounds) call("RuntimeArrayCreateAddIndex", array, 0, bound);
  return array;
}

// The new string carries one reference owned by the caller, which each test drops with
// unlockString.
String* text(const char* value) { return kova::values::makeCString(value); }
// Only reads the text: the string is not released here, so callers unlock it separately.
std::string textOf(uint32_t string) {
  return kova::values::stringCText(reinterpret_cast<String*>(uintptr_t(string)));
}

// Each test must end with as many live objects and engine bytes as it began with.
class ArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared image is built before the baseline is taken, so its one-time allocations are not
    // counted as a leak.
    loaded();
    bytesBefore_ = kova::runtime::bytesInUse();
    liveBefore_ = objects::liveObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(objects::liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(kova::runtime::bytesInUse(), bytesBefore_) << "engine memory leaked";
  }
  // The caller owns the one reference of the new object.
  objects::Object* newObject() { return objects::createObject(objects::findBuiltinClass("Object")); }
  uint32_t bytesBefore_ = 0;
  int32_t liveBefore_ = 0;
};

}  // namespace

TEST_F(ArrayTest, StorageIsMadeOnlyForWrittenElements) {
  // Taken after the fixture's baseline, so the difference below counts only the huge array.
  uint32_t empty = kova::runtime::bytesInUse();
  ArrayRecord* huge = makeArray({1000000});
  // Reading an unwritten element gives zero and allocates nothing, even at the last of 1000001
  // indexes.
  EXPECT_EQ(call("RuntimeDirectReadIntArray", huge, 999999), 0u);
  EXPECT_EQ(call("RuntimeUBound", huge), 1000000u);
  EXPECT_EQ(huge->elements.storage, nullptr);
  EXPECT_EQ(kova::runtime::bytesInUse() - empty, uint32_t(sizeof(ArrayRecord) + kova::runtime::recordPrefixBytes))
      << "only the record";

  // A write past the stored elements makes room for 16 more, within the bound.
  ArrayRecord* small = makeArray({100});
  // With no storage yet, writing index 5 makes used 5 + 16 = 21. Indexes 0 to 4 in the new room
  // read zero.
  call("RuntimeDirectWriteIntArray", small, 5, 55);
  EXPECT_EQ(small->elements.used, 21);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(call("RuntimeDirectReadIntArray", small, i), 0u) << i;
  EXPECT_EQ(call("RuntimeDirectReadIntArray", small, 5), 55u);
  // Index 95 would make used 95 + 16 = 111, but the bound 100 allows only 101 elements.
  call("RuntimeDirectWriteIntArray", small, 95, 9);
  EXPECT_EQ(small->elements.used, 101) << "clamped to the bound";
  call("RuntimeDisposeIntArray", huge);
  call("RuntimeDisposeIntArray", small);
}

TEST_F(ArrayTest, BadIndexesRaiseOutOfBoundsExceptionThatCompiledCodeCatches) {
  ArrayRecord* one = makeArray({3});
  ArrayRecord* two = makeArray({2, 2});
  // An array with no dimensions at all.
  ArrayRecord* none = reinterpret_cast<ArrayRecord*>(call("RuntimeCreateArray"));
  // Argument 2 gives indexes 0 to 2, a count of 3, as the fast Boolean test shows with 4. Index 3
  // is therefore the count.
  auto* flags = reinterpret_cast<KovaBooleans*>(call("RuntimeCreateFastBooleanArray", 2));
  String* s = text("s");
  struct Case { const char* what; uint32_t result; };
  // Every call runs while the array is initialized, in this order, before any result is checked.
  // Direct entries accept only one-dimensional arrays, multi-index starts only arrays with more
  // dimensions, and redim levels count from 0.
  const Case cases[] = {
      {"read -1", call("RuntimeDirectReadIntArray", one, -1)},
      {"read bound + 1", call("RuntimeDirectReadIntArray", one, 4)},
      {"string write bound + 1", call("RuntimeDirectWriteStringArray", one, 4, s)},
      {"double write -1", call("RuntimeDirectWriteDoubleArray", one, -1, words(1.5).low, words(1.5).high)},
      {"direct read of two dimensions", call("RuntimeDirectReadIntArray", two, 0)},
      {"direct read without dimensions", call("RuntimeDirectReadObjectArray", none, 0)},
      {"insert at bound + 1", call("RuntimeIntArrayInsert", one, 4, 1)},
      {"remove -1", call("RuntimeIntArrayRemove", one, -1)},
      {"redim of a missing dimension", call("RuntimeRedimIntArrayLevel", one, 1, 5)},
      {"append to two dimensions", call("RuntimeIntArrayAppend", two, 1)},
      {"multi-index start out of range", call("RuntimeArrayStartWriteAccess", two, 3)},
      {"multi-index start on one dimension", call("RuntimeArrayStartReadAccess", one, 0)},
      {"fast write at count", call("RuntimeFastWriteBoolArray", flags, 3, 1)},
      {"fast read -1", call("RuntimeFastReadBoolArray", flags, -1)},
      {"fast remove at count", call("RuntimeFastBooleanArrayRemove", flags, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, raised) << c.what;
  // The last index of a multi-index access is checked against its own dimension.
  call("RuntimeArrayStartWriteAccess", two, 1);
  EXPECT_EQ(call("RuntimeWriteIntArray", two, 3, 7), raised);
  call("RuntimeArrayStartReadAccess", two, 1);
  EXPECT_EQ(call("RuntimeReadIntArray", two, 3), raised);
  // ... and a last step with no access begun finds none in progress.
  EXPECT_EQ(call("RuntimeReadIntArray", two, 0), raised);
  // The test still holds the string's only reference after the refused write at bound + 1.
  EXPECT_EQ(s->refCount, 1) << "a refused write takes no reference";
  // Inserting at the count of a fast Boolean array appends.
  EXPECT_NE(call("RuntimeFastBooleanArrayInsert", flags, 3, 1), raised);
  EXPECT_EQ(call("RuntimeFastArrayUBound", flags), 3u);
  EXPECT_EQ(call("RuntimeFastReadBoolArray", flags, 3), 1u);
  kova::values::unlockString(s);
  // The Int dispose entry serves for all three, including the array that has no dimensions.
  for (ArrayRecord* array : {one, two, none}) call("RuntimeDisposeIntArray", array);
  call("RuntimeDisposeFastBooleanArray", flags);
}

TEST_F(ArrayTest, MultiIndexArraysAreSparseTrees) {
  // Written only at (3, 4): one level-1 vector, under index 3.
  ArrayRecord* grid = makeArray({5, 9});
  call("RuntimeArrayStartWriteAccess", grid, 3);
  call("RuntimeWriteIntArray", grid, 4, 34);
  // The level-0 vector holds one child pointer per row up to the written row, so used is 4 for row
  // 3, not the padded growth seen for leaf writes.
  ASSERT_EQ(grid->elements.used, 4);
  for (int32_t row = 0; row < 4; ++row) {
    ElementVector* child;
    // Storage is raw bytes. Each row's child pointer is copied out of its 4-byte slot, which
    // assumes 32-bit pointers as in the image's code.
    std::memcpy(&child, grid->elements.storage + 4 * row, sizeof child);
    EXPECT_EQ(child != nullptr, row == 3) << row;
  }
  struct Read { int32_t row, column; uint32_t value; };
  // The reads are an unwritten row, the written cell, the last column of the written row, and the
  // last row (bound 5) past the stored ones. Every unwritten cell reads zero.
  for (const Read& r : {Read{2, 4, 0}, Read{3, 4, 34}, Read{3, 9, 0}, Read{5, 0, 0}}) {
    call("RuntimeArrayStartReadAccess", grid, r.row);
    EXPECT_EQ(call("RuntimeReadIntArray", grid, r.column), r.value) << r.row << ", " << r.column;
  }
  // An unwritten row reads the zero value without a check of the last index,
  // except for String arrays.
  call("RuntimeArrayStartReadAccess", grid, 2);
  EXPECT_EQ(call("RuntimeReadIntArray", grid, 99), 0u);
  call("RuntimeArrayStartReadAccess", grid, 2);
  EXPECT_EQ(call("RuntimeReadStringArray", grid, 99), raised);

  // Three dimensions of doubles: the middle index descends, the leaves are 8 bytes wide.
  ArrayRecord* cube = makeArray({2, 3, 4});
  // For three dimensions, the start takes the first index, each AddIndex call one middle index,
  // and the final read or write the last index.
  call("RuntimeArrayStartWriteAccess", cube, 1);
  call("RuntimeArrayAddWriteIndex", cube, 2);
  // After the last index, the value follows as two words, low first.
  call("RuntimeWriteDoubleArray", cube, 3, words(2.25).low, words(2.25).high);
  call("RuntimeArrayStartReadAccess", cube, 1);
  call("RuntimeArrayAddReadIndex", cube, 2);
  EXPECT_EQ(callReal("RuntimeReadDoubleArray", cube, 3), 2.25);
  call("RuntimeArrayStartReadAccess", cube, 0);
  call("RuntimeArrayAddReadIndex", cube, 2);
  // Row 0 was never written, so the same middle and last indexes read zero.
  EXPECT_EQ(callReal("RuntimeReadDoubleArray", cube, 3), 0.0);
  call("RuntimeArrayStartReadAccess", cube, 1);
  // Index 4 exceeds the middle dimension's bound of 3.
  EXPECT_EQ(call("RuntimeArrayAddReadIndex", cube, 4), raised) << "the middle index has its own bound";
  call("RuntimeArrayStartWriteAccess", cube, 1);
  // Only two indexes are given for three dimensions.
  EXPECT_EQ(call("RuntimeWriteIntArray", cube, 3, 1), raised) << "too few indexes";
  call("RuntimeDisposeIntArray", grid);
  call("RuntimeDisposeIntArray", cube);
}

TEST_F(ArrayTest, RedimGivesBackWhatTheCutElementsHeld) {
  // Strings in a one-dimensional array, objects in the rows of a grid.
  ArrayRecord* names = makeArray({9});
  std::vector<String*> strings;
  // Bound 9 is inclusive, so 10 strings fill indexes 0 to 9.
  for (int32_t i = 0; i <= 9; ++i) {
    strings.push_back(text(("name" + std::to_string(i)).c_str()));
    // The array takes its own reference, leaving each string at 2.
    call("RuntimeDirectWriteStringArray", names, i, strings.back());
  }
  call("RuntimeRedimStringArrayLevel", names, 0, 2);
  // Cutting to bound 2 released the array's references to indexes 3 to 9 and kept those to 0 to 2.
  for (int32_t i = 0; i <= 9; ++i) EXPECT_EQ(strings[size_t(i)]->refCount, i <= 2 ? 2 : 1) << i;
  // Growing back does not restore the cut elements: indexes 3 to 9 now read as empty text.
  call("RuntimeRedimStringArrayLevel", names, 0, 9);
  for (int32_t i = 0; i <= 9; ++i) {
    uint32_t element = call("RuntimeDirectReadStringArray", names, i);
    EXPECT_EQ(textOf(element), i <= 2 ? "name" + std::to_string(i) : "") << i;
    // Each read result is released after its text is taken.
    kova::values::unlockString(reinterpret_cast<String*>(uintptr_t(element)));
  }
  call("RuntimeDisposeStringArray", names);
  for (String* s : strings) {
    // Disposing released the references still held for 0 to 2.
    EXPECT_EQ(s->refCount, 1);
    kova::values::unlockString(s);
  }

  ArrayRecord* grid = makeArray({3, 3});
  // Counted after the grid exists, so the checks below count only the stored objects.
  int32_t live = objects::liveObjectCount();
  // With both bounds 3 inclusive, the grid holds 4 × 4 = 16 objects.
  for (int32_t row = 0; row <= 3; ++row)
    for (int32_t column = 0; column <= 3; ++column) {
      objects::Object* object = newObject();
      call("RuntimeArrayStartWriteAccess", grid, row);
      call("RuntimeWriteObjectArray", grid, column, object);
      // The array keeps each object alive, so after this unlock only the array's reference
      // remains.
      objects::unlockObject(object);
    }
  EXPECT_EQ(objects::liveObjectCount(), live + 16);
  // Level 1 is the second dimension: each of the 4 rows keeps columns 0 and 1, 8 objects in all.
  call("RuntimeRedimObjectArrayLevel", grid, 1, 1);   // every row keeps two
  EXPECT_EQ(objects::liveObjectCount(), live + 8);
  // Level 0 keeps row 0 only, with its two objects.
  call("RuntimeRedimObjectArrayLevel", grid, 0, 0);   // one row is left
  EXPECT_EQ(objects::liveObjectCount(), live + 2);
  call("RuntimeArrayStartReadAccess", grid, 0);
  // Column 2 exceeds row 0's new level-1 bound of 1.
  EXPECT_EQ(call("RuntimeReadObjectArray", grid, 2), raised) << "the new bound holds";
  call("RuntimeDisposeObjectArray", grid);
  EXPECT_EQ(objects::liveObjectCount(), live);
}

TEST_F(ArrayTest, AppendInsertAndRemoveMoveTheBound) {
  // Bound -1: the list starts empty.
  ArrayRecord* list = makeArray({-1});
  call("RuntimeIntArrayAppend", list, 10);
  EXPECT_EQ(call("RuntimeUBound", list), 0u);
  call("RuntimeIntArrayAppend", list, 30);
  call("RuntimeIntArrayInsert", list, 1, 20);
  call("RuntimeIntArrayInsert", list, 0, 5);
  // The steps give [10], [10, 30], [10, 20, 30], [5, 10, 20, 30], and removing index 3 leaves [5,
  // 10, 20].
  call("RuntimeIntArrayRemove", list, 3);
  std::vector<int32_t> seen;
  // The bound is read as signed, so an empty list's 0xFFFFFFFF (-1) runs no iteration.
  for (int32_t i = 0; i <= int32_t(call("RuntimeUBound", list)); ++i)
    seen.push_back(int32_t(call("RuntimeDirectReadIntArray", list, i)));
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 10, 20}));

  // Elements never stored take part as zero values.
  ArrayRecord* sparse = makeArray({9});
  // Inserting at 5 moves the bound from 9 to 10. The old index 5, never stored, shifts to 6 and
  // still reads zero.
  call("RuntimeIntArrayInsert", sparse, 5, 6);
  EXPECT_EQ(call("RuntimeUBound", sparse), 10u);
  EXPECT_EQ(call("RuntimeDirectReadIntArray", sparse, 5), 6u);
  EXPECT_EQ(call("RuntimeDirectReadIntArray", sparse, 6), 0u);
  call("RuntimeIntArrayRemove", sparse, 9);   // never stored: only the bound moves
  EXPECT_EQ(call("RuntimeUBound", sparse), 9u);

  // Held references follow the elements.
  ArrayRecord* objectsList = makeArray({-1});
  // The test owns one reference to each object; each array slot adds another.
  objects::Object* a = newObject();
  objects::Object* b = newObject();
  call("RuntimeObjectArrayAppend", objectsList, a);
  call("RuntimeObjectArrayInsert", objectsList, 0, b);
  call("RuntimeObjectArrayInsert", objectsList, 0, b);
  EXPECT_EQ(a->refCount, 2);
  // b sits in two slots, so it has two array references on top of the test's.
  EXPECT_EQ(b->refCount, 3);
  // Removing index 0 releases that slot's reference to b.
  call("RuntimeObjectArrayRemove", objectsList, 0);
  EXPECT_EQ(b->refCount, 2);
  // Disposing releases every reference the remaining slots held.
  call("RuntimeDisposeObjectArray", objectsList);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(b->refCount, 1);
  objects::unlockObject(a);
  objects::unlockObject(b);
  call("RuntimeDisposeIntArray", list);
  call("RuntimeDisposeIntArray", sparse);
}

TEST_F(ArrayTest, SortingAgreesWithAReferenceSort) {
  // A fixed seed gives every run the same inputs.
  std::mt19937 random(1234);
  enum Input { shuffled, ascending, descending, allEqual };
  for (Input input : {shuffled, ascending, descending, allEqual}) {
    // 60,000 elements with long runs of equal values: the language's
    // quicksort alone would take quadratic time on them.
    for (int32_t count : {0, 1, 2, 5, 6, 7, 100, 2000, 60000}) {
      std::vector<int32_t> integers(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i)
        integers[size_t(i)] = input == allEqual ? 7 : input == shuffled ? int32_t(random() % 50) - 25 : i;
      if (input == descending) std::reverse(integers.begin(), integers.end());
      std::string where = "input " + std::to_string(input) + ", count " + std::to_string(count);

      // Bound count - 1 gives exactly count elements, and count 0 gives an empty array.
      ArrayRecord* ints = makeArray({count - 1});
      ArrayRecord* singles = makeArray({count - 1});
      ArrayRecord* doubles = makeArray({count - 1});
      ArrayRecord* strings = makeArray({count - 1});
      for (int32_t i = 0; i < count; ++i) {
        int32_t v = integers[size_t(i)];
        call("RuntimeDirectWriteIntArray", ints, i, v);
        // A Single write takes its value as a double's two words. Quarters of these integers are
        // exact in single precision, so the reads below can compare exactly.
        call("RuntimeDirectWriteSingleArray", singles, i, words(v / 4.0).low, words(v / 4.0).high);
        call("RuntimeDirectWriteDoubleArray", doubles, i, words(v / 8.0).low, words(v / 8.0).high);
        // Strings of 1 to 3 equal letters, with many duplicates. For v = 0 the length is 1 + 25 %
        // 3 = 2 and the letter 'a' + 26 % 26 = 'a', giving "aa".
        String* s = text(std::string(size_t(1 + (v + 25) % 3), char('a' + (v + 26) % 26)).c_str());
        call("RuntimeDirectWriteStringArray", strings, i, s);
        // The array took its own reference, so the test's one is dropped at once.
        kova::values::unlockString(s);
      }
      const std::pair<const char*, ArrayRecord*> sorts[] = {{"RuntimeIntArraySort", ints},
                                                            {"RuntimeSingleArraySort", singles},
                                                            {"RuntimeDoubleArraySort", doubles},
                                                            {"RuntimeStringArraySort", strings}};
      for (const auto& [entry, array] : sorts) call(entry, array);
      std::vector<int32_t> expected = integers;
      std::sort(expected.begin(), expected.end());
      std::vector<std::string> expectedTexts;
      for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(int32_t(call("RuntimeDirectReadIntArray", ints, i)), expected[size_t(i)]) << where;
        // Single elements are read back through a double-returning wrapper.
        EXPECT_EQ(callReal("RuntimeDirectReadSingleArray", singles, i), expected[size_t(i)] / 4.0) << where;
        EXPECT_EQ(callReal("RuntimeDirectReadDoubleArray", doubles, i), expected[size_t(i)] / 8.0) << where;
        uint32_t s = call("RuntimeDirectReadStringArray", strings, i);
        expectedTexts.push_back(textOf(s));
        kova::values::unlockString(reinterpret_cast<String*>(uintptr_t(s)));
      }
      // Strings are checked only for order under the locale's case-sensitive comparison, because
      // byte order would differ. Equal neighbours pass, since only a strictly smaller successor
      // fails.
      EXPECT_TRUE(std::is_sorted(expectedTexts.begin(), expectedTexts.end(),
                                 [](const std::string& x, const std::string& y) {
                                   return CompareStringA(LOCALE_USER_DEFAULT, 0, x.c_str(), -1, y.c_str(), -1) ==
                                          CSTR_LESS_THAN;
                                 }))
          << where;
      call("RuntimeDisposeIntArray", ints);
      // Single and Double arrays are released with the Int dispose entry as well.
      call("RuntimeDisposeIntArray", singles);
      call("RuntimeDisposeIntArray", doubles);
      call("RuntimeDisposeStringArray", strings);
    }
  }
}

TEST_F(ArrayTest, IntegersOfTheWholeRangeSortAsNumbers) {
  // Many elements: negatives before positives at every byte, the extremes,
  // and inputs whose low or high bytes are all the same.
  std::mt19937 random(99);
  // The inputs are full 32-bit values; alternating INT32_MIN, INT32_MAX and small values; values
  // whose low 16 bits are all zero; and values in -100 to 99, whose high bytes are all 0x00 or all
  // 0xFF.
  const std::vector<std::function<int32_t(int32_t)>> inputs = {
      [&](int32_t) { return int32_t(random()); },
      [&](int32_t i) { return i % 3 == 0 ? INT32_MIN : i % 3 == 1 ? INT32_MAX : int32_t(random() % 5) - 2; },
      [&](int32_t) { return int32_t(random() << 16); },
      [&](int32_t) { return int32_t(random() % 200) - 100; },
  };
  for (size_t k = 0; k < inputs.size(); ++k) {
    // 255 and 256 elements sit on either side of 256; 5000 is a larger run.
    for (int32_t count : {255, 256, 5000}) {
      std::vector<int32_t> expected;
      ArrayRecord* ints = makeArray({count - 1});
      for (int32_t i = 0; i < count; ++i) {
        expected.push_back(inputs[k](i));
        call("RuntimeDirectWriteIntArray", ints, i, expected.back());
      }
      call("RuntimeIntArraySort", ints);
      std::sort(expected.begin(), expected.end());
      for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(int32_t(call("RuntimeDirectReadIntArray", ints, i)), expected[size_t(i)])
            << "input " << k << ", count " << count << ", index " << i;
      call("RuntimeDisposeIntArray", ints);
    }
  }
}

TEST_F(ArrayTest, StringsSortByTheLocalesCaseSensitiveOrderAndUnwrittenOnesTakePart) {
  // Bound 3 gives four elements, and index 3 is never written.
  ArrayRecord* strings = makeArray({3});
  const char* given[] = {"b", "B", "a"};
  for (int32_t i = 0; i < 3; ++i) {
    String* s = text(given[i]);
    call("RuntimeDirectWriteStringArray", strings, i, s);
    kova::values::unlockString(s);
  }
  call("RuntimeStringArraySort", strings);
  std::vector<std::string> seen;
  for (int32_t i = 0; i <= 3; ++i) {
    uint32_t s = call("RuntimeDirectReadStringArray", strings, i);
    seen.push_back(textOf(s));
    kova::values::unlockString(reinterpret_cast<String*>(uintptr_t(s)));
  }
  // The unwritten element reads as empty text and sorts first. Lower case comes before upper case
  // here under the locale's order.
  EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "b", "B"}));
  call("RuntimeDisposeStringArray", strings);

  // 0 and -0 compare equal but can be told apart: they end where the
  // language's sort puts them. Six elements: the middle one (1) is the
  // pivot, everything else goes in front of it, and the five in front are
  // sorted by moving the last of equal maxima to the end.
  ArrayRecord* zeros = makeArray({5});
  const double given0[] = {0.0, -0.0, 1.0, -0.0, 0.0, -1.0};
  for (int32_t i = 0; i < 6; ++i)
    call("RuntimeDirectWriteDoubleArray", zeros, i, words(given0[i]).low, words(given0[i]).high);
  call("RuntimeDoubleArraySort", zeros);
  std::string signs;
  for (int32_t i = 0; i < 6; ++i) {
    double d = callReal("RuntimeDirectReadDoubleArray", zeros, i);
    // signbit tells -0 from +0, which == cannot.
    signs += d == 0 ? (std::signbit(d) ? "-0 " : "+0 ") : (d < 0 ? "-1 " : "1 ");
  }
  EXPECT_EQ(signs, "-1 -0 +0 -0 +0 1 ");
  call("RuntimeDisposeIntArray", zeros);

  // Texts that collate equal but differ in their bytes (the locale's order
  // passes over a soft hyphen) also end where the language's sort puts
  // them: of equal maxima the first moves to the end, so "coop" comes
  // before "co\xADop" although it came after it.
  const char* softHyphen = "co\xAD" "op";
  // The case holds only if the locale really treats the two texts as equal.
  ASSERT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, softHyphen, -1, "coop", -1), CSTR_EQUAL);
  // Bound 2: three elements.
  ArrayRecord* words3 = makeArray({2});
  const char* given3[] = {softHyphen, "coop", "a"};
  for (int32_t i = 0; i < 3; ++i) {
    String* s = text(given3[i]);
    call("RuntimeDirectWriteStringArray", words3, i, s);
    kova::values::unlockString(s);
  }
  call("RuntimeStringArraySort", words3);
  std::vector<std::string> order;
  for (int32_t i = 0; i < 3; ++i) {
    uint32_t s = call("RuntimeDirectReadStringArray", words3, i);
    order.push_back(textOf(s));
    kova::values::unlockString(reinterpret_cast<String*>(uintptr_t(s)));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "coop", softHyphen}));
  call("RuntimeDisposeStringArray", words3);
}

TEST_F(ArrayTest, FastBooleanArraysKeepOneBytePerElement) {
  // Argument 4 is the upper bound: indexes 0 to 4, all false at first.
  auto* flags = reinterpret_cast<KovaBooleans*>(call("RuntimeCreateFastBooleanArray", 4));
  EXPECT_EQ(call("RuntimeFastArrayUBound", flags), 4u);
  for (int32_t i = 0; i <= 4; ++i) EXPECT_EQ(call("RuntimeFastReadBoolArray", flags, i), 0u);
  call("RuntimeFastWriteBoolArray", flags, 1, 0x101);   // the low byte is stored
  call("RuntimeFastWriteBoolArray", flags, 2, 0x200);
  // Only the low byte of a result is compared.
  EXPECT_EQ(call("RuntimeFastReadBoolArray", flags, 1) & 0xFF, 1u);
  EXPECT_EQ(call("RuntimeFastReadBoolArray", flags, 2) & 0xFF, 0u);
  call("RuntimeFastBooleanArrayInsert", flags, 0, 1);    // 1 0 1 0 0 0
  call("RuntimeFastBooleanArrayRemove", flags, 2);       // 1 0 0 0 0
  call("RuntimeFastBooleanArrayAppend", flags, 1);       // 1 0 0 0 0 1
  call("RuntimeRedimFastBoolArray", flags, 7);           // ... 0 0
  std::string bits;
  for (int32_t i = 0; i <= int32_t(call("RuntimeFastArrayUBound", flags)); ++i)
    bits += char('0' + (call("RuntimeFastReadBoolArray", flags, i) & 0xFF));
  // The appended 1 is at index 5 and the redim to 7 added two zeros: 8 elements.
  EXPECT_EQ(bits, "10000100");
  call("RuntimeRedimFastBoolArray", flags, 0);           // shrinking forgets the rest
  call("RuntimeRedimFastBoolArray", flags, 5);
  EXPECT_EQ(call("RuntimeFastReadBoolArray", flags, 5) & 0xFF, 0u);
  EXPECT_EQ(call("RuntimeFastReadBoolArray", flags, 0) & 0xFF, 1u);
  // Growing one element at a time keeps the record the application holds.
  for (int32_t i = 0; i < 10000; ++i) call("RuntimeFastBooleanArrayAppend", flags, i & 1);
  EXPECT_EQ(call("RuntimeFastArrayUBound", flags), 10005u);
  EXPECT_EQ(call("RuntimeFastReadBoolArray", flags, 10005) & 0xFF, 1u);
  call("RuntimeDisposeFastBooleanArray", flags);
}

TEST_F(ArrayTest, ALongMixedRunLeavesNothingBehind) {
  // A fixed seed makes the run repeat exactly.
  std::mt19937 random(99);
  // The two lists change in step in every case, so the strings' bound serves for both.
  ArrayRecord* strings = makeArray({-1});
  ArrayRecord* objectsList = makeArray({-1});
  ArrayRecord* grid = makeArray({20, 20});
  for (int32_t step = 0; step < 20000; ++step) {
    int32_t bound = int32_t(call("RuntimeUBound", strings));
    // at lies in 0 to bound and is used only when the list is not empty.
    int32_t at = bound < 0 ? 0 : int32_t(random() % uint32_t(bound + 1));
    switch (random() % 7) {
      case 0: {
        String* s = text(std::to_string(step).c_str());
        call("RuntimeStringArrayAppend", strings, s);
        kova::values::unlockString(s);
        objects::Object* o = newObject();
        call("RuntimeObjectArrayAppend", objectsList, o);
        objects::unlockObject(o);
        break;
      }
      case 1:
        if (bound >= 0) {
          String* s = text("inserted");
          call("RuntimeStringArrayInsert", strings, at, s);
          kova::values::unlockString(s);
          // A null object is inserted, keeping both lists the same length.
          call("RuntimeObjectArrayInsert", objectsList, at, 0);
        }
        break;
      case 2:
        if (bound >= 0) {
          call("RuntimeStringArrayRemove", strings, at);
          call("RuntimeObjectArrayRemove", objectsList, at);
        }
        break;
      case 3: {
        // The new bound lies in -1 to 38, and -1 empties both lists.
        int32_t to = int32_t(random() % 40) - 1;
        call("RuntimeRedimStringArrayLevel", strings, 0, to);
        call("RuntimeRedimObjectArrayLevel", objectsList, 0, to);
        break;
      }
      case 4: {
        objects::Object* o = newObject();
        // Row and column lie in 0 to 20, inside the grid, because case 5 always restores both
        // bounds to 20.
        call("RuntimeArrayStartWriteAccess", grid, int32_t(random() % 21));
        call("RuntimeWriteObjectArray", grid, int32_t(random() % 21), o);
        objects::unlockObject(o);
        break;
      }
      case 5:
        // Cuts one level of the grid to a random bound, releasing the objects it removes. The two
        // redims that follow grow both levels back to 20 with empty slots.
        call("RuntimeRedimObjectArrayLevel", grid, int32_t(random() % 2), int32_t(random() % 21));
        call("RuntimeRedimObjectArrayLevel", grid, 0, 20);
        call("RuntimeRedimObjectArrayLevel", grid, 1, 20);
        break;
      default:
        call("RuntimeStringArraySort", strings);
        break;
    }
  }
  // TearDown then checks that all 20000 steps left no object or byte behind.
  call("RuntimeDisposeStringArray", strings);
  call("RuntimeDisposeObjectArray", objectsList);
  call("RuntimeDisposeObjectArray", grid);
}
