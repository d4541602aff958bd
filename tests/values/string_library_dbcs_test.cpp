// The string library in a double-byte code page (Japanese, code page 932):
// character counting, parts, codes, the character-stepping search, case,
// fields and trimming on Shift_JIS text. Trail bytes that look like ASCII
// ('\\' in 0x95 0x5C, 'A' in 0x83 0x41) must never be taken for characters.
// The program runs under a Japanese Wine locale and refuses to run otherwise.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "runtime/allocator.h"
#include "values/char_tables.h"
#include "values/string.h"
#include "values/string_library.h"

using namespace kova::values;

namespace {

constexpr UINT japaneseCodePage = 932;
constexpr LCID japaneseLocale = 0x0411;

// Shift_JIS characters used below.
#define NICHI "\x93\xFA"     // 日
#define HON "\x96\x7B"       // 本
#define GO "\x8C\xEA"        // 語
#define HYOU "\x95\x5C"      // 表: its trail byte is '\\'
#define A_KANA "\x83\x41"    // ア: its trail byte is 'A'
#define WIDE_SPACE "\x81\x40"
#define WIDE_a "\x82\x81"
#define WIDE_b "\x82\x82"
#define WIDE_A "\x82\x60"
#define WIDE_B "\x82\x61"

String* make(const std::string& text) { return makeString(text.data(), int32_t(text.size())); }
std::string text(const String* s) {
  return std::string(reinterpret_cast<const char*>(stringBytes(s)), size_t(stringLength(s)));
}

void expectResult(String* result, String* argument, const std::string& expected, bool same,
                  const std::string& what) {
  EXPECT_EQ(text(result), expected) << what;
  EXPECT_EQ(result != nullptr && result == argument, same) << what;
  if (argument) {
    EXPECT_EQ(argument->refCount, result == argument ? 2 : 1) << what;
  }
  RuntimeUnlockString(result);
}

class DbcsStringLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[LOCALE_NAME_MAX_LENGTH] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNAME, name, sizeof name);
    ASSERT_EQ(GetACP(), japaneseCodePage) << "run this program with LC_ALL=ja_JP.UTF-8; locale " << name;
    ASSERT_EQ(GetUserDefaultLCID(), japaneseLocale) << "locale " << name;
    ASSERT_TRUE(charTables().dbcsMode) << "code page 932 without lead bytes";
    before_ = kova::runtime::bytesInUse();
  }
  void TearDown() override { EXPECT_EQ(kova::runtime::bytesInUse(), before_) << "string memory leaked"; }
  uint32_t before_ = 0;
};

using PartEntry = String* (*)(String*, int32_t);

}  // namespace

TEST_F(DbcsStringLibraryTest, PartsCountCharacters) {
  const std::string mixed = NICHI HON GO "abc";   // 6 characters, 9 bytes
  struct Case { const char* what; PartEntry entry; int32_t n; std::string expected; bool same; };
  const Case cases[] = {
      {"left 2", StringDBCSLeft, 2, NICHI HON, false},
      {"left 6", StringDBCSLeft, 6, mixed, true},
      {"left 0", StringDBCSLeft, 0, "", false},
      {"right 4", StringDBCSRight, 4, GO "abc", false},
      {"right 6", StringDBCSRight, 6, mixed, true},
      {"right 0", StringDBCSRight, 0, "", false},
      {"right min", StringDBCSRight, INT32_MIN, "", false},
      {"mid2 3", StringDBCSMid2, 3, GO "abc", false},
      {"mid2 0", StringDBCSMid2, 0, mixed, true},
      {"mid2 7", StringDBCSMid2, 7, "", false},
      {"byte left 1", StringLeft, 1, "\x93", false},   // the byte forms still count bytes
      {"byte mid2 3", StringMid2, 3, HON GO "abc", false},
  };
  for (const Case& c : cases) {
    String* s = make(mixed);
    expectResult(c.entry(s, c.n), s, c.expected, c.same, c.what);
    RuntimeUnlockString(s);
  }

  struct Middle { int32_t start, n; std::string expected; bool same; };
  const Middle middles[] = {
      {2, 2, HON GO, false},   {0, 3, NICHI HON, false},   // a start of 0 takes one character fewer
      {5, 9, "bc", false},     {1, 6, mixed, true},         {1, INT32_MAX, mixed, true},
      {7, 1, "", false},       {3, 0, "", false},           {INT32_MIN, INT32_MAX, "", false},
  };
  for (const Middle& m : middles) {
    String* s = make(mixed);
    expectResult(StringDBCSMid3(s, m.start, m.n), s, m.expected, m.same,
                 "mid3 " + std::to_string(m.start) + "," + std::to_string(m.n));
    RuntimeUnlockString(s);
  }

  String* s = make(mixed);
  EXPECT_EQ(StringDBCSLen(s), 6);
  EXPECT_EQ(StringLen(s), 9);
  RuntimeUnlockString(s);
  // A lead byte in the last position is one character, never read past.
  String* dangling = make("ab\x93");
  EXPECT_EQ(StringDBCSLen(dangling), 3);
  expectResult(StringDBCSLeft(dangling, 3), dangling, "ab\x93", true, "dangling left 3");
  expectResult(StringDBCSRight(dangling, 1), dangling, "\x93", false, "dangling right 1");
  expectResult(StringDBCSMid3(dangling, 3, 5), dangling, "\x93", false, "dangling mid3");
  RuntimeUnlockString(dangling);
}

TEST_F(DbcsStringLibraryTest, CharacterCodes) {
  struct Case { std::string source; int32_t asc, dbcsAsc; };
  const Case cases[] = {
      {NICHI HON, 0x93, 0x93FA}, {"\x93", 0x93, 0x93}, {"\xB1", 0xB1, 0xB1},   // half-width katakana
      {"a" NICHI, 'a', 'a'},     {"", 0, 0},
  };
  for (const Case& c : cases) {
    String* s = make(c.source);
    EXPECT_EQ(StringAsc(s), c.asc) << c.source;
    EXPECT_EQ(StringDBCSAsc(s), c.dbcsAsc) << c.source;
    RuntimeUnlockString(s);
  }
  String* nichi = StringDBCSChr(0x93FA);
  String* kana = StringDBCSChr(0xB1);
  EXPECT_EQ(text(nichi), NICHI);
  EXPECT_EQ(text(kana), "\xB1");
  RuntimeUnlockString(nichi);
  RuntimeUnlockString(kana);
}

TEST_F(DbcsStringLibraryTest, SearchStepsWholeCharacters) {
  struct Case { int32_t start; std::string source, find; int32_t inStr, inStrB, dbcsInStr; };
  const Case cases[] = {
      // The first '\\' byte is the trail byte of 表; only the second is a character.
      {1, HYOU "\\" HYOU, "\\", 3, 2, 2},
      {1, NICHI HON NICHI HON, NICHI HON, 1, 1, 1},
      {2, NICHI HON NICHI HON, NICHI HON, 5, 5, 3},        // start 2: byte 2 / character 2
      {1, "x" WIDE_a WIDE_B "c", WIDE_A WIDE_b "C", 2, 0, 2},   // full-width letters fold too
      {1, NICHI HON GO "ABC", "bc", 8, 0, 5},
      {6, NICHI HON GO "abc", "c", 9, 9, 6},
      {7, NICHI HON GO "abc", "c", 9, 9, 0},
      // An empty find answers the start: as given by the byte forms, as a
      // character number (0 at or below 0, the count + 1 past the end) by
      // the character form.
      {4, NICHI HON GO "abc", "", 4, 4, 4},
      {3, NICHI HON GO "abc", "", 3, 3, 3},
      {0, NICHI HON GO "abc", "", 0, 0, 0},
      {-2, NICHI HON GO "abc", "", -2, -2, 0},
      {20, NICHI HON GO "abc", "", 20, 20, 7},
      {1, "", "", 0, 0, 0},
      {1, A_KANA "a", "a", 3, 3, 2},   // a byte-wise scan would match the trail byte of ア
  };
  for (const Case& c : cases) {
    String* source = make(c.source);
    String* find = make(c.find);
    EXPECT_EQ(StringInStr(c.start, source, find), c.inStr) << c.start << " " << c.source << " / " << c.find;
    EXPECT_EQ(StringInStrB(c.start, source, find), c.inStrB) << c.start << " " << c.source << " / " << c.find;
    EXPECT_EQ(StringDBCSInStr(c.start, source, find), c.dbcsInStr) << c.start << " " << c.source << " / " << c.find;
    RuntimeUnlockString(source);
    RuntimeUnlockString(find);
  }
}

TEST_F(DbcsStringLibraryTest, ReplacementAndFieldsSkipTrailBytes) {
  String* source = make(HYOU "\\" HYOU "\\");
  String* backslash = make("\\");
  String* slash = make("/");
  expectResult(StringReplaceAll(source, backslash, slash), source, HYOU "/" HYOU "/", false, "replace all");
  expectResult(StringReplace(source, backslash, nullptr), source, HYOU HYOU "\\", false, "replace first");
  EXPECT_EQ(StringCountFields(source, backslash), 3);
  expectResult(StringNthField(source, backslash, 1), source, HYOU, false, "field 1");
  expectResult(StringNthField(source, backslash, 2), source, HYOU, false, "field 2");
  expectResult(StringNthField(source, backslash, 3), source, "", false, "field 3");
  // An empty delimiter: the whole text is one field, and no field is returned.
  EXPECT_EQ(StringCountFields(source, nullptr), 1);
  for (int32_t n : {0, 1, 2}) expectResult(StringNthField(source, nullptr, n), source, "", false, "no delimiter");
  EXPECT_EQ(StringCountFields(nullptr, nullptr), 0);
  for (String* s : {source, backslash, slash}) RuntimeUnlockString(s);
}

TEST_F(DbcsStringLibraryTest, CaseMapsWholeCharacters) {
  struct Case { std::string source, lower, upper, title; };
  const Case cases[] = {
      {WIDE_a WIDE_b "c" NICHI, WIDE_a WIDE_b "c" NICHI, WIDE_A WIDE_B "C" NICHI, WIDE_A WIDE_b "c" NICHI},
      {"x" A_KANA "B", "x" A_KANA "b", "X" A_KANA "B", "X" A_KANA "b"},   // ア is not a letter 'A'
      {"ab" WIDE_SPACE "cd", "ab" WIDE_SPACE "cd", "AB" WIDE_SPACE "CD", "Ab" WIDE_SPACE "Cd"},
      {"hELLO wORLD", "hello world", "HELLO WORLD", "Hello World"},
  };
  for (const Case& c : cases) {
    String* s = make(c.source);
    struct Result { const char* what; String* (*entry)(String*); const std::string& expected; };
    for (const Result& r : {Result{"lower", StringLCase, c.lower}, Result{"upper", StringUCase, c.upper},
                            Result{"title", StringTitleCase, c.title}}) {
      String* changed = r.entry(s);
      EXPECT_EQ(text(changed), r.expected) << r.what << " of " << c.source;
      RuntimeUnlockString(changed);
    }
    EXPECT_EQ(text(s), c.source);
    RuntimeUnlockString(s);
  }
}

TEST_F(DbcsStringLibraryTest, TrimmingWalksCharacters) {
  struct Case { std::string source, left, right, both; };
  const Case cases[] = {
      {WIDE_SPACE " " NICHI HON WIDE_SPACE "\t", NICHI HON WIDE_SPACE "\t", WIDE_SPACE " " NICHI HON, NICHI HON},
      {WIDE_SPACE WIDE_SPACE, "", "", ""},
      {NICHI HON, NICHI HON, NICHI HON, NICHI HON},
      {" ab\x93", "ab\x93", " ab\x93", "ab\x93"},   // a dangling lead byte ends the walk and stays
      {" \x93", "\x93", " \x93", "\x93"},
  };
  for (const Case& c : cases) {
    String* s = make(c.source);
    expectResult(runLTrim(s), s, c.left, c.left == c.source, "left of " + c.source);
    expectResult(runRTrim(s), s, c.right, c.right == c.source, "right of " + c.source);
    expectResult(runTrim(s), s, c.both, c.both == c.source, "both of " + c.source);
    RuntimeUnlockString(s);
  }
}
