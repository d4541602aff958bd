// Builds the character tables of the ANSI code page once and walks DBCS text
// character by character. The tables never change after they are built; the
// walk reads only bytes inside the text (a lead byte in the last position
// steps past the end without reading a trail byte).
#include "values/char_tables.h"

#include <windows.h>

namespace kova::values {
namespace {

constexpr WORD whiteSpaceTypes = C1_SPACE | C1_BLANK;

CharTables buildTables() {
  CharTables tables = {};
  for (int32_t b = 0; b < byteValues; ++b) {
    tables.leadByte[b] = IsDBCSLeadByte(BYTE(b)) != FALSE;
    if (tables.leadByte[b]) tables.dbcsMode = true;
  }
  if (tables.dbcsMode) return tables;
  for (int32_t b = 0; b < byteValues; ++b) {
    char upper = char(b), lower = char(b), alone = char(b);
    CharUpperBuffA(&upper, 1);
    CharLowerBuffA(&lower, 1);
    WORD type = 0;
    GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE1, &alone, 1, &type);
    tables.upper[b] = uint8_t(upper);
    tables.lower[b] = uint8_t(lower);
    tables.whiteSpace[b] = (type & whiteSpaceTypes) != 0;
  }
  return tables;
}

// The 1-based position after the character at 1-based position p.
int32_t stepChar(const CharTables& tables, const uint8_t* bytes, int32_t p) {
  return p + (tables.leadByte[bytes[p - 1]] ? 2 : 1);
}

}  // namespace

const CharTables& charTables() {
  static const CharTables tables = buildTables();
  return tables;
}

int32_t charCount(const String* s) {
  const CharTables& tables = charTables();
  const uint8_t* bytes = stringBytes(s);
  int32_t length = stringLength(s), count = 0;
  for (int32_t p = 1; p <= length; p = stepChar(tables, bytes, p)) ++count;
  return count;
}

int32_t charStart(const String* s, int32_t k) {
  int32_t length = stringLength(s);
  if (k <= 0 || length == 0) return 0;
  const CharTables& tables = charTables();
  const uint8_t* bytes = stringBytes(s);
  int32_t p = 1;
  for (int32_t stepped = 1; stepped < k && p <= length; ++stepped) p = stepChar(tables, bytes, p);
  return p;
}

int32_t charsCoverBytes(const String* s, int32_t k) {
  int32_t length = stringLength(s);
  if (k <= 0 || length == 0) return 0;
  const CharTables& tables = charTables();
  const uint8_t* bytes = stringBytes(s);
  int32_t p = 1;
  for (int32_t stepped = 0; stepped < k && p <= length; ++stepped) p = stepChar(tables, bytes, p);
  return p - 1;
}

int32_t charNumberAt(const String* s, int32_t bytePosition) {
  const CharTables& tables = charTables();
  const uint8_t* bytes = stringBytes(s);
  int32_t length = stringLength(s), number = 1;
  for (int32_t p = 1; p < bytePosition && p <= length; p = stepChar(tables, bytes, p)) ++number;
  return number;
}

}  // namespace kova::values
