// Helpers for the database storage tests: scratch files, whole-file reads,
// data records built field by field, and a full scan of a tree.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/file_format.h"
#include "database/page_store.h"
#include "database/tree_cursor.h"

namespace dbtest {

using namespace kova::database;
using Bytes = std::vector<uint8_t>;

// A fresh path in the temporary folder; the file and its journal are
// removed when the scratch file goes.
struct ScratchFile {
  std::string path;
  explicit ScratchFile(const char* tag) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    path = std::string(folder) + "kvdb_" + tag + "_" + std::to_string(GetCurrentProcessId()) + ".db";
    remove();
  }
  ~ScratchFile() { remove(); }
  void remove() const {
    DeleteFileA(path.c_str());
    DeleteFileA((path + "-journal").c_str());
  }
  std::string journal() const { return path + "-journal"; }
};

inline bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline Bytes readWhole(const std::string& path) {
  Bytes bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  DWORD size = GetFileSize(file, nullptr), done = 0;
  bytes.resize(size);
  if (size) ReadFile(file, bytes.data(), size, &done, nullptr);
  CloseHandle(file);
  bytes.resize(done);
  return bytes;
}

inline void writeWhole(const std::string& path, const Bytes& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD done = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr);
  CloseHandle(file);
}

inline const uint8_t* pageAt(const Bytes& file, uint32_t number) { return file.data() + headerSize + number * pageSize; }

// A data record: header stamped live in the given transaction, the row id,
// then each field as (column, type, value bytes).
struct FieldValue {
  uint8_t column;
  uint8_t type;
  Bytes value;
};
inline Bytes intValue(int32_t value) {
  Bytes bytes(4);
  store32(bytes.data(), uint32_t(value));
  return bytes;
}
inline Bytes textValue(const std::string& text) {
  Bytes bytes(4 + text.size());
  store32(bytes.data(), uint32_t(text.size()));
  std::copy(text.begin(), text.end(), bytes.begin() + 4);
  return bytes;
}
inline Bytes dataRecord(uint32_t rowId, const std::vector<FieldValue>& fields, uint32_t transaction = 1) {
  Bytes record(dataFields);
  for (const FieldValue& field : fields) {
    record.push_back(field.column);
    record.push_back(field.type);
    record.insert(record.end(), field.value.begin(), field.value.end());
  }
  store16(record.data(), uint32_t(record.size()));
  stampRecord(record.data(), liveRecord, transaction);
  store32(record.data() + dataRowId, rowId);
  return record;
}
// A record keyed by integer column 0 whose text column 1 pads it to the
// given total length.
inline Bytes sizedRecord(uint32_t rowId, int32_t key, uint32_t length, uint32_t transaction = 1) {
  uint32_t fixed = dataFields + 2 + 4 + 2 + 4;
  return dataRecord(rowId, {{0, typeInteger, intValue(key)}, {1, typeVarchar, textValue(std::string(length - fixed, 'x'))}},
                    transaction);
}
inline int32_t keyColumnValue(const Bytes& record) { return int32_t(load32(record.data() + dataFields + 2)); }

inline std::vector<int32_t> keysOf(const std::vector<Bytes>& records) {
  std::vector<int32_t> keys;
  for (const Bytes& record : records) keys.push_back(keyColumnValue(record));
  return keys;
}

inline Key intKey(int32_t value) {
  Key key;
  Bytes bytes = intValue(value);
  appendKeyPart(key, typeInteger, bytes.data(), 4);
  return key;
}

inline const uint8_t column0[] = {0};
inline KeyColumns byColumn0() { return {column0, 1}; }

// Every live record of the tree in walk order.
inline std::vector<Bytes> scan(TreeCursor& cursor, Status* outcome = nullptr) {
  std::vector<Bytes> records;
  Status status = cursor.first();
  while (status == Status::ok && !cursor.atEnd()) {
    Bytes record;
    status = cursor.current(record);
    if (status != Status::ok) break;
    records.push_back(record);
    status = cursor.next();
  }
  if (outcome) *outcome = status;
  return records;
}

inline Status insertRecord(TreeCursor& cursor, const Bytes& record) {
  Key key;
  Status status = cursor.keyOf(record.data(), uint32_t(record.size()), cursor.leafPageType(), key);
  bool found;
  if (status == Status::ok) status = cursor.search(key, found);
  if (status == Status::ok) status = cursor.insert(record.data(), uint32_t(record.size()));
  return status;
}

}  // namespace dbtest
