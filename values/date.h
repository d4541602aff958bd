// Date: a point in local civil time, kept as local file-time ticks (100 ns
// since 1601-01-01). A date holds no value until something reads it, and
// then means the moment of that first read. Calendar arithmetic goes through
// the system's file-time and system-time conversions, texts through the
// user's locale. Field offsets are shared with compiled code.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::values {

constexpr int32_t dateFileTimeField = 24;   // signed 64-bit local ticks
constexpr int32_t dateIsSetField = 32;      // byte: 0 until the date holds a value
constexpr int32_t dateParsedField = 33;     // byte: 1 on a date made by parseDate

// Declares the Date class's properties (once; later calls do nothing).
void registerDateClass();

// A new Date (count 1) that holds no value yet: it means "now" when first read.
objects::Object* newDate();
// A new Date (count 1) at these local ticks.
objects::Object* newDateAt(int64_t localTicks);
// The date's local ticks, filling in the current time on an unset date.
int64_t dateLocalTicks(objects::Object* date);

// The abbreviation rule of AbbreviatedDate, in place on a zero-terminated
// date picture: outside single-quoted literals "dddd" and "MMMM" lose a
// letter, again and again until the picture stops shrinking.
void abbreviateDatePicture(char* picture);

}  // namespace kova::values

// ---- runtime entries. Selectors: fields Year 0, Month 1, Day 2, Hour 3,
// Minute 4, Second 5, DayOfWeek 6, DayOfYear 7, WeekOfYear 8; texts
// ShortDate 0, LongDate 1, AbbreviatedDate 2, ShortTime 3, LongTime 4.
// A nil date reads as 0 or the empty string and ignores writes.
extern "C" {
int32_t dateFieldGetter(kova::objects::Object* date, int32_t selector);
void dateFieldSetter(kova::objects::Object* date, int32_t selector, int32_t value);
kova::values::String* dateStringGetter(kova::objects::Object* date, int32_t selector);
// Seconds since 1904-01-01 00:00:00 local time; the selector is ignored.
double dateTotalSecondsGetter(kova::objects::Object* date, int32_t selector);
void dateTotalSecondsSetter(kova::objects::Object* date, int32_t selector, double seconds);
// The language's date parsing: true, with a new Date in the variable (its
// old object released), or false with the variable untouched.
int32_t parseDate(kova::values::String* text, kova::objects::Object** variable);
}
