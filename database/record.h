// Reading records inside a page: the fields of a data record, the key of a
// record of any page kind, and the check that a page read from the file keeps
// the layout (known type, used count within the record area, every record
// whole and inside the used bytes). Nothing here reads outside a record.
#pragma once
#include <cstdint>

#include "database/file_format.h"
#include "database/key_encoding.h"

namespace kova::database {

// One field of a data record. value/size: the value bytes; for text and
// byte strings the bytes after the length word.
struct Field {
  uint8_t column;
  uint8_t type;
  const uint8_t* value;
  uint32_t size;
};

// The byte count of a value of the type that starts at value with room bytes
// available, or -1 for an unknown type or a value past the room.
inline int64_t fieldValueLength(uint8_t type, const uint8_t* value, uint32_t room) {
  int64_t length;
  switch (type) {
    case typeBoolean: length = 1; break;
    case typeSmallint: length = 2; break;
    case typeInteger:
    case typeFloat:
    case typeLongVarchar:
    case typeLongVarbinary: length = 4; break;
    case typeDate:
    case typeTime: length = 6; break;
    case typeDouble: length = 8; break;
    case typeVarchar:
    case typeBytes:
      if (room < 4) return -1;
      length = 4 + int64_t(load32(value));
      break;
    default: return -1;
  }
  return length <= room ? length : -1;
}

// Steps through the fields of a data record of the given length. next()
// returns false at the end or at a malformed field (then corrupt() is true).
// Inline: every read of a row goes through it.
class FieldReader {
 public:
  FieldReader(const uint8_t* record, uint32_t length) : record_(record), length_(length) {}
  bool next(Field& field) {
    if (corrupt_ || offset_ >= length_) return false;
    if (!recordInside(offset_, 2, length_)) {
      corrupt_ = true;
      return false;
    }
    uint8_t type = record_[offset_ + 1];
    uint32_t valueOffset = offset_ + 2;
    int64_t valueLength = fieldValueLength(type, record_ + valueOffset, length_ - valueOffset);
    if (valueLength < 0) {
      corrupt_ = true;
      return false;
    }
    field.column = record_[offset_];
    field.type = type;
    bool counted = type == typeVarchar || type == typeBytes;
    field.value = record_ + valueOffset + (counted ? 4 : 0);
    field.size = uint32_t(valueLength - (counted ? 4 : 0));
    offset_ = valueOffset + uint32_t(valueLength);
    return true;
  }
  bool corrupt() const { return corrupt_; }

 private:
  const uint8_t* record_;
  uint32_t length_;
  uint32_t offset_ = dataFields;
  bool corrupt_ = false;
};

// Finds a column's field; notFound when the column is absent (NULL).
inline Status findField(const uint8_t* record, uint32_t length, uint8_t column, Field& field) {
  FieldReader reader(record, length);
  while (reader.next(field))
    if (field.column == column) return Status::ok;
  return reader.corrupt() ? Status::corrupt : Status::notFound;
}

// The key columns a tree is opened with; none orders a data tree by row id.
struct KeyColumns {
  const uint8_t* columns = nullptr;
  int32_t count = 0;
};

// The key of the record at the start of bytes in a page of the given type.
Status recordKey(uint32_t type, const uint8_t* record, uint32_t length, KeyColumns keyColumns, Key& key);

// Checks a page read from the file; ok when every record can be walked safely.
// Fields are checked as they are read (an index chunk of a long value is not
// a well-formed field list, so a data leaf's fields are not checked here).
Status checkPage(const uint8_t* page);

inline uint32_t usedBytes(const uint8_t* page) { return load16(page + pageUsed); }
inline uint32_t recordLengthAt(const uint8_t* page, uint32_t offset) { return load16(page + offset); }

}  // namespace kova::database
