// Date fields, texts, seconds since 1904 and date parsing. A field write
// only ever moves the ticks to a value the system converts to a system time,
// so a write the conversions refuse leaves the date as it was. Writes that
// run over (a Day of 0, a Month of 13) move the ticks by whole days, which
// the conversions carry into the neighbouring months. TotalSeconds may set
// ticks the system cannot convert (before 1601): such a date's fields read 0
// and its texts are empty.
#include "values/date.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "objects/builtin_classes.h"
#include "values/case_folding.h"

namespace kova::values {
namespace {

using objects::Object;

constexpr int64_t ticksPerSecond = 10000000;
constexpr int64_t secondsPerDay = 86400;
constexpr int64_t ticksPerDay = ticksPerSecond * secondsPerDay;
// 1904-01-01 00:00:00, the origin of TotalSeconds: 110 667 days after 1601-01-01.
constexpr int64_t totalSecondsOrigin = 110667 * ticksPerDay;
constexpr int32_t monthsPerYear = 12;
constexpr int32_t yearsPerCentury = 100;
constexpr int32_t largestWord = 0xFFFF;   // system-time fields are 16-bit

constexpr int textChars = 256;            // date and time texts
constexpr int pictureChars = 80;          // locale date pictures
constexpr int monthNameChars = 80;
constexpr int monthAbbreviationChars = 3;
constexpr int shortestMonthNameRun = 3;   // shorter letter runs only separate
constexpr int parsedFieldCount = 3;

enum FieldSelector : int32_t { year, month, day, hour, minute, second, dayOfWeek, dayOfYear, weekOfYear };
enum TextSelector : int32_t { shortDate, longDate, abbreviatedDate, shortTime, longTime };

const objects::ValueType integerType{"Integer"};
const objects::ValueType stringType{"String"};
const objects::ValueType doubleType{"Double"};

// ---- ticks and system times

int64_t storedTicks(Object* date) {
  int64_t ticks;
  std::memcpy(&ticks, reinterpret_cast<uint8_t*>(date) + dateFileTimeField, sizeof ticks);
  return ticks;
}

void storeTicks(Object* date, int64_t ticks) {
  std::memcpy(reinterpret_cast<uint8_t*>(date) + dateFileTimeField, &ticks, sizeof ticks);
  objects::field<uint8_t>(date, dateIsSetField) = 1;
}

void makeSureSet(Object* date) {
  if (objects::field<uint8_t>(date, dateIsSetField)) return;
  FILETIME universal, local;
  GetSystemTimeAsFileTime(&universal);
  FileTimeToLocalFileTime(&universal, &local);
  storeTicks(date, int64_t(uint64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime));
}

bool toSystemTime(int64_t ticks, SYSTEMTIME& time) {
  FILETIME fileTime{DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
  return ticks >= 0 && FileTimeToSystemTime(&fileTime, &time);
}

bool toTicks(const SYSTEMTIME& time, int64_t& ticks) {
  FILETIME fileTime;
  if (!SystemTimeToFileTime(&time, &fileTime)) return false;
  ticks = int64_t(uint64_t(fileTime.dwHighDateTime) << 32 | fileTime.dwLowDateTime);
  return true;
}

// The system time of a date, set first if need be; false for ticks that the
// system cannot convert (a TotalSeconds before 1601).
bool systemTimeOf(Object* date, SYSTEMTIME& time) {
  makeSureSet(date);
  return toSystemTime(storedTicks(date), time);
}

bool storeSystemTime(Object* date, const SYSTEMTIME& time) {
  int64_t ticks;
  if (!toTicks(time, ticks)) return false;
  storeTicks(date, ticks);
  return true;
}

// ---- fields

// 1 January of the time's year, at the same time of day; false only in the
// last year the file times reach, whose start the conversion refuses.
bool startOfYear(SYSTEMTIME time, int64_t& ticks) {
  time.wMonth = 1;
  time.wDay = 1;
  return toTicks(time, ticks);
}

int32_t dayOfYearOf(Object* date, const SYSTEMTIME& time) {
  int64_t firstDay;
  if (!startOfYear(time, firstDay)) return 0;
  return int32_t((storedTicks(date) - firstDay + ticksPerDay / 2) / ticksPerDay) + 1;
}

// Weeks start on Sunday; week 1 holds 1 January.
int32_t weekOfYearOf(Object* date, const SYSTEMTIME& time) {
  int64_t firstDayTicks;
  SYSTEMTIME firstDay;
  if (!startOfYear(time, firstDayTicks) || !toSystemTime(firstDayTicks, firstDay)) return 0;
  return (dayOfYearOf(date, time) - 1 + firstDay.wDayOfWeek) / 7 + 1;
}

int32_t readField(Object* date, int32_t selector) {
  SYSTEMTIME time;
  if (!systemTimeOf(date, time)) return 0;
  switch (selector) {
    case year: return time.wYear;
    case month: return time.wMonth;
    case day: return time.wDay;
    case hour: return time.wHour;
    case minute: return time.wMinute;
    case second: return time.wSecond;
    case dayOfWeek: return time.wDayOfWeek + 1;
    case dayOfYear: return dayOfYearOf(date, time);
    case weekOfYear: return weekOfYearOf(date, time);
    default: return 0;
  }
}

// Ticks moved by whole days; false past the 64-bit ticks or past what the
// system can convert.
bool shiftByDays(int64_t ticks, int64_t days, int64_t& shifted) {
  int64_t shift;
  SYSTEMTIME check;
  return !__builtin_mul_overflow(days, ticksPerDay, &shift) && !__builtin_add_overflow(ticks, shift, &shifted) &&
         toSystemTime(shifted, check);
}

void addDays(Object* date, int64_t days) {
  int64_t ticks;
  if (shiftByDays(storedTicks(date), days, ticks)) storeTicks(date, ticks);
}

// Moves to another month keeping the day number: the date goes to the 1st
// of the new month and then forward by the old day less one, so a day the
// month lacks runs on into the next month.
void addMonths(Object* date, SYSTEMTIME time, int64_t months) {
  int64_t monthIndex = int64_t(time.wYear) * monthsPerYear + (time.wMonth - 1) + months;
  int64_t newYear = monthIndex / monthsPerYear, newMonth = monthIndex % monthsPerYear;
  if (newMonth < 0) {
    newMonth += monthsPerYear;
    --newYear;
  }
  if (newYear < 0 || newYear > largestWord) return;
  int32_t oldDay = time.wDay;
  time.wYear = WORD(newYear);
  time.wMonth = WORD(newMonth + 1);
  time.wDay = 1;
  int64_t firstOfMonth, ticks;
  if (toTicks(time, firstOfMonth) && shiftByDays(firstOfMonth, oldDay - 1, ticks)) storeTicks(date, ticks);
}

void writeField(Object* date, int32_t selector, int32_t value) {
  SYSTEMTIME time;
  if (!systemTimeOf(date, time)) return;
  WORD* clockField = nullptr;
  switch (selector) {
    case year:
      if (value >= 0) addMonths(date, time, (int64_t(value) - time.wYear) * monthsPerYear);
      return;
    case month: addMonths(date, time, int64_t(value) - time.wMonth); return;
    case day: addDays(date, int64_t(value) - time.wDay); return;
    case hour: clockField = &time.wHour; break;
    case minute: clockField = &time.wMinute; break;
    case second: clockField = &time.wSecond; break;
    default: return;
  }
  // The conversion refuses an hour of 24 or a minute of 60; a value beyond
  // 16 bits would wrap into one it accepts, so it is refused here.
  if (value < 0 || value > largestWord) return;
  *clockField = WORD(value);
  storeSystemTime(date, time);
}

// ---- texts

String* textOf(char* text, int written) { return written > 1 ? makeString(text, written - 1) : nullptr; }

String* readText(Object* date, int32_t selector) {
  SYSTEMTIME time;
  if (!systemTimeOf(date, time)) return nullptr;
  char text[textChars];
  switch (selector) {
    case shortDate:
      return textOf(text, GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, textChars));
    case longDate:
      return textOf(text, GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, text, textChars));
    case abbreviatedDate: {
      char picture[pictureChars];
      if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, picture, pictureChars)) return nullptr;
      abbreviateDatePicture(picture);
      return textOf(text, GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, picture, text, textChars));
    }
    case shortTime:
      return textOf(text, GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, text, textChars));
    case longTime:
      return textOf(text, GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, textChars));
    default:
      return nullptr;
  }
}

// One pass of the abbreviation rule, in place: the write position never
// passes the read position. False when nothing was shortened.
bool abbreviateOnce(char* picture) {
  const char* from = picture;
  char* to = picture;
  while (*from) {
    if (*from == '\'') {
      *to++ = *from++;
      while (*from && *from != '\'') *to++ = *from++;
      if (*from) *to++ = *from++;
    } else if (std::strncmp(from, "dddd", 4) == 0 || std::strncmp(from, "MMMM", 4) == 0) {
      for (int i = 0; i < 3; ++i) *to++ = from[i];
      from += 4;
    } else {
      *to++ = *from++;
    }
  }
  *to = 0;
  return to != from;
}

// ---- parsing

// Where month, day and year stand in the locale's short dates (0, 1 or 2).
struct FieldOrder {
  int month, day, year;
};

FieldOrder localeFieldOrder() {
  char picture[pictureChars] = "";
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, pictureChars);
  const char letters[] = {'M', 'd', 'y'};
  int position[parsedFieldCount] = {-1, -1, -1};
  int next = 0;
  for (const char* c = picture; *c; ++c)
    for (int k = 0; k < parsedFieldCount; ++k)
      if (*c == letters[k] && position[k] < 0) position[k] = next++;
  for (int& p : position)
    if (p < 0) p = next++;
  return {position[0], position[1], position[2]};
}

// A run of digits, or the first three letters of a month name.
struct Token {
  bool isMonthName;
  int32_t value;         // digits: saturated just above what a system time holds
  int32_t length;        // digits in the run
  char name[monthAbbreviationChars + 1];
};

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int cutTokens(const uint8_t* text, int32_t length, Token (&tokens)[parsedFieldCount]) {
  int count = 0;
  bool monthNameSeen = false;
  for (int32_t i = 0; i < length && count < parsedFieldCount;) {
    int32_t start = i;
    if (isDigit(text[i])) {
      Token& token = tokens[count++];
      token = Token{false, 0, 0, ""};
      for (; i < length && isDigit(text[i]); ++i) {
        token.value = token.value > largestWord ? largestWord + 1 : token.value * 10 + (text[i] - '0');
        ++token.length;
      }
    } else if (isLetter(text[i])) {
      while (i < length && isLetter(text[i])) ++i;
      if (i - start >= shortestMonthNameRun && !monthNameSeen) {
        monthNameSeen = true;
        Token& token = tokens[count++];
        token = Token{true, 0, 0, ""};
        std::memcpy(token.name, text + start, monthAbbreviationChars);
      }
    } else {
      ++i;
    }
  }
  return count;
}

// 1-12 for the locale month whose first three characters match, else 0.
int32_t monthNumber(const char* abbreviation) {
  for (int32_t number = 1; number <= monthsPerYear; ++number) {
    char name[monthNameChars] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + LCTYPE(number - 1), name, monthNameChars);
    name[monthAbbreviationChars] = 0;
    if (foldCompare(name, abbreviation) == 0) return number;
  }
  return 0;
}

int32_t currentCentury() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return now.wYear / yearsPerCentury * yearsPerCentury;
}

// Puts the parsed month, day and year into a date that holds the current
// time; false when the system refuses them (31 February, a month of 13).
bool moveToParsedDay(Object* date, int32_t monthValue, int32_t dayValue, int32_t yearValue) {
  SYSTEMTIME time;
  if (!systemTimeOf(date, time)) return false;
  if (monthValue == time.wMonth && dayValue == time.wDay && yearValue == time.wYear) return true;
  if (monthValue > largestWord || dayValue > largestWord || yearValue > largestWord) return false;
  int64_t before = storedTicks(date);
  time.wMonth = WORD(monthValue);
  time.wDay = WORD(dayValue);
  time.wYear = WORD(yearValue);
  return storeSystemTime(date, time) && storedTicks(date) != before;
}

}  // namespace

void registerDateClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("Date");
  if (!record || record->properties.head) return;
  auto entry = [](auto function) { return reinterpret_cast<const void*>(function); };
  // The field offset word carries the selector the accessors are called with.
  const char* const fieldNames[] = {"Year", "Month", "Day", "Hour", "Minute", "Second",
                                    "DayOfWeek", "DayOfYear", "WeekOfYear"};
  for (int32_t selector = year; selector <= weekOfYear; ++selector)
    objects::addProperty(record, fieldNames[selector], &integerType, false, entry(&dateFieldGetter),
                         selector <= second ? entry(&dateFieldSetter) : nullptr, selector);
  const char* const textNames[] = {"ShortDate", "LongDate", "AbbreviatedDate", "ShortTime", "LongTime"};
  for (int32_t selector = shortDate; selector <= longTime; ++selector)
    objects::addProperty(record, textNames[selector], &stringType, false, entry(&dateStringGetter), nullptr,
                         selector);
  objects::addProperty(record, "TotalSeconds", &doubleType, false, entry(&dateTotalSecondsGetter),
                       entry(&dateTotalSecondsSetter), -1);
}

Object* newDate() { return objects::createObject(objects::findBuiltinClass("Date")); }

Object* newDateAt(int64_t localTicks) {
  Object* date = newDate();
  storeTicks(date, localTicks);
  return date;
}

int64_t dateLocalTicks(Object* date) {
  makeSureSet(date);
  return storedTicks(date);
}

void abbreviateDatePicture(char* picture) {
  while (abbreviateOnce(picture)) {
  }
}

}  // namespace kova::values

using kova::objects::Object;
using kova::values::String;
namespace values = kova::values;

extern "C" {

int32_t dateFieldGetter(Object* date, int32_t selector) { return date ? values::readField(date, selector) : 0; }

void dateFieldSetter(Object* date, int32_t selector, int32_t value) {
  if (date) values::writeField(date, selector, value);
}

String* dateStringGetter(Object* date, int32_t selector) { return date ? values::readText(date, selector) : nullptr; }

double dateTotalSecondsGetter(Object* date, int32_t) {
  if (!date) return 0;
  values::makeSureSet(date);
  return double(values::storedTicks(date) - values::totalSecondsOrigin) / double(values::ticksPerSecond);
}

void dateTotalSecondsSetter(Object* date, int32_t, double seconds) {
  // Seconds whose ticks do not fit the 64-bit field (or are not numbers) change nothing.
  double ticks = std::trunc(seconds * double(values::ticksPerSecond));
  constexpr double tickLimit = 9.2e18;
  if (!date || !(std::fabs(ticks) < tickLimit)) return;
  int64_t sum;
  if (__builtin_add_overflow(values::totalSecondsOrigin, int64_t(ticks), &sum)) return;
  values::storeTicks(date, sum);
}

int32_t parseDate(String* text, Object** variable) {
  if (!variable) return 0;
  values::Token tokens[values::parsedFieldCount];
  if (values::cutTokens(values::stringBytes(text), values::stringLength(text), tokens) < values::parsedFieldCount)
    return 0;
  values::FieldOrder order = values::localeFieldOrder();
  const values::Token* monthToken = &tokens[order.month];
  const values::Token* dayToken = &tokens[order.day];
  const values::Token* yearToken = &tokens[order.year];
  int32_t monthValue = 0;
  for (const values::Token& token : tokens)
    if (token.isMonthName) {
      // The other two, in text order, are day and year as the locale orders them.
      const values::Token* others[2];
      int found = 0;
      for (const values::Token& other : tokens)
        if (&other != &token) others[found++] = &other;
      bool dayFirst = order.day < order.year;
      dayToken = others[dayFirst ? 0 : 1];
      yearToken = others[dayFirst ? 1 : 0];
      monthToken = nullptr;
      monthValue = values::monthNumber(token.name);
    }
  if (monthToken) monthValue = monthToken->value;
  int32_t yearValue = yearToken->value;
  if (yearToken->length <= 2) yearValue += values::currentCentury();

  Object* made = values::newDate();
  if (!values::moveToParsedDay(made, monthValue, dayToken->value, yearValue)) {
    kova::objects::unlockObject(made);
    return 0;
  }
  kova::objects::field<uint8_t>(made, values::dateParsedField) = 1;
  // The variable holds the new date before the old one goes: releasing it
  // may run the application's destructors.
  Object* previous = *variable;
  *variable = made;
  kova::objects::unlockObject(previous);
  return 1;
}

}  // extern "C"
