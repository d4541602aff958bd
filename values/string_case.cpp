// Case changes through the system's case mapping of the ANSI code page.
// Every result is a new string (null for the empty string); the argument is
// never changed. Title case walks whole characters, so a DBCS character is
// mapped as one unit and never split.
#include <windows.h>

#include "values/char_tables.h"
#include "values/string.h"
#include "values/string_library.h"

using kova::values::String;
namespace values = kova::values;

namespace {

constexpr WORD wordSeparatorTypes = C1_SPACE | C1_BLANK;

String* copyOf(String* s) { return values::makeString(values::stringBytes(s), values::stringLength(s)); }

char* writableText(String* s) { return reinterpret_cast<char*>(s->text + 1); }

}  // namespace

extern "C" {

String* StringLCase(String* s) {
  String* copy = copyOf(s);
  if (copy) CharLowerBuffA(writableText(copy), DWORD(copy->length));
  return copy;
}

String* StringUCase(String* s) {
  String* copy = copyOf(s);
  if (copy) CharUpperBuffA(writableText(copy), DWORD(copy->length));
  return copy;
}

String* StringTitleCase(String* s) {
  String* copy = copyOf(s);
  if (!copy) return nullptr;
  const values::CharTables& tables = values::charTables();
  char* text = writableText(copy);
  const int32_t length = copy->length;
  bool wordStart = true;   // the text starts as if after white space
  for (int32_t p = 0; p < length;) {
    int32_t width = tables.leadByte[uint8_t(text[p])] ? 2 : 1;
    if (p + width > length) break;   // a lead byte without its trail byte ends the walk
    WORD types[2] = {0, 0};          // one entry per character; room for one per byte
    GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE1, text + p, width, types);
    if (wordStart) {
      if (!(types[0] & C1_UPPER)) CharUpperBuffA(text + p, DWORD(width));
    } else if (types[0] & C1_UPPER) {
      CharLowerBuffA(text + p, DWORD(width));
    }
    wordStart = (types[0] & wordSeparatorTypes) != 0;
    p += width;
  }
  return copy;
}

}  // extern "C"
