// Column values as the cursor's fields read them: texts, numbers and dates
// made from the (type, bytes, length) a cursor reports, and the texts the
// field and record setters store.
#pragma once
#include <cstdint>
#include <string>

#include "objects/object.h"

namespace kova::database {

// NULL: empty; integers in decimal; texts and bytes as they are; singles
// and doubles in the automatic number notation; dates in the user's short
// date format, times in the user's time format without seconds.
std::string valueText(uint8_t type, const void* bytes, int32_t length);
// True for the types whose text is their bytes as they are.
bool valueIsText(uint8_t type);
// NULL, dates and times: 0; numbers their value; texts converted; booleans 1 or 0.
double valueNumber(uint8_t type, const void* bytes, int32_t length);
// A new Date for a date, time or timestamp value, or for a text of the form
// "year-month-day[ hour:minute[:second]]"; nil for anything else.
objects::Object* valueDate(uint8_t type, const void* bytes, int32_t length);

// A picture from the bytes of a bitmap file, nil when they are not one; and
// a picture as the bytes of a bitmap file (empty for nil).
objects::Object* pictureOfBytes(const void* bytes, size_t length);
std::string pictureBytes(objects::Object* picture);

// The text a number is stored as.
std::string numberText(double value);
// A Date as "year-month-day hour:minute:second" without leading zeros; the
// date part is left out when the year lies between 0 and 10.
std::string dateText(objects::Object* date);

}  // namespace kova::database
