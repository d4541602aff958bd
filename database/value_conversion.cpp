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

// The value of a decimal text when it is exactly a double: at most 19
// significant digits whose value, scaled by the power of ten, is an integer
// below 2^53 times a power of two no smaller than 2^-27. Such a value is
// found with integer arithmetic alone and needs no rounding, so it is the
// value every correct reading of the text gives. False for every other text
// (then the general reading is used). Reads the same leading number as the
// general reading: blanks, a sign, digits with at most one point, and an
// exponent only when it has digits.
constexpr uint64_t powersOfFive[28] = {
    1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull, 9765625ull, 48828125ull,
    244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull, 762939453125ull,
    3814697265625ull, 19073486328125ull, 95367431640625ull, 476837158203125ull, 2384185791015625ull,
    11920928955078125ull, 59604644775390625ull, 298023223876953125ull, 1490116119384765625ull,
    7450580596923828125ull};

bool exactDecimal(const char* text, size_t length, double& value) {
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
  if (scale >= 0) {
    for (; scale > 0; --scale) {
      mantissa *= 10;
      if (mantissa >= exactLimit) return false;
    }
    if (mantissa >= exactLimit) return false;
    value = double(mantissa);
  } else {
    if (scale < -27) return false;
    uint64_t five = powersOfFive[-scale];
    uint64_t whole;
    if (mantissa >> 32 == 0 && five >> 32 == 0) {
      // Most texts: 32-bit division, with no call to a 64-bit helper.
      if (uint32_t(mantissa) % uint32_t(five) != 0) return false;
      whole = uint32_t(mantissa) / uint32_t(five);
    } else {
      if (mantissa % five != 0) return false;
      whole = mantissa / five;
    }
    if (whole >= exactLimit) return false;
    // A whole number times a power of two: exact in any precision.
    value = double(whole) * (1.0 / double(uint32_t(1) << -scale));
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
  double exact;
  if (!(text.size() > 1 && text[0] == '&') && exactDecimal(text.data(), text.size(), exact)) return exact;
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
