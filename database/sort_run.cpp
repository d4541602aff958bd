// Runs: rows in a pair of temporary files. Appends collect in pending blocks
// and reach the files a block at a time; reads go through one window per
// file, so rows read in order cost a file read per window. Every span read
// back is checked against the row's bounds before a field is taken from it.
#include "database/sort_run.h"

#include <cstring>

namespace kova::database {

namespace {

constexpr uint32_t blockBytes = 8192;           // pending writes and read windows
constexpr uint32_t indexEntryBytes = 4;
constexpr uint32_t fieldHeaderBytes = 1 + 4;    // type byte and length
constexpr uint32_t largestOffset = INT32_MAX;   // file positions are signed 32-bit

void endStream(runtime::Stream*& stream) {
  if (!stream) return;
  stream->close();   // a temporary file is deleted here
  stream->destroy(runtime::destroyFreesMemory);
  stream = nullptr;
}

void appendWord(std::string& target, uint32_t word) {
  char bytes[4];
  std::memcpy(bytes, &word, 4);
  target.append(bytes, 4);
}

uint32_t wordAt(const char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

void releaseString(std::string& text) { std::string().swap(text); }

}  // namespace

bool SortRun::open() {
  close();
  data_ = runtime::createTemporaryFileStream();
  index_ = runtime::createTemporaryFileStream();
  if (data_ && index_) return true;
  endStream(data_);
  endStream(index_);
  return false;
}

bool SortRun::restart() {
  if (!data_ || !index_) return open();
  rowCount_ = 0;
  dataLength_ = 0;
  failed_ = false;
  pendingData_.clear();
  pendingIndex_.clear();
  dataWindow_.clear();
  indexWindow_.clear();
  largeRow_.clear();
  dataWindowStart_ = indexWindowStart_ = 0;
  return true;
}

void SortRun::close() {
  endStream(data_);
  endStream(index_);
  rowCount_ = 0;
  dataLength_ = 0;
  failed_ = false;
  releaseString(pendingData_);
  releaseString(pendingIndex_);
  releaseString(dataWindow_);
  releaseString(indexWindow_);
  releaseString(largeRow_);
  dataWindowStart_ = indexWindowStart_ = 0;
}

bool SortRun::append(const Row& row) {
  if (!data_ || failed_) return false;
  uint64_t rowBytes = 0;
  for (const ColumnValue& value : row) rowBytes += fieldHeaderBytes + value.bytes.size();
  if (dataLength_ + rowBytes > largestOffset || uint64_t(rowCount_ + 1) * indexEntryBytes > largestOffset) {
    failed_ = true;
    return false;
  }
  appendWord(pendingIndex_, dataLength_);
  for (const ColumnValue& value : row) {
    pendingData_.push_back(char(value.type));
    appendWord(pendingData_, uint32_t(value.bytes.size()));
    pendingData_.append(value.bytes);
  }
  dataLength_ += uint32_t(rowBytes);
  ++rowCount_;
  if (pendingData_.size() >= blockBytes || pendingIndex_.size() >= blockBytes) return flushPending();
  return true;
}

// Pending bytes go after everything already written; reading may have moved
// the file positions, so each write seeks to its file's written end first.
bool SortRun::flushPending() {
  if (failed_) return false;
  uint32_t writtenData = dataLength_ - uint32_t(pendingData_.size());
  uint32_t writtenIndex = uint32_t(rowCount_) * indexEntryBytes - uint32_t(pendingIndex_.size());
  bool written = true;
  if (!pendingData_.empty())
    written = data_->setPosition(int32_t(writtenData)) &&
              data_->write(pendingData_.data(), int32_t(pendingData_.size()));
  if (written && !pendingIndex_.empty())
    written = index_->setPosition(int32_t(writtenIndex)) &&
              index_->write(pendingIndex_.data(), int32_t(pendingIndex_.size()));
  pendingData_.clear();
  pendingIndex_.clear();
  if (!written) failed_ = true;
  return written;
}

// Makes window hold the bytes start .. start + length of the stream, reading
// a block from start when it does not already. length is at most a block.
bool SortRun::fill(runtime::Stream* stream, std::string& window, uint32_t& windowStart, uint32_t start,
                   uint32_t length) {
  if (start >= windowStart && uint64_t(start) + length <= uint64_t(windowStart) + window.size()) return true;
  window.resize(blockBytes);
  int32_t got = 0;
  bool read = stream->setPosition(int32_t(start)) && stream->read(window.data(), int32_t(blockBytes), &got);
  window.resize(read && got > 0 ? uint32_t(got) : 0);
  windowStart = start;
  return window.size() >= length;
}

bool SortRun::readIndexEntry(int32_t n, uint32_t& offset) {
  uint32_t start = uint32_t(n) * indexEntryBytes;
  if (!fill(index_, indexWindow_, indexWindowStart_, start, indexEntryBytes)) return false;
  offset = wordAt(indexWindow_.data() + (start - indexWindowStart_));
  return true;
}

bool SortRun::rowSpan(int32_t n, uint32_t& start, uint32_t& end) {
  if (!readIndexEntry(n, start)) return false;
  end = dataLength_;
  if (n + 1 < rowCount_ && !readIndexEntry(n + 1, end)) return false;
  return start <= end && end <= dataLength_;
}

bool SortRun::readData(uint32_t start, uint32_t length, const char*& bytes) {
  if (length <= blockBytes) {
    if (!fill(data_, dataWindow_, dataWindowStart_, start, length)) return false;
    bytes = dataWindow_.data() + (start - dataWindowStart_);
    return true;
  }
  largeRow_.resize(length);
  if (!data_->setPosition(int32_t(start))) return false;
  uint32_t done = 0;
  while (done < length) {
    int32_t got = 0;
    if (!data_->read(largeRow_.data() + done, int32_t(length - done), &got) || got <= 0) return false;
    done += uint32_t(got);
  }
  bytes = largeRow_.data();
  return true;
}

bool SortRun::read(int32_t n, Row& row) {
  if (!data_ || n < 0 || n >= rowCount_) {
    row.clear();
    return false;
  }
  if ((!pendingData_.empty() || !pendingIndex_.empty()) && !flushPending()) {
    row.clear();
    return false;
  }
  uint32_t start = 0, end = 0;
  const char* bytes = "";
  if (!rowSpan(n, start, end) || (end > start && !readData(start, end - start, bytes))) {
    row.clear();
    failed_ = true;
    return false;
  }
  // The row's values are written over in place, so a row read again and
  // again keeps the storage of its texts.
  uint32_t length = end - start;
  size_t count = 0;
  for (uint32_t at = 0; at < length; ++count) {
    uint32_t size = 0;
    if (length - at < fieldHeaderBytes || (size = wordAt(bytes + at + 1)) > length - at - fieldHeaderBytes) {
      row.clear();
      failed_ = true;
      return false;
    }
    ColumnValue& value = count < row.size() ? row[count] : row.emplace_back();
    value.type = uint8_t(bytes[at]);
    value.bytes.assign(bytes + at + fieldHeaderBytes, size);
    at += fieldHeaderBytes + size;
  }
  row.resize(count);
  return true;
}

}  // namespace kova::database
