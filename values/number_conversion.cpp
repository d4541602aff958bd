// Numbers to text and back: the automatic notation (plain and locale), radix
// texts, reading a number from text, and the conversions between floating
// point and 32-bit integers. Reading never fails: text without a number is 0.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "values/number_buffer.h"
#include "values/number_text.h"

using kova::values::String;

namespace kova::values {
namespace {

constexpr char radixDigits[] = "0123456789ABCDEF";
constexpr int32_t hexBitsPerDigit = 4;
constexpr int32_t octalBitsPerDigit = 3;
constexpr int32_t maxRadixDigits = 11;   // 32 bits in octal

// The value of an alphanumeric byte in radix texts: letters count from 10
// up to Z (35), so "G" is 16 in a hexadecimal text. -1 for other bytes.
int32_t radixDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

// "&B", "&O" or "&H" texts: the digits after the prefix, left to right, into
// a 32-bit integer that wraps; bytes that are not digits of the radix are
// skipped. An unknown radix letter gives 0.
double radixValue(const uint8_t* text, int32_t length) {
  uint32_t radix;
  switch (text[1]) {
    case 'B': case 'b': radix = 2; break;
    case 'O': case 'o': radix = 8; break;
    case 'H': case 'h': radix = 16; break;
    default: return 0;
  }
  uint32_t accumulated = 0;
  for (int32_t i = 2; i < length; ++i) {
    int32_t digit = radixDigitValue(text[i]);
    bool accepted = radix == 16 ? digit >= 0 : (digit >= 0 && uint32_t(digit) < radix);
    if (accepted) accumulated = accumulated * radix + uint32_t(digit);
  }
  return double(int32_t(accumulated));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The longest prefix that is a decimal number: optional sign, digits with at
// most one point (at least one digit), then an exponent only when it has
// digits. Words such as "inf" or "nan" and hexadecimal forms are not numbers
// here, so "Information" reads as 0, not as infinity.
double decimalPrefixValue(const char* text, int32_t length) {
  int32_t i = 0;
  while (i < length && isSpace(text[i])) ++i;
  int32_t start = i;
  if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
  int32_t digits = 0;
  while (i < length && isDigit(text[i])) ++i, ++digits;
  if (i < length && text[i] == '.') {
    ++i;
    while (i < length && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  int32_t end = i;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    int32_t j = i + 1;
    if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < length && isDigit(text[j])) {
      while (j < length && isDigit(text[j])) ++j;
      end = j;
    }
  }
  std::string number(text + start, size_t(end - start));
  return std::strtod(number.c_str(), nullptr);
}

// Replaces every occurrence of `from` (a separator of up to 3 characters;
// nothing when empty) with `to`.
std::string replaceAll(const std::string& text, const char* from, const char* to) {
  size_t fromLength = std::strlen(from);
  if (fromLength == 0) return text;
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, fromLength, from) == 0) {
      result += to;
      i += fromLength;
    } else {
      result += text[i++];
    }
  }
  return result;
}

String* radixText(uint32_t value, int32_t bitsPerDigit) {
  char digits[maxRadixDigits];
  int32_t count = 0;
  uint32_t mask = (1u << bitsPerDigit) - 1;
  do {
    digits[maxRadixDigits - 1 - count++] = radixDigits[value & mask];
    value >>= bitsPerDigit;
  } while (value != 0);
  return makeString(digits + maxRadixDigits - count, count);
}

// Values whose truncation fits a signed 32-bit integer.
constexpr double int32Low = -2147483648.0;
constexpr double int32High = 2147483647.0;
constexpr int32_t int32OutOfRange = INT32_MIN;

int32_t truncateToInt(double value) {
  double whole = std::trunc(value);
  if (!(whole >= int32Low && whole <= int32High)) return int32OutOfRange;   // NaN too
  return int32_t(whole);
}

}  // namespace

double numberFromText(const uint8_t* text, int32_t length) {
  if (length > 1 && text[0] == '&') return radixValue(text, length);
  return decimalPrefixValue(reinterpret_cast<const char*>(text), length);
}

}  // namespace kova::values

using namespace kova::values;

extern "C" {

String* StringStr(double value) {
  char digits[wholeNumberTextMax];
  if (int32_t count = wholeNumberText(value, digits); count > 0) return makeString(digits, count);
  NumberBuffer buffer;
  appendAutomatic(buffer, value);
  return buffer.toString();
}

String* runCStr(double value) {
  NumberBuffer buffer;
  appendLocaleAutomatic(buffer, value, userNumberSeparators());
  return buffer.toString();
}

double StringVal(String* text) { return numberFromText(stringBytes(text), stringLength(text)); }

double runCDbl(String* text) {
  NumberSeparators separators = userNumberSeparators();
  std::string plain(reinterpret_cast<const char*>(stringBytes(text)), size_t(stringLength(text)));
  plain = replaceAll(replaceAll(plain, separators.thousands, ""), separators.decimal, ".");
  return numberFromText(reinterpret_cast<const uint8_t*>(plain.data()), int32_t(plain.size()));
}

String* RuntimeHex(uint32_t value) { return radixText(value, hexBitsPerDigit); }

String* RuntimeOct(uint32_t value) { return radixText(value, octalBitsPerDigit); }

int32_t FPToInt(double value) { return truncateToInt(value); }

int32_t SingleToInt(float value) { return truncateToInt(value); }

double IntToFP(int32_t value) { return value; }

}  // extern "C"
