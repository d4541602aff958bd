// String records: their layout and invariants, sharing and release, parts,
// copy on write, the comparisons, the views, and the entries as compiled
// code reaches them (linked by name, image constants as arguments).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/allocator.h"
#include "tests/support/message_capture.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"
#include "values/case_folding.h"
#include "values/string.h"

using namespace kova::values;

namespace {

String* make(const std::string& text) { return makeString(text.data(), int32_t(text.size())); }
std::string text(const String* s) { return std::string(reinterpret_cast<const char*>(stringBytes(s)), size_t(stringLength(s))); }

// Fails the test when strings leak or are freed twice.
class StringTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = kova::runtime::bytesInUse(); }
  void TearDown() override { EXPECT_EQ(kova::runtime::bytesInUse(), before_) << "string memory leaked"; }
  uint32_t before_ = 0;
};

}  // namespace

TEST_F(StringTest, RecordsHoldLengthByteBytesAndTerminator) {
  struct Case { int32_t length; uint8_t lengthByte; };
  const Case cases[] = {{1, 1}, {255, 255}, {256, 255}, {300, 255}};
  for (const Case& c : cases) {
    std::string bytes(size_t(c.length), 'x');
    bytes[0] = '\0';   // zero bytes are text like any other
    String* s = make(bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(s->length, c.length);
    EXPECT_EQ(s->capacity, c.length + 2);
    EXPECT_EQ(s->text[0], c.lengthByte);
    EXPECT_EQ(s->text[1 + c.length], 0);
    EXPECT_EQ(StringToPString(s), s->text);
    EXPECT_EQ(text(s), bytes);
    RuntimeUnlockString(s);
  }
  EXPECT_EQ(makeString("abc", 0), nullptr);
  EXPECT_EQ(makeString("abc", -5), nullptr);
  EXPECT_EQ(KOVABuildString("abc", 0), nullptr);
  EXPECT_STREQ(StringToCString(nullptr), "");
  EXPECT_EQ(StringToPString(nullptr)[0], 0);
  String* room = makeString(nullptr, 3);
  EXPECT_EQ(text(room), std::string(3, '\0'));
  RuntimeUnlockString(room);
}

TEST_F(StringTest, ConcatenationSharesAnEmptySide) {
  String* x = make("x");
  String* joined = RuntimeAddString(nullptr, x);
  EXPECT_EQ(joined, x);
  EXPECT_EQ(x->refCount, 2);
  RuntimeUnlockString(joined);
  joined = RuntimeAddString(x, nullptr);
  EXPECT_EQ(joined, x);
  RuntimeUnlockString(joined);
  EXPECT_EQ(RuntimeAddString(nullptr, nullptr), nullptr);
  String* y = make("yz");
  joined = RuntimeAddString(x, y);
  EXPECT_EQ(text(joined), "xyz");
  EXPECT_EQ(x->refCount, 1);
  EXPECT_EQ(y->refCount, 1);
  for (String* s : {x, y, joined}) RuntimeUnlockString(s);
}

TEST_F(StringTest, PartsShareWhenTheyCoverTheWholeText) {
  String* s = make("hello");
  struct Case { const char* what; String* part; const char* expected; bool same; };
  const Case cases[] = {
      {"left 5", leftBytes(s, 5), "hello", true},     {"left 9", leftBytes(s, 9), "hello", true},
      {"left 2", leftBytes(s, 2), "he", false},       {"left 0", leftBytes(s, 0), "", false},
      {"right 3", rightBytes(s, 3), "llo", false},    {"right 5", rightBytes(s, 5), "hello", true},
      {"tail 0", tailFrom(s, 0), "hello", true},      {"tail 4", tailFrom(s, 4), "o", false},
      {"tail 5", tailFrom(s, 5), "", false},          {"mid 1,3", middleBytes(s, 1, 3), "ell", false},
      {"mid -1,3", middleBytes(s, -1, 3), "he", false}, {"mid 0,5", middleBytes(s, 0, 5), "hello", true},
      {"mid 3,99", middleBytes(s, 3, 99), "lo", false}, {"mid 5,1", middleBytes(s, 5, 1), "", false},
      {"mid -3,2", middleBytes(s, -3, 2), "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.part), c.expected) << c.what;
    EXPECT_EQ(c.part == s, c.same) << c.what;
    RuntimeUnlockString(c.part);
  }
  EXPECT_EQ(s->refCount, 1);
  RuntimeUnlockString(s);
}

TEST_F(StringTest, WritingASharedByteCopiesFirst) {
  String* first = make("abc");
  String* second = first;
  RuntimeLockString(second);
  *writableByte(second, 0) = 'X';
  EXPECT_NE(second, first);
  EXPECT_EQ(text(first), "abc");
  EXPECT_EQ(text(second), "Xbc");
  EXPECT_EQ(first->refCount, 1);
  uint8_t* inPlace = writableByte(second, 2);
  EXPECT_EQ(inPlace, second->text + 3);
  appendByte(second, '!');
  appendString(second, first);
  EXPECT_EQ(text(second), "Xbc!abc");
  String* empty = nullptr;
  appendByte(empty, 0);
  EXPECT_EQ(stringLength(empty), 1);
  for (String* s : {first, second, empty}) RuntimeUnlockString(s);
}

TEST_F(StringTest, MisuseIsReportedAndTouchesNothing) {
  kova::test::MessageCapture reports;
  String* s = make("ab");
  String* null = nullptr;
  struct Case { const char* what; void (*run)(String*&); const char* where; };
  const Case cases[] = {
      {"index past the end", [](String*& v) { writableByte(v, 2); }, " string : 200"},
      {"negative index", [](String*& v) { writableByte(v, -1); }, " string : 200"},
  };
  for (const Case& c : cases) {
    c.run(s);
    EXPECT_NE(reports.lastText().find(c.where), std::string::npos) << c.what << ": " << reports.lastText();
  }
  writableByte(null, 1);
  EXPECT_NE(reports.lastText().find(" string : 210"), std::string::npos) << reports.lastText();
  EXPECT_EQ(makeCString(nullptr), nullptr);
  EXPECT_NE(reports.lastText().find(" utility : 322"), std::string::npos) << reports.lastText();
  EXPECT_EQ(text(s), "ab");
  RuntimeUnlockString(s);
  // Released to 0 already: locking and releasing again are reported, not done.
  String stale{0, nullptr, 0, 1};
  RuntimeLockString(&stale);
  EXPECT_NE(reports.lastText().find(" string : 25"), std::string::npos) << reports.lastText();
  RuntimeUnlockString(&stale);
  EXPECT_NE(reports.lastText().find(" string : 35"), std::string::npos) << reports.lastText();
  EXPECT_EQ(stale.refCount, 0);
  EXPECT_EQ(reports.count(), 6);
}

TEST_F(StringTest, ComparisonsFollowTheirRules) {
  struct Case { const char* a; const char* b; int32_t language, binary, sensitive; };
  const Case cases[] = {
      {"apple", "APPLE", 0, 1, -1},  {"", "x", -1, -1, -1},   // the locale puts lower case first   {"ab", "abc", -1, -1, -1},
      {"x", "", 1, 1, 1},           {"", "", 0, 0, 0},       {"abc", "abd", -1, -1, -1},
      {"b", "A", 1, 1, 1},          {"\xE9", "f", -1, 1, -1},   // locale order puts e-acute before f
  };
  for (const Case& c : cases) {
    String* a = makeCString(c.a);
    String* b = makeCString(c.b);
    EXPECT_EQ(RuntimeStringCompare(a, b), c.language) << c.a << " : " << c.b;
    EXPECT_EQ(StringStrCompare(a, b, 0), c.binary) << c.a << " : " << c.b;
    EXPECT_EQ(StringStrCompare(a, b, 1), c.sensitive) << c.a << " : " << c.b;
    RuntimeUnlockString(a);
    RuntimeUnlockString(b);
  }
  // Bytes after an embedded zero take part in every comparison.
  String* a = make(std::string("ab\0c", 4));
  String* b = make(std::string("ab\0d", 4));
  EXPECT_NE(RuntimeStringCompare(a, b), 0);
  EXPECT_EQ(StringStrCompare(a, b, 0), -1);
  EXPECT_NE(StringStrCompare(a, b, 1), 0);
  RuntimeUnlockString(a);
  RuntimeUnlockString(b);
}

TEST_F(StringTest, FoldingTableComparison) {
  EXPECT_EQ(foldCompare("\x8E", "\x83"), 0);
  EXPECT_EQ(foldCompare("i", "I"), 0);
  EXPECT_EQ(foldCompare("Scientific", "SCIENTIFIC"), 0);
  EXPECT_EQ(foldCompare("ab", "abc"), -1);
  EXPECT_EQ(foldCompare("b", "A"), 1);
  EXPECT_EQ(foldCompare("\xF5", "i"), 0);   // F5 folds to I
  const uint8_t x[] = {'a', 'b', 0, 'c'}, y[] = {'A', 'B', 0, 'C'};
  EXPECT_EQ(foldCompareCounted(x, 4, y, 4), 0);
  EXPECT_EQ(foldCompareCounted(x, 3, y, 4), -1);
  EXPECT_EQ(foldCompareCounted(x, 4, y, 3), 1);
  EXPECT_EQ(compareCBytes("a", "B"), 1);
}

TEST_F(StringTest, ViewsOSTypesAndFields) {
  struct Case { const char* text; uint32_t osType; };
  const Case cases[] = {{"TEXTfile", 0x54584554}, {"ab", 0x00006261}, {"", 0x3F3F3F3F}};
  for (const Case& c : cases) {
    String* s = makeCString(c.text);
    EXPECT_EQ(StringToOSType(s), c.osType) << c.text;
    RuntimeUnlockString(s);
  }
  struct Object { uint32_t header[6]; String* name; } object{};
  String* name = make("name");
  stringSetter(&object, 24, name);
  EXPECT_EQ(name->refCount, 2);
  String* read = stringGetter(&object, 24);
  EXPECT_EQ(read, name);
  EXPECT_EQ(name->refCount, 3);
  RuntimeUnlockString(read);
  stringSetter(&object, 24, nullptr);
  EXPECT_EQ(name->refCount, 1);
  EXPECT_EQ(stringGetter(&object, 24), nullptr);
  RuntimeUnlockString(name);
  String* padded = make(" \t a b \t");
  String* trimmed = trimBlanks(padded, TrimSide::both);
  EXPECT_EQ(text(trimmed), "a b");
  RuntimeUnlockString(padded);
  String* number = integerText(-2147483647 - 1);
  EXPECT_EQ(text(number), "-2147483648");
  RuntimeUnlockString(number);
  RuntimeUnlockString(trimmed);
}

TEST_F(StringTest, CompiledCodeConcatenatesImageConstants) {
  // join(s): RuntimeAddString(RuntimeAddString("Hello, ", s), "!") with the
  // intermediate released, as compiled code does it.
  kit::DataBuilder data;
  uint32_t hello = data.constString("Hello, ");
  uint32_t bang = data.constString("!");
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  uint32_t join = code.offset();
  code.prologue(4);
  code.pushFrame(8);
  code.pushDataAddress(hello);
  code.callNamed("RuntimeAddString");
  code.addEsp(8);
  code.movFrameReg(-4, kit::Reg::eax);
  code.pushDataAddress(bang);
  code.pushReg(kit::Reg::eax);
  code.callNamed("runtimeaddstring");
  code.addEsp(8);
  code.pushReg(kit::Reg::eax);
  code.pushFrame(-4);
  code.callNamed("RuntimeUnlockString");
  code.addEsp(4);
  code.popReg(kit::Reg::eax);
  code.leaveRet();
  uint32_t compare = code.offset();
  code.prologue(0);
  code.pushFrame(16);
  code.pushFrame(12);
  code.pushFrame(8);
  code.callNamed("StringStrCompare");
  code.addEsp(12);
  code.leaveRet();
  data.setEntryPoint(join);
  kova::test::LinkedImage image(kit::assemble(code, data));
  auto joinFn = image.function<String* (*)(String*)>(join);
  auto compareFn = image.function<int32_t (*)(String*, String*, int32_t)>(compare);

  String* world = make("world");
  String* greeting = joinFn(world);
  EXPECT_EQ(text(greeting), "Hello, world!");
  EXPECT_EQ(greeting->refCount, 1);
  EXPECT_EQ(world->refCount, 1);
  // With an empty argument the constant itself comes back, shared.
  String* alone = joinFn(nullptr);
  EXPECT_EQ(text(alone), "Hello, !");
  auto* constant = reinterpret_cast<String*>(image.data(hello));
  EXPECT_EQ(constant->refCount, 1);   // never raised for good, never freed
  EXPECT_EQ(compareFn(greeting, world, 0), -1);
  EXPECT_EQ(compareFn(constant, constant, 0), 0);
  for (String* s : {world, greeting, alone}) RuntimeUnlockString(s);
}

TEST_F(StringTest, AppendingToAVariableGrowsItsOwnRecordAndLeavesSharedOnesAlone) {
  // Held only by the variable: the same record grows, its length byte and
  // terminator kept right past 255 bytes.
  String* s = nullptr;
  RuntimeStringAppend(&s, nullptr);
  EXPECT_EQ(s, nullptr);
  String* piece = make("abc");
  RuntimeStringAppend(&s, piece);
  EXPECT_EQ(s, piece) << "appending to nothing shares the piece";
  EXPECT_EQ(piece->refCount, 2);
  RuntimeStringAppend(&s, piece);
  EXPECT_NE(s, piece) << "a shared record is never changed";
  EXPECT_EQ(text(piece), "abc");
  String* own = s;
  for (int i = 0; i < 98; ++i) RuntimeStringAppend(&s, piece);
  EXPECT_EQ(s, own);
  EXPECT_EQ(stringLength(s), 300);
  EXPECT_EQ(s->text[0], 255);
  EXPECT_EQ(s->text[301], 0);
  EXPECT_EQ(text(s).substr(294), "abcabc");
  // Its own text appended to itself.
  RuntimeStringAppend(&s, s);
  EXPECT_EQ(stringLength(s), 600);
  EXPECT_EQ(text(s).substr(0, 6) + text(s).substr(297, 6), "abcabcabcabc");
  // Held elsewhere too: the other holder keeps its text.
  String* other = s;
  RuntimeLockString(other);
  RuntimeStringAppend(&s, piece);
  EXPECT_NE(s, other);
  EXPECT_EQ(stringLength(other), 600);
  EXPECT_EQ(stringLength(s), 603);
  // A constant of an image (capacity == length, held by the image) is
  // never written, even with a count of 1.
  uint8_t buffer[] = {2, 'h', 'i', 0};
  String constant{1, buffer, 2, 2};
  String* variable = &constant;
  String* tail = make("!");
  RuntimeLockString(variable);
  RuntimeStringAppend(&variable, tail);
  EXPECT_EQ(text(variable), "hi!");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("\2hi\0", 4));
  EXPECT_EQ(constant.refCount, 1);
  RuntimeStringAppend(nullptr, tail);   // no variable: nothing happens
  for (String* each : {s, other, piece, variable, tail}) RuntimeUnlockString(each);
}

TEST_F(StringTest, CompiledAppendLoopsTakeTimeInProportionToTheirLength) {
  // build(n): s = nil; n times s &= "0123456789" through the linked
  // extension entry; returns s. 200,000 appends make 2 MB: copying the
  // whole text at each would move 200 GB and never finish.
  kit::DataBuilder data;
  uint32_t digits = data.constString("0123456789");
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  uint32_t build = code.offset();
  kit::Label top = code.newLabel(), done = code.newLabel();
  code.prologue(4);
  code.movFrameImm(-4, 0);
  code.bind(top);
  code.movRegFrame(kit::Reg::eax, 8);
  code.testRegReg(kit::Reg::eax, kit::Reg::eax);
  code.jcc(kit::Cond::e, done);
  code.decReg(kit::Reg::eax);
  code.movFrameReg(8, kit::Reg::eax);
  code.pushDataAddress(digits);
  code.leaRegFrame(kit::Reg::eax, -4);
  code.pushReg(kit::Reg::eax);
  code.callNamed("RuntimeStringAppend");
  code.addEsp(8);
  code.jmp(top);
  code.bind(done);
  code.movRegFrame(kit::Reg::eax, -4);
  code.leaveRet();
  data.setEntryPoint(build);
  kova::test::LinkedImage image(kit::assemble(code, data));
  auto buildFn = image.function<String* (*)(int32_t)>(build);
  auto* constant = reinterpret_cast<String*>(image.data(digits));
  String* built = buildFn(200000);
  ASSERT_EQ(stringLength(built), 2000000);
  EXPECT_EQ(text(built).substr(1999990), "0123456789");
  EXPECT_EQ(constant->refCount, 1);
  EXPECT_EQ(text(constant), "0123456789");
  RuntimeUnlockString(built);
  EXPECT_EQ(stringLength(buildFn(0)), 0);
}

TEST_F(StringTest, AGrowableBufferNeverSitsWhereARecordsOwnTextWould) {
  // The allocator carves blocks of every size one after another: arrange
  // for the next record and the next 244-byte buffer to be neighbours, so a
  // buffer taken carelessly would sit right after its record, and the
  // record would then be freed as one 260-byte block it never was.
  constexpr int32_t bufferBytes = 244;
  std::vector<std::pair<void*, void*>> pairs;
  void* record = nullptr;
  void* buffer = nullptr;
  for (int i = 0; i < 10000 && !buffer; ++i) {
    void* r = kova::runtime::allocate(16, kova::runtime::AllocMode::mustSucceed);
    void* b = kova::runtime::allocate(bufferBytes, kova::runtime::AllocMode::mustSucceed);
    if (static_cast<uint8_t*>(b) == static_cast<uint8_t*>(r) + 16) record = r, buffer = b;
    else pairs.push_back({r, b});
  }
  ASSERT_NE(buffer, nullptr) << "no neighbouring blocks to arrange";
  for (auto [r, b] : pairs) kova::runtime::release(r, 16), kova::runtime::release(b, bufferBytes);
  kova::runtime::release(buffer, bufferBytes);
  kova::runtime::release(record, 16);   // the next record and buffer come from these two
  String* s = make("x");
  String* tail = make(std::string(bufferBytes - 3, 'y'));
  appendString(s, tail);   // a new record with a buffer of its own
  ASSERT_EQ(stringLength(s), bufferBytes - 2);
  EXPECT_NE(s->text, reinterpret_cast<uint8_t*>(s + 1));
  RuntimeUnlockString(s);
  RuntimeUnlockString(tail);
  // Both blocks went back where they came from: the same sizes come back.
  void* again = kova::runtime::allocate(bufferBytes, kova::runtime::AllocMode::mustSucceed);
  kova::runtime::release(again, bufferBytes);
}
