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

// Puts the key of the record at the start of bytes in a page of the given
// type into a sink (key_encoding.h). Every key column is read, also after a
// comparing sink has decided, so a malformed record is reported alike.
template <typename Sink>
Status putRecordKey(Sink& sink, uint32_t type, const uint8_t* record, uint32_t length, KeyColumns keyColumns) {
  switch (type) {
    case catalogLeafPage: {
      if (length < uint32_t(catalogName)) return Status::corrupt;
      uint32_t nameLength = load32(record + catalogNameLength);
      if (!recordInside(catalogName, nameLength, length)) return Status::corrupt;
      sink.put(keyPresent);
      sink.put(keyPresent);
      putWeights(sink, record + catalogName, nameLength);
      return Status::ok;
    }
    case interiorPage:
      if (length < uint32_t(interiorKey)) return Status::corrupt;
      sink.put(record + interiorKey, length - interiorKey);
      return Status::ok;
    case dataLeafPage:
      if (length < uint32_t(dataFields)) return Status::corrupt;
      if (keyColumns.count == 0) {
        sink.put(record + dataRowId, 4);
        return Status::ok;
      }
      for (int32_t i = 0; i < keyColumns.count; ++i) {
        Field field;
        Status found = findField(record, length, keyColumns.columns[i], field);
        if (found == Status::corrupt) return found;
        if (found == Status::notFound) sink.put(keyNull);
        else if (!putKeyPart(sink, field.type, field.value, field.size)) return Status::corrupt;
      }
      return Status::ok;
    default:
      return Status::corrupt;
  }
}

// The key of the record at the start of bytes in a page of the given type.
inline Status recordKey(uint32_t type, const uint8_t* record, uint32_t length, KeyColumns keyColumns, Key& key) {
  key.clear();
  KeyAppender sink{key};
  return putRecordKey(sink, type, record, length, keyColumns);
}

// The order of a record's key against a key: the sign of (record key - key);
// prefixed: the record's key begins with the key.
inline Status compareRecordKey(uint32_t type, const uint8_t* record, uint32_t length, KeyColumns keyColumns,
                               const uint8_t* key, uint32_t keyLength, int& order, bool* prefixed = nullptr) {
  KeyComparison sink(key, keyLength);
  Status status = putRecordKey(sink, type, record, length, keyColumns);
  order = sink.order();
  if (prefixed) *prefixed = sink.prefixed();
  return status;
}

// Checks a page read from the file; ok when every record can be walked safely.
// Fields are checked as they are read (an index chunk of a long value is not
// a well-formed field list, so a data leaf's fields are not checked here).
Status checkPage(const uint8_t* page);

inline uint32_t usedBytes(const uint8_t* page) { return load16(page + pageUsed); }
inline uint32_t recordLengthAt(const uint8_t* page, uint32_t offset) { return load16(page + offset); }

}  // namespace kova::database
