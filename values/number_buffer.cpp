// The number text buffer, the user's separators and the automatic notation.
// Conversions are written straight into the buffer's free space with the
// space left as their limit; one that would not fit leaves the text as it
// was and marks the buffer overflowed.
#include "values/number_buffer.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kova::values {
namespace {

// Magnitudes written in fixed notation by the automatic notation; the rest
// (and NaN) in exponent notation.
constexpr double automaticFixedMin = 0.00001;
constexpr double automaticFixedMax = 1000000.0;
constexpr int32_t automaticPrecision = 7;

void readSeparator(LCTYPE item, char (&separator)[NumberSeparators::bytes], const char* fallback) {
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, item, separator, NumberSeparators::bytes) == 0)
    std::strcpy(separator, fallback);
  separator[NumberSeparators::bytes - 1] = 0;
}

}  // namespace

void NumberBuffer::append(char c) { append(&c, 1); }

void NumberBuffer::append(const char* text, int32_t count) {
  if (count <= 0 || overflowed_) return;
  if (count > numberTextMax - length_) {
    overflowed_ = true;
    return;
  }
  std::memcpy(text_ + length_, text, size_t(count));
  length_ += count;
  text_[length_] = 0;
}

void NumberBuffer::append(const char* text) { append(text, int32_t(std::strlen(text))); }

// A precision above the text limit can never fit, so the C library is not
// asked to make such a text.
void NumberBuffer::appendConversion(const char* format, double value, int32_t precision) {
  if (overflowed_) return;
  if (precision < 0) precision = 0;
  int32_t room = bytes - length_;
  int written = precision > numberTextMax ? -1 : std::snprintf(text_ + length_, size_t(room), format, int(precision), value);
  if (written < 0 || written >= room) {
    text_[length_] = 0;
    overflowed_ = true;
    return;
  }
  length_ += written;
}

void NumberBuffer::appendFixed(double value, int32_t precision) { appendConversion("%.*f", value, precision); }

void NumberBuffer::appendExponent(double value, int32_t precision) { appendConversion("%.*e", value, precision); }

void NumberBuffer::truncate(int32_t count) {
  if (count < 0 || count > length_) return;
  length_ = count;
  text_[length_] = 0;
}

String* NumberBuffer::toString() const { return makeString(text_, length_); }

NumberSeparators userNumberSeparators() {
  NumberSeparators separators;
  readSeparator(LOCALE_SDECIMAL, separators.decimal, ".");
  readSeparator(LOCALE_STHOUSAND, separators.thousands, ",");
  return separators;
}

int32_t wholeNumberText(double value, char (&digits)[wholeNumberTextMax]) {
  if (!(std::fabs(value) <= automaticFixedMax)) return 0;
  // Adding 1.5 * 2^52 and storing the sum as a double leaves the nearest
  // integer in the low word; that avoids the x87 rounding-mode switches a
  // cast to an integer costs. A value that is not whole differs from it.
  volatile double shifted = value + 6755399441055744.0;
  uint64_t bits;
  const double stored = shifted;
  std::memcpy(&bits, &stored, sizeof bits);
  const int32_t whole = int32_t(uint32_t(bits));
  if (double(whole) != value) return 0;
  char reversed[wholeNumberTextMax];
  int32_t count = 0;
  uint32_t rest = whole < 0 ? 0u - uint32_t(whole) : uint32_t(whole);
  do {
    reversed[count++] = char('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) reversed[count++] = '-';
  for (int32_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

void appendAutomatic(NumberBuffer& buffer, double value) {
  if (value == 0) value = 0;   // -0 is written as 0
  double magnitude = std::fabs(value);
  if (!(magnitude == 0 || (magnitude >= automaticFixedMin && magnitude <= automaticFixedMax))) {
    buffer.appendExponent(value, automaticPrecision);
    return;
  }
  char digits[wholeNumberTextMax];
  if (int32_t count = wholeNumberText(value, digits); count > 0) return buffer.append(digits, count);
  int32_t start = buffer.length();
  buffer.appendFixed(value, automaticPrecision);
  if (buffer.overflowed()) return;
  int32_t end = buffer.length();
  while (end > start && buffer.text()[end - 1] == '0') --end;
  if (end > start && buffer.text()[end - 1] == '.') --end;
  buffer.truncate(end);
}

void appendLocaleAutomatic(NumberBuffer& buffer, double value, const NumberSeparators& separators) {
  NumberBuffer automatic;
  appendAutomatic(automatic, value);
  const char* point = std::strchr(automatic.text(), '.');
  if (!point) {
    buffer.append(automatic.text());
    return;
  }
  buffer.append(automatic.text(), int32_t(point - automatic.text()));
  buffer.append(separators.decimal);
  buffer.append(point + 1);
}

}  // namespace kova::values
