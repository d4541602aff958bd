// The character tables of the ANSI code page, built once on first use, and
// the character positions of double-byte (DBCS) text. In DBCS mode a
// character is a lead byte and its trail byte, or any other single byte; the
// case and white-space maps are only built when the code page has no lead
// bytes (single-byte mode), and are all zero otherwise.
#pragma once
#include <cstdint>

#include "values/string.h"

namespace kova::values {

constexpr int32_t byteValues = 256;

struct CharTables {
  bool dbcsMode;                    // the code page has at least one lead byte
  bool leadByte[byteValues];        // IsDBCSLeadByte for each byte value
  uint8_t upper[byteValues];        // each byte alone through CharUpperBuffA
  uint8_t lower[byteValues];        // each byte alone through CharLowerBuffA
  bool whiteSpace[byteValues];      // character type C1_SPACE or C1_BLANK
};

// Built on the first call; safe to call from any thread.
const CharTables& charTables();

// ---- DBCS character positions (1-based byte positions, as the language sees them)
// Characters in the text; a lead byte in the last position counts as one.
int32_t charCount(const String* s);
// Byte position where character k starts: 0 when k <= 0 or s is empty;
// beyond the end when the text has fewer characters.
int32_t charStart(const String* s, int32_t k);
// Bytes that cover the first k characters: 0 when k <= 0 or s is empty; the
// length (or one more, for a dangling lead byte) when the text is shorter.
int32_t charsCoverBytes(const String* s, int32_t k);
// The number of the character that starts at a byte position reached by
// stepping characters from byte 1.
int32_t charNumberAt(const String* s, int32_t bytePosition);

}  // namespace kova::values
