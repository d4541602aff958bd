// A run: rows kept outside memory in two temporary files, readable in any
// order. The data file holds the rows one after another, each column as a
// type byte, a 4-byte length in machine order and the value bytes; the index
// file holds the 4-byte start offset of every row. Both files are deleted
// when the run is closed. Offsets are 32-bit: a run that would pass 2 GiB
// refuses the row and is failed from then on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/query_cursor.h"
#include "runtime/stream.h"

namespace kova::database {

class SortRun {
 public:
  SortRun() = default;
  ~SortRun() { close(); }
  SortRun(const SortRun&) = delete;
  SortRun& operator=(const SortRun&) = delete;

  // Creates both files; false (and nothing held) when either cannot be made.
  bool open();
  // Empties an open run and keeps its files, whose old bytes the new rows
  // write over (nothing past the new rows is ever read); opens a closed one.
  bool restart();
  bool isOpen() const { return data_ != nullptr; }

  // Adds a row after the last one. False when the run is not open, has
  // failed, or the files cannot take the row.
  bool append(const Row& row);
  int32_t rowCount() const { return rowCount_; }
  // Reads row n (0-based) into row. False for a row out of range or a file
  // that cannot be read back; row is then empty.
  bool read(int32_t n, Row& row);

  // True once a write or a read back went wrong; later appends are refused.
  bool failed() const { return failed_; }

  // Closes and deletes both files; the run may be opened again.
  void close();

 private:
  bool flushPending();
  bool rowSpan(int32_t n, uint32_t& start, uint32_t& end);
  bool readIndexEntry(int32_t n, uint32_t& offset);
  bool readData(uint32_t start, uint32_t length, const char*& bytes);
  bool fill(runtime::Stream* stream, std::string& window, uint32_t& windowStart, uint32_t start, uint32_t length);

  runtime::Stream* data_ = nullptr;
  runtime::Stream* index_ = nullptr;
  int32_t rowCount_ = 0;
  uint32_t dataLength_ = 0;   // bytes of the data file, pending ones included
  bool failed_ = false;

  // Appended bytes not yet written, so that a row costs one write per file
  // only once the pending bytes fill a block.
  std::string pendingData_, pendingIndex_;
  // Bytes read ahead from each file, so reading rows in order is one file
  // read per block rather than per field.
  std::string dataWindow_, indexWindow_;
  uint32_t dataWindowStart_ = 0, indexWindowStart_ = 0;
  std::string largeRow_;   // a row too long for the window, read whole
};

}  // namespace kova::database
