// The buffer in which the text of one number is built, and the user's number
// separators. Every write is checked against the buffer's end: a text that
// would not fit leaves the buffer marked as overflowed, never written past.
// Used by the number conversions and patterns only.
#pragma once
#include <cstdint>

#include "values/number_text.h"
#include "values/string.h"

namespace kova::values {

class NumberBuffer {
 public:
  static constexpr int32_t bytes = numberTextMax + 1;

  void append(char c);
  void append(const char* text, int32_t count);
  void append(const char* text);               // up to its zero byte
  // The C library's fixed ("%.Nf") and exponent ("%.Ne") conversions,
  // appended; a negative precision counts as 0.
  void appendFixed(double value, int32_t precision);
  void appendExponent(double value, int32_t precision);

  bool overflowed() const { return overflowed_; }
  int32_t length() const { return length_; }
  const char* text() const { return text_; }   // zero-terminated
  char* text() { return text_; }
  // Cuts the text to `count` characters (count <= length).
  void truncate(int32_t count);
  String* toString() const;                    // the text as a new string (null when empty)

 private:
  void appendConversion(const char* format, double value, int32_t precision);
  char text_[bytes] = {};
  int32_t length_ = 0;
  bool overflowed_ = false;
};

// Each separator is what GetLocaleInfoA gives for LOCALE_USER_DEFAULT in a
// 4-byte buffer (at most 3 characters); "." and "," when the call fails.
struct NumberSeparators {
  static constexpr int32_t bytes = 4;
  char decimal[bytes];
  char thousands[bytes];
};
NumberSeparators userNumberSeparators();

// The automatic notation: fixed for 0 and magnitudes 0.00001 .. 1000000,
// exponent otherwise, precision 7, trailing fixed zeros and point removed.
// Never overflows the buffer (at most 16 characters).
void appendAutomatic(NumberBuffer& buffer, double value);
// A whole number the automatic notation writes in fixed notation (at most a
// million in magnitude) is its digits: written into `digits` without the C
// library, their count returned; 0 for any other value.
constexpr int32_t wholeNumberTextMax = 12;
int32_t wholeNumberText(double value, char (&digits)[wholeNumberTextMax]);
// The automatic notation with the first "." replaced by the locale separator.
void appendLocaleAutomatic(NumberBuffer& buffer, double value, const NumberSeparators& separators);

}  // namespace kova::values
