// Text to stored column values.
#include "database/value_conversion.h"

#include <vector>

#include "values/number_text.h"
#include "values/string.h"

namespace kova::database {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a short decimal text: its digits make an integer below 2^53
// and either the value is that integer times a power of two no smaller than
// 2^-27 (found with integer arithmetic, no rounding at all), or the power of
// ten is at most 22 (the integer and the power are exact doubles, and one
// multiplication or division rounded once gives the nearest double). Either
// way the result is the correctly rounded value every correct reading of the
// text gives. False for every other text (then the general reading is used).
// Reads the same leading number as the general reading: blanks, a sign,
// digits with at most one point, and an exponent only when it has digits.
constexpr uint64_t powersOfFive[28] = {
    1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull, 9765625ull, 48828125ull,
    244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull, 762939453125ull,
    3814697265625ull, 19073486328125ull, 95367431640625ull, 476837158203125ull, 2384185791015625ull,
    11920928955078125ull, 59604644775390625ull, 298023223876953125ull, 1490116119384765625ull,
    7450580596923828125ull};

constexpr double powersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// a * b or a / b rounded once to a double. The x87 unit works to 64 bits by
// default, and rounding to those and then to 53 can differ from rounding
// once, so the operation runs with 53-bit precision and rounding to nearest,
// and the control word is put back.
double roundedOnce(double a, double b, bool divide) {
  uint16_t saved;
  asm volatile("fnstcw %0" : "=m"(saved));
  uint16_t doublePrecision = uint16_t((saved & ~0x0F00u) | 0x0200u);
  double result;
  if (divide)
    asm volatile("fldcw %[mode]\n\tfldl %[a]\n\tfdivl %[b]\n\tfstpl %[result]\n\tfldcw %[saved]"
                 : [result] "=m"(result)
                 : [mode] "m"(doublePrecision), [saved] "m"(saved), [a] "m"(a), [b] "m"(b));
  else
    asm volatile("fldcw %[mode]\n\tfldl %[a]\n\tfmull %[b]\n\tfstpl %[result]\n\tfldcw %[saved]"
                 : [result] "=m"(result)
                 : [mode] "m"(doublePrecision), [saved] "m"(saved), [a] "m"(a), [b] "m"(b));
  return result;
}

bool shortDecimal(const char* text, size_t length, double& value) {
  constexpr uint64_t exactLimit = uint64_t(1) << 53;
  size_t i = 0;
  while (i < length && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t mantissa = 0;
  int32_t significant = 0, digits = 0, scale = 0;
  auto digit = [&](char c) {
    ++digits;
    if (mantissa == 0 && c == '0') return;
    mantissa = mantissa * 10 + uint64_t(c - '0');
    ++significant;
  };
  for (; i < length && isDigit(text[i]) && significant < 20; ++i) digit(text[i]);
  if (i < length && text[i] == '.') {
    for (++i; i < length && isDigit(text[i]) && significant < 20; ++i, --scale) digit(text[i]);
  }
  if (significant >= 20 || (i < length && isDigit(text[i]))) return false;   // too many digits
  if (digits == 0) {
    value = 0;
    return true;
  }
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool negativeExponent = false;
    if (j < length && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
    int32_t exponent = 0;
    for (; j < length && isDigit(text[j]); ++j) {
      if (exponent > 1000) return false;
      exponent = exponent * 10 + (text[j] - '0');
    }
    scale += negativeExponent ? -exponent : exponent;
  }
  if (mantissa == 0) {
    if (negative) return false;   // the sign of a zero is left to the general reading
    value = 0;
    return true;
  }
  if (mantissa >= exactLimit) return false;
  if (scale >= 0) {
    uint64_t whole = mantissa;
    for (int32_t k = 0; k < scale && whole < exactLimit; ++k) whole *= 10;
    if (whole < exactLimit) {
      value = double(whole);
    } else {
      // Digits and power of ten are both exact doubles: one rounding.
      if (scale > 22) return false;
      value = roundedOnce(double(mantissa), powersOfTen[scale], false);
    }
  } else {
    if (scale < -27) return false;
    uint64_t five = powersOfFive[-scale];
    uint64_t whole;
    bool exact;
    if (mantissa >> 32 == 0 && five >> 32 == 0) {
      // Most texts: 32-bit division, with no call to a 64-bit helper.
      exact = uint32_t(mantissa) % uint32_t(five) == 0;
      whole = exact ? uint32_t(mantissa) / uint32_t(five) : 0;
    } else {
      exact = mantissa % five == 0;
      whole = exact ? mantissa / five : 0;
    }
    if (exact) {
      // A whole number times a power of two: exact in any precision.
      value = double(whole) * (1.0 / double(uint32_t(1) << -scale));
    } else {
      // Digits and power of ten are both exact doubles: one rounding.
      if (scale < -22) return false;
      value = roundedOnce(double(mantissa), powersOfTen[-scale], true);
    }
  }
  if (negative) value = -value;
  return true;
}

}  // namespace

int32_t decimalInteger(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) value = value * 10 + uint32_t(text[at] - '0');
  return int32_t(negative ? 0u - value : value);
}

double numericValue(const std::string& text) {
  double value;
  if (!(text.size() > 1 && text[0] == '&') && shortDecimal(text.data(), text.size(), value)) return value;
  return values::numberFromText(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

bool parseDate(const std::string& text, DateValue& date) {
  size_t start = 0, end = text.size();
  while (start < end && isBlank(text[start])) ++start;
  while (end > start && isBlank(text[end - 1])) --end;
  std::string field = split(text.substr(start, end - start), ' ')[0];
  std::vector<std::string> parts = split(field, '-');
  if (parts.size() != 3) return false;
  date = {uint16_t(decimalInteger(parts[0])), uint16_t(decimalInteger(parts[1])), uint16_t(decimalInteger(parts[2]))};
  return true;
}

bool parseTime(const std::string& text, TimeValue& time) {
  std::vector<std::string> parts = split(text, ':');
  if (parts.size() != 2 && parts.size() != 3) return false;
  time = {uint16_t(decimalInteger(parts[0])), uint16_t(decimalInteger(parts[1])),
          uint16_t(parts.size() == 3 ? decimalInteger(parts[2]) : 0)};
  return true;
}

}  // namespace kova::database
