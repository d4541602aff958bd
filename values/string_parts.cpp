// Length, parts and character codes of strings, in byte and DBCS forms. A
// part that covers the whole text is the argument itself with one more
// reference; a part that would be empty is null. Language positions are
// widened to 64 bits before any arithmetic, so extreme arguments clamp
// instead of wrapping.
#include <cstdint>

#include "values/char_tables.h"
#include "values/string.h"
#include "values/string_library.h"

using kova::values::String;
namespace values = kova::values;

namespace {

constexpr int32_t byteMask = 0xFF;
constexpr int32_t singleByteCodeMax = 0xFF;
constexpr int32_t bitsPerByte = 8;

int32_t clampToInt32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : int32_t(value));
}

bool dbcsMode() { return values::charTables().dbcsMode; }

}  // namespace

extern "C" {

int32_t StringLen(String* s) { return values::stringLength(s); }

int32_t StringDBCSLen(String* s) {
  return dbcsMode() ? values::charCount(s) : values::stringLength(s);
}

String* StringLeft(String* s, int32_t count) { return values::leftBytes(s, count); }

String* StringDBCSLeft(String* s, int32_t count) {
  if (!dbcsMode()) return StringLeft(s, count);
  return values::leftBytes(s, values::charsCoverBytes(s, count));
}

String* StringRight(String* s, int32_t count) { return values::rightBytes(s, count); }

String* StringDBCSRight(String* s, int32_t count) {
  if (!dbcsMode()) return StringRight(s, count);
  int32_t characters = values::charCount(s);
  if (count >= characters) {
    values::lockString(s);
    return s;
  }
  if (count <= 0) return nullptr;
  return values::tailFrom(s, values::charStart(s, characters - count + 1) - 1);
}

String* StringMid2(String* s, int32_t start) {
  return values::tailFrom(s, start <= 1 ? 0 : start - 1);
}

String* StringDBCSMid2(String* s, int32_t start) {
  if (!dbcsMode()) return StringMid2(s, start);
  return StringMid2(s, values::charStart(s, start));
}

String* StringMid3(String* s, int32_t start, int32_t count) {
  int64_t offset = int64_t(start) - 1;
  int64_t wanted = count;
  if (offset < 0) {
    wanted += offset;   // a start before the text takes that many bytes fewer
    offset = 0;
  }
  if (offset >= values::stringLength(s) || wanted <= 0) return nullptr;
  return values::middleBytes(s, int32_t(offset), clampToInt32(wanted));
}

String* StringDBCSMid3(String* s, int32_t start, int32_t count) {
  if (!dbcsMode()) return StringMid3(s, start, count);
  int32_t first = values::charStart(s, start);
  int64_t lastCharacter = int64_t(start) + count - 1;
  int32_t end = values::charsCoverBytes(s, clampToInt32(lastCharacter));
  return StringMid3(s, first, clampToInt32(int64_t(end) - first + 1));
}

int32_t StringAsc(String* s) {
  return values::stringLength(s) ? values::stringBytes(s)[0] : 0;
}

int32_t StringDBCSAsc(String* s) {
  const uint8_t* bytes = values::stringBytes(s);
  if (values::stringLength(s) >= 2 && values::charTables().leadByte[bytes[0]])
    return (bytes[0] << bitsPerByte) | bytes[1];
  return StringAsc(s);
}

String* StringChr(int32_t code) {
  uint8_t byte = uint8_t(code & byteMask);
  return values::makeString(&byte, 1);
}

String* StringDBCSChr(int32_t code) {
  // Two bytes for any code above 255, whatever the code page.
  if (code <= singleByteCodeMax) return StringChr(code);
  uint8_t bytes[2] = {uint8_t((code >> bitsPerByte) & byteMask), uint8_t(code & byteMask)};
  return values::makeString(bytes, 2);
}

}  // extern "C"
