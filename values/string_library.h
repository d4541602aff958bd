// The language's string functions, as compiled code calls them: parts,
// length and character codes, case, search, replacement, fields and trimming.
// Arguments are borrowed and results owned by the caller (values/string.h);
// positions and counts are 1-based. DBCS entries count characters of the
// double-byte code page and act as their byte forms in a single-byte one.
#pragma once
#include <cstdint>

#include "values/string.h"

extern "C" {
// ---- length and parts
int32_t StringLen(kova::values::String* s);
int32_t StringDBCSLen(kova::values::String* s);
kova::values::String* StringLeft(kova::values::String* s, int32_t count);
kova::values::String* StringDBCSLeft(kova::values::String* s, int32_t count);
kova::values::String* StringRight(kova::values::String* s, int32_t count);
kova::values::String* StringDBCSRight(kova::values::String* s, int32_t count);
kova::values::String* StringMid2(kova::values::String* s, int32_t start);
kova::values::String* StringDBCSMid2(kova::values::String* s, int32_t start);
kova::values::String* StringMid3(kova::values::String* s, int32_t start, int32_t count);
kova::values::String* StringDBCSMid3(kova::values::String* s, int32_t start, int32_t count);

// ---- character codes
int32_t StringAsc(kova::values::String* s);
int32_t StringDBCSAsc(kova::values::String* s);
kova::values::String* StringChr(int32_t code);
kova::values::String* StringDBCSChr(int32_t code);

// ---- case
kova::values::String* StringLCase(kova::values::String* s);
kova::values::String* StringUCase(kova::values::String* s);
kova::values::String* StringTitleCase(kova::values::String* s);

// ---- search and replacement (positions: 0 when not found)
int32_t StringInStr(int32_t start, kova::values::String* source, kova::values::String* find);
int32_t StringInStrB(int32_t start, kova::values::String* source, kova::values::String* find);
int32_t StringDBCSInStr(int32_t start, kova::values::String* source, kova::values::String* find);
kova::values::String* StringReplace(kova::values::String* source, kova::values::String* find, kova::values::String* replacement);
kova::values::String* StringReplaceAll(kova::values::String* source, kova::values::String* find, kova::values::String* replacement);

// ---- fields
int32_t StringCountFields(kova::values::String* source, kova::values::String* delimiter);
kova::values::String* StringNthField(kova::values::String* source, kova::values::String* delimiter, int32_t n);

// ---- white space of the user's locale
kova::values::String* runLTrim(kova::values::String* s);
kova::values::String* runRTrim(kova::values::String* s);
kova::values::String* runTrim(kova::values::String* s);
}
