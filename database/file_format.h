// The database file format: a 64-byte header, then pages of 8192 bytes, each
// a page header and a record area of records packed back to back in key order.
// Every value below is part of the stored file format and cannot change
// without breaking every existing database. All integers in the file are
// big-endian. Readers of page bytes check every span with recordInside().
#pragma once
#include <cstdint>

namespace kova::database {

// ---- results of the storage layers (never exceptions)
enum class Status {
  ok,
  ioFailure,   // the file could not be read or written
  corrupt,     // the file's bytes break the format (bad page, lying length, cycle)
  readOnly,    // a change was asked of a file opened read-only
  tooLong,     // a record larger than a page's record area
  notFound,    // no tree, record or long value of that name or id
};

// ---- header (file offset 0)
constexpr uint32_t fileMagic = 0xFEEDDBDB;
constexpr uint32_t fileVersion = 1;
constexpr int32_t headerSize = 64;
constexpr int32_t headerMagic = 0;
constexpr int32_t headerVersion = 4;
constexpr int32_t headerLastTransaction = 8;
constexpr int32_t headerInTransaction = 12;
constexpr int32_t headerNextId = 16;
constexpr int32_t headerCatalogRoot = 20;

// ---- pages: page n starts at headerSize + n * pageSize
constexpr int32_t pageSize = 8192;
constexpr uint32_t catalogLeafPage = 0xBEEF0002;
constexpr uint32_t dataLeafPage = 0xBEEF0003;
constexpr uint32_t interiorPage = 0x0001BEEF;
constexpr int32_t pageType = 0;
constexpr int32_t pageOwner = 4;
constexpr int32_t pageTransaction = 8;
constexpr int32_t pageNextModified = 12;
constexpr int32_t pageUsed = 16;
constexpr int32_t recordAreaStart = 18;
constexpr int32_t recordAreaSize = pageSize - recordAreaStart;   // 8174
constexpr uint32_t noPage = 0xFFFFFFFF;                          // empty modified chain

// ---- record header, in every kind of page
constexpr int32_t recordLength = 0;      // u16, header included
constexpr int32_t recordState = 2;       // 'A' live, 'D' deleted
constexpr int32_t recordStamp = 3;       // u24 low bits of a transaction number
constexpr int32_t recordHeaderSize = 6;
constexpr uint8_t liveRecord = 'A';
constexpr uint8_t deletedRecord = 'D';

// catalog record: id, root page, name length, name
constexpr int32_t catalogId = 6;
constexpr int32_t catalogRoot = 10;
constexpr int32_t catalogNameLength = 14;
constexpr int32_t catalogName = 18;
// interior record: entry count, child page, separator key
constexpr int32_t interiorCount = 6;
constexpr int32_t interiorChild = 8;
constexpr int32_t interiorKey = 12;
// data record: row id, then fields of (u8 column, u8 type code, value)
constexpr int32_t dataRowId = 6;
constexpr int32_t dataFields = 10;

// ---- column type codes
constexpr uint8_t typeSmallint = 2;
constexpr uint8_t typeInteger = 3;
constexpr uint8_t typeVarchar = 5;
constexpr uint8_t typeFloat = 6;
constexpr uint8_t typeDouble = 7;
constexpr uint8_t typeDate = 8;
constexpr uint8_t typeTime = 9;
constexpr uint8_t typeTimestamp = 10;
constexpr uint8_t typeBoolean = 12;
constexpr uint8_t typeBytes = 14;
constexpr uint8_t typeLongVarchar = 15;
constexpr uint8_t typeLongVarbinary = 16;

// ---- names of the system trees, created in this order with every database
constexpr const char* tablesTree = "sys$tables";
constexpr const char* fieldsTree = "sys$fields";
constexpr const char* blobTree = "sys$blob";

// ---- big-endian access
inline uint16_t load16(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }
inline uint32_t load24(const uint8_t* at) { return uint32_t(at[0]) << 16 | uint32_t(at[1]) << 8 | at[2]; }
inline uint32_t load32(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}
inline void store16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 8);
  at[1] = uint8_t(value);
}
inline void store32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24);
  at[1] = uint8_t(value >> 16);
  at[2] = uint8_t(value >> 8);
  at[3] = uint8_t(value);
}

// The one bounds test for bytes read from a page or a record: true when
// [offset, offset + bytes) lies inside [0, limit).
inline bool recordInside(int64_t offset, int64_t bytes, int64_t limit) {
  return offset >= 0 && bytes >= 0 && offset + bytes <= limit;
}

// Writes the state byte over the top byte of the transaction number, as the
// format stores a record's stamp.
inline void stampRecord(uint8_t* record, uint8_t state, uint32_t transaction) {
  store32(record + recordState, transaction);
  record[recordState] = state;
}

}  // namespace kova::database
