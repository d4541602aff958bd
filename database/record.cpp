// Field decoding, record keys and the page check. Every length taken from a
// page is tested with recordInside() before the bytes it covers are read.
#include "database/record.h"

namespace kova::database {

int64_t fieldValueLength(uint8_t type, const uint8_t* value, uint32_t room) {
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

bool FieldReader::next(Field& field) {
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

Status findField(const uint8_t* record, uint32_t length, uint8_t column, Field& field) {
  FieldReader reader(record, length);
  while (reader.next(field))
    if (field.column == column) return Status::ok;
  return reader.corrupt() ? Status::corrupt : Status::notFound;
}

Status recordKey(uint32_t type, const uint8_t* record, uint32_t length, KeyColumns keyColumns, Key& key) {
  key.clear();
  switch (type) {
    case catalogLeafPage: {
      if (length < uint32_t(catalogName)) return Status::corrupt;
      uint32_t nameLength = load32(record + catalogNameLength);
      if (!recordInside(catalogName, nameLength, length)) return Status::corrupt;
      key = catalogKey(record + catalogName, nameLength);
      return Status::ok;
    }
    case interiorPage:
      if (length < uint32_t(interiorKey)) return Status::corrupt;
      key.assign(record + interiorKey, record + length);
      return Status::ok;
    case dataLeafPage:
      if (length < uint32_t(dataFields)) return Status::corrupt;
      if (keyColumns.count == 0) {
        key.assign(record + dataRowId, record + dataRowId + 4);
        return Status::ok;
      }
      for (int32_t i = 0; i < keyColumns.count; ++i) {
        Field field;
        Status found = findField(record, length, keyColumns.columns[i], field);
        if (found == Status::corrupt) return found;
        if (found == Status::notFound) key.push_back(keyNull);
        else if (!appendKeyPart(key, field.type, field.value, field.size)) return Status::corrupt;
      }
      return Status::ok;
    default:
      return Status::corrupt;
  }
}

Status checkPage(const uint8_t* page) {
  uint32_t type = load32(page + pageType);
  uint32_t smallest;
  switch (type) {
    case catalogLeafPage: smallest = catalogName; break;
    case dataLeafPage: smallest = dataFields; break;
    case interiorPage: smallest = interiorKey; break;
    default: return Status::corrupt;
  }
  uint32_t used = usedBytes(page);
  if (used > uint32_t(recordAreaSize)) return Status::corrupt;
  uint32_t end = recordAreaStart + used;
  for (uint32_t at = recordAreaStart; at < end;) {
    if (!recordInside(at, recordHeaderSize, end)) return Status::corrupt;
    uint32_t length = recordLengthAt(page, at);
    uint8_t state = page[at + recordState];
    if (length < smallest || !recordInside(at, length, end)) return Status::corrupt;
    if (state != liveRecord && state != deletedRecord) return Status::corrupt;
    if (type == catalogLeafPage && !recordInside(catalogName, load32(page + at + catalogNameLength), length))
      return Status::corrupt;

    at += length;
  }
  return Status::ok;
}

}  // namespace kova::database
