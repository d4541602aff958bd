// The string library in a single-byte code page: parts, codes, case, search
// (Boyer-Moore against a reference scan), replacement, fields and trimming,
// the reference counts each entry leaves behind, and the entries as compiled
// code reaches them by name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/allocator.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"
#include "values/char_tables.h"
#include "values/string.h"
#include "values/string_library.h"
#include "values/string_search.h"

using namespace kova::values;

namespace {

// The Windows ANSI code page that SetUp requires; the case, folding and white-space expectations
// below hold only in it.
constexpr UINT westernCodePage = 1252;

// The length is passed explicitly, so embedded zero bytes stay part of the text. The tests treat
// the result for empty text as possibly null, which is why later checks guard with `s &&` or `if
// (s)`.
String* make(const std::string& text) { return makeString(text.data(), int32_t(text.size())); }
// Copies exactly stringLength bytes, so zero bytes inside the text survive. The tests also call it
// on null results and expect an empty std::string.
std::string text(const String* s) {
  return std::string(reinterpret_cast<const char*>(stringBytes(s)), size_t(stringLength(s)));
}

// Checks a result's text and whether it is the argument itself (with the one
// reference the caller now owns), then gives the result back.
void expectResult(String* result, String* argument, const std::string& expected, bool same,
                  const std::string& what) {
  // Compare the bytes first, so a wrong result is reported with its text before the reference
  // checks.
  EXPECT_EQ(text(result), expected) << what;
  // A null result never counts as the argument. An empty result is therefore reported as "not
  // same" even when the argument was null too.
  EXPECT_EQ(result != nullptr && result == argument, same) << what;
  if (result && result != argument) {
    // A newly made result must carry exactly the one reference handed to the caller, and nothing
    // more.
    EXPECT_EQ(result->refCount, 1) << what;
  }
  if (argument) {
    // The test holds one reference to the argument. When the entry hands the argument back, it
    // must have added one for the caller, which makes 2. Otherwise the count must still be 1.
    EXPECT_EQ(argument->refCount, result == argument ? 2 : 1) << what;
  }
  // Releasing here brings a shared argument back to 1, so the caller's own release frees it and
  // TearDown's byte count balances.
  RuntimeUnlockString(result);
}

// The leftmost occurrence at or after `from`, byte by byte: the reference
// every exact search must agree with.
int32_t referenceFind(const std::string& text, const std::string& pattern, int32_t from) {
  // The position is kept in 64 bits, so `p + size` cannot overflow. A pattern longer than the text
  // runs no iteration and gives notFound. The result is 0-based: for "abcabc" and "abc" from 1 it
  // is 3, which callers turn into InStr's 1-based 4.
  for (int64_t p = from; p + int64_t(pattern.size()) <= int64_t(text.size()); ++p)
    if (std::memcmp(text.data() + p, pattern.data(), pattern.size()) == 0) return int32_t(p);
  return notFound;
}

// Fails the test when strings leak or are freed twice.
class StringLibraryTest : public ::testing::Test {
 protected:
  // Runs before every test. A failed assertion here stops the test, so no expectation is checked
  // under the wrong code page.
  void SetUp() override {
    // The expected case mappings and white space are those of Western European text.
    ASSERT_EQ(GetACP(), westernCodePage) << "run this program with LC_ALL=en_US.UTF-8";
    // With DBCS mode off, every DBCS entry must treat each byte as one character. That is why the
    // tests expect them to give exactly what the byte entries give.
    ASSERT_FALSE(charTables().dbcsMode);
    // Records the allocator's usage as a baseline. A leak or a double release then shows up as a
    // different total in TearDown.
    before_ = kova::runtime::bytesInUse();
  }
  // Compares the allocator's usage against the SetUp baseline, so any string left unreleased by
  // the test fails it.
  void TearDown() override { EXPECT_EQ(kova::runtime::bytesInUse(), before_) << "string memory leaked"; }
  uint32_t before_ = 0;
};

using PartEntry = String* (*)(String*, int32_t);
using MiddleEntry = String* (*)(String*, int32_t, int32_t);

}  // namespace

TEST_F(StringLibraryTest, PartsClampAndShareTheWholeText) {
  // Each case runs through the byte entry and its DBCS twin, which must agree
  // in a single-byte code page.
  struct Case { const char* what; PartEntry bytes, dbcs; const char* source; int32_t n; const char* expected; bool same; };
  // The table holds these rules. A count of 0 or less gives an empty result, never the argument. A
  // count at or past the length gives the argument itself, shared. For Mid2, any start of 1 or
  // less (even INT32_MIN) keeps the whole text, and a start past the end gives empty: "abc" from 3
  // is "c", from 4 is "".
  const Case cases[] = {
      {"left 0", StringLeft, StringDBCSLeft, "abc", 0, "", false},
      {"left -4", StringLeft, StringDBCSLeft, "abc", -4, "", false},
      {"left 2", StringLeft, StringDBCSLeft, "abc", 2, "ab", false},
      {"left 3", StringLeft, StringDBCSLeft, "abc", 3, "abc", true},
      {"left max", StringLeft, StringDBCSLeft, "abc", INT32_MAX, "abc", true},
      {"right -1", StringRight, StringDBCSRight, "abc", -1, "", false},
      {"right 2", StringRight, StringDBCSRight, "abc", 2, "bc", false},
      {"right 9", StringRight, StringDBCSRight, "abc", 9, "abc", true},
      {"mid2 -5", StringMid2, StringDBCSMid2, "abc", -5, "abc", true},
      {"mid2 min", StringMid2, StringDBCSMid2, "abc", INT32_MIN, "abc", true},
      {"mid2 1", StringMid2, StringDBCSMid2, "abc", 1, "abc", true},
      {"mid2 2", StringMid2, StringDBCSMid2, "abc", 2, "bc", false},
      {"mid2 3", StringMid2, StringDBCSMid2, "abc", 3, "c", false},
      {"mid2 4", StringMid2, StringDBCSMid2, "abc", 4, "", false},
      {"left of empty", StringLeft, StringDBCSLeft, "", 3, "", false},
  };
  for (const Case& c : cases) {
    for (PartEntry entry : {c.bytes, c.dbcs}) {
      // A fresh source for each entry lets expectResult start from a count of 1 every time.
      String* s = makeCString(c.source);
      expectResult(entry(s, c.n), s, c.expected, c.same, std::string(c.what) + (entry == c.dbcs ? " (DBCS)" : ""));
      RuntimeUnlockString(s);
    }
  }
}

TEST_F(StringLibraryTest, MiddlePartsCountFromAStartThatMayLieBeforeTheText) {
  struct Case { const char* source; int32_t start, n; const char* expected; bool same; };
  // The part covers positions start through start+n-1, cut to 1..length. So (0,3) covers 0..2 and
  // gives "ab", and (-2,4) covers -2..1 and gives "a". (0,4) still covers all of "abc" and returns
  // it shared. (INT32_MIN, INT32_MAX) covers -2147483648..-2 and must come out empty without
  // overflowing.
  const Case cases[] = {
      {"abcdef", 0, 3, "ab", false},     // a start of 0 takes one byte fewer
      {"abcdef", -2, 4, "a", false},     {"abcdef", -3, 3, "", false},
      {"abc", 2, 100, "bc", false},      {"abc", 1, 3, "abc", true},
      {"abc", 0, 4, "abc", true},        {"abc", 1, INT32_MAX, "abc", true},
      {"abc", 2, 1, "b", false},         {"abc", 3, 1, "c", false},
      {"abc", 4, 1, "", false},          {"abc", 2, 0, "", false},
      {"abc", 2, -1, "", false},         {"abc", INT32_MIN, INT32_MAX, "", false},
      {"abc", INT32_MAX, INT32_MAX, "", false},
      {"", 1, 1, "", false},
  };
  for (const Case& c : cases) {
    for (MiddleEntry entry : {StringMid3, StringDBCSMid3}) {
      String* s = makeCString(c.source);
      expectResult(entry(s, c.start, c.n), s, c.expected, c.same,
                   std::string(c.source) + " " + std::to_string(c.start) + "," + std::to_string(c.n) +
                       (entry == StringDBCSMid3 ? " (DBCS)" : ""));
      RuntimeUnlockString(s);
    }
  }
}

TEST_F(StringLibraryTest, LengthsAndCharacterCodes) {
  // A zero byte sits inside the text. Both lengths count it, and Asc reads only the first byte.
  String* s = make(std::string("\xE9t\0\xE9", 4));
  EXPECT_EQ(StringLen(s), 4);
  EXPECT_EQ(StringDBCSLen(s), 4);
  EXPECT_EQ(StringLen(nullptr), 0);
  EXPECT_EQ(StringDBCSLen(nullptr), 0);
  EXPECT_EQ(StringAsc(s), 0xE9);   // bytes are unsigned
  EXPECT_EQ(StringDBCSAsc(s), 0xE9);
  EXPECT_EQ(StringAsc(nullptr), 0);
  EXPECT_EQ(StringDBCSAsc(nullptr), 0);
  RuntimeUnlockString(s);
  String* pair = make("\x81\x40");   // no lead bytes in this code page
  EXPECT_EQ(StringDBCSAsc(pair), 0x81);
  RuntimeUnlockString(pair);

  struct Case { const char* what; String* made; std::string expected; };
  // Chr keeps only the low byte: 0x141 gives 'A' and -1 gives 0xFF. Chr(0) gives a one-byte
  // string, not an empty one. DBCSChr writes values above 255 as two bytes, high then low, from
  // the low 16 bits: 0x1234567 gives 0x45 0x67.
  const Case cases[] = {
      {"chr 0", StringChr(0), std::string(1, '\0')},
      {"chr 65", StringChr(65), "A"},
      {"chr 0x141", StringChr(0x141), "A"},
      {"chr -1", StringChr(-1), "\xFF"},
      {"dbcs chr 65", StringDBCSChr(65), "A"},
      {"dbcs chr 255", StringDBCSChr(255), "\xFF"},
      {"dbcs chr 0x8140", StringDBCSChr(0x8140), "\x81\x40"},   // two bytes in every code page
      {"dbcs chr 0x1234567", StringDBCSChr(0x1234567), "\x45\x67"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.made), c.expected) << c.what;
    // Checking the length as well catches a zero byte that was dropped or a terminator that was
    // counted.
    EXPECT_EQ(stringLength(c.made), int32_t(c.expected.size())) << c.what;
    RuntimeUnlockString(c.made);
  }
}

TEST_F(StringLibraryTest, CaseChangesCopyAndFollowTheCodePage) {
  struct Case { std::string source, lower, upper, title; };
  // Title case raises the first letter after the start or after white space and lowers the rest.
  // "123abc" stays as it is because its word starts with a digit. The zero byte in "a\0b c" starts
  // no word. The no-break space 0xA0 does, so 0xE9 after it becomes 0xC9.
  const Case cases[] = {
      {"hELLO wORLD", "hello world", "HELLO WORLD", "Hello World"},
      {"ab-cd x.y", "ab-cd x.y", "AB-CD X.Y", "Ab-cd X.y"},   // only white space starts a word
      {"  two\tWORDS\xA0\xE9LAN", "  two\twords\xA0\xE9lan", "  TWO\tWORDS\xA0\xC9LAN",
       "  Two\tWords\xA0\xC9lan"},
      {"\xFF\x9F", "\xFF\xFF", "\x9F\x9F", "\x9F\xFF"},   // y-diaeresis and its capital
      {std::string("a\0b c", 5), std::string("a\0b c", 5), std::string("A\0B C", 5), std::string("A\0b C", 5)},
      {"123abc", "123abc", "123ABC", "123abc"},
  };
  for (const Case& c : cases) {
    String* s = make(c.source);
    EXPECT_EQ(text(s), c.source);
    // `expected` refers into the current Case, which outlives each Result in the inner loop.
    struct Result { const char* what; String* (*entry)(String*); const std::string& expected; };
    for (const Result& r : {Result{"lower", StringLCase, c.lower}, Result{"upper", StringUCase, c.upper},
                            Result{"title", StringTitleCase, c.title}}) {
      String* changed = r.entry(s);
      EXPECT_EQ(text(changed), r.expected) << r.what << " of " << c.source;
      // Even an unchanged text ("ab-cd x.y" lowered) comes back as a new record, so the argument's
      // count stays 1.
      EXPECT_NE(changed, s) << r.what;
      RuntimeUnlockString(changed);
    }
    EXPECT_EQ(text(s), c.source) << "the argument changed";
    EXPECT_EQ(s->refCount, 1);
    RuntimeUnlockString(s);
  }
  EXPECT_EQ(StringLCase(nullptr), nullptr);
  EXPECT_EQ(StringUCase(nullptr), nullptr);
  EXPECT_EQ(StringTitleCase(nullptr), nullptr);
}

TEST_F(StringLibraryTest, InStrFoldsCaseAndInStrBComparesBytes) {
  struct Case { int32_t start; std::string source, find; int32_t folded, binary; };
  // Starts and answers are 1-based, and 0 means not found. A start of 1 or less searches from the
  // first byte, as (0,"a")→1 and (INT32_MIN,"c")→3 show. InStr and DBCSInStr fold case, while
  // InStrB does not: searching for "ABC" in "abcabc" from 3 gives 4 folded and 0 binary.
  const Case cases[] = {
      {1, "Hello", "LL", 3, 0},
      {1, "Hello", "ll", 3, 3},
      {3, "abc", "", 3, 3},            // an empty find gives the start unchanged
      {0, "abc", "", 0, 0},
      {99, "abc", "", 99, 99},
      {-7, "abc", "", -7, -7},
      {1, "", "", 0, 0},               // but an empty source gives 0
      {1, "", "a", 0, 0},
      {0, "abc", "a", 1, 1},
      {-5, "abc", "b", 2, 2},
      {INT32_MIN, "abc", "c", 3, 3},
      {4, "abc", "c", 0, 0},
      {INT32_MAX, "abc", "c", 0, 0},
      {3, "abcabc", "ABC", 4, 0},
      {2, "abcabc", "abc", 4, 4},
      {1, "abc", "abcd", 0, 0},
      {1, "\xE9t\xC9", "\xC9T\xC9", 1, 0},   // accented letters fold through the code page
      {1, std::string("a\0b\0B", 5), std::string("\0b", 2), 2, 2},
      {3, std::string("a\0b\0B", 5), std::string("\0b", 2), 4, 0},
      {1, "x[y]", "]", 4, 4},
  };
  for (const Case& c : cases) {
    String* source = make(c.source);
    String* find = make(c.find);
    EXPECT_EQ(StringInStr(c.start, source, find), c.folded) << c.start << " " << c.source << " / " << c.find;
    EXPECT_EQ(StringDBCSInStr(c.start, source, find), c.folded) << c.start << " " << c.source << " / " << c.find;
    EXPECT_EQ(StringInStrB(c.start, source, find), c.binary) << c.start << " " << c.source << " / " << c.find;
    // A search must take no lasting reference to either argument. The null check skips strings
    // made from empty text.
    for (String* s : {source, find}) {
      if (s) {
        EXPECT_EQ(s->refCount, 1);
      }
    }
    RuntimeUnlockString(source);
    RuntimeUnlockString(find);
  }
}

TEST_F(StringLibraryTest, BoyerMooreAgreesWithAReferenceScan) {
  // Texts from small alphabets give many partial matches; the fixed cases put
  // matches at the very ends, zero bytes in the pattern, periodic patterns and
  // patterns longer than the stack tables or the text.
  std::mt19937 random(20261212);
  // For alphabets up to 26 this gives letters from 'a'. For 256 the 'a' cancels out, so every byte
  // value from 0 to 255 can occur, zero included.
  auto randomText = [&](size_t length, int alphabet) {
    std::string t(length, '\0');
    for (char& c : t) c = char('a' + int(random() % unsigned(alphabet)) - (alphabet > 26 ? 'a' : 0));
    return t;
  };
  struct Case { std::string text, pattern; };
  std::vector<Case> cases;
  for (int round = 0; round < 150; ++round) {
    // The rounds cycle through alphabets of 2, 4 and 256 symbols. Small alphabets give long
    // partial matches that the shift tables must handle.
    int alphabet = round % 3 == 0 ? 2 : (round % 3 == 1 ? 4 : 256);
    std::string t = randomText(100 + random() % 3000, alphabet);
    // Every tenth round allows patterns of up to 1500 bytes; the others stay at 40 or below.
    size_t m = 1 + random() % (round % 10 == 0 ? 1500 : 40);
    // On even rounds the pattern is cut from the text, so the search has at least one hit to find.
    if (round % 2 == 0 && m < t.size()) {
      cases.push_back({t, t.substr(random() % (t.size() - m + 1), m)});   // occurs at least once
    } else {
      cases.push_back({t, randomText(m, alphabet)});
    }
  }
  const std::string periodic = std::string(5000, 'a');
  std::string tail(10000, 'x');
  const std::string zeroPattern = std::string("q\0r\0s", 5) + std::string(95, 'z');
  std::string withZeros = tail;
  // Overwrites the final 100 bytes, so the only match ends on the text's last byte.
  withZeros.replace(withZeros.size() - zeroPattern.size(), zeroPattern.size(), zeroPattern);
  cases.push_back({withZeros, zeroPattern});                                  // ends at the last byte
  cases.push_back({tail + "abcde", "abcde"});
  cases.push_back({"abcde" + tail, "abcde"});
  cases.push_back({periodic, std::string(100, 'a')});
  cases.push_back({periodic, std::string(99, 'a') + "b"});
  cases.push_back({periodic + "b", std::string(1300, 'a') + "b"});             // beyond the stack tables
  cases.push_back({std::string(3000, 'a') + "ba", "ba" + std::string(2000, 'a')});
  cases.push_back({std::string("abababab") + std::string(200, 'a') + "abababab", "abababab"});
  cases.push_back({"aabaabaabaab" + std::string(150, 'c') + "baabaabaab", "baabaabaab"});
  cases.push_back({std::string(500, 'y'), std::string(1500, 'y')});           // longer than the text
  cases.push_back({std::string(2000, 'y'), std::string(2000, 'y')});

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    int32_t n = int32_t(c.text.size()), m = int32_t(c.pattern.size());
    auto* t = reinterpret_cast<const uint8_t*>(c.text.data());
    auto* p = reinterpret_cast<const uint8_t*>(c.pattern.data());
    // boyerMooreFind answers 0-based, like referenceFind from 0, so the two must match exactly,
    // notFound included.
    ASSERT_EQ(boyerMooreFind(t, n, p, m), referenceFind(c.text, c.pattern, 0)) << "case " << i << " m=" << m;
    String* source = make(c.text);
    String* find = make(c.pattern);
    // The later starts probe the end of the text. n-m+1 is the last 1-based start where a match
    // still fits. For short texts or long patterns some of these starts go negative and must
    // behave like 1.
    for (int32_t start : {1, 2, n / 3, n - m - 80, n - m - 81, n - m + 1}) {
      // Starts below 1 search from the first byte. Adding 1 turns the 0-based reference into
      // InStrB's 1-based answer, with notFound becoming its not-found result.
      int32_t expected = referenceFind(c.text, c.pattern, start > 1 ? start - 1 : 0) + 1;
      ASSERT_EQ(StringInStrB(start, source, find), expected) << "case " << i << " start " << start << " m=" << m;
    }
    RuntimeUnlockString(source);
    RuntimeUnlockString(find);
  }
}

TEST_F(StringLibraryTest, SearchesRunConcurrentlyOnThreads) {
  // Each thread searches its own strings: nothing a search keeps may be shared.
  auto work = [](int seed, bool* agreed) {
    std::mt19937 random(seed);
    *agreed = true;
    // Each thread stops at its first disagreement, so its flag keeps the failure.
    for (int round = 0; round < 200 && *agreed; ++round) {
      std::string t(2000 + random() % 500, 'a');
      for (char& c : t) c = char('a' + random() % 3);
      // Odd seeds use patterns of up to 1204 bytes, even seeds up to 34. The texts are at least
      // 2000 bytes, so `t.size() - m` stays positive.
      size_t m = 5 + random() % (seed % 2 ? 1200 : 30);
      std::string pattern = t.substr(random() % (t.size() - m), m);
      String* source = make(t);
      String* find = make(pattern);
      *agreed = StringInStrB(1, source, find) == referenceFind(t, pattern, 0) + 1 &&
                StringInStr(1, source, find) == referenceFind(t, pattern, 0) + 1;
      RuntimeUnlockString(source);
      RuntimeUnlockString(find);
    }
  };
  // Each thread writes only its own flag. They are read only after every join.
  bool agreed[4];
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(work, i + 1, &agreed[i]);
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(agreed[i]) << "thread " << i;
}

TEST_F(StringLibraryTest, ReplacementsFoldCaseAndNeverOverlap) {
  struct Case { std::string source, find, replacement, first, all; bool firstSame, allSame; };
  // Replace changes the first case-folded match. ReplaceAll scans left to right and resumes after
  // each match, so "aaa" with "aa" gives "ba". It never searches inserted text, so "aXa" gives
  // "aaXaa". With no match, Replace returns the argument shared. An empty find returns it from
  // both.
  const Case cases[] = {
      {"Foo foo", "FOO", "x", "x foo", "x x", false, false},
      {"aaa", "aa", "b", "ba", "ba", false, false},
      {"aXa", "a", "aa", "aaXa", "aaXaa", false, false},      // replaced text is not searched again
      {"abc", "", "z", "abc", "abc", true, true},             // an empty find changes nothing
      {"abc", "d", "z", "abc", "abc", true, false},           // replace-all gives a copy
      {"aaa", "a", "", "aa", "", false, false},
      {"abc", "abc", "", "", "", false, false},
      {"", "a", "z", "", "", false, false},
      {"a.b.c", ".", "::", "a::b.c", "a::b::c", false, false},
      {std::string("a\0b\0", 4), std::string("\0", 1), "-", std::string("a-b\0", 4), "a-b-", false, false},
      {"\xE9t\xE9", "\xC9", "E", "Et\xE9", "EtE", false, false},
  };
  for (const Case& c : cases) {
    String* source = make(c.source);
    String* find = make(c.find);
    String* replacement = make(c.replacement);
    expectResult(StringReplace(source, find, replacement), source, c.first, c.firstSame, "first: " + c.source);
    expectResult(StringReplaceAll(source, find, replacement), source, c.all, c.allSame, "all: " + c.source);
    // The find and replacement strings are only read, so their counts must still be 1.
    for (String* s : {find, replacement}) {
      if (s) {
        EXPECT_EQ(s->refCount, 1);
      }
    }
    for (String* s : {source, find, replacement}) RuntimeUnlockString(s);
  }
}

// 20000 commas grow to 7 bytes each, 60000 bytes to 180000. Replacing back must then restore the
// source exactly, which checks that the longer find is matched at every place.
TEST_F(StringLibraryTest, ReplaceAllOverALargeText) {
  std::string source, expected;
  for (int i = 0; i < 20000; ++i) {
    source += "ab,";
    expected += "ab<comma>";
  }
  String* s = make(source);
  String* find = make(",");
  String* longer = make("<comma>");
  String* result = StringReplaceAll(s, find, longer);
  EXPECT_EQ(text(result), expected);
  String* back = StringReplaceAll(result, longer, find);
  EXPECT_EQ(text(back), source);
  for (String* x : {s, find, longer, result, back}) RuntimeUnlockString(x);
}

TEST_F(StringLibraryTest, FieldsSplitAtEveryDelimiter) {
  struct Case { std::string source, delimiter; int32_t count; std::vector<std::string> fields; };
  // A non-empty source has one more field than it has delimiters, matched without overlap and with
  // case folded: "aaaaa" by "aa" gives "", "", "a". An empty source counts 0. An empty delimiter
  // counts 1 yet gives no field, so its only checks are the out-of-range ones below.
  const Case cases[] = {
      {"a,,b", ",", 3, {"a", "", "b"}},
      {"a,b", ",", 2, {"a", "b"}},
      {"xAyaz", "a", 3, {"x", "y", "z"}},     // letters match without regard to case
      {",a,", ",", 3, {"", "a", ""}},
      {"one, two, three", ", ", 3, {"one", "two", "three"}},
      {"aaaaa", "aa", 3, {"", "", "a"}},
      {"abc", "x", 1, {"abc"}},
      {"abc", "", 1, {}},
      {"", ",", 0, {}},
      {std::string("k\0v\0", 4), std::string("\0", 1), 3, {"k", "v", ""}},
      {"1\xE9" "2\xC9" "3", "\xC9", 3, {"1", "2", "3"}},
  };
  for (const Case& c : cases) {
    String* source = make(c.source);
    String* delimiter = make(c.delimiter);
    EXPECT_EQ(StringCountFields(source, delimiter), c.count) << c.source << " / " << c.delimiter;
    for (int32_t n = 1; n <= int32_t(c.fields.size()); ++n) {
      // Only a source with no delimiter in it comes back whole, and then shared.
      bool whole = c.fields.size() == 1;
      expectResult(StringNthField(source, delimiter, n), source, c.fields[size_t(n) - 1], whole,
                   c.source + " field " + std::to_string(n));
    }
    // Field numbers outside 1..count, including 0, negatives and INT32_MAX, give an empty result,
    // never the source.
    for (int32_t n : {0, -1, int32_t(c.fields.size()) + 1, INT32_MAX})
      expectResult(StringNthField(source, delimiter, n), source, "", false, c.source + " field " + std::to_string(n));
    RuntimeUnlockString(source);
    RuntimeUnlockString(delimiter);
  }
}

TEST_F(StringLibraryTest, TrimmingDropsTheLocalesWhiteSpace) {
  struct Case { std::string source, left, right, both; };
  const Case cases[] = {
      {"   ", "", "", ""},
      {"\tab ", "ab ", "\tab", "ab"},
      {"\xA0\r\n\v\fx y\xA0", "x y\xA0", "\xA0\r\n\v\fx y", "x y"},   // no-break space and controls too
      {std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3)},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    String* s = make(c.source);
    // Each trim must return the argument itself exactly when it removes nothing, except that an
    // empty (null) source never counts as shared. Zero bytes are not white space, so "\0a\0" is
    // returned unchanged.
    expectResult(runLTrim(s), s, c.left, s && c.left == c.source, "left of " + c.source);
    expectResult(runRTrim(s), s, c.right, s && c.right == c.source, "right of " + c.source);
    expectResult(runTrim(s), s, c.both, s && c.both == c.source, "both of " + c.source);
    RuntimeUnlockString(s);
  }
}

TEST_F(StringLibraryTest, CompiledCodeCallsTheEntriesByName) {
  // Each function forwards its stack arguments to one entry, as compiled code
  // does: arguments pushed right to left, removed by the caller.
  kit::DataBuilder data;
  uint32_t haystack = data.constString("  one;TWO;three  ");
  uint32_t semicolon = data.constString(";");
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  // Argument i sits at frame offset 8+4i, past the saved frame pointer and the return address.
  // Pushing from the last argument down to the first rebuilds the caller's order for the entry,
  // and addEsp removes them again afterwards. The entry's result is the forwarder's result.
  auto forward = [&](const char* entry, int words) {
    uint32_t at = code.offset();
    code.prologue(0);
    for (int i = words - 1; i >= 0; --i) code.pushFrame(8 + 4 * i);
    code.callNamed(entry);
    code.addEsp(4 * words);
    code.leaveRet();
    return at;
  };
  uint32_t mid = forward("StringMid3", 3);
  // The lower-case name must still reach StringInStrB, so entries resolve by name regardless of
  // case.
  uint32_t inStrB = forward("stringinstrb", 3);
  uint32_t replaceAll = forward("StringReplaceAll", 3);
  uint32_t trim = forward("runTrim", 1);
  uint32_t count = forward("StringCountFields", 2);
  uint32_t field = forward("StringNthField", 3);
  data.setEntryPoint(mid);
  kova::test::LinkedImage image(kit::assemble(code, data));
  // The constants are String records inside the linked image's data and are passed as arguments as
  // they stand.
  auto* constant = reinterpret_cast<String*>(image.data(haystack));
  auto* delimiter = reinterpret_cast<String*>(image.data(semicolon));

  String* dash = make("-");
  String* two = make("two");
  // Positions 3 through 5 of "  one;TWO;three  " are "one".
  String* part = image.function<String* (*)(String*, int32_t, int32_t)>(mid)(constant, 3, 3);
  EXPECT_EQ(text(part), "one");
  EXPECT_EQ(image.function<int32_t (*)(int32_t, String*, String*)>(inStrB)(1, constant, delimiter), 6);
  // A byte search does not fold case, so "two" is not found in "TWO".
  EXPECT_EQ(image.function<int32_t (*)(int32_t, String*, String*)>(inStrB)(1, constant, two), 0);
  String* replaced = image.function<String* (*)(String*, String*, String*)>(replaceAll)(constant, delimiter, dash);
  EXPECT_EQ(text(replaced), "  one-TWO-three  ");
  String* trimmed = image.function<String* (*)(String*)>(trim)(constant);
  EXPECT_EQ(text(trimmed), "one;TWO;three");
  // The untrimmed constant still has two semicolons, which gives three fields.
  EXPECT_EQ(image.function<int32_t (*)(String*, String*)>(count)(constant, delimiter), 3);
  String* second = image.function<String* (*)(String*, String*, int32_t)>(field)(trimmed, delimiter, 2);
  EXPECT_EQ(text(second), "TWO");
  String* whole = image.function<String* (*)(String*)>(trim)(trimmed);
  // Trimming text with nothing to trim returns the same record, raising its count to 2.
  EXPECT_EQ(whole, trimmed);
  EXPECT_EQ(trimmed->refCount, 2);
  // No entry keeps a lasting reference to an image constant, so the counts stay 1.
  EXPECT_EQ(constant->refCount, 1);
  EXPECT_EQ(delimiter->refCount, 1);
  for (String* s : {dash, two, part, replaced, trimmed, second, whole}) RuntimeUnlockString(s);
}
