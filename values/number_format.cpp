// Numbers written through a pattern: sections split at ";" for positive,
// negative and other values; "#" and "0" digit places, ".", ",", "%", an
// exponent mark with its sign rule, "\" literals. The digits come from the C
// library's fixed or exponent conversion; the pattern places them. A text
// that would not fit the number buffer is never cut: the value is then
// written in the locale's automatic notation instead.
#include <cmath>
#include <cstring>

#include "values/case_folding.h"
#include "values/number_buffer.h"
#include "values/number_text.h"
#include "values/string_library.h"

using kova::values::String;

namespace kova::values {
namespace {

constexpr char sectionSeparator[] = ";";
constexpr char scientificName[] = "Scientific";
constexpr char scientificPattern[] = "-#.000000E+";
constexpr double percentScale = 100.0;
constexpr int32_t thousandsGroup = 3;

struct Span {
  const char* text;
  int32_t length;
};

// What a first pass over the pattern learns.
struct Shape {
  int32_t integerPlaces = 0;
  int32_t decimalPlaces = 0;
  bool percent = false;
  bool thousands = false;
  bool exponent = false;
};

bool isPlace(char c) { return c == '#' || c == '0'; }

Shape shapeOf(Span pattern) {
  Shape shape;
  bool decimalPart = false;
  for (int32_t k = 0; k < pattern.length; ++k) {
    switch (char c = pattern.text[k]) {
      case '\\': ++k; break;
      case '.': decimalPart = true; break;
      case '%': shape.percent = true; break;
      case ',': shape.thousands = true; break;
      case 'e': case 'E': shape.exponent = true; break;
      default:
        if (isPlace(c)) ++(decimalPart ? shape.decimalPlaces : shape.integerPlaces);
    }
  }
  return shape;
}

// The digits text and the positions the pattern places from it.
struct Digits {
  NumberBuffer text;
  int32_t mark = 0;    // end of the mantissa: the exponent mark, or the length
  int32_t point = 0;   // the ".", or the length when there is none
  bool exponent = false;
};

int32_t findChar(const NumberBuffer& text, char wanted, char alternative) {
  for (int32_t i = 0; i < text.length(); ++i)
    if (text.text()[i] == wanted || text.text()[i] == alternative) return i;
  return -1;
}

// Converts the value and trims the zeros that "#" places must not show.
// False when the conversion does not fit the buffer.
bool convertDigits(double value, const Shape& shape, Digits& digits) {
  if (value == 0) value = 0;   // no "-0"
  if (shape.integerPlaces + shape.decimalPlaces == 0 && !shape.exponent)
    return true;   // only literals: the digits are never read, however many there would be
  if (shape.exponent)
    digits.text.appendExponent(value, shape.decimalPlaces + 1);
  else
    digits.text.appendFixed(value, shape.decimalPlaces);
  if (digits.text.overflowed()) return false;
  int32_t blanks = 0;
  while (blanks < digits.text.length() && digits.text.text()[blanks] == ' ') ++blanks;
  if (blanks > 0) {
    std::memmove(digits.text.text(), digits.text.text() + blanks, size_t(digits.text.length() - blanks));
    digits.text.truncate(digits.text.length() - blanks);
  }

  int32_t mark = findChar(digits.text, 'e', 'E');
  char* text = digits.text.text();
  if (shape.decimalPlaces > 0) {
    if (shape.exponent && mark >= 0) {
      int32_t zerosStart = mark;
      while (zerosStart > 0 && text[zerosStart - 1] == '0') --zerosStart;
      int32_t length = digits.text.length();
      std::memmove(text + zerosStart, text + mark, size_t(length - mark));
      digits.text.truncate(length - (mark - zerosStart));
      mark = zerosStart;
    } else {
      int32_t length = digits.text.length();
      while (length > 0 && text[length - 1] == '0') --length;
      digits.text.truncate(length);
    }
  }
  digits.exponent = shape.exponent && mark >= 0;
  digits.mark = mark >= 0 ? mark : digits.text.length();
  int32_t point = findChar(digits.text, '.', '.');
  digits.point = point >= 0 ? point : digits.text.length();
  return true;
}

struct Sign {
  bool negative;
  bool positive;   // the value (after the sign is taken off) is greater than 0
};

// The second pass: writes the pattern's places from the digits text.
void place(Span pattern, const Shape& shape, const Digits& digits, Sign sign, const NumberSeparators& separators,
           NumberBuffer& out) {
  const char* digitText = digits.text.text();
  const int32_t point = digits.point;
  const int32_t mantissaEnd = digits.mark;
  bool decimalPart = false;
  bool digitWritten = false;
  int32_t usedIntegerPlaces = 0;
  int32_t usedDecimalPlaces = 0;

  for (int32_t k = 0; k < pattern.length; ++k) {
    char c = pattern.text[k];
    if (isPlace(c) && !decimalPart) {
      if (usedIntegerPlaces == 0 && point > shape.integerPlaces) {
        // More integer digits than places: the first place takes the surplus.
        int32_t count = point - shape.integerPlaces + 1;
        for (int32_t j = 0; j < count; ++j) {
          if (shape.thousands && j >= 1 && (point - j) % thousandsGroup == 0) out.append(separators.thousands);
          out.append(digitText[j]);
        }
        usedIntegerPlaces = 1;
        digitWritten = true;
        continue;
      }
      int32_t placesLeft = shape.integerPlaces - usedIntegerPlaces;
      int32_t at = point - placesLeft;
      const char* held = (shape.thousands && digitWritten && placesLeft % thousandsGroup == 0) ? separators.thousands : "";
      if (at >= 0 && at < mantissaEnd) {
        out.append(held);
        out.append(digitText[at]);
        digitWritten = true;
      } else if (c == '0') {
        out.append(held);
        out.append('0');
        digitWritten = true;
      }
      ++usedIntegerPlaces;
      continue;
    }
    if (isPlace(c)) {
      int32_t at = point + usedDecimalPlaces + 1;
      if (at < mantissaEnd) {
        out.append(digitText[at]);
        digitWritten = true;
      } else if (c == '0') {
        out.append('0');
        digitWritten = true;
      }
      ++usedDecimalPlaces;
      continue;
    }
    switch (c) {
      case '.':
        if (!decimalPart) {
          out.append(separators.decimal);
          usedDecimalPlaces = 0;
          decimalPart = true;
        }
        break;
      case '+':
        if (sign.negative) out.append('-');
        else if (sign.positive) out.append('+');
        break;
      case '-':
        if (sign.negative) out.append('-');
        break;
      case '%': case '(': case ')':
        out.append(c);
        break;
      case '\\':
        if (k + 1 < pattern.length) out.append(pattern.text[++k]);
        break;
      case 'e': case 'E': {
        if (!digits.exponent) break;
        out.append(c);
        const char* power = digitText + mantissaEnd + 1;
        char next = k + 1 < pattern.length ? pattern.text[k + 1] : 0;
        if (next == '+') {
          if (*power != '+' && *power != '-') out.append('+');
          out.append(power);
          ++k;
        } else if (next == '-') {
          out.append(*power == '+' ? power + 1 : power);
          ++k;
        } else {
          out.append(power);
        }
        break;
      }
      default:
        break;   // "," and every other character write nothing
    }
  }
}

// The section of the pattern that the value's sign selects, with a reference
// for the caller (the whole pattern when there is one section).
String* chosenSection(String* format, double value) {
  String* separator = makeString(sectionSeparator, int32_t(std::strlen(sectionSeparator)));
  int32_t sections = StringCountFields(format, separator);
  int32_t chosen = value > 0 ? 1 : value < 0 ? (sections >= 2 ? 2 : 1) : (sections >= 3 ? 3 : 1);
  String* section = StringNthField(format, separator, chosen);
  unlockString(separator);
  return section;
}

bool isScientific(const String* format) {
  return foldCompareCounted(stringBytes(format), stringLength(format),
                            reinterpret_cast<const uint8_t*>(scientificName), int32_t(std::strlen(scientificName))) == 0;
}

}  // namespace
}  // namespace kova::values

using namespace kova::values;

extern "C" String* StringFormat(double value, String* format) {
  const double original = value;
  Sign sign{value < 0, false};
  String* section = nullptr;
  Span pattern;
  if (isScientific(format)) {
    pattern = {scientificPattern, int32_t(std::strlen(scientificPattern))};
  } else {
    section = chosenSection(format, value);
    pattern = {stringCText(section), stringLength(section)};
  }
  if (sign.negative) value = -value;
  sign.positive = value > 0;

  Shape shape = shapeOf(pattern);
  if (shape.percent) value *= percentScale;
  NumberSeparators separators = userNumberSeparators();
  Digits digits;
  NumberBuffer out;
  if (convertDigits(value, shape, digits)) place(pattern, shape, digits, sign, separators, out);
  unlockString(section);
  if (digits.text.overflowed() || out.overflowed()) {
    // Rather than a cut number, the value in a form that always fits.
    NumberBuffer fallback;
    appendLocaleAutomatic(fallback, original, separators);
    return fallback.toString();
  }
  return out.toString();
}
