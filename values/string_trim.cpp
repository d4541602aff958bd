// Trimming the white space of the user's locale from either end of a string.
// Single-byte mode uses the white-space flags (C1_SPACE or C1_BLANK); DBCS mode
// asks the system for each whole character's type and counts only C1_SPACE.
// When nothing is trimmed the argument itself comes back, shared.
#include <windows.h>

#include "values/char_tables.h"
#include "values/string.h"
#include "values/string_library.h"

using kova::values::String;
namespace values = kova::values;

namespace {

enum class Side { left, right };

bool isDbcsSpace(const uint8_t* character, int32_t width) {
  WORD types[2] = {0, 0};   // one entry per character; room for one per byte
  GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE1, reinterpret_cast<const char*>(character), width, types);
  return (types[0] & C1_SPACE) != 0;
}

// [start, end) of the text that remains once white space is dropped from one side.
void keptRange(String* s, Side side, int32_t& start, int32_t& end) {
  const values::CharTables& tables = values::charTables();
  const uint8_t* bytes = values::stringBytes(s);
  const int32_t length = values::stringLength(s);
  start = 0;
  end = length;
  if (!tables.dbcsMode) {
    if (side == Side::left)
      while (start < end && tables.whiteSpace[bytes[start]]) ++start;
    else
      while (end > start && tables.whiteSpace[bytes[end - 1]]) --end;
    return;
  }
  // DBCS text can only be walked forwards: a lead byte in the last position
  // ends the walk and stays, as text that is not white space.
  int32_t afterText = 0;   // the end of the last character that is not white space
  for (int32_t p = 0; p < length;) {
    int32_t width = tables.leadByte[bytes[p]] ? 2 : 1;
    if (p + width > length || !isDbcsSpace(bytes + p, width)) {
      if (side == Side::left) {
        start = p;
        return;
      }
      afterText = p + width > length ? length : p + width;
    }
    p += width;
  }
  if (side == Side::left)
    start = length;
  else
    end = afterText;
}

String* trimmed(String* s, bool left, bool right) {
  int32_t start = 0, end = values::stringLength(s), unused;
  if (left) keptRange(s, Side::left, start, unused);
  if (right) keptRange(s, Side::right, unused, end);
  // Both ends are found on the whole text: the character boundaries after the
  // leading white space are the same as in the text that remains.
  return end > start ? values::middleBytes(s, start, end - start) : nullptr;
}

}  // namespace

extern "C" {

String* runLTrim(String* s) { return trimmed(s, true, false); }
String* runRTrim(String* s) { return trimmed(s, false, true); }
String* runTrim(String* s) { return trimmed(s, true, true); }

}  // extern "C"
