// Numbers and text: the automatic notation, reading numbers from text, radix
// texts, patterns, the buffer limit, integer conversions, mathematics, the
// random sequence, colours and ticks, and the entries as compiled code calls
// them (doubles as two stack words, results in ST(0)).
// The program runs under two Wine locales (LC_ALL en_US.UTF-8 and
// de_DE.UTF-8); locale-dependent cases carry one expectation per locale.
#include <gtest/gtest.h>
#include <windows.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "runtime/allocator.h"
#include "runtime/exports.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"
#include "values/number_text.h"
#include "values/string.h"

using namespace kova::values;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.14159265358979323846;

// Passes the byte count explicitly, so a text holding a zero byte keeps every byte. Each string
// made here must be released with RuntimeUnlockString, or the NumberTest teardown reports a leak.
String* make(const std::string& text) { return makeString(text.data(), int32_t(text.size())); }

// The text of a result, which is released.
std::string take(String* s) {
  // The bytes are copied out before the release, so the returned text does not depend on the
  // string staying alive.
  std::string text(reinterpret_cast<const char*>(stringBytes(s)), size_t(stringLength(s)));
  RuntimeUnlockString(s);
  return text;
}

// Releases both the pattern and the result, so one formatted case leaves string memory where it
// found it.
std::string format(double value, const std::string& pattern) {
  String* p = make(pattern);
  std::string result = take(StringFormat(value, p));
  RuntimeUnlockString(p);
  return result;
}

// One helper serves any entry that takes a String* and returns a double, here StringVal and
// runCDbl.
template <typename Entry>
double read(Entry entry, const std::string& text) {
  String* s = make(text);
  double value = entry(s);
  RuntimeUnlockString(s);
  return value;
}

// ---- the locale the run was started under
struct KnownLocale {
  const char* lcAll;     // the LC_ALL value that selects it
  LCID lcid;
  const char* decimal;
  const char* thousands;
};
constexpr KnownLocale english{"en_US.UTF-8", 0x0409, ".", ","};
constexpr KnownLocale german{"de_DE.UTF-8", 0x0407, ",", "."};

// Any locale that is not German takes the English expectation through pick.
// RunsUnderTheRequestedLocale is the test that catches a run where Wine did not switch.
bool isGerman() { return GetUserDefaultLCID() == german.lcid; }
// One expectation per locale.
const char* pick(const char* en, const char* de) { return isGerman() ? de : en; }

std::string localeItem(LCTYPE item) {
  // Four bytes hold a one-character separator and its terminator. The zero fill leaves an empty
  // text if nothing is written, which then fails the separator checks.
  char buffer[4] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
  return buffer;
}

class NumberTest : public ::testing::Test {
 protected:
  // Records the allocator's count before each case. TearDown demands the same count, so every
  // string a NumberTest creates or receives must be released exactly once.
  void SetUp() override { before_ = kova::runtime::bytesInUse(); }
  void TearDown() override { EXPECT_EQ(kova::runtime::bytesInUse(), before_) << "string memory leaked"; }
  uint32_t before_ = 0;
};

}  // namespace

TEST(NumberLocale, RunsUnderTheRequestedLocale) {
  // Locale cases are only meaningful when Wine really switched: the
  // separators must be the ones the requested locale defines.
  const char* requested = std::getenv("LC_ALL");
  ASSERT_NE(requested, nullptr) << "run with LC_ALL=" << english.lcAll << " or " << german.lcAll;
  const KnownLocale* expected = nullptr;
  // Finds the table entry whose LC_ALL text matches. An unknown value leaves expected null and
  // stops the test.
  for (const KnownLocale* known : {&english, &german})
    if (std::strcmp(requested, known->lcAll) == 0) expected = known;
  ASSERT_NE(expected, nullptr) << "no expectations for LC_ALL=" << requested;
  EXPECT_EQ(GetUserDefaultLCID(), expected->lcid) << "Wine did not switch to " << requested;
  // Both supported locales are checked against code page 1252.
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(localeItem(LOCALE_SDECIMAL), expected->decimal);
  EXPECT_EQ(localeItem(LOCALE_STHOUSAND), expected->thousands);
}

TEST_F(NumberTest, AutomaticNotation) {
  // StringStr always writes "."; runCStr the locale's decimal separator.
  struct Case { double value; const char* str; const char* germanCStr; };
  // Integers are written whole up to 1000000, while 1000001 switches to an exponent with eight
  // significant digits. Small values are plain down to 0.00001, and 0.000009 already takes an
  // exponent. Fractions keep seven decimals, as 1/3 gives 0.3333333, and -0.0 is written without
  // its sign.
  const Case cases[] = {
      {1.5, "1.5", "1,5"},
      {2, "2", "2"},
      {1000000, "1000000", "1000000"},
      {-1000000, "-1000000", "-1000000"},
      {999999, "999999", "999999"},
      {-7, "-7", "-7"},
      {999999.5, "999999.5", "999999,5"},
      {1000001, "1.0000010e+06", "1,0000010e+06"},
      {1234567.0, "1.2345670e+06", "1,2345670e+06"},
      {0.00001, "0.00001", "0,00001"},
      {0.000009, "9.0000000e-06", "9,0000000e-06"},
      {0.000123, "0.000123", "0,000123"},
      {-0.5, "-0.5", "-0,5"},
      {1.0 / 3, "0.3333333", "0,3333333"},
      {0.0, "0", "0"},
      {-0.0, "0", "0"},
      {-1e300, "-1.0000000e+300", "-1,0000000e+300"},
      {DBL_MAX, "1.7976931e+308", "1,7976931e+308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(take(StringStr(c.value)), c.str) << c.value;
    EXPECT_EQ(take(runCStr(c.value)), pick(c.str, c.germanCStr)) << c.value;
  }
  // Values without digits come out as the C library writes them, short and whole.
  for (double odd : {notANumber, inf, -inf}) {
    std::string text = take(StringStr(odd));
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), 8u) << text;
  }
}

TEST_F(NumberTest, ReadingNumbersFromText) {
  struct Case { const char* text; double value; };
  // Non-digits inside a radix text are passed over rather than ending it: "&b1021" keeps 1, 0, 1
  // and gives 5. Values wrap to a signed 32-bit word, so "&HFFFFFFFF" is -1 and "&H100000000" is
  // 0, and an unknown radix letter gives 0. A decimal text yields its longest leading number after
  // white space, with no hex, nan or word forms, and "1e400" overflows to infinity.
  const Case cases[] = {
      {"&hff", 255},          {"&H1G", 32},         {"&Q1", 0},          {"&HFFFFFFFF", -1},
      {"&H7FFFFFFF", 2147483647}, {"&H100000000", 0}, {"&B101", 5},      {"&b1021", 5},
      {"&O17", 15},           {"&o8", 0},           {"&", 0},            {"&H", 0},
      {"", 0},                {"  12abc", 12},      {"abc", 0},          {"1e3", 1000},
      {" \t\n-3", -3},        {"+.5", 0.5},         {"-.5e1", -5},       {"100ergs", 100},
      {"1e", 1},              {"1e+", 1},           {"1.5", 1.5},        {"1,5", 1},
      {"0x1A", 0},            {"Information", 0},   {"nan", 0},          {".", 0},
      {"-", 0},               {"0.1", 0.1},         {"1e400", inf},      {"2.5E-3", 0.0025},
  };
  for (const Case& c : cases) EXPECT_EQ(read(StringVal, c.text), c.value) << '"' << c.text << '"';
  // Bytes after a zero byte are still read in radix texts, and skipped as non-digits.
  EXPECT_EQ(read(StringVal, std::string("&H1\0F", 5)), 31);
  // A null string reads as zero rather than being dereferenced.
  EXPECT_EQ(StringVal(nullptr), 0);
}

TEST_F(NumberTest, ReadingLocaleNumbers) {
  // Thousands separators go first, then decimal separators become ".".
  struct Case { const char* text; double english, german; };
  // Tracing "-1.234.567,25" in English: removing "," leaves "-1.234.56725", whose leading number
  // is -1.234. In German, removing "." leaves "-1234567,25", and "," becoming "." gives
  // -1234567.25.
  const Case cases[] = {
      {"1,234.5", 1234.5, 1.2345},
      {"1.234,5", 1.2345, 1234.5},
      {"1,5", 15, 1.5},
      {"-1.234.567,25", -1.234, -1234567.25},
      {"&HFF", 255, 255},
      {"", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(read(runCDbl, c.text), isGerman() ? c.german : c.english) << c.text;
  // What runCStr writes, runCDbl reads back.
  for (double value : {1.5, -0.000123, 1234567.0, 1.0 / 3}) {
    String* text = runCStr(value);
    EXPECT_NEAR(runCDbl(text), value, std::fabs(value) * 1e-6);
    RuntimeUnlockString(text);
  }
}

TEST_F(NumberTest, RadixTexts) {
  struct Case { uint32_t value; const char* hex; const char* octal; };
  // Digits are upper case with no leading zeros, and the value is taken as unsigned, so the top
  // bit gives eight hex or eleven octal digits.
  const Case cases[] = {
      {0, "0", "0"},
      {8, "8", "10"},
      {255, "FF", "377"},
      {0xABCDEF01u, "ABCDEF01", "25363367401"},
      {uint32_t(-1), "FFFFFFFF", "37777777777"},
      {0x80000000u, "80000000", "20000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(take(RuntimeHex(c.value)), c.hex);
    EXPECT_EQ(take(RuntimeOct(c.value)), c.octal);
  }
}

TEST_F(NumberTest, PatternExamples) {
  struct Case { double value; const char* pattern; const char* english; const char* german; };
  // A pattern holds up to three sections split by ";": positive, negative and zero. The negative
  // section shows no sign unless it writes one. A backslash makes the next character literal,
  // while bare letters and "$" are dropped. "Scientific" in any case gives six decimals, "," in
  // the integer part groups by three and "%" scales by 100. An "E-" exponent shows only a minus,
  // and "E" or "E+" always show a sign. NaN takes the zero section.
  const Case cases[] = {
      {1234.5, "#,##0.00", "1,234.50", "1.234,50"},
      {0.5, "0%", "50%", "50%"},
      {-5, "#", "5", "5"},
      {-5, "-#", "-5", "-5"},
      {-5, "#;(#)", "(5)", "(5)"},
      {5, "#;(#)", "5", "5"},
      {0, "#;(#)", "0", "0"},
      {0, "#;-#;\\z\\e\\r\\o", "zero", "zero"},
      {1234.5, "Scientific", "1.234500E+03", "1,234500E+03"},
      {-1234.5, "scientific", "-1.234500E+03", "-1,234500E+03"},
      {0, "SCIENTIFIC", "0.000000E+00", "0,000000E+00"},
      {3, "00", "03", "03"},
      {1234567, "#,##0", "1,234,567", "1.234.567"},
      {12345, "#,##0", "12,345", "12.345"},
      {999, "#,##0", "999", "999"},
      {1000, "#,##0", "1,000", "1.000"},
      {-1234567, "-#,##0", "-1,234,567", "-1.234.567"},
      {1e6, "#,##0.00", "1,000,000.00", "1.000.000,00"},
      {5, "0,000", "0,005", "0.005"},
      {123, "00000", "00123", "00123"},
      {3, "\\$#", "$3", "$3"},
      {3, "$#", "3", "3"},
      {0.5, "#.##", "0.5", "0,5"},      // the integer place shows the 0 the digits have
      {2.5, "0.00", "2.50", "2,50"},
      {1.26, "0.0", "1.3", "1,3"},      // the last place rounds
      {1.5, "0", "2", "2"},
      {9.96, "0.0", "10.0", "10,0"},    // ... and carries into a new place
      {999.96, "#,##0.0", "1,000.0", "1.000,0"},
      {0.256, "0.0%", "25.6%", "25,6%"},
      {5, "#\\%", "5%", "5%"},
      {5, "#\\", "5", "5"},
      {-0.0, "0.00", "0.00", "0,00"},
      {5, "+0", "+5", "+5"},
      {-5, "+0", "-5", "-5"},
      {0, "+0", "0", "0"},
      {1.2389, "0.00e+", "1.23e+00", "1,23e+00"},
      {12345, "0.0E-", "1.2E04", "1,2E04"},
      {0.00012, "0.0E-", "1.2E-04", "1,2E-04"},
      {12345, "0.0E", "1.2E+04", "1,2E+04"},
      {-12345, "0.00E+", "1.23E+04", "1,23E+04"},
      {-12345, "-0.00E+", "-1.23E+04", "-1,23E+04"},
      {1.5, "0.00.00", "1.5000", "1,5000"},
      {1.5, "", "", ""},
      {1.5, "abc", "", ""},
      {1.5, "\\a\\b\\c", "abc", "abc"},
      {-1.5, "#;", "", ""},
      {notANumber, "a;b;\\z", "z", "z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format(c.value, c.pattern), pick(c.english, c.german)) << c.value << " with '" << c.pattern << "'";
  // A null pattern behaves like an empty one and gives an empty text.
  EXPECT_EQ(take(StringFormat(12, nullptr)), "");
}

TEST_F(NumberTest, PatternTextsStayInsideTheNumberBuffer) {
  // A text longer than 255 characters is never cut: the value comes back in
  // the locale's automatic notation instead.
  constexpr int32_t fallsBack = -1;
  // Both texts are longer than the 255-character limit: 300 decimal places, and 255 escaped
  // characters that exactly fill it.
  const std::string zeros300(300, '0');
  std::string literals255;
  for (int i = 0; i < 255; ++i) literals255 += "\\x";
  struct Case { double value; std::string pattern; int32_t length; };
  // 2e254 has 255 integer digits and just fits, while 2e255 needs 256 and falls back. 2e250 has
  // 251 digits, but grouping adds 83 separators for 334 characters, which falls back.
  const Case cases[] = {
      {2e254, "#", 255},
      {2e255, "#", fallsBack},
      {1e300, "#", fallsBack},
      {2e250, "#", 251},
      {2e250, "#,##0", fallsBack},          // the digits fit, the separators do not
      {-1e308, "#,##0", fallsBack},
      {DBL_MAX, "#,##0.00", fallsBack},
      {1, "0." + zeros300, fallsBack},
      {1e300, "0." + zeros300 + "e+", fallsBack},
      {1, literals255, 255},
      {1, literals255 + "\\x", fallsBack},
      {1e300, "abc", 0},                     // no places: the digits are never needed
  };
  for (const Case& c : cases) {
    std::string result = format(c.value, c.pattern);
    // A fallback result must equal the locale's automatic notation of the same value.
    if (c.length == fallsBack)
      EXPECT_EQ(result, take(runCStr(c.value))) << c.value << " with a pattern of " << c.pattern.size();
    else
      EXPECT_EQ(result.size(), size_t(c.length)) << c.value << " with a pattern of " << c.pattern.size();
  }
  // Values without digits go through the places like any text.
  for (double odd : {notANumber, inf, -inf})
    for (const char* pattern : {"#", "-#,##0.00", "-0.00E+", "Scientific"}) {
      std::string result = format(odd, pattern);
      EXPECT_FALSE(result.empty()) << odd << " with " << pattern;
      EXPECT_LT(result.size(), 16u) << result;
    }
}

TEST(NumberConversion, FloatingPointToInteger) {
  // Truncation toward zero; anything whose truncation leaves the 32-bit range gives INT32_MIN.
  struct Case { double value; int32_t integer; };
  // -2147483648.9 truncates to INT32_MIN, a valid result, which is the same value every
  // out-of-range, NaN or infinite input gives. INT32_MIN alone therefore cannot tell a failure
  // from a real -2147483648.
  const Case cases[] = {
      {-2.7, -2},           {2.7, 2},                {-0.0, 0},
      {2147483647.9, INT32_MAX}, {-2147483648.9, INT32_MIN}, {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN}, {1e10, INT32_MIN},  {notANumber, INT32_MIN},
      {inf, INT32_MIN},     {-inf, INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(FPToInt(c.value), c.integer) << c.value;
  EXPECT_EQ(SingleToInt(3.9f), 3);
  EXPECT_EQ(SingleToInt(-3.9f), -3);
  EXPECT_EQ(SingleToInt(3e9f), INT32_MIN);
  EXPECT_EQ(SingleToInt(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
  // A double holds every 32-bit integer exactly, so the round trip returns each value unchanged.
  for (int32_t value : {0, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(FPToInt(IntToFP(value)), value);
  EXPECT_EQ(IntToFP(INT32_MIN), -2147483648.0);
}

TEST(NumberMath, RoundingAndDomains) {
  struct Case { double x; double rounded; };
  // Halves round toward positive infinity: 2.5 gives 3, -2.5 gives -2 and -0.5 gives 0. floor(x +
  // 0.5) would give 1 for 0.49999999999999994, because that sum rounds to 1.0. For 2^52 + 1 the
  // sum would round to 2^52 + 2, so both cases require another method.
  const Case cases[] = {
      {2.5, 3}, {-2.5, -2}, {2.4999, 2}, {-0.5, 0}, {0.49999999999999994, 0},
      {4503599627370497.0, 4503599627370497.0}, {1e300, 1e300}, {-inf, -inf},
  };
  for (const Case& c : cases) EXPECT_EQ(RuntimeRound(c.x), c.rounded) << c.x;
  EXPECT_TRUE(std::isnan(RuntimeRound(notANumber)));

  EXPECT_TRUE(std::isnan(RuntimeACos(1.5)));
  EXPECT_TRUE(std::isnan(RuntimeACos(-1.0000001)));
  EXPECT_EQ(RuntimeACos(1), 0);
  EXPECT_DOUBLE_EQ(RuntimeACos(-1), pi);
  EXPECT_DOUBLE_EQ(RuntimeACos(0.5), pi / 3);
  // With y = 1 and x = -1 the point lies in the second quadrant, giving 3π/4; swapped arguments
  // would give -π/4.
  EXPECT_DOUBLE_EQ(RuntimeATan2(1, -1), 3 * pi / 4);   // y first
  EXPECT_EQ(RuntimePow(2, 10), 1024);
  EXPECT_TRUE(std::isnan(RuntimeSqrt(-1)));
  // A zero argument gives negative infinity rather than NaN.
  EXPECT_EQ(RuntimeLog(0), -inf);
  EXPECT_EQ(RuntimeAbs(-3), 3);
  // The second argument wins whenever the comparison fails, NaN included.
  EXPECT_EQ(RuntimeMax(1, 2), 2);
  EXPECT_EQ(RuntimeMin(1, 2), 1);
  EXPECT_EQ(RuntimeMax(notANumber, 2), 2);
  EXPECT_TRUE(std::isnan(RuntimeMin(2, notANumber)));
}

TEST(NumberMath, ColoursAndBits) {
  struct Case { int32_t red, green, blue, colour; };
  const Case cases[] = {
      {255, 128, 0, 0xFF8000}, {-5, 300, 16, 0x00FF10}, {0, 0, 0, 0}, {1000, 1000, 1000, 0xFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(RuntimeRGB(c.red, c.green, c.blue), c.colour);
  EXPECT_EQ(BitwiseAnd(0x0F0F, -1), 0x0F0F);
  EXPECT_EQ(BitwiseOr(INT32_MIN, 1), INT32_MIN + 1);
  EXPECT_EQ(BitwiseXor(-1, 0x0F), -16);
}

TEST(NumberMath, TicksFollowTheSystemTickCount) {
  DWORD before = GetTickCount();
  int32_t ticks = RuntimeTicks();
  double microseconds = RuntimeMicroseconds();
  DWORD after = GetTickCount();
  // The bounds require RuntimeTicks to be the tick count in units of 16 milliseconds, and
  // RuntimeMicroseconds to be milliseconds times 1000, both read between the two GetTickCount
  // calls.
  EXPECT_GE(ticks, int32_t(before / 16));
  EXPECT_LE(ticks, int32_t(after / 16));
  EXPECT_GE(microseconds, before * 1000.0);
  EXPECT_LE(microseconds, after * 1000.0);
}

TEST(NumberRandom, ParkMillerSequence) {
  // The minimal standard generator from seed 1, and its published check:
  // the 10,000th seed is 1043618065.
  const int32_t seeds[] = {16807, 282475249, 1622650073, 984943658, 1144108930, 470211272};
  setRandomSeed(1);
  for (int32_t seed : seeds) {
    // Each draw returns the seed's low 20 bits over 2^20: 16807 fits in 20 bits, so the first draw
    // is 16807 / 1048576.
    EXPECT_EQ(rnd(), (seed & 0xFFFFF) / 1048576.0);
    EXPECT_EQ(randomSeed(), seed);
  }
  setRandomSeed(1);
  for (int i = 0; i < 10000; ++i) rnd();
  EXPECT_EQ(randomSeed(), 1043618065);
}

TEST(NumberRandom, SeedsFromTheTickCountAndNeverStalls) {
  // A zero seed must be replaced on the first draw, so the stored seed is no longer 0 and later
  // draws differ.
  setRandomSeed(0);
  double first = rnd();
  EXPECT_NE(randomSeed(), 0);
  double second = rnd();
  EXPECT_NE(first, second);
  for (int i = 0; i < 1000; ++i) {
    double r = rnd();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
  // 2^31 - 1 is the generator's fixed point: it would repeat one value for ever.
  for (int32_t stalling : {0x7FFFFFFF, -1}) {
    setRandomSeed(stalling);
    double a = rnd(), b = rnd();
    EXPECT_NE(a, b) << stalling;
    EXPECT_NE(randomSeed(), 0x7FFFFFFF);
  }
}

TEST(NumberExports, EveryNameReachesItsOwnEntry) {
  // A name taken by an earlier list in the table would shadow the entry here.
#define NUMBER_ENTRY(fn) {#fn, reinterpret_cast<const void*>(&fn)}
  const std::pair<const char*, const void*> entries[] = {
      NUMBER_ENTRY(StringStr),    NUMBER_ENTRY(runCStr),      NUMBER_ENTRY(StringFormat),
      NUMBER_ENTRY(StringVal),    NUMBER_ENTRY(runCDbl),      NUMBER_ENTRY(RuntimeHex),
      NUMBER_ENTRY(RuntimeOct),   NUMBER_ENTRY(FPToInt),      NUMBER_ENTRY(SingleToInt),
      NUMBER_ENTRY(IntToFP),      NUMBER_ENTRY(BitwiseAnd),   NUMBER_ENTRY(BitwiseOr),
      NUMBER_ENTRY(BitwiseXor),   NUMBER_ENTRY(RuntimeAbs),   NUMBER_ENTRY(RuntimeMax),
      NUMBER_ENTRY(RuntimeMin),   NUMBER_ENTRY(RuntimeRound), NUMBER_ENTRY(RuntimeCeil),
      NUMBER_ENTRY(RuntimeFloor), NUMBER_ENTRY(RuntimeSqrt),  NUMBER_ENTRY(RuntimeExp),
      NUMBER_ENTRY(RuntimeLog),   NUMBER_ENTRY(RuntimePow),   NUMBER_ENTRY(RuntimeSin),
      NUMBER_ENTRY(RuntimeCos),   NUMBER_ENTRY(RuntimeTan),   NUMBER_ENTRY(RuntimeASin),
      NUMBER_ENTRY(RuntimeATan),  NUMBER_ENTRY(RuntimeATan2), NUMBER_ENTRY(RuntimeACos),
      NUMBER_ENTRY(rnd),          NUMBER_ENTRY(RuntimeRGB),   NUMBER_ENTRY(RuntimeTicks),
      NUMBER_ENTRY(RuntimeMicroseconds),
  };
#undef NUMBER_ENTRY
  // findExport must hand back the very address of each function for its name.
  for (const auto& [name, entry] : entries) EXPECT_EQ(kova::runtime::findExport(name), entry) << name;
}

TEST_F(NumberTest, CompiledCodePassesDoublesAsTwoWords) {
  kit::DataBuilder data;
  uint32_t hexConstant = data.constString("&H7FF");
  uint32_t pattern = data.constString("#,##0.00");
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;

  // formatted(x) = StringFormat(x, "#,##0.00"): the double's two words pushed high word first.
  uint32_t formatted = code.offset();
  code.prologue(0);
  // The pattern pointer is pushed first, so it is the second argument. The two pushes after it
  // place the double's low word at the lowest address, the layout a double argument has.
  code.pushDataAddress(pattern);
  code.pushFrame(12);
  code.pushFrame(8);
  code.callNamed("StringFormat");
  // The caller removes its own three argument words: the pattern pointer and the two halves of the
  // double.
  code.addEsp(12);
  code.leaveRet();

  // angle(y, x) = RuntimeATan2(y, x), ST(0) stored into a frame slot and loaded back.
  uint32_t angle = code.offset();
  // Eight bytes of locals give the slot at -8 where ST(0) is stored. The arguments are y at 8..15
  // and x at 16..23; x is pushed first so that y is the first argument.
  code.prologue(8);
  code.pushFrame(20);
  code.pushFrame(16);
  code.pushFrame(12);
  code.pushFrame(8);
  code.callNamed("RuntimeATan2");
  code.addEsp(16);
  // Storing pops the result off the FPU stack and reloading puts it back for the return. The
  // 1e-300 case checks that the value survives the 64-bit slot.
  code.fstpFrame(-8);
  code.fldFrame(-8);
  code.leaveRet();

  // rootText(x) = StringStr(RuntimeSqrt(x)): a result in ST(0) becomes an argument.
  uint32_t rootText = code.offset();
  code.prologue(8);
  code.pushFrame(12);
  code.pushFrame(8);
  code.callNamed("RuntimeSqrt");
  code.addEsp(8);
  // The root leaves ST(0) through the slot. The high word at -4 is pushed before the low word at
  // -8, so StringStr sees an ordinary double argument.
  code.fstpFrame(-8);
  code.pushFrame(-4);
  code.pushFrame(-8);
  code.callNamed("StringStr");
  code.addEsp(8);
  code.leaveRet();

  // hexConstant() = StringVal("&H7FF") on an image constant; the result stays in ST(0).
  uint32_t readConstant = code.offset();
  code.prologue(0);
  code.pushDataAddress(hexConstant);
  // The lower-case name must still reach StringVal for readConstantFn to return 2047.
  code.callNamed("stringval");
  code.addEsp(4);
  code.leaveRet();

  // truncated(single) = SingleToInt(single): one word.
  uint32_t truncated = code.offset();
  code.prologue(0);
  // A float fills a single word, so one push at offset 8 passes it.
  code.pushFrame(8);
  code.callNamed("SingleToInt");
  code.addEsp(4);
  code.leaveRet();

  // colour(r, g, b) = RuntimeRGB(r, g, b).
  uint32_t colour = code.offset();
  code.prologue(0);
  // Pushing b, then g, then r makes r the first argument.
  code.pushFrame(16);
  code.pushFrame(12);
  code.pushFrame(8);
  code.callNamed("RuntimeRGB");
  code.addEsp(12);
  code.leaveRet();

  data.setEntryPoint(formatted);
  kova::test::LinkedImage image(kit::assemble(code, data));
  auto formattedFn = image.function<String* (*)(double)>(formatted);
  auto angleFn = image.function<double (*)(double, double)>(angle);
  auto rootTextFn = image.function<String* (*)(double)>(rootText);
  auto readConstantFn = image.function<double (*)()>(readConstant);
  auto truncatedFn = image.function<int32_t (*)(float)>(truncated);
  auto colourFn = image.function<int32_t (*)(int32_t, int32_t, int32_t)>(colour);

  // "#,##0.00" has only one section, so the negative value shows no sign, and .891 rounds to two
  // places.
  EXPECT_EQ(take(formattedFn(-1234567.891)), pick("1,234,567.89", "1.234.567,89"));
  EXPECT_DOUBLE_EQ(angleFn(-1, -1), -3 * pi / 4);
  EXPECT_DOUBLE_EQ(angleFn(1e-300, 1), 1e-300);
  EXPECT_EQ(take(rootTextFn(2.25)), "1.5");
  // The root of 1e20 is 1e10, beyond 1000000, so the automatic notation takes an exponent.
  EXPECT_EQ(take(rootTextFn(1e20)), "1.0000000e+10");
  EXPECT_EQ(readConstantFn(), 2047);
  EXPECT_EQ(truncatedFn(-7.75f), -7);
  // 300 is clamped to 0xFF, so 1, 2, 300 packs to 0x0102FF.
  EXPECT_EQ(colourFn(1, 2, 300), 0x0102FF);
  // The image's constant is borrowed, never released.
  EXPECT_EQ(reinterpret_cast<String*>(image.data(hexConstant))->refCount, 1);
}
