// Text encodings as compiled code reaches them (linked calls and member
// links from a kit-built image): which encodings make a converter, the
// conversions through UTF-16, the engine's own Shift_JIS, EUC-JP and
// ISO-2022-JP converters on real Japanese text and on every JIS X 0208
// character (checked against the system's code pages 932 and 20932), and
// the guess of a text's Japanese encoding.
// The program runs under an English and a Japanese Wine locale; under the
// Japanese one the Shift_JIS results are also the system's own ANSI text.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "tests/support/guarded_calls.h"
#include "values/string.h"
#include "values/text_encoding.h"

using namespace kova;
using objects::Object;
using values::String;

namespace {

// Encoding bases.
constexpr int32_t unicodeBase = 256, windowsLatin1 = 1280, windowsJapanese = 1056, shiftJis = 2561, eucJp = 2336,
                  iso2022Jp = 2080;
// Format numbers go in getTextEncoding's third argument. Under the Unicode base, 0, 1 and 2 give
// UTF-16, UTF-7 and UTF-8 as the conversion cases show, while format 3 makes no converter.
constexpr int32_t utf16Format = 0, utf7Format = 1, utf8Format = 2;
// The system table used only to cross-check the engine's EUC-JP output. The tests that use it
// first check IsValidCodePage, and then skip the check or the whole test when the system lacks it.
constexpr UINT systemEucJp = 20932;
// The system's Shift_JIS reference table. It is also compared with GetACP to decide whether the
// locale test runs.
constexpr UINT japaneseAnsiCodePage = 932;

// Every entry the tests call, with the number of 32-bit argument words it takes. The names
// beginning with '!' are the member-link spellings of the getters and converter methods. The first
// test expects them to agree with the plain names.
const std::vector<test::GuardedEntry> entries = {
    {"getTextEncoding", 3},          {"textEncodingBaseGetter", 1},     {"textEncodingVariantGetter", 1},
    {"textEncodingFormatGetter", 1}, {"textEncodingInternetName", 1},   {"getInternetTextEncoding", 1},
    {"getFontTextEncoding", 1},      {"getTextConverter", 2},           {"textConverterConvert", 2},
    {"textConverterClear", 1},       {"guessJapaneseEncoding", 1},      {"!GTextEncoding!base", 1},
    {"!GTextEncoding!variant", 1},   {"!GTextEncoding!format", 1},      {"!GTextEncoding!internetName", 1},
    {"!MTextConverter!convert", 2},  {"!MTextConverter!clear", 1},      {"StringDBCSLen", 1},
};

// Builds one call table on first use and never deletes it, so every test shares it. The builtin
// and text-encoding classes are registered inside the same initializer before GuardedCalls is
// built. NilObjectException is the one exception kind it catches.
const test::GuardedCalls& compiled() {
  static const test::GuardedCalls* calls = [] {
    objects::registerBuiltinClasses();
    values::registerTextEncodingClasses();
    return new test::GuardedCalls(entries, {"NilObjectException"});
  }();
  return *calls;
}

// Truncates a pointer to the 32-bit word the entries take as an argument.
uint32_t word(const void* pointer) { return uint32_t(uintptr_t(pointer)); }

// Expects the entry to return normally. A raised exception is still released after the failure is
// recorded, so TearDown's leak counts stay balanced, and the result word is returned either way.
uint32_t call(const char* entry, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  test::GuardedOutcome outcome = compiled().call(entry, a, b, c);
  EXPECT_EQ(outcome.exception, nullptr) << entry << " raised";
  if (outcome.exception) objects::unlockObject(outcome.exception);
  return outcome.word();
}

// Reverse of word(): a returned word read back as an object pointer, where zero becomes null.
Object* object(uint32_t word) { return reinterpret_cast<Object*>(uintptr_t(word)); }
String* string(uint32_t word) { return reinterpret_cast<String*>(uintptr_t(word)); }

// Passes an explicit length, so embedded zero bytes survive; the UTF-16 cases rely on this.
String* make(const std::string& bytes) { return values::makeString(bytes.data(), int32_t(bytes.size())); }
std::string bytesOf(const String* s) {
  return std::string(reinterpret_cast<const char*>(values::stringBytes(s)), size_t(values::stringLength(s)));
}
// Copies the bytes out and then drops the reference, so each converted result is released exactly
// once.
std::string take(String* s) {
  std::string bytes = bytesOf(s);
  values::unlockString(s);
  return bytes;
}

// Mirrors getTextEncoding's three numbers. Format and variant default to 0, so {shiftJis} means
// Shift_JIS with format 0 and variant 0.
struct Encoding {
  int32_t base;
  int32_t format = 0;
  int32_t variant = 0;
};

Object* newEncoding(Encoding e) {
  // The argument order is base, variant, format, unlike the field order. For example, {shiftJis,
  // 4, 3} passes variant 3 and format 4, which the first test reads back.
  return object(call("getTextEncoding", uint32_t(e.base), uint32_t(e.variant), uint32_t(e.format)));
}

// The converter between two encodings (nil when there is none).
Object* newConverter(Encoding from, Encoding to) {
  // Both encodings are released as soon as getTextConverter returns, and callers use only the
  // converter afterwards. A nil converter is passed back as it is.
  Object* source = newEncoding(from);
  Object* destination = newEncoding(to);
  Object* converter = object(call("getTextConverter", word(source), word(destination)));
  objects::unlockObject(source);
  objects::unlockObject(destination);
  return converter;
}

// The converted bytes; nullopt when no converter is made.
std::optional<std::string> convert(Encoding from, Encoding to, const std::string& bytes) {
  // No converter gives nullopt. The case tables print it as "(no converter)", and value() would
  // throw on it.
  Object* converter = newConverter(from, to);
  if (!converter) return std::nullopt;
  String* text = make(bytes);
  // take() copies and releases the result. The input string and the converter are released
  // afterwards, so each is freed once.
  std::string converted = take(string(call("!MTextConverter!convert", word(converter), word(text))));
  values::unlockString(text);
  objects::unlockObject(converter);
  return converted;
}

// The system's conversions, for comparison.
std::wstring systemDecode(UINT codePage, const std::string& bytes) {
  // A two-pass Windows conversion: the first call, with no buffer, returns the needed length and
  // the second fills it. An empty input makes the first call return 0 and gives an empty result.
  int count = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  std::wstring wide(size_t(count), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), wide.data(), count);
  return wide;
}
// The same two passes in the encoding direction, with no default character and no flags.
std::string systemEncode(UINT codePage, const std::wstring& wide) {
  int count = WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(count), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), bytes.data(), count, nullptr, nullptr);
  return bytes;
}

// Two upper-case hex digits and a space per byte, so bytes 1B 24 give "1B 24 ". The 4-byte buffer
// holds the three characters plus the terminator. Comparing hex strings makes byte mismatches
// readable in failure output.
std::string hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    out += buffer;
  }
  return out;
}

// Real Japanese text: kanji, hiragana, katakana, full-width punctuation and
// digits, half-width katakana, ASCII and line ends.
const std::string japaneseUtf8 =
    "日本語のテキスト、カタカナとｶﾀｶﾅ混じり。\r\n"
    "東京都・大阪府の表示（ＡＢＣ１２３）abc 123\n"
    "ソ能表 ー ｱｲｳ end";

// Each test records the engine's live object count and allocated bytes, then checks both in
// TearDown. So a test must release every object and string it receives, including exceptions.
class TextEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forces the one-time registration before the baseline is taken, so its allocations never
    // count as a leak.
    compiled();
    liveBefore_ = objects::liveObjectCount();
    bytesBefore_ = runtime::bytesInUse();
  }
  void TearDown() override {
    EXPECT_EQ(objects::liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(runtime::bytesInUse(), bytesBefore_) << "memory leaked";
  }
  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

}  // namespace

// An encoding reads back the same base, variant and format through both the plain getters and the
// member links. The internet name comes back as a null word, and both name lookups return nil even
// for "Shift_JIS".
TEST_F(TextEncodingTest, AnEncodingKeepsItsThreeNumbersAndNothingElseIsKnown) {
  Object* encoding = newEncoding({shiftJis, 4, 3});
  for (auto [getter, expected] : {std::pair{"textEncodingBaseGetter", shiftJis}, {"!GTextEncoding!base", shiftJis},
                                  {"textEncodingVariantGetter", 3}, {"!GTextEncoding!variant", 3},
                                  {"textEncodingFormatGetter", 4}, {"!GTextEncoding!format", 4}})
    EXPECT_EQ(int32_t(call(getter, word(encoding))), expected) << getter;
  EXPECT_EQ(call("textEncodingInternetName", word(encoding)), 0u);
  EXPECT_EQ(call("!GTextEncoding!internetName", word(encoding)), 0u);
  objects::unlockObject(encoding);
  String* name = make("Shift_JIS");
  EXPECT_EQ(call("getInternetTextEncoding", word(name)), 0u);
  EXPECT_EQ(call("getFontTextEncoding", word(name)), 0u);
  values::unlockString(name);
}

TEST_F(TextEncodingTest, ConvertersAreMadeForUsableEncodingsAndForOneFamily) {
  struct Case {
    const char* what;
    Encoding from, to;
    bool made;
  };
  // A converter is made when both sides map to code pages the system accepts, or when both sides
  // are one family even if neither is known. An unknown or refused base on one side only gives
  // nil.
  const Case cases[] = {
      {"Latin-1 to UTF-8", {windowsLatin1}, {unicodeBase, utf8Format}, true},
      {"UTF-16 to UTF-7", {unicodeBase, utf16Format}, {259, utf7Format}, true},
      {"Shift_JIS to EUC-JP", {shiftJis}, {eucJp}, true},
      {"ISO-2022-JP to Latin-1", {iso2022Jp}, {windowsLatin1}, true},
      {"a Unicode base of format 3 maps to no code page", {unicodeBase, 3}, {windowsLatin1}, false},
      {"an unknown base", {9999}, {windowsLatin1}, false},
      {"code page 851, which the system refuses", {1041}, {windowsLatin1}, false},
      {"two unknown bases are one family", {9999}, {12345}, true},
      {"two bases of code page 932 are one family", {windowsJapanese}, {shiftJis}, true},
  };
  for (const Case& c : cases) {
    Object* converter = newConverter(c.from, c.to);
    EXPECT_EQ(converter != nullptr, c.made) << c.what;
    // Runs for the nil converters too.
    objects::unlockObject(converter);
  }
  // A nil encoding on either side gives no converter rather than an exception, since call()
  // expects none.
  Object* encoding = newEncoding({windowsLatin1});
  EXPECT_EQ(call("getTextConverter", word(encoding), 0), 0u);
  EXPECT_EQ(call("getTextConverter", 0, word(encoding)), 0u);
  objects::unlockObject(encoding);
}

// When both ends share one code page or family, conversion returns the argument string itself, not
// a copy. That means the same pointer and a refCount of 2: the test's reference plus the result's.
TEST_F(TextEncodingTest, OneCodePageOnBothSidesGivesTheArgumentItself) {
  for (auto [from, to] : {std::pair{Encoding{windowsJapanese}, Encoding{shiftJis, 0, 7}},
                          {Encoding{9999}, Encoding{12345}}, {Encoding{1536}, Encoding{windowsLatin1}}}) {
    Object* converter = newConverter(from, to);
    String* text = make("\x82\xA0 caf\xE9");
    String* converted = string(call("textConverterConvert", word(converter), word(text)));
    EXPECT_EQ(converted, text) << from.base << " to " << to.base;
    EXPECT_EQ(text->refCount, 2);
    values::unlockString(converted);
    // A zero word stands for the empty string; converting it gives a zero word back.
    EXPECT_EQ(call("textConverterConvert", word(converter), 0), 0u) << "the empty string stays empty";
    // Clear is called through both link forms on a pass-through converter and must raise nothing.
    call("textConverterClear", word(converter));
    call("!MTextConverter!clear", word(converter));
    values::unlockString(text);
    objects::unlockObject(converter);
  }
  // With no converter the entry raises NilObjectException instead of returning. The exception is
  // caught and must be released.
  test::GuardedOutcome nil = compiled().call("textConverterConvert", 0, 0);
  ASSERT_NE(nil.exception, nullptr) << "converting with a nil converter";
  EXPECT_STREQ(values::stringCText(objects::nearestClassName(nil.exception->classRecord)), "NilObjectException");
  objects::unlockObject(nil.exception);
}

TEST_F(TextEncodingTest, OtherEncodingsConvertThroughUtf16) {
  struct Case {
    Encoding from, to;
    std::string text, expected;
  };
  // Pairs outside one family are decoded to UTF-16 and re-encoded. "A" to UTF-16 gives "A\0",
  // showing little-endian output. Latin-1 "caf\xE9" becomes "caf\xC3\xA9" because the accented
  // letter takes two bytes in UTF-8.
  const Case cases[] = {
      {{windowsLatin1}, {unicodeBase, utf16Format}, "A", std::string("A\0", 2)},
      {{windowsLatin1}, {unicodeBase, utf8Format}, "caf\xE9", "caf\xC3\xA9"},
      {{unicodeBase, utf8Format}, {1281}, "\xC5\x82\xC3\xB3" "d\xC5\xBA", "\xB3\xF3" "d\x9F"},   // Polish, code page 1250
      {{unicodeBase, utf8Format}, {unicodeBase, utf7Format}, "1\xE2\x82\xAC", "1+IKw-"},
      {{unicodeBase, utf16Format}, {windowsLatin1}, std::string("h\0\xE9\0", 4), "h\xE9"},
      {{unicodeBase, utf16Format}, {unicodeBase, utf8Format}, std::string("\xE5\x65\x2C\x67", 4), "日本"},
      {{windowsJapanese}, {unicodeBase, utf16Format}, "\x93\xFA", std::string("\xE5\x65", 2)},
  };
  // value_or puts a readable marker into the comparison, so a missing converter fails with a
  // message instead of throwing.
  for (const Case& c : cases)
    EXPECT_EQ(hex(convert(c.from, c.to, c.text).value_or("(no converter)")), hex(c.expected))
        << c.from.base << " to " << c.to.base << "/" << c.to.format;
}

TEST_F(TextEncodingTest, JapaneseEncodingsConvertPairsAndHalfWidthKatakana) {
  const std::string escapeToDouble = "\x1B$B", escapeToSingle = "\x1B(J", escapeToKatakana = "\x1B(I";
  struct Case {
    Encoding from, to;
    std::string text, expected;
  };
  const Case cases[] = {
      {{eucJp}, {shiftJis}, "\xA4\xA2", "\x82\xA0"},   // あ
      {{shiftJis}, {eucJp}, "\x82\xA0", "\xA4\xA2"},
      {{shiftJis}, {eucJp}, "\xB1", "\x8E\xB1"},       // ｱ
      {{eucJp}, {shiftJis}, "\x8E\xB1", "\xB1"},
      {{shiftJis}, {iso2022Jp}, "\x82\xA0", escapeToDouble + "\x24\x22" + escapeToSingle},
      {{shiftJis}, {iso2022Jp}, "a\xB1\xB2\x93\xFA\r\n", "a" + escapeToKatakana + "\x31\x32" + escapeToDouble + "\x46\x7C" +
                                                          escapeToSingle + "\r\n"},
      {{iso2022Jp}, {shiftJis}, "\x1B$@\x46\x7C\x4B\x5C\x1B(Bx\x1B(I\x31\x1B(Jy", "\x93\xFA\x96\x7B" "x\xB1y"},
      {{iso2022Jp}, {shiftJis}, "\x1BK\x46\x7C\n\x46\x7C", "\x93\xFA\n\x46\x7C"},   // a line end leaves double-byte mode
      {{eucJp}, {iso2022Jp}, "\xC6\xFC\xCB\xDC", escapeToDouble + "\x46\x7C\x4B\x5C" + escapeToSingle},
      {{iso2022Jp}, {eucJp}, escapeToDouble + "\x46\x7C" + escapeToKatakana + "\x31", "\xC6\xFC\x8E\xB1"},
      // Out of range: a lead byte goes through with its follower, or alone at the end.
      {{shiftJis}, {eucJp}, "\x82\x20\x82", "\x82\x20\x82"},
      {{eucJp}, {shiftJis}, "\xA4\x41\x8E\x41\xA4", "\xA4\x41\x8E\x41\xA4"},
      {{shiftJis}, {iso2022Jp}, "\xB1\x82\x0A", escapeToKatakana + "\x31" + escapeToSingle + "\x82\x0A"},
  };
  // Failures show the input bytes in hex and both bases.
  for (const Case& c : cases)
    EXPECT_EQ(hex(convert(c.from, c.to, c.text).value_or("(no converter)")), hex(c.expected))
        << hex(c.text) << "from " << c.from.base << " to " << c.to.base;
}

// Starts from Shift_JIS that matches the system's code page 932. It chains through EUC-JP and
// ISO-2022-JP, returns under base 1056, and expects the same bytes and then the same UTF-8.
TEST_F(TextEncodingTest, RealJapaneseTextRoundTripsThroughAllThreeEncodings) {
  const Encoding utf8{unicodeBase, utf8Format};
  std::string shiftJisText = convert(utf8, {shiftJis}, japaneseUtf8).value();
  // ASSERT, so the chain below starts only from bytes known to match code page 932.
  ASSERT_EQ(shiftJisText, systemEncode(japaneseAnsiCodePage, systemDecode(CP_UTF8, japaneseUtf8)));
  std::string euc = convert({shiftJis}, {eucJp}, shiftJisText).value();
  std::string iso = convert({eucJp}, {iso2022Jp}, euc).value();
  std::string backToShiftJis = convert({iso2022Jp}, {windowsJapanese}, iso).value();
  EXPECT_EQ(hex(backToShiftJis), hex(shiftJisText));
  // Comparing the optional with the string makes a missing converter a plain failure.
  EXPECT_EQ(convert({shiftJis}, utf8, backToShiftJis), japaneseUtf8);

  // Straight from and to UTF-8, through the system's code page 932.
  EXPECT_EQ(hex(convert(utf8, {eucJp}, japaneseUtf8).value()), hex(euc));
  EXPECT_EQ(hex(convert(utf8, {iso2022Jp}, japaneseUtf8).value()), hex(iso));
  EXPECT_EQ(convert({eucJp}, utf8, euc), japaneseUtf8);
  EXPECT_EQ(convert({iso2022Jp}, utf8, iso), japaneseUtf8);
  // Both routes to UTF-16 must agree byte for byte.
  EXPECT_EQ(convert({iso2022Jp}, {unicodeBase, utf16Format}, iso),
            convert(utf8, {unicodeBase, utf16Format}, japaneseUtf8));

  // The system's own EUC-JP table agrees, half-width katakana included.
  if (IsValidCodePage(systemEucJp)) {
    // Only runs where the system has the EUC-JP table; elsewhere this cross-check is left out.
    EXPECT_EQ(hex(euc), hex(systemEncode(systemEucJp, systemDecode(CP_UTF8, japaneseUtf8))));
  }
  // ISO-2022-JP is 7-bit text that ends in single-byte mode.
  for (unsigned char b : iso) EXPECT_LT(b, 0x80) << hex(iso);
  // The sample opens with kanji, so the first thing written is the double-byte designation.
  EXPECT_EQ(iso.substr(0, 3), "\x1B$B");
}

TEST_F(TextEncodingTest, EveryJisCharacterMapsAsTheSystemTablesDo) {
  if (!IsValidCodePage(systemEucJp)) GTEST_SKIP() << "the system has no EUC-JP table to compare with";
  // Every JIS X 0208 position as EUC-JP; the engine's Shift_JIS for it must
  // read as the same character in code page 932 as the EUC pair does in
  // 20932, wherever both tables define one.
  std::string euc;
  // All 94 rows by 94 cells, each from 0x21 to 0x7E with the high bit set. That makes 8,836 EUC-JP
  // pairs and 17,672 bytes, defined or not.
  for (int row = 0x21; row <= 0x7E; ++row)
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      euc += char(row | 0x80);
      euc += char(cell | 0x80);
    }
  std::string sjis = convert({eucJp}, {shiftJis}, euc).value();
  // Every pair must map to exactly two Shift_JIS bytes, so offset i names the same position on
  // both sides.
  ASSERT_EQ(sjis.size(), euc.size());
  // Where the two system tables themselves disagree: six symbols that code
  // page 932 maps to full-width forms (～ ∥ − ¢ £ ¬ at EUC A1C1, A1C2, A1DD,
  // A1F1, A1F2, A2CC), and the rows that 20932 gives to private use while
  // 932 puts extension kanji there.
  const std::wstring differentSymbols = L"\x301C\x2016\x2212\x00A2\x00A3\x00AC";
  auto privateUse = [](wchar_t c) { return c >= 0xE000 && c <= 0xF8FF; };
  int compared = 0, differing = 0;
  std::string firstDifference;
  // Each pair is decoded alone by both system tables. A position counts only if 20932 gives one
  // character that is not '?', U+30FB, private use or one of the six symbols. The engine's bytes
  // must also read in 932 as one character other than U+30FB.
  for (size_t i = 0; i < euc.size(); i += 2) {
    std::wstring bySystem = systemDecode(systemEucJp, euc.substr(i, 2));
    std::wstring byEngine = systemDecode(japaneseAnsiCodePage, sjis.substr(i, 2));
    bool defined = bySystem.size() == 1 && bySystem != L"\x30FB" && bySystem != L"?" && !privateUse(bySystem[0]) &&
                   differentSymbols.find(bySystem[0]) == std::wstring::npos;
    if (!defined || byEngine.size() != 1 || byEngine == L"\x30FB") continue;
    ++compared;
    // Only the first mismatch is kept for the message, while differing counts them all.
    if (bySystem != byEngine && differing++ == 0) firstDifference = hex(euc.substr(i, 2)) + "-> " + hex(sjis.substr(i, 2));
  }
  EXPECT_GT(compared, 6800) << "JIS X 0208 defines 6,879 characters";
  EXPECT_EQ(differing, 0) << "first: " << firstDifference;
  // Back again through both of the engine's other converters.
  EXPECT_EQ(convert({shiftJis}, {eucJp}, sjis), euc);
  std::string iso = convert({shiftJis}, {iso2022Jp}, sjis).value();
  // One three-byte escape in and one out, since every pair stays in double-byte mode: 3 + 17,672 +
  // 3 = 17,678 bytes.
  EXPECT_EQ(iso.size(), 3 + sjis.size() + 3);
  EXPECT_EQ(convert({iso2022Jp}, {shiftJis}, iso), sjis);
}

TEST_F(TextEncodingTest, TheGuessNamesTheEncodingOnlyWhenTheBytesDecide) {
  struct Case {
    const char* what;
    std::string text;
    int32_t base;   // 0: nil
  };
  // The base expected from the guess, with 0 for nil. Escape designations give ISO-2022-JP. A byte
  // that only one encoding allows gives Shift_JIS or EUC-JP. Bytes valid both ways, plain ASCII,
  // or an incomplete escape give nil. The last two cases read past an ambiguous 0xE0 until a later
  // byte decides.
  const Case cases[] = {
      {"ASCII", "plain text\r\n", 0},
      {"an ISO-2022-JP designation", "ab\x1B$B\x24\x22", iso2022Jp},
      {"the older designation", "\x1B$@", iso2022Jp},
      {"ESC K", "\x1BK", iso2022Jp},
      {"an incomplete designation", "\x1B$", 0},
      {"a Shift_JIS lead", "\x82\xA0", shiftJis},
      {"EUC-JP high lead", "\xF0\xA1", eucJp},
      {"0x8E with a Shift_JIS trail", "\x8E\x40", shiftJis},
      {"0x8E then half-width katakana", "\x8E\xB1", 0},
      {"0xE0 with 0xFD", "\xE0\xFD", eucJp},
      {"0xE0 with 0x80", "\xE0\x80", shiftJis},
      {"two half-width katakana", "\xB1\xB2", 0},
      {"half-width katakana, then ASCII", "\xB1" "a", shiftJis},
      {"katakana then 0xE0 read on to a Shift_JIS lead", "\xB1\xE0\xB1\xB1\x88\x9F", shiftJis},
      {"katakana then 0xE0 read on to 0xFD", "\xB1\xE0\xFD", eucJp},
  };
  for (const Case& c : cases) {
    String* text = make(c.text);
    Object* guess = object(call("guessJapaneseEncoding", word(text)));
    values::unlockString(text);
    // A nil guess is mapped to 0, so it compares with the table's nil marker.
    EXPECT_EQ(guess ? int32_t(call("textEncodingBaseGetter", word(guess))) : 0, c.base) << c.what;
    objects::unlockObject(guess);
  }
  // The three forms of real text.
  const Encoding utf8{unicodeBase, utf8Format};
  // Each form of the sample must be recognised as the encoding it was made in.
  for (int32_t base : {shiftJis, eucJp, iso2022Jp}) {
    String* text = make(convert(utf8, {base}, japaneseUtf8).value());
    Object* guess = object(call("guessJapaneseEncoding", word(text)));
    values::unlockString(text);
    ASSERT_NE(guess, nullptr) << base;
    EXPECT_EQ(int32_t(call("textEncodingBaseGetter", word(guess))), base);
    objects::unlockObject(guess);
  }
}

TEST_F(TextEncodingTest, UnderAJapaneseLocaleShiftJisIsTheSystemsOwnText) {
  if (GetACP() != japaneseAnsiCodePage) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932";
  // Goes from UTF-8 to ISO-2022-JP and back to Shift_JIS. The result is compared with CP_ACP's own
  // encoding, which under this locale is code page 932.
  std::string converted = convert({iso2022Jp}, {shiftJis},
                                  convert({unicodeBase, utf8Format}, {iso2022Jp}, japaneseUtf8).value()).value();
  EXPECT_EQ(hex(converted), hex(systemEncode(CP_ACP, systemDecode(CP_UTF8, japaneseUtf8))));
  // The string library reads it as characters: every character of the text
  // is one UTF-16 unit.
  String* text = make(converted);
  // StringDBCSLen must count a double-byte pair as one character and a half-width katakana byte as
  // one. That makes it equal to the sample's UTF-16 length.
  EXPECT_EQ(int32_t(call("StringDBCSLen", word(text))), int32_t(systemDecode(CP_UTF8, japaneseUtf8).size()));
  values::unlockString(text);
}
