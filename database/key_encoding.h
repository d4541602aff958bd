// Keys: the byte strings that order every tree. Each key part is built so
// that a plain unsigned byte comparison orders the values (integers with the
// top bit inverted, floating point by sign, text through the collation
// weights), so a search compares bytes and never looks at types.
#pragma once
#include <cstdint>
#include <vector>

#include "database/file_format.h"

namespace kova::database {

// Collation weight of each byte: letters with their accented forms, upper
// case just before lower case. Part of the stored format (keys on disk).
extern const uint8_t collationWeight[256];

using Key = std::vector<uint8_t>;

constexpr uint8_t keyNull = 0x00;      // an absent column
constexpr uint8_t keyPresent = 0x01;   // precedes every present column's part

// Key bytes go to a sink: put(byte) and put(bytes, count). KeyAppender
// builds a key; KeyComparison compares the bytes with a given key as they
// come, so a search never builds the keys it probes.
struct KeyAppender {
  Key& key;
  void put(uint8_t byte) { key.push_back(byte); }
  void put(const uint8_t* bytes, uint32_t count) { key.insert(key.end(), bytes, bytes + count); }
};

// Writes a short key into a caller's array that has room for it.
struct FixedKeyWriter {
  uint8_t* at;
  void put(uint8_t byte) { *at++ = byte; }
  void put(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) *at++ = bytes[i];
  }
};

// order(): the sign of (the bytes put) against the given key, bytewise with
// the shorter first; prefixed(): the bytes put begin with the given key.
// Once the order is decided, further bytes are ignored.
class KeyComparison {
 public:
  KeyComparison(const uint8_t* key, uint32_t length) : key_(key), length_(length) {}
  void put(uint8_t byte) {
    if (order_ != 0) return;
    if (at_ == length_) {
      order_ = 1;
    } else if (byte != key_[at_]) {
      order_ = byte < key_[at_] ? -1 : 1;
    } else {
      ++at_;
    }
  }
  void put(const uint8_t* bytes, uint32_t count) {
    if (order_ != 0) return;
    uint32_t room = length_ - at_;
    uint32_t common = count < room ? count : room;
    for (uint32_t i = 0; i < common; ++i)
      if (bytes[i] != key_[at_ + i]) {
        at_ += i;
        order_ = bytes[i] < key_[at_] ? -1 : 1;
        return;
      }
    at_ += common;
    if (count > room) order_ = 1;
  }
  int order() const { return order_ != 0 ? order_ : at_ < length_ ? -1 : 0; }
  bool prefixed() const { return at_ == length_; }

 private:
  const uint8_t* key_;
  uint32_t length_;
  uint32_t at_ = 0;
  int order_ = 0;
};

// Puts the collation weight of each byte, then 0x00.
template <typename Sink>
void putWeights(Sink& sink, const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) sink.put(collationWeight[bytes[i]]);
  sink.put(uint8_t(0x00));
}

// Puts 0x01 and the key part of a stored field value (the bytes after the
// field's column and type bytes; for text and byte strings the bytes after
// the length word). False, with nothing put, for a type that has no key part.
template <typename Sink>
bool putKeyPart(Sink& sink, uint8_t type, const uint8_t* value, uint32_t size) {
  switch (type) {
    case typeSmallint:
    case typeInteger:
    case typeLongVarchar:
    case typeLongVarbinary:
      sink.put(keyPresent);
      sink.put(uint8_t(value[0] ^ 0x80));
      sink.put(value + 1, size - 1);
      return true;
    case typeVarchar:
    case typeBytes:
      sink.put(keyPresent);
      putWeights(sink, value, size);
      return true;
    case typeFloat:
    case typeDouble: {
      // A clear sign bit is set, a set sign bit inverts every bit, so
      // negative values sort below positive ones and by magnitude.
      sink.put(keyPresent);
      bool negative = value[0] & 0x80;
      for (uint32_t i = 0; i < size; ++i) {
        uint8_t byte = value[i];
        if (negative) byte = uint8_t(~byte);
        else if (i == 0) byte |= 0x80;
        sink.put(byte);
      }
      return true;
    }
    case typeDate:
    case typeTime:
    case typeBoolean:
      sink.put(keyPresent);
      sink.put(value, size);
      return true;
    default:
      return false;
  }
}

// Appends 0x01 and the key part of a stored field value; false for a type
// that has no key part.
inline bool appendKeyPart(Key& key, uint8_t type, const uint8_t* value, uint32_t size) {
  KeyAppender sink{key};
  return putKeyPart(sink, type, value, size);
}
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
