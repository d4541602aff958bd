// The page check (fields and keys are read by the inline code in
// record.h). Every length taken from a page is tested with recordInside()
// before the bytes it covers are read.
#include "database/record.h"

namespace kova::database {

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
