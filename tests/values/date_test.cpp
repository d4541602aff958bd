// Dates: the lazy "now", the calendar fields, field writes that run over
// into neighbouring months, seconds since 1904, the locale's texts and the
// abbreviation rule, parsing in the locale's field order with its month
// names, and the Date members as compiled code links and calls them.
// The program runs under two Wine locales (LC_ALL en_US.UTF-8, month-day-
// year, and de_DE.UTF-8, day-month-year); locale cases carry one
// expectation per locale.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "runtime/exports.h"
#include "runtime/startup.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"
#include "values/date.h"
#include "values/string.h"

using kova::objects::Object;
using kova::values::String;

namespace {

// Selector values in this order, year 0 to weekOfYear 8; values such as 9, -1 and 100 select
// nothing.
enum Field : int32_t { year, month, day, hour, minute, second, dayOfWeek, dayOfYear, weekOfYear };
// Text selectors 0 to 4; 5 and -1 select nothing.
enum Text : int32_t { shortDate, longDate, abbreviatedDate, shortTime, longTime };

// The Windows locale identifiers for English (United States) and German (Germany).
constexpr LCID englishLcid = 0x0409, germanLcid = 0x0407;
// Any locale other than German counts as English for pick.
bool isGerman() { return GetUserDefaultLCID() == germanLcid; }
const char* pick(const char* en, const char* de) { return isGerman() ? de : en; }

// Time fields default to midnight; == compares all six fields.
struct Civil {
  int32_t year, month, day, hour = 0, minute = 0, second = 0;
  bool operator==(const Civil&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Civil& c) {
  return out << c.year << '-' << c.month << '-' << c.day << ' ' << c.hour << ':' << c.minute << ':' << c.second;
}

// Converts the civil fields, with no time-zone shift, to FILETIME ticks of 100 ns since
// 1601-01-01, the scale of dateLocalTicks. The day of week is left 0, as SystemTimeToFileTime
// ignores it.
int64_t ticksOf(const Civil& c) {
  SYSTEMTIME time{WORD(c.year), WORD(c.month), 0, WORD(c.day), WORD(c.hour), WORD(c.minute), WORD(c.second), 0};
  FILETIME fileTime;
  EXPECT_TRUE(SystemTimeToFileTime(&time, &fileTime)) << c;
  return int64_t(uint64_t(fileTime.dwHighDateTime) << 32 | fileTime.dwLowDateTime);
}

// The caller owns the new date's reference.
Object* dateAt(const Civil& c) { return kova::values::newDateAt(ticksOf(c)); }

Civil civilOf(Object* date) {
  return {dateFieldGetter(date, year), dateFieldGetter(date, month), dateFieldGetter(date, day),
          dateFieldGetter(date, hour), dateFieldGetter(date, minute), dateFieldGetter(date, second)};
}

// The local clock in the same tick scale as dateLocalTicks, so the two can be compared directly.
int64_t localNow() {
  FILETIME universal, local;
  GetSystemTimeAsFileTime(&universal);
  FileTimeToLocalFileTime(&universal, &local);
  return int64_t(uint64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime);
}

uint8_t isSet(Object* date) { return kova::objects::field<uint8_t>(date, kova::values::dateIsSetField); }

// Copies by the string's length, not up to a NUL, and then releases the string, so each getter
// result is consumed once.
std::string take(String* s) {
  std::string text(kova::values::stringCText(s), size_t(kova::values::stringLength(s)));
  RuntimeUnlockString(s);
  return text;
}

// The picture is shortened in place in an 80-byte buffer, so a test picture must fit 79
// characters.
std::string abbreviated(const char* picture) {
  char buffer[80];
  std::strcpy(buffer, picture);
  kova::values::abbreviateDatePicture(buffer);
  return buffer;
}

class DateTest : public ::testing::Test {
 protected:
  // The builtin and Date classes are registered once for the suite, before any test creates a
  // date.
  static void SetUpTestSuite() {
    kova::objects::registerBuiltinClasses();
    kova::values::registerDateClass();
  }
  void SetUp() override {
    liveBefore_ = kova::objects::liveObjectCount();
    bytesBefore_ = kova::runtime::bytesInUse();
  }
  void TearDown() override {
    EXPECT_EQ(kova::objects::liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(kova::runtime::bytesInUse(), bytesBefore_) << "memory leaked";
  }
  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

// The result of parsing, and the date it left in the variable (released).
struct Parsed {
  bool ok;
  Civil date;
  int64_t ticks;
  uint8_t parsedFlag;
};
// The variable starts null, so a failed parse that leaves it untouched leaves every field of the
// result zero. A nonzero return means success.
Parsed parse(const char* text) {
  String* s = kova::values::makeCString(text);
  Object* variable = nullptr;
  bool ok = parseDate(s, &variable) != 0;
  RuntimeUnlockString(s);
  Parsed result{ok, {}, 0, 0};
  if (variable) {
    result.date = civilOf(variable);
    result.ticks = kova::values::dateLocalTicks(variable);
    result.parsedFlag = kova::objects::field<uint8_t>(variable, kova::values::dateParsedField);
    // The date left in the variable is released once its values are copied out.
    kova::objects::unlockObject(variable);
  }
  return result;
}

// The current UTC year with its last two digits zeroed.
int32_t thisCentury() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return now.wYear / 100 * 100;
}

}  // namespace

TEST(DateLocale, RunsUnderTheRequestedLocale) {
  // Locale cases mean something only when Wine really switched.
  const char* requested = std::getenv("LC_ALL");
  ASSERT_NE(requested, nullptr) << "run with LC_ALL=en_US.UTF-8 or de_DE.UTF-8";
  // Only the two supported names are accepted; anything else fails the next assertion.
  LCID expected = std::strcmp(requested, "de_DE.UTF-8") == 0 ? germanLcid : englishLcid;
  ASSERT_TRUE(std::strcmp(requested, "en_US.UTF-8") == 0 || expected == germanLcid) << requested;
  EXPECT_EQ(GetUserDefaultLCID(), expected) << "Wine did not switch to " << requested;
  char picture[80] = "";
  // The locale's short-date picture shows which field order parsing must follow.
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, sizeof picture);
  EXPECT_STREQ(picture, pick("M/d/yyyy", "d.M.yyyy"));
}

TEST_F(DateTest, ANewDateMeansTheMomentOfItsFirstRead) {
  Object* date = kova::values::newDate();
  // A new date holds no moment yet.
  EXPECT_EQ(isSet(date), 0);
  // Let the clock move well past the moment the date was made.
  int64_t made = localNow();
  while (localNow() < made + 15000000) Sleep(20);
  int64_t before = localNow();
  // The first read of any kind fixes the moment, which must then lie between before and after, not
  // at the moment of creation 1.5 s (15,000,000 ticks) earlier.
  double seconds = dateTotalSecondsGetter(date, 0);
  int64_t after = localNow();
  EXPECT_EQ(isSet(date), 1);
  int64_t ticks = kova::values::dateLocalTicks(date);
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, after);
  // Ticks are 100 ns, so dividing by 1e7 gives seconds since 1904-01-01.
  EXPECT_NEAR(seconds, double(ticks - ticksOf({1904, 1, 1})) / 1e7, 1e-6);
  kova::objects::unlockObject(date);

  // Any first read fixes it, a text as well as a field; later reads keep it.
  Object* other = kova::values::newDate();
  // The text's string is released at once; only the side effect of reading it is wanted.
  RuntimeUnlockString(dateStringGetter(other, longTime));
  int64_t fixed = kova::values::dateLocalTicks(other);
  EXPECT_GE(fixed, after);
  while (localNow() < fixed + 10000000) Sleep(20);
  EXPECT_EQ(kova::values::dateLocalTicks(other), fixed);
  kova::objects::unlockObject(other);
}

TEST_F(DateTest, FieldsComeFromTheCalendar) {
  struct Case { Civil date; int32_t dayOfWeek, dayOfYear, weekOfYear; };
  // Day of week runs from 1 for Sunday to 7 for Saturday. Week 1 holds 1 January and weeks begin
  // on Sunday, so 31 December 2001, a Monday, falls in week 53.
  const Case cases[] = {
      {{2001, 1, 1, 9, 30, 15}, 2, 1, 1},     // a Monday
      {{2001, 1, 6}, 7, 6, 1},                // Saturday: still week 1
      {{2001, 1, 7}, 1, 7, 2},                // Sunday starts week 2
      {{2001, 12, 31, 23, 59, 59}, 2, 365, 53},
      {{2004, 12, 31}, 6, 366, 53},           // leap year
      {{2000, 3, 1, 12}, 4, 61, 10},
      {{2006, 1, 1}, 1, 1, 1},                // 1 January on a Sunday
      {{1904, 1, 1}, 6, 1, 1},
  };
  for (const Case& c : cases) {
    Object* date = dateAt(c.date);
    EXPECT_EQ(civilOf(date), c.date);
    EXPECT_EQ(dateFieldGetter(date, dayOfWeek), c.dayOfWeek) << c.date;
    EXPECT_EQ(dateFieldGetter(date, dayOfYear), c.dayOfYear) << c.date;
    EXPECT_EQ(dateFieldGetter(date, weekOfYear), c.weekOfYear) << c.date;
    for (int32_t unknown : {9, -1, 100}) EXPECT_EQ(dateFieldGetter(date, unknown), 0) << unknown;
    kova::objects::unlockObject(date);
  }
  // A null date reads 0 for any field.
  EXPECT_EQ(dateFieldGetter(nullptr, year), 0);
}

TEST_F(DateTest, FieldWritesRunOverIntoNeighbouringMonths) {
  const Civil june15{2001, 6, 15, 10, 20, 30};
  struct Case { Civil start; int32_t field, value; Civil expected; };
  // Day and month values outside their range carry over. Month 25 is two years on plus one month.
  // 31 January with month 2 becomes 31 February, which runs on to 3 March, or to 2 March in a leap
  // year. Day 0 is the last day of the previous month, and day -30 of January counts back from 31
  // December to 1 December. Hour, minute and second values outside their range are refused.
  const Case cases[] = {
      {june15, month, 13, {2002, 1, 15, 10, 20, 30}},
      {june15, month, 0, {2000, 12, 15, 10, 20, 30}},
      {june15, month, -1, {2000, 11, 15, 10, 20, 30}},
      {june15, month, 25, {2003, 1, 15, 10, 20, 30}},
      {{2001, 1, 31}, month, 2, {2001, 3, 3}},
      {{2004, 1, 31}, month, 2, {2004, 3, 2}},
      {{2001, 3, 15, 8}, day, 0, {2001, 2, 28, 8}},
      {{2001, 1, 15}, day, 32, {2001, 2, 1}},
      {{2001, 1, 15}, day, -30, {2000, 12, 1}},
      {{2004, 2, 29}, year, 2001, {2001, 3, 1}},
      {june15, year, 1999, {1999, 6, 15, 10, 20, 30}},
      {june15, hour, 23, {2001, 6, 15, 23, 20, 30}},
      {june15, minute, 0, {2001, 6, 15, 10, 0, 30}},
      {june15, second, 59, {2001, 6, 15, 10, 20, 59}},
      // Refused: the date stays as it was.
      {june15, year, -5, june15},
      {june15, year, 0, june15},              // before 1601
      {june15, year, INT_MAX, june15},
      {june15, month, INT_MIN, june15},
      {june15, day, INT_MAX, june15},
      {june15, hour, 24, june15},
      {june15, hour, 25, june15},
      {june15, hour, 0x10000 + 3, june15},    // would wrap to 3 in a 16-bit field
      {june15, minute, 60, june15},
      {june15, second, -1, june15},
      {june15, dayOfWeek, 3, june15},         // read-only fields
      {june15, weekOfYear, 1, june15},
  };
  for (const Case& c : cases) {
    Object* date = dateAt(c.start);
    dateFieldSetter(date, c.field, c.value);
    EXPECT_EQ(civilOf(date), c.expected) << c.start << " field " << c.field << " = " << c.value;
    kova::objects::unlockObject(date);
  }
  // A null date must simply be ignored.
  dateFieldSetter(nullptr, year, 2001);
}

TEST_F(DateTest, AWriteToAnUnsetDateStartsFromNow) {
  Object* date = kova::values::newDate();
  int64_t before = localNow();
  dateFieldSetter(date, second, 0);
  int64_t after = localNow();
  EXPECT_EQ(isSet(date), 1);
  EXPECT_EQ(dateFieldGetter(date, second), 0);
  int64_t ticks = kova::values::dateLocalTicks(date);
  // Setting the second to 0 can move the moment back as much as 59 s from now, so the lower limit
  // allows 60 s (600,000,000 ticks).
  EXPECT_GE(ticks, before - 600000000);
  EXPECT_LE(ticks, after);
  kova::objects::unlockObject(date);
}

TEST_F(DateTest, TotalSecondsCountFrom1904) {
  struct Case { Civil date; double seconds; };
  // 1904 to 2001 spans 97 years with 25 leap days: 35430 days × 86400 = 3061152000 s. 1601 lies
  // 110667 days before 1904.
  const Case cases[] = {
      {{1904, 1, 1}, 0},
      {{1904, 1, 2}, 86400},
      {{1903, 12, 31, 23, 59, 59}, -1},
      {{2001, 1, 1}, 3061152000.0},
      {{1601, 1, 1}, -9561628800.0},
  };
  for (const Case& c : cases) {
    Object* date = dateAt(c.date);
    EXPECT_EQ(dateTotalSecondsGetter(date, 0), c.seconds) << c.date;
    Object* copy = kova::values::newDate();
    // Setting the seconds also marks the copy as set, and its fields must match the source's.
    dateTotalSecondsSetter(copy, 0, c.seconds);
    EXPECT_EQ(isSet(copy), 1);
    EXPECT_EQ(civilOf(copy), c.date) << c.seconds;
    kova::objects::unlockObject(copy);
    kova::objects::unlockObject(date);
  }

  // Fractions are kept to the tick and cut toward zero below it.
  Object* date = kova::values::newDate();
  // A quarter second is 2,500,000 ticks, kept exactly.
  dateTotalSecondsSetter(date, 0, 86400.25);
  EXPECT_EQ(dateTotalSecondsGetter(date, 0), 86400.25);
  EXPECT_EQ(civilOf(date), (Civil{1904, 1, 2}));
  // -0.00000009 s is -0.9 ticks, which cuts toward zero to 0.
  dateTotalSecondsSetter(date, 0, -0.00000009);
  EXPECT_EQ(dateTotalSecondsGetter(date, 0), 0);
  // Seconds that fit no tick count change nothing.
  for (double wild : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1e300,
                      1e12}) {
    dateTotalSecondsSetter(date, 0, wild);
    EXPECT_EQ(dateTotalSecondsGetter(date, 0), 0) << wild;
  }
  // Before 1601 the seconds still read back; the calendar fields have no value.
  dateTotalSecondsSetter(date, 0, -1e10);
  EXPECT_EQ(dateTotalSecondsGetter(date, 0), -1e10);
  EXPECT_EQ(civilOf(date), (Civil{0, 0, 0}));
  EXPECT_EQ(dateStringGetter(date, longDate), nullptr);
  // Refused while the date lies before 1601: the seconds stay as they were.
  dateFieldSetter(date, day, 5);
  EXPECT_EQ(dateTotalSecondsGetter(date, 0), -1e10);
  kova::objects::unlockObject(date);
  // A null date reads 0 seconds and ignores a write.
  EXPECT_EQ(dateTotalSecondsGetter(nullptr, 0), 0);
  dateTotalSecondsSetter(nullptr, 0, 1);
}

TEST_F(DateTest, TextsFollowTheLocale) {
  struct Case { Civil date; Text text; const char* english; const char* german; };
  const Case cases[] = {
      {{2001, 1, 7, 14, 5, 9}, shortDate, "1/7/2001", "7.1.2001"},
      {{2001, 1, 7, 14, 5, 9}, longDate, "Sunday, January 7, 2001", "Sonntag, 7. Januar 2001"},
      {{2001, 1, 7, 14, 5, 9}, abbreviatedDate, "Sun, Jan 7, 2001", "So., 7. Jan. 2001"},
      {{2001, 1, 7, 14, 5, 9}, shortTime, "2:05 PM", "14:05"},
      {{2001, 1, 7, 14, 5, 9}, longTime, "2:05:09 PM", "14:05:09"},
      {{2004, 12, 25, 0, 0, 0}, abbreviatedDate, "Sat, Dec 25, 2004", "Sa., 25. Dez. 2004"},
      {{2004, 12, 25, 0, 0, 0}, longTime, "12:00:00 AM", "00:00:00"},
  };
  for (const Case& c : cases) {
    Object* date = dateAt(c.date);
    EXPECT_EQ(take(dateStringGetter(date, c.text)), pick(c.english, c.german)) << c.date << " text " << c.text;
    kova::objects::unlockObject(date);
  }
  Object* date = dateAt({2001, 1, 7});
  // Selectors outside 0 to 4 give no string at all.
  for (int32_t unknown : {5, -1}) EXPECT_EQ(dateStringGetter(date, unknown), nullptr) << unknown;
  kova::objects::unlockObject(date);
  EXPECT_EQ(dateStringGetter(nullptr, longDate), nullptr);
}

TEST(DatePicture, AbbreviationShortensDayAndMonthNamesOutsideLiterals) {
  struct Case { const char* picture; const char* expected; };
  const Case cases[] = {
      {"dddd, MMMM dd, yyyy", "ddd, MMM dd, yyyy"},
      {"dddd, d. MMMM yyyy", "ddd, d. MMM yyyy"},
      {"'dddd' dddd", "'dddd' ddd"},
      {"'MMMM dddd", "'MMMM dddd"},            // a literal left open runs to the end
      {"'it''s' MMMM", "'it''s' MMM"},
      {"ddddd", "ddd"},                         // shortened again until it stops shrinking
      {"dddddddd MMMMMMM", "ddd MMM"},
      {"ddd MMM d yy", "ddd MMM d yy"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(abbreviated(c.picture), c.expected) << c.picture;
}

TEST_F(DateTest, ParsingFollowsTheLocalesFieldOrderAndMonthNames) {
  const int32_t century = thisCentury();
  const Civil christmas{2001, 12, 25};
  struct Case { const char* text; bool english, german; Civil englishDate, germanDate; };
  // A failed case has no date to compare, so its dates stay zero and are never checked.
  const Civil none{0, 0, 0};
  const Case cases[] = {
      {"12/25/2001", true, false, christmas, none},
      {"25.12.2001", false, true, none, christmas},
      {"Dec 25 2001", true, false, christmas, none},
      {"25 december, 2001", true, false, christmas, none},
      {"25. Dezember 2001", false, true, none, christmas},
      {"Dezember 25 2001", false, true, none, christmas},
      {"Mar 1 2001", true, false, {2001, 3, 1}, none},          // "März" has a letter beyond ASCII
      {"2/3/2001", true, true, {2001, 2, 3}, {2001, 3, 2}},
      {"on 2/3/2001", true, true, {2001, 2, 3}, {2001, 3, 2}},   // short letter runs only separate
      {"1-2-3-4", true, true, {century + 3, 1, 2}, {century + 3, 2, 1}},
      {"12/25", false, false, none, none},
      {"2/30/2001", false, false, none, none},
      {"30.2.2001", false, false, none, none},
      {"13/13/2001", false, false, none, none},
      {"0/1/2001", false, false, none, none},
      {"1/2/001", false, false, none, none},                     // three digits: year 1
      {"1/2/70001", false, false, none, none},                   // beyond a 16-bit year
      {"1/2/99999999999999999999", false, false, none, none},
      {"Foo 25 2001", false, false, none, none},
      {"Monday Dec 25 2001", false, false, none, none},          // only the first long run names the month
      {"", false, false, none, none},
  };
  for (const Case& c : cases) {
    Parsed result = parse(c.text);
    bool expected = isGerman() ? c.german : c.english;
    EXPECT_EQ(result.ok, expected) << c.text;
    // The date is compared only when the parse succeeded as expected.
    if (result.ok && expected) {
      Civil want = isGerman() ? c.germanDate : c.englishDate;
      EXPECT_EQ((Civil{result.date.year, result.date.month, result.date.day}), want) << c.text;
      EXPECT_EQ(result.parsedFlag, 1) << c.text;
    }
  }

  // Two-digit years fall in the current century; the time of day is now's.
  int64_t before = localNow();
  Parsed shortYear = parse(pick("12/25/01", "25.12.01"));
  int64_t after = localNow();
  ASSERT_TRUE(shortYear.ok);
  EXPECT_EQ((Civil{shortYear.date.year, shortYear.date.month, shortYear.date.day}),
            (Civil{century + 1, 12, 25}));
  // One day in 100-ns ticks: 86400 × 1e7.
  constexpr int64_t day = 864000000000;
  int64_t midnight = ticksOf({century + 1, 12, 25});
  // A system time keeps milliseconds: the ticks below them go.
  constexpr int64_t millisecond = 10000;
  // Local ticks count from a midnight, so ticks modulo a day give the time of day. Truncating
  // before to whole milliseconds gives the lowest time the parse can produce.
  int64_t earliest = before % day / millisecond * millisecond, timeOfDay = shortYear.ticks - midnight;
  EXPECT_TRUE(timeOfDay >= earliest && timeOfDay <= earliest + (after - before) + millisecond)
      << timeOfDay << " " << earliest;

  // Today's own date parses as the current moment.
  SYSTEMTIME today;
  GetLocalTime(&today);
  // Today's date in the locale's own field order, without leading zeros.
  std::string todayText = isGerman() ? std::to_string(today.wDay) + "." + std::to_string(today.wMonth) + "." +
                                           std::to_string(today.wYear)
                                     : std::to_string(today.wMonth) + "/" + std::to_string(today.wDay) + "/" +
                                           std::to_string(today.wYear);
  before = localNow();
  Parsed current = parse(todayText.c_str());
  after = localNow();
  EXPECT_TRUE(current.ok) << todayText;
  // The full moment, not a truncated time of day, lies between the two clock reads.
  EXPECT_GE(current.ticks, before);
  EXPECT_LE(current.ticks, after);
}

TEST_F(DateTest, ParsingReplacesTheVariableOnlyOnSuccess) {
  // old starts with one reference, held by variable.
  Object* old = dateAt({1999, 9, 9});
  kova::objects::lockObject(old);   // one reference stays with the test
  Object* variable = old;
  String* bad = kova::values::makeCString("31/31/2001");
  // The text fails in both locales, so variable keeps old and no reference changes.
  EXPECT_EQ(parseDate(bad, &variable), 0);
  EXPECT_EQ(variable, old);
  EXPECT_EQ(old->refCount, 2);
  // A null text and a null variable address are both refused.
  EXPECT_EQ(parseDate(nullptr, &variable), 0);
  EXPECT_EQ(variable, old);
  EXPECT_EQ(parseDate(bad, nullptr), 0);
  RuntimeUnlockString(bad);

  String* good = kova::values::makeCString("3 Jun 2003");
  // On success the variable's old date is released and replaced by a new date.
  ASSERT_EQ(parseDate(good, &variable), 1);
  RuntimeUnlockString(good);
  EXPECT_NE(variable, old);
  EXPECT_EQ(old->refCount, 1) << "the variable's old date is released";
  EXPECT_EQ(variable->refCount, 1);
  EXPECT_EQ((Civil{dateFieldGetter(variable, year), dateFieldGetter(variable, month),
                   dateFieldGetter(variable, day)}),
            (Civil{2003, 6, 3}));
  kova::objects::unlockObject(variable);
  kova::objects::unlockObject(old);
}

TEST_F(DateTest, TheExportTableNamesEveryEntry) {
  struct Entry { const char* name; const void* entry; };
  // Each name must resolve to that function's own address.
  const Entry entries[] = {
      {"dateFieldGetter", reinterpret_cast<const void*>(&dateFieldGetter)},
      {"dateFieldSetter", reinterpret_cast<const void*>(&dateFieldSetter)},
      {"dateStringGetter", reinterpret_cast<const void*>(&dateStringGetter)},
      {"dateTotalSecondsGetter", reinterpret_cast<const void*>(&dateTotalSecondsGetter)},
      {"dateTotalSecondsSetter", reinterpret_cast<const void*>(&dateTotalSecondsSetter)},
      {"parseDate", reinterpret_cast<const void*>(&parseDate)},
  };
  for (const Entry& e : entries) EXPECT_EQ(kova::runtime::findExport(e.name), e.entry) << e.name;
}

TEST_F(DateTest, CompiledCodeReachesTheMembersThroughTheirLinks) {
  kit::DataBuilder data;
  // The constant lives in the image's data, and compiled code passes its address.
  uint32_t christmasText = data.constString(pick("Dec 25 2001", "25.12.2001"));
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;

  // field(date) = date.Month: the selector is the compiled code's constant.
  uint32_t readMonth = code.offset();
  code.prologue(0);
  // Arguments go right to left: the selector and then the date, so the member sees (date,
  // selector).
  code.pushImm(month);
  code.pushFrame(8);
  code.callNamed("!GDate!Month");
  code.addEsp(8);
  code.leaveRet();

  // setDay(date, v): date.Day = v.
  uint32_t writeDay = code.offset();
  code.prologue(0);
  // Pushes the value, the selector and the date, so the member sees (date, Day, value); three
  // words are dropped after the call.
  code.pushFrame(12);
  code.pushImm(day);
  code.pushFrame(8);
  code.callNamed("!SDate!Day");
  code.addEsp(12);
  code.leaveRet();

  // text(date) = date.LongDate.
  uint32_t readLongDate = code.offset();
  code.prologue(0);
  code.pushImm(longDate);
  code.pushFrame(8);
  code.callNamed("!GDate!LongDate");
  code.addEsp(8);
  code.leaveRet();

  // setSeconds(date, x): date.TotalSeconds = x, the double as two words.
  uint32_t writeSeconds = code.offset();
  code.prologue(0);
  // High word, low word, selector -1, date: the member sees (date, -1, low, high), the double as
  // the last two words.
  code.pushFrame(16);
  code.pushFrame(12);
  code.pushImm(-1);
  code.pushFrame(8);
  code.callNamed("!SDate!TotalSeconds");
  code.addEsp(16);
  code.leaveRet();

  // seconds(date) = date.TotalSeconds, ST(0) stored into a frame slot and loaded back.
  uint32_t readSeconds = code.offset();
  // Reserves the eight-byte slot that the ST(0) result passes through before it is loaded back for
  // the caller.
  code.prologue(8);
  code.pushImm(-1);
  code.pushFrame(8);
  code.callNamed("!GDate!TotalSeconds");
  code.addEsp(8);
  code.fstpFrame(-8);
  code.fldFrame(-8);
  code.leaveRet();

  // parsed(variable address) = ParseDate(constant, variable).
  uint32_t parseConstant = code.offset();
  code.prologue(0);
  // The variable's address goes last, then the constant text, so the entry sees (text, variable).
  code.pushFrame(8);
  code.pushDataAddress(christmasText);
  code.callNamed("parsedate");
  code.addEsp(8);
  code.leaveRet();

  data.setEntryPoint(readMonth);
  kova::test::LinkedImage image(kit::assemble(code, data));
  std::string missing;
  // Named calls are bound only here; any name that cannot be bound is written to missing.
  ASSERT_TRUE(kova::runtime::resolveDeferredLinks(missing)) << missing;

  Object* date = dateAt({2001, 3, 15, 12});
  EXPECT_EQ(image.function<int32_t (*)(Object*)>(readMonth)(date), 3);
  // Day 0 of March 2001 is 28 February, as 2001 is not a leap year; the hour is kept.
  image.function<void (*)(Object*, int32_t)>(writeDay)(date, 0);
  EXPECT_EQ(civilOf(date), (Civil{2001, 2, 28, 12}));
  EXPECT_EQ(take(image.function<String* (*)(Object*)>(readLongDate)(date)),
            pick("Wednesday, February 28, 2001", "Mittwoch, 28. Februar 2001"));
  image.function<void (*)(Object*, double)>(writeSeconds)(date, 86400.5);
  // 86400.5 s is 1904-01-02 at midnight plus half a second, which the fields do not show.
  EXPECT_EQ(civilOf(date), (Civil{1904, 1, 2}));
  EXPECT_EQ(image.function<double (*)(Object*)>(readSeconds)(date), 86400.5);

  // variable takes over the test's reference to date, which the successful parse releases.
  Object* variable = date;
  EXPECT_EQ(image.function<int32_t (*)(Object**)>(parseConstant)(&variable), 1);
  EXPECT_EQ((Civil{dateFieldGetter(variable, year), dateFieldGetter(variable, month),
                   dateFieldGetter(variable, day)}),
            (Civil{2001, 12, 25}));
  kova::objects::unlockObject(variable);   // the old date went with the parse
  // The image's constant is borrowed, never released.
  EXPECT_EQ(reinterpret_cast<String*>(image.data(christmasText))->refCount, 1);
}

TEST_F(DateTest, ReadOnlyPropertiesHaveNoSetterToLink) {
  // The code is only linked, never run; only the names of its calls matter.
  kit::CodeEmitter code;
  for (const char* name : {"!GDate!DayOfWeek", "!GDate!WeekOfYear", "!GDate!AbbreviatedDate", "!SDate!DayOfWeek",
                           "!SDate!ShortTime", "!SDate!Year"})
    code.callNamed(name);
  kit::DataBuilder data;
  data.setDescriptor(data.imageDescriptor({}, {}));
  kova::test::LinkedImage image(kit::assemble(code, data));
  std::string missing;
  // Linking fails because two of the setters have no entry. SDate!Year links, and names in the
  // list have no leading "!".
  EXPECT_FALSE(kova::runtime::resolveDeferredLinks(missing));
  // Newest first: the kit writes its links in name order.
  EXPECT_EQ(missing, "SDate!ShortTime, SDate!DayOfWeek");
}
