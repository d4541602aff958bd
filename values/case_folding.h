// The engine's fixed upper-case folding table and the comparisons built on
// it. Names, keywords and keys compare through it without regard to case;
// the table is fixed and does not follow the user's locale.
#pragma once
#include <cstdint>

namespace kova::values {

extern const uint8_t upperFold[256];

// -1, 0 or 1; a text that ends first is the smaller.
int foldCompare(const char* a, const char* b);
// Over the common length, then the longer run is the greater.
int foldCompareCounted(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength);

// Names that fold only the ASCII letters (export names, control keys, the
// class registry): 'a'..'z' to upper case, every other byte as it is.
inline char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool equalIgnoringAsciiCase(const char* a, const char* b);
// h = c XOR (h << 2) over the folded bytes taken as signed values, from 0.
uint32_t asciiFoldedHash(const char* name);

}  // namespace kova::values
