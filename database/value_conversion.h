// Column values given as text, turned into the stored values of each column
// type: decimal integers, numbers, dates ("year-month-day") and times
// ("hour:minute[:second]"). Dates and times are not range-checked.
#pragma once
#include <cstdint>
#include <string>

namespace kova::database {

// Leading blanks and tabs, an optional sign, then digits up to the first
// other byte; wraps to 32 bits; no digits give 0.
int32_t decimalInteger(const std::string& text);
// The language's numeric conversion of text (a leading number, 0 otherwise).
double numericValue(const std::string& text);

struct DateValue {
  uint16_t year, month, day;
};
struct TimeValue {
  uint16_t hour, minute, second;
};
// The first blank-separated field of the trimmed text, in exactly three
// hyphen-separated parts.
bool parseDate(const std::string& text, DateValue& date);
// Two or three colon-separated parts; a missing second is 0.
bool parseTime(const std::string& text, TimeValue& time);

}  // namespace kova::database
