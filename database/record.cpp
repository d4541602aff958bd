// Record keys and the page check (fields are read by the inline reader in
// record.h). Every length taken from a page is tested with recordInside()
// before the bytes it covers are read.
#include "database/record.h"

namespace kova::database {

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
