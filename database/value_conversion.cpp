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
