// Keys: the byte strings that order every tree. Each key part is built so
// that a plain unsigned byte comparison orders the values (integers with the
// top bit inverted, floating point by sign, text through the collation
// weights), so a search compares bytes and never looks at types.
#pragma once
#include <cstdint>
#include <vector>

namespace kova::database {

// Collation weight of each byte: letters with their accented forms, upper
// case just before lower case. Part of the stored format (keys on disk).
extern const uint8_t collationWeight[256];

using Key = std::vector<uint8_t>;

constexpr uint8_t keyNull = 0x00;      // an absent column
constexpr uint8_t keyPresent = 0x01;   // precedes every present column's part

// Appends 0x01 and the key part of a stored field value (the bytes after the
// field's column and type bytes; for text and byte strings the bytes after
// the length word). False for a type that has no key part.
bool appendKeyPart(Key& key, uint8_t type, const uint8_t* value, uint32_t size);
// The catalog's key of a tree name: 0x01 0x01, the name's weights, 0x00.
Key catalogKey(const uint8_t* name, uint32_t length);

// Unsigned bytewise; a key that is a prefix of the other sorts first. Keys
// are short, so the bytes are compared here rather than by a library call.
inline int compareKeys(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  uint32_t common = aLength < bLength ? aLength : bLength;
  for (uint32_t i = 0; i < common; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}
inline int compareKeys(const Key& a, const Key& b) {
  return compareKeys(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()));
}
bool keyHasPrefix(const Key& key, const Key& prefix);

}  // namespace kova::database
