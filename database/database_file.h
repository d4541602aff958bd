// The database file and its journal on disk: whole reads and writes at 64-bit
// offsets, length changes and a durable flush, straight through Win32 file
// handles. A short read or write is a failure.
#pragma once
#include <windows.h>

#include <cstdint>

namespace kova::database {

class DiskFile {
 public:
  DiskFile() = default;
  ~DiskFile() { close(); }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  enum class Mode { create, openReadWrite, openReadOnly };
  bool open(const char* path, Mode mode);
  void close();
  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

  bool readAt(int64_t offset, void* buffer, uint32_t count);
  bool writeAt(int64_t offset, const void* buffer, uint32_t count);
  bool setLength(int64_t length);
  int64_t length();
  bool sync();   // the bytes written so far survive a crash of the process or the system

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace kova::database
