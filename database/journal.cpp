// Journal layout (big-endian): magic "KVJ1", start page count, the 64-byte
// header, checksum of those; then entries of page number, 8192 bytes and
// checksum of both.
#include "database/journal.h"

#include <windows.h>

#include <cstring>

namespace kova::database {

namespace {

constexpr uint32_t journalMagic = 0x4B564A31;   // "KVJ1"
constexpr int32_t journalHeaderSize = 4 + 4 + headerSize + 4;
constexpr int32_t entrySize = 4 + pageSize + 4;

uint32_t checksum(const uint8_t* bytes, uint32_t count, uint32_t sum = 2166136261u) {
  for (uint32_t i = 0; i < count; ++i) sum = (sum ^ bytes[i]) * 16777619u;
  return sum;
}

}  // namespace

std::string Journal::pathFor(const char* databasePath) { return std::string(databasePath) + "-journal"; }

bool Journal::exists(const char* databasePath) {
  return GetFileAttributesA(pathFor(databasePath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status Journal::begin(const std::string& path, const uint8_t* header, uint32_t pageCount) {
  path_ = path;
  startPageCount_ = pageCount;
  saved_.assign(pageCount, false);
  uint8_t start[journalHeaderSize];
  store32(start, journalMagic);
  store32(start + 4, pageCount);
  std::memcpy(start + 8, header, headerSize);
  store32(start + 8 + headerSize, checksum(start, 8 + headerSize));
  if (!file_.open(path.c_str(), DiskFile::Mode::create)) return Status::ioFailure;
  if (!file_.writeAt(0, start, journalHeaderSize) || !file_.sync()) {
    finish();
    return Status::ioFailure;
  }
  end_ = journalHeaderSize;
  return Status::ok;
}

bool Journal::needsPage(uint32_t page) const { return page < startPageCount_ && !saved_[page]; }

Status Journal::savePage(uint32_t page, const uint8_t* bytes) {
  // The entry goes out in one write: page number, bytes, checksum.
  uint8_t entry[entrySize];
  store32(entry, page);
  std::memcpy(entry + 4, bytes, pageSize);
  store32(entry + 4 + pageSize, checksum(bytes, pageSize, checksum(entry, 4)));
  if (!file_.writeAt(end_, entry, entrySize)) return Status::ioFailure;
  end_ += entrySize;
  saved_[page] = true;
  return Status::ok;
}

Status Journal::sync() { return file_.sync() ? Status::ok : Status::ioFailure; }

Status Journal::finish() {
  file_.close();
  saved_.clear();
  std::string path;
  path.swap(path_);
  if (path.empty() || DeleteFileA(path.c_str())) return Status::ok;
  // A journal that cannot be deleted is emptied: an empty journal is never played back.
  DiskFile left;
  if (left.open(path.c_str(), DiskFile::Mode::openReadWrite) && left.setLength(0) && left.sync())
    return Status::ok;
  return Status::ioFailure;
}

void Journal::abandon() {
  file_.close();
  saved_.clear();
  path_.clear();
}

Status Journal::recover(const char* databasePath, DiskFile& database) {
  std::string path = pathFor(databasePath);
  DiskFile journal;
  if (!journal.open(path.c_str(), DiskFile::Mode::openReadOnly)) return exists(databasePath) ? Status::ioFailure : Status::ok;
  uint8_t start[journalHeaderSize];
  // A journal whose start is not whole was cut short before the database
  // file was touched: there is nothing to undo.
  bool whole = journal.readAt(0, start, journalHeaderSize) && load32(start) == journalMagic &&
               load32(start + 8 + headerSize) == checksum(start, 8 + headerSize);
  if (whole) {
    uint32_t pageCount = load32(start + 4);
    std::vector<uint8_t> entryBytes(entrySize);
    uint8_t* entry = entryBytes.data();
    int64_t journalLength = journal.length();
    for (int64_t at = journalHeaderSize; at + entrySize <= journalLength; at += entrySize) {
      if (!journal.readAt(at, entry, entrySize)) return Status::ioFailure;
      uint32_t page = load32(entry);
      if (load32(entry + 4 + pageSize) != checksum(entry + 4, pageSize, checksum(entry, 4)) || page >= pageCount)
        break;
      if (!database.writeAt(headerSize + int64_t(page) * pageSize, entry + 4, pageSize)) return Status::ioFailure;
    }
    if (!database.setLength(headerSize + int64_t(pageCount) * pageSize) ||
        !database.writeAt(0, start + 8, headerSize) || !database.sync())
      return Status::ioFailure;
  }
  journal.close();
  return DeleteFileA(path.c_str()) ? Status::ok : Status::ioFailure;
}

}  // namespace kova::database
