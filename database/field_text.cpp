// Conversions between cursor values and the texts, numbers and dates that
// fields and records hand to compiled code.
#include "database/field_text.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "database/engine_tables.h"
#include "database/value_conversion.h"
#include "ui/bitmap_file.h"
#include "ui/graphics_entries.h"
#include "values/date.h"
#include "values/number_buffer.h"

namespace kova::database {
namespace {

// Buffer size for the locale's date and time texts.
constexpr int32_t localeTextBytes = 128;

// Stored parts are big-endian: bytes 0x07 0xD0 give 7 * 256 + 208 = 2000.
uint16_t bigEndian16(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

// Returns the FILETIME tick count as one 64-bit number. It returns -1 when Windows rejects the
// fields (for example month 13), which valueDate turns into nil.
int64_t ticksOf(const SYSTEMTIME& time) {
  FILETIME file;
  if (!SystemTimeToFileTime(&time, &file)) return -1;
  return int64_t(uint64_t(file.dwHighDateTime) << 32 | file.dwLowDateTime);
}

// With no date part, the day defaults to the first of January of year 2000, so a time-only value
// becomes that time on that day. With no time part, the clock stays at 00:00:00 because the struct
// is zero-initialised.
SYSTEMTIME partsTime(const uint16_t* date, const uint16_t* time) {
  SYSTEMTIME system{};
  system.wYear = date ? date[0] : 2000;
  system.wMonth = date ? date[1] : 1;
  system.wDay = date ? date[2] : 1;
  if (time) system.wHour = time[0], system.wMinute = time[1], system.wSecond = time[2];
  return system;
}

// Reads count big-endian 16-bit words, 2 bytes each, in order: year, month, day, then hour,
// minute, second.
void readParts(const uint8_t* bytes, uint16_t* parts, int count) {
  for (int i = 0; i < count; ++i) parts[i] = bigEndian16(bytes + 2 * i);
}

// Formats the date in the user's short date form. An empty text means GetDateFormatA failed.
std::string localeDate(const SYSTEMTIME& time) {
  char text[localeTextBytes];
  int length = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, sizeof text);
  return length > 0 ? std::string(text) : std::string();
}

std::string localeTime(const SYSTEMTIME& time) {
  char text[localeTextBytes];
  int length = GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, text, sizeof text);
  return length > 0 ? std::string(text) : std::string();
}

}  // namespace

objects::Object* pictureOfBytes(const void* bytes, size_t length) {
  if (!bytes || length == 0) return nullptr;
  ui::PictureSurface* surface = ui::surfaceFromBitmapFile(static_cast<const uint8_t*>(bytes), length);
  return surface ? ui::pictureOfSurface(surface) : nullptr;
}

std::string pictureBytes(objects::Object* picture) {
  std::vector<uint8_t> file = ui::bitmapFileOf(picture);
  return std::string(file.begin(), file.end());
}

std::string numberText(double value) {
  values::NumberBuffer buffer;
  values::appendAutomatic(buffer, value);
  return buffer.text();
}

bool valueIsText(uint8_t type) {
  switch (type) {
    case typeSmallint: case typeInteger: case typeFloat: case typeDouble: case typeDate: case typeTime:
    case typeTimestamp: case typeBoolean: case typeNull:
      return false;
    default:
      return true;
  }
}

std::string valueText(uint8_t type, const void* bytes, int32_t length) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  // Null bytes or a negative length count as length 0. Every fixed-size type then fails fits and
  // gives "", and the default branch copies nothing.
  if (!at || length < 0) length = 0;
  auto fits = [&](int32_t size) { return at && length >= size; };
  switch (type) {
    case typeSmallint: {
      int16_t value;
      if (!fits(2)) return "";
      // memcpy avoids unaligned reads. Integers are taken in host byte order, while valueNumber
      // reads doubles most significant byte first.
      std::memcpy(&value, at, 2);
      return std::to_string(value);
    }
    case typeInteger: {
      int32_t value;
      if (!fits(4)) return "";
      std::memcpy(&value, at, 4);
      return std::to_string(value);
    }
    case typeFloat:
    case typeDouble:
      // A float needs 4 bytes and a double 8. The value itself comes from valueNumber, which
      // returns 0 unless a double has exactly 8 bytes.
      return fits(type == typeFloat ? 4 : 8) ? numberText(valueNumber(type, bytes, length)) : "";
    case typeDate:
    case typeTime:
    case typeTimestamp: {
      uint16_t parts[6];
      // A timestamp holds six 2-byte parts (12 bytes); a date or a time holds three (6 bytes).
      if (!fits(type == typeTimestamp ? 12 : 6)) return "";
      readParts(at, parts, type == typeTimestamp ? 6 : 3);
      if (type == typeDate) return localeDate(partsTime(parts, nullptr));
      if (type == typeTime) return localeTime(partsTime(nullptr, parts));
      SYSTEMTIME time = partsTime(parts, parts + 3);
      return localeDate(time) + " " + localeTime(time);
    }
    case typeBoolean:
      // The value is "True" only when a first byte exists and is non-zero.
      return fits(1) && at[0] ? "True" : "False";
    case typeNull:
      return "";
    default:
      return std::string(reinterpret_cast<const char*>(at), size_t(length));
  }
}

double valueNumber(uint8_t type, const void* bytes, int32_t length) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  // Null bytes give 0 for every type. Date, time, timestamp and NULL fall to the default and also
  // give 0.
  if (!at) return 0;
  switch (type) {
    case typeSmallint: {
      int16_t value;
      if (length < 2) return 0;
      std::memcpy(&value, at, 2);
      return value;
    }
    case typeInteger: {
      int32_t value;
      if (length < 4) return 0;
      std::memcpy(&value, at, 4);
      return value;
    }
    case typeFloat: {
      float value;
      if (length < 4) return 0;
      std::memcpy(&value, at, 4);
      return value;
    }
    case typeDouble: {
      if (length != 8) return 0;
      uint64_t bits = 0;
      // Builds the bits most significant byte first: bytes 3F F0 00 00 00 00 00 00 give 1.0.
      for (int i = 0; i < 8; ++i) bits = bits << 8 | at[i];
      double value;
      std::memcpy(&value, &bits, 8);
      return value;
    }
    case typeBoolean:
      return length >= 1 && at[0] ? 1 : 0;
    case typeVarchar:
    case typeLongVarchar:
    case typeBytes:
    case typeLongVarbinary:
      // Text and byte types are parsed as numbers; a non-positive length parses an empty text.
      return numericValue(std::string(reinterpret_cast<const char*>(at), size_t(length > 0 ? length : 0)));
    default:
      return 0;
  }
}

objects::Object* valueDate(uint8_t type, const void* bytes, int32_t length) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  uint16_t parts[6] = {};
  SYSTEMTIME time;
  switch (type) {
    case typeDate:
      if (!at || length < 6) return nullptr;
      readParts(at, parts, 3);
      time = partsTime(parts, nullptr);
      break;
    case typeTime:
      if (!at || length < 6) return nullptr;
      readParts(at, parts, 3);
      time = partsTime(nullptr, parts);
      break;
    case typeTimestamp:
      if (!at || length < 12) return nullptr;
      readParts(at, parts, 6);
      time = partsTime(parts, parts + 3);
      break;
    case typeVarchar:
    case typeLongVarchar: {
      // Parses the date from the whole text, then the clock from what follows the first blank. A
      // missing or unparsable clock leaves midnight.
      std::string text(reinterpret_cast<const char*>(at), size_t(at && length > 0 ? length : 0));
      DateValue date;
      if (!parseDate(text, date)) return nullptr;
      uint16_t dayParts[3] = {date.year, date.month, date.day};
      uint16_t clock[3] = {};
      size_t blank = text.find(' ');
      TimeValue found;
      if (blank != std::string::npos && parseTime(text.substr(blank + 1), found))
        clock[0] = found.hour, clock[1] = found.minute, clock[2] = found.second;
      time = partsTime(dayParts, clock);
      break;
    }
    default:
      return nullptr;
  }
  // A negative tick count means the fields did not form a valid time, so no Date is made.
  int64_t ticks = ticksOf(time);
  return ticks < 0 ? nullptr : values::newDateAt(ticks);
}

std::string dateText(objects::Object* date) {
  if (!date) return "";
  int64_t ticks = values::dateLocalTicks(date);
  // Splits the local ticks into the FILETIME's low and high 32-bit words.
  FILETIME file{DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
  SYSTEMTIME time;
  if (!FileTimeToSystemTime(&file, &time)) return "";
  // No leading zeros: five past nine gives "9:5:0".
  std::string clock =
      std::to_string(time.wHour) + ":" + std::to_string(time.wMinute) + ":" + std::to_string(time.wSecond);
  if (time.wYear <= 10) return clock;
  return std::to_string(time.wYear) + "-" + std::to_string(time.wMonth) + "-" + std::to_string(time.wDay) + " " +
         clock;
}

}  // namespace kova::database
