// MemoryBlock as compiled code reaches it: every entry is called from a
// kit-built image through its export name or its member link, and an access
// outside a sized block is caught by the image's catch clause for
// OutOfBoundsException, with the block's bytes left as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/entries.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "tests/support/guarded_calls.h"
#include "values/memory_block.h"
#include "values/string.h"

using namespace kova;
using objects::Object;
using values::String;

namespace {

constexpr const char* outOfBounds = "OutOfBoundsException";
constexpr const char* nilObject = "NilObjectException";

// Each entry pairs a name with the number of argument words a call pushes, so memorySetSingle
// takes four: the block, the offset and the two words of its double. The third field is set only
// on the two Single getters, whose results are read with real() rather than word().
const std::vector<test::GuardedEntry> entries = {
    {"newMemoryBlock", 1},        {"PtrToMemoryBlock", 1},       {"memoryBlockGetPtr", 1},
    {"memoryBlockGetSize", 1},    {"memoryGetLong", 2},          {"memorySetLong", 3},
    {"memoryGetShort", 2},        {"memorySetShort", 3},         {"memoryGetUShort", 2},
    {"memoryGetByte", 2},         {"memorySetByte", 3},          {"memoryGetSingle", 2, true},
    {"memorySetSingle", 4},       {"memoryGetPtr", 2},           {"memorySetPtr", 3},
    {"memoryGetPString", 2},      {"memorySetPString", 3},       {"memoryGetCString", 2},
    {"memorySetCString", 3},
    // The class's members, as member links.
    {"!GMemoryBlock!Size", 1},    {"!GMemoryBlock!Long", 2},     {"!SMemoryBlock!Long", 3},
    {"!GMemoryBlock!Short", 2},   {"!SMemoryBlock!Short", 3},    {"!GMemoryBlock!UShort", 2},
    {"!SMemoryBlock!UShort", 3},  {"!GMemoryBlock!Byte", 2},     {"!SMemoryBlock!Byte", 3},
    {"!GMemoryBlock!SingleValue", 2, true},                      {"!SMemoryBlock!SingleValue", 4},
    {"!GMemoryBlock!Ptr", 2},     {"!SMemoryBlock!Ptr", 3},      {"!GMemoryBlock!PString", 2},
    {"!SMemoryBlock!PString", 3}, {"!GMemoryBlock!CString", 2},  {"!SMemoryBlock!CString", 3},
};

// The calls are built once, on first use, and the pointer is never deleted, so every test shares
// one image. Classes are registered before GuardedCalls is built, and the built calls catch only
// the two exception classes named here.
const test::GuardedCalls& compiled() {
  static const test::GuardedCalls* calls = [] {
    objects::registerBuiltinClasses();
    values::registerMemoryBlockClass();
    return new test::GuardedCalls(entries, {outOfBounds, nilObject});
  }();
  return *calls;
}

// Keeps the low 32 bits of an address, the width of one argument word. Object and String pointers
// travel to and from compiled code in this form.
uint32_t word(const void* pointer) { return uint32_t(uintptr_t(pointer)); }

// A double as the two stack words compiled code pushes, low word first.
struct DoubleWords {
  uint32_t low, high;
  // memcpy splits the double's eight bytes into two words; on a little-endian machine words[0] is
  // the low half. For example, 1.0 is 0x3FF0000000000000, giving low 0 and high 0x3FF00000.
  explicit DoubleWords(double value) {
    uint32_t words[2];
    std::memcpy(words, &value, sizeof value);
    low = words[0];
    high = words[1];
  }
};

String* text(const std::string& bytes) { return values::makeString(bytes.data(), int32_t(bytes.size())); }

// Copies the bytes out and then releases s, so any string a getter returned is released as soon as
// it is read.
std::string take(String* s) {
  std::string bytes(reinterpret_cast<const char*>(values::stringBytes(s)), size_t(values::stringLength(s)));
  values::unlockString(s);
  return bytes;
}

// The class of a caught exception, which is released; "" when none was caught.
std::string caught(const test::GuardedOutcome& outcome) {
  if (!outcome.exception) return "";
  std::string name = values::stringCText(objects::nearestClassName(outcome.exception->classRecord));
  objects::unlockObject(outcome.exception);
  return name;
}

class MemoryBlockTest : public ::testing::Test {
 protected:
  // compiled() runs before the counts are taken, so the one-time registration and image
  // allocations made by the first test are not counted as leaks.
  void SetUp() override {
    compiled();
    liveBefore_ = objects::liveObjectCount();
    bytesBefore_ = runtime::bytesInUse();
  }
  // Every test must release each block, wrapper, string and caught exception it obtains, or these
  // checks fail.
  void TearDown() override {
    EXPECT_EQ(objects::liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(runtime::bytesInUse(), bytesBefore_) << "memory leaked";
  }

  // Calls that must not raise.
  uint32_t call(const char* entry, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    // Unused argument words are passed as 0. Any exception fails the test and is released by
    // caught(), and the result is still returned.
    test::GuardedOutcome outcome = compiled().call(entry, a, b, c, d);
    EXPECT_EQ(caught(outcome), "") << entry << " raised";
    return outcome.word();
  }
  Object* newBlock(int32_t size) { return reinterpret_cast<Object*>(uintptr_t(call("newMemoryBlock", uint32_t(size)))); }
  Object* wrap(void* pointer) { return reinterpret_cast<Object*>(uintptr_t(call("PtrToMemoryBlock", word(pointer)))); }
  // These read the block through the C functions rather than the compiled entries, so checks of
  // the bytes do not go through the code being tested.
  static uint8_t* bytes(Object* block) { return static_cast<uint8_t*>(memoryBlockGetPtr(block)); }
  static std::string contents(Object* block) {
    return std::string(reinterpret_cast<const char*>(bytes(block)), size_t(memoryBlockGetSize(block)));
  }
  std::string getString(const char* entry, Object* block, int32_t offset) {
    return take(reinterpret_cast<String*>(uintptr_t(call(entry, word(block), uint32_t(offset)))));
  }

  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

}  // namespace

// The block sizes tested are zero, negative, too large and usable.
TEST_F(MemoryBlockTest, NewBlocksAreZeroedOwnedAndFreedOrNullWhenNothingCanBeHad) {
  EXPECT_EQ(newBlock(0), nullptr);
  EXPECT_EQ(newBlock(-4), nullptr);
  // Two gigabytes never fit beside the process in a 32-bit address space.
  EXPECT_EQ(newBlock(0x7FFFFFFF), nullptr);

  Object* block = newBlock(4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(call("memoryBlockGetSize", word(block)), 4u);
  EXPECT_EQ(call("!GMemoryBlock!Size", word(block)), 4u);
  // A freshly made block reads 0 before anything has been stored in it.
  EXPECT_EQ(call("memoryGetLong", word(block), 0), 0u);
  objects::unlockObject(block);

  // A block of a size that was just given back dirty comes out zeroed again.
  for (int32_t size : {40, 4000}) {
    Object* dirty = newBlock(size);
    // Fill the block with 0x5A, release it, then ask for the same size again, so the new block may
    // reuse the dirty memory.
    std::memset(bytes(dirty), 0x5A, size_t(size));
    objects::unlockObject(dirty);
    Object* fresh = newBlock(size);
    EXPECT_EQ(contents(fresh), std::string(size_t(size), '\0')) << size;
    objects::unlockObject(fresh);
  }
}

TEST_F(MemoryBlockTest, NumbersAreStoredLittleEndianAtAnyOffset) {
  Object* block = newBlock(8);
  uint32_t b = word(block);
  // Offset 1 writes bytes 1 to 4 as 01 02 03 04, low byte first, and leaves bytes 0 and 5 to 7 at
  // zero.
  call("memorySetLong", b, 1, 0x04030201);   // unaligned
  EXPECT_EQ(contents(block), std::string("\0\1\2\3\4\0\0\0", 8));
  EXPECT_EQ(call("memoryGetLong", b, 1), 0x04030201u);
  // Offset 2 covers bytes 02 and 03, which read low first as 0x0302.
  EXPECT_EQ(call("memoryGetShort", b, 2), 0x0302u);
  EXPECT_EQ(call("memoryGetByte", b, 4), 4u);

  struct Case {
    const char* setter;
    uint32_t stored;
    const char* getter;
    int32_t read;
  };
  // Every case uses offset 4. Short sign-extends 0xFFFF to -1 and UShort zero-extends it; Byte
  // reads unsigned, so 0xFF gives 255. Setters keep only the low bits, so 0x12345 reads back as
  // 0x2345.
  const Case cases[] = {
      {"memorySetLong", 0x80000000u, "memoryGetLong", INT32_MIN},
      {"memorySetShort", 65535, "memoryGetShort", -1},
      {"memorySetShort", 65535, "memoryGetUShort", 65535},
      {"memorySetShort", 0x12345, "memoryGetUShort", 0x2345},   // the low 16 bits
      {"memorySetShort", uint32_t(-2), "memoryGetUShort", 0xFFFE},
      {"memorySetByte", 0x1FF, "memoryGetByte", 255},            // the low 8 bits
      {"memorySetByte", uint32_t(-1), "memoryGetByte", 255},
  };
  for (const Case& c : cases) {
    call(c.setter, b, 4, c.stored);
    EXPECT_EQ(int32_t(call(c.getter, b, 4)), c.read) << c.setter << " " << c.stored << " then " << c.getter;
  }

  // SingleValue is a single in the block and a double on the stack.
  struct SingleCase {
    double stored;
    double read;
  };
  // -0.1 comes back as the nearest float widened to double, and 1e300 is too large for a float, so
  // it reads as infinity. Offset 3 is unaligned.
  for (SingleCase c : {SingleCase{1.5, 1.5}, {-0.1, double(-0.1f)}, {1e300, std::numeric_limits<float>::infinity()}}) {
    DoubleWords value(c.stored);
    call("memorySetSingle", b, 3, value.low, value.high);
    // Called directly because the result is a double, which call() would check only as a word.
    EXPECT_EQ(compiled().call("memoryGetSingle", b, 3).real(), c.read) << c.stored;
  }
  call("memorySetSingle", b, 0, DoubleWords(1.0).low, DoubleWords(1.0).high);
  // 1.0f is 0x3F800000, stored low byte first as 00 00 80 3F.
  EXPECT_EQ(contents(block).substr(0, 4), std::string("\x00\x00\x80\x3F", 4));
  objects::unlockObject(block);
}

TEST_F(MemoryBlockTest, EveryAccessorRaisesOutsideASizedBlockAndTouchesNothing) {
  constexpr int32_t blockBytes = 8;
  // Every byte 3: a PString at any offset then claims 3 bytes after its length byte.
  constexpr uint8_t fill = 3;
  enum class Result { none, word, object, string };
  struct Accessor {
    const char* entry;
    int32_t width;
    Result result;
  };
  // Width is the number of bytes an access needs from its offset: 4 for the string setters' "abc"
  // (a length byte or terminator plus 3), and 1 + fill for memoryGetPString. memoryGetCString is
  // left out because a block full of 3s has no terminator, so it raises at every offset.
  const Accessor accessors[] = {
      {"memoryGetLong", 4, Result::word},     {"memorySetLong", 4, Result::none},
      {"memoryGetShort", 2, Result::word},    {"memoryGetUShort", 2, Result::word},
      {"memorySetShort", 2, Result::none},    {"memoryGetByte", 1, Result::word},
      {"memorySetByte", 1, Result::none},     {"memoryGetSingle", 4, Result::word},
      {"memorySetSingle", 4, Result::none},   {"memoryGetPtr", 4, Result::object},
      {"memorySetPtr", 4, Result::none},      {"memoryGetPString", 1 + fill, Result::string},
      {"memorySetPString", 4, Result::none},  {"memorySetCString", 4, Result::none},
  };
  Object* block = newBlock(blockBytes);
  Object* pointee = newBlock(4);
  String* abc = text("abc");   // the string setters' value: 1 + 3 bytes
  DoubleWords single(2.5);
  // A value of 0x7F7E7D7C differs from the fill byte, so a stray write would show in the contents.
  auto value = [&](const char* entry) -> std::pair<uint32_t, uint32_t> {
    std::string name = entry;
    if (name == "memorySetSingle") return {single.low, single.high};
    if (name == "memorySetPtr") return {word(pointee), 0};
    if (name == "memorySetPString" || name == "memorySetCString") return {word(abc), 0};
    return {0x7F7E7D7C, 0};
  };

  for (const Accessor& a : accessors) {
    // The offsets are the extremes, just before the start, the first and last offsets that fit,
    // one past the last that fits, the end, and INT32_MAX, where offset plus width overflows a
    // 32-bit int. For memoryGetLong, 4 still fits and 5 does not.
    for (int32_t offset : {INT32_MIN, -1, 0, blockBytes - a.width, blockBytes - a.width + 1, blockBytes, INT32_MAX}) {
      // Refilled on every pass, because an access inside the block may have changed the bytes.
      std::memset(bytes(block), fill, blockBytes);
      std::string before = contents(block);
      auto [first, second] = value(a.entry);
      test::GuardedOutcome outcome = compiled().call(a.entry, word(block), uint32_t(offset), first, second);
      // Written as offset <= blockBytes - width so that the test's own check cannot overflow.
      bool inside = offset >= 0 && offset <= blockBytes - a.width;
      EXPECT_EQ(caught(outcome), inside ? "" : outOfBounds) << a.entry << " at " << offset;
      if (!inside) {
        EXPECT_EQ(contents(block), before) << a.entry << " at " << offset << " wrote";
      }
      // Inside the block, memoryGetPtr reads the word 0x03030303 and returns a wrapping block,
      // which must be released.
      if (inside && a.result == Result::object) objects::unlockObject(outcome.pointer<Object>());
      if (inside && a.result == Result::string) {
        // At any inside offset the length byte is 3 and three bytes of 3 follow it.
        EXPECT_EQ(take(outcome.pointer<String>()), "\3\3\3");
      }
    }
  }
  values::unlockString(abc);
  objects::unlockObject(pointee);
  objects::unlockObject(block);
}

TEST_F(MemoryBlockTest, StringsNeedTheirLengthByteOrTerminatorInsideTheBlock) {
  String* abc = text("abc");
  Object* three = newBlock(3);
  // "abc" needs 4 bytes, its 3 characters plus a terminator, and a 3-byte block raises without
  // writing anything.
  EXPECT_EQ(caught(compiled().call("memorySetCString", word(three), 0, word(abc))), outOfBounds);
  EXPECT_EQ(contents(three), std::string(3, '\0'));
  Object* four = newBlock(4);
  call("memorySetCString", word(four), 0, word(abc));
  EXPECT_EQ(contents(four), std::string("abc\0", 4));
  EXPECT_EQ(getString("memoryGetCString", four, 0), "abc");
  // Offset 3 holds the terminator, so the string read there is empty.
  EXPECT_EQ(getString("memoryGetCString", four, 3), "");

  // Without a zero byte before the end, a C string would run out of the block.
  call("memorySetLong", word(four), 0, 0x64636261);   // "abcd"
  EXPECT_EQ(caught(compiled().call("memoryGetCString", word(four), 0)), outOfBounds);
  // Offset 4 is the end of the block, so not even a terminator can be read there.
  EXPECT_EQ(caught(compiled().call("memoryGetCString", word(four), 4)), outOfBounds);

  Object* six = newBlock(6);
  String* hello = text("hello");
  // "hello" takes six bytes: the length byte 5 and five characters.
  call("memorySetPString", word(six), 0, word(hello));
  EXPECT_EQ(contents(six), "\5hello");
  EXPECT_EQ(getString("memoryGetPString", six, 0), "hello");
  // From offset 1 only 5 bytes remain, one short of the 6 needed, so the block stays unchanged.
  EXPECT_EQ(caught(compiled().call("memorySetPString", word(six), 1, word(hello))), outOfBounds);
  EXPECT_EQ(contents(six), "\5hello");
  // A length byte that claims more than the block holds.
  call("memorySetByte", word(six), 0, 6);
  EXPECT_EQ(caught(compiled().call("memoryGetPString", word(six), 0)), outOfBounds);
  // The empty string is a length byte 0, or a lone zero byte.
  call("memorySetPString", word(six), 5, 0);
  call("memorySetCString", word(six), 4, 0);
  EXPECT_EQ(contents(six), std::string("\6hel\0\0", 6));
  EXPECT_EQ(getString("memoryGetPString", six, 5), "");

  // A PString of 300 bytes writes the low 8 bits of its length: 44.
  Object* big = newBlock(301);
  String* long300 = text(std::string(300, 'x'));
  call("memorySetPString", word(big), 0, word(long300));
  EXPECT_EQ(bytes(big)[0], 44);
  EXPECT_EQ(getString("memoryGetPString", big, 0), std::string(44, 'x'));

  for (String* s : {abc, hello, long300}) values::unlockString(s);
  for (Object* o : {three, four, six, big}) objects::unlockObject(o);
}

TEST_F(MemoryBlockTest, PointersWrapForeignBytesWithoutOwningThem) {
  Object* holder = newBlock(8);
  Object* other = newBlock(16);
  // A fresh block is zeroed, and a zero pointer field reads as nil, word 0.
  EXPECT_EQ(call("memoryGetPtr", word(holder), 4), 0u) << "a zero field reads as nil";

  call("memorySetPtr", word(holder), 4, word(other));
  // The field holds the address of other's bytes, not the address of the other object.
  EXPECT_EQ(call("memoryGetLong", word(holder), 4), word(bytes(other)));
  Object* wrapped = reinterpret_cast<Object*>(uintptr_t(call("memoryGetPtr", word(holder), 4)));
  ASSERT_NE(wrapped, nullptr);
  // A wrapping block has size 0, which leaves it unsized, so the write at offset 12 below is not
  // refused.
  EXPECT_EQ(call("memoryBlockGetSize", word(wrapped)), 0u);
  EXPECT_EQ(call("memoryBlockGetPtr", word(wrapped)), word(bytes(other)));
  call("memorySetLong", word(wrapped), 12, 0x11223344);
  EXPECT_EQ(call("memoryGetLong", word(other), 12), 0x11223344u) << "the wrapping block shares the bytes";
  objects::unlockObject(wrapped);
  call("memorySetPtr", word(holder), 4, 0);
  EXPECT_EQ(call("memoryGetLong", word(holder), 4), 0u) << "nil stores 0";

  // Around the middle of `other`: offsets before and after the wrapped address.
  Object* middle = wrap(bytes(other) + 8);
  call("memorySetByte", word(middle), -8, 0xA1);
  call("memorySetByte", word(middle), 7, 0xB2);
  EXPECT_EQ(bytes(other)[0], 0xA1);
  EXPECT_EQ(bytes(other)[15], 0xB2);
  objects::unlockObject(middle);
  // other's bytes are still there to read after the wrapper is released.
  EXPECT_EQ(bytes(other)[0], 0xA1) << "releasing a wrapping block frees nothing";

  // Around a null pointer: strings at address 0 read empty; anything that
  // would touch the never-mapped low 64 KiB raises instead of faulting.
  Object* null = wrap(nullptr);
  EXPECT_EQ(getString("memoryGetPString", null, 0), "");
  EXPECT_EQ(getString("memoryGetCString", null, 0), "");
  // Each entry gets 1 as its third word, the value for memorySetLong. -4 is passed as 0xFFFFFFFC.
  for (const char* entry : {"memoryGetLong", "memorySetLong", "memoryGetByte", "memoryGetPtr"})
    for (int32_t offset : {0, 4, 0xFFFF, -4})
      EXPECT_EQ(caught(compiled().call(entry, word(null), uint32_t(offset), 1)), outOfBounds)
          << entry << " at " << offset;
  // Offset 4 raises even though the C string at offset 0 reads as empty.
  EXPECT_EQ(caught(compiled().call("memoryGetCString", word(null), 4)), outOfBounds);
  objects::unlockObject(null);
  EXPECT_EQ(memoryBlockGetPtr(nullptr), nullptr) << "a nil block passes as a null pointer";

  objects::unlockObject(other);
  objects::unlockObject(holder);
}

TEST_F(MemoryBlockTest, AccessorsOfANilBlockRaiseNilObjectException) {
  // A block word of 0 raises NilObjectException instead of OutOfBoundsException, whatever the
  // offset.
  for (const char* entry : {"memoryGetLong", "memorySetByte", "memoryGetPtr", "memoryGetCString", "memorySetPString"})
    EXPECT_EQ(caught(compiled().call(entry, 0, 0, 0)), nilObject) << entry;
}

TEST_F(MemoryBlockTest, MemberLinksReachTheSameAccessors) {
  Object* block = newBlock(16);
  Object* pointee = newBlock(4);
  String* hi = text("hi");
  uint32_t b = word(block);
  struct Case {
    const char* property;
    uint32_t stored;
    uint32_t read;
  };
  // All cases use offset 8. The Short case stores 0xFFFF and reads -1, here compared as a
  // uint32_t. For Ptr and the two strings, the read column is unused, because their results are
  // checked separately below.
  const Case cases[] = {
      {"Long", 0x80000001u, 0x80000001u}, {"Short", 0xFFFF, uint32_t(-1)}, {"UShort", 0x1FFFF, 0xFFFF},
      {"Byte", 0x1AB, 0xAB},              {"Ptr", word(pointee), 0},        {"PString", word(hi), 0},
      {"CString", word(hi), 0},
  };
  for (const Case& c : cases) {
    std::string property = c.property;
    call(("!SMemoryBlock!" + property).c_str(), b, 8, c.stored);
    uint32_t read = call(("!GMemoryBlock!" + property).c_str(), b, 8);
    if (property == "Ptr") {
      // Reading a Ptr gives a new wrapper around pointee's bytes, which is released on the next
      // line.
      EXPECT_EQ(memoryBlockGetPtr(reinterpret_cast<Object*>(uintptr_t(read))), bytes(pointee));
      objects::unlockObject(reinterpret_cast<Object*>(uintptr_t(read)));
    } else if (property == "PString" || property == "CString") {
      EXPECT_EQ(take(reinterpret_cast<String*>(uintptr_t(read))), "hi") << property;
    } else {
      EXPECT_EQ(read, c.read) << property;
    }
  }
  DoubleWords quarter(0.25);
  call("!SMemoryBlock!SingleValue", b, 12, quarter.low, quarter.high);
  EXPECT_EQ(compiled().call("!GMemoryBlock!SingleValue", b, 12).real(), 0.25);
  // The block holds 16 bytes, so a 1-byte write at offset 16 is past the end, and a 4-byte read at
  // 13 would need byte 16.
  EXPECT_EQ(caught(compiled().call("!SMemoryBlock!Byte", b, 16, 1)), outOfBounds);
  EXPECT_EQ(caught(compiled().call("!GMemoryBlock!Long", b, 13)), outOfBounds);

  values::unlockString(hi);
  objects::unlockObject(pointee);
  objects::unlockObject(block);
}
