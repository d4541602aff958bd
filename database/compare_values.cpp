// The value order of sorting. Values are read as they cross the cursor
// table (smallint, integer and single in machine order, a double big-endian
// when it has 8 bytes, dates and times as 16-bit big-endian parts); a value
// whose length does not fit its type is read as no value at all, so nothing
// is read outside its bytes.
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "database/key_encoding.h"
#include "database/query_cursor.h"
#include "database/sort_cursor.h"

namespace kova::database {

namespace {

// A double with 4 bytes is taken as a single, as a float column's value.
bool readNumber(uint8_t type, std::string_view bytes, double& number, bool& isDouble) {
  isDouble = type == typeDouble;
  switch (type) {
    case typeSmallint: {
      if (bytes.size() != 2) return false;
      int16_t smallint;
      std::memcpy(&smallint, bytes.data(), 2);
      number = smallint;
      return true;
    }
    case typeInteger: {
      if (bytes.size() != 4) return false;
      int32_t integer;
      std::memcpy(&integer, bytes.data(), 4);
      number = integer;
      return true;
    }
    case typeFloat:
    case typeDouble: {
      if (bytes.size() == 4) {
        float single;
        std::memcpy(&single, bytes.data(), 4);
        number = single;
        return true;
      }
      if (type != typeDouble || bytes.size() != 8) return false;
      uint64_t bits;
      std::memcpy(&bits, bytes.data(), 8);
      bits = __builtin_bswap64(bits);   // stored big-endian
      std::memcpy(&number, &bits, 8);
      return true;
    }
    default:
      return false;
  }
}

bool isText(const ColumnValue& value) { return value.type == typeVarchar || value.type == typeLongVarchar; }

// A time stands on 1 January 2000.
using Moment = SortValue::Moment;
constexpr uint16_t timeYear = 2000, timeMonth = 1, timeDay = 1;

bool readMoment(const ColumnValue& value, Moment& moment) {
  auto part = [&](size_t n) { return uint16_t(uint8_t(value.bytes[2 * n]) << 8 | uint8_t(value.bytes[2 * n + 1])); };
  switch (value.type) {
    case typeDate:
      if (value.bytes.size() != 6) return false;
      moment = {part(0), part(1), part(2), 0, 0, 0};
      return true;
    case typeTime:
      if (value.bytes.size() != 6) return false;
      moment = {timeYear, timeMonth, timeDay, part(0), part(1), part(2)};
      return true;
    case typeTimestamp:
      if (value.bytes.size() != 12) return false;
      moment = {part(0), part(1), part(2), part(3), part(4), part(5)};
      return true;
    default:
      return false;
  }
}

// A pair that is neither below, above nor equal (a NaN) cannot be ordered.
template <typename T>
int32_t ordered(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return a == b ? 0 : 1;
}

int32_t compareTexts(const std::string& a, const std::string& b) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    uint8_t weightA = collationWeight[uint8_t(a[i])], weightB = collationWeight[uint8_t(b[i])];
    if (weightA != weightB) return weightA < weightB ? -1 : 1;
  }
  return ordered(a.size(), b.size());
}

bool readNumber(const ColumnValue& value, double& number, bool& isDouble) {
  return readNumber(value.type, value.bytes, number, isDouble);
}

}  // namespace

bool valueAsDouble(const ColumnValue& value, double& number) {
  bool isDouble;
  return readNumber(value, number, isDouble);
}

bool valueAsDouble(uint8_t type, const void* bytes, int32_t length, double& number) {
  bool isDouble;
  std::string_view view(static_cast<const char*>(bytes), bytes && length > 0 ? size_t(length) : 0);
  return readNumber(type, view, number, isDouble);
}

int32_t compareValues(const ColumnValue& a, const ColumnValue& b) {
  double numberA, numberB;
  bool doubleA, doubleB;
  if (readNumber(a, numberA, doubleA) && readNumber(b, numberB, doubleB)) {
    if (doubleA || doubleB) return ordered(numberA, numberB);
    return ordered(float(numberA), float(numberB));
  }
  if (isText(a) && isText(b)) return compareTexts(a.bytes, b.bytes);
  Moment momentA, momentB;
  if (readMoment(a, momentA) && readMoment(b, momentB)) return ordered(momentA, momentB);
  return 1;
}

SortValue::SortValue(const ColumnValue& value) : text(&value.bytes) {
  Moment read;
  if (readNumber(value, number, isDouble)) {
    kind = std::isnan(number) ? unordered : numberKind;
    single = float(number);
  } else if (isText(value)) {
    kind = textKind;
  } else if (readMoment(value, read)) {
    kind = momentKind;
    moment = read;
  }
}

// Texts and moments compare as compareValues() would.
int32_t sortOrderOfSameKind(const SortValue& a, const SortValue& b) {
  switch (a.kind) {
    case SortValue::textKind: return compareTexts(*a.text, *b.text);
    case SortValue::momentKind: return ordered(a.moment, b.moment);
    default: return sortOrder(a, b);
  }
}

int32_t sortOrder(const ColumnValue& a, const ColumnValue& b) { return sortOrder(SortValue(a), SortValue(b)); }

}  // namespace kova::database
