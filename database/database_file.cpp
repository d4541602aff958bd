// Win32 file access for the page store and its journal.
#include "database/database_file.h"

namespace kova::database {

bool DiskFile::open(const char* path, Mode mode) {
  close();
  DWORD access = mode == Mode::openReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = mode == Mode::create ? CREATE_ALWAYS : OPEN_EXISTING;
  handle_ = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return isOpen();
}

void DiskFile::close() {
  if (isOpen()) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

namespace {
bool seek(HANDLE handle, int64_t offset) {
  LARGE_INTEGER place;
  place.QuadPart = offset;
  return offset >= 0 && SetFilePointerEx(handle, place, nullptr, FILE_BEGIN);
}

// The place of a read or write given with the call itself: on a handle not
// opened for overlapped work the call still completes before it returns,
// and no separate seek is needed.
OVERLAPPED placeAt(int64_t offset) {
  OVERLAPPED place = {};
  place.Offset = DWORD(uint64_t(offset));
  place.OffsetHigh = DWORD(uint64_t(offset) >> 32);
  return place;
}
}  // namespace

bool DiskFile::readAt(int64_t offset, void* buffer, uint32_t count) {
  DWORD done = 0;
  OVERLAPPED place = placeAt(offset);
  return isOpen() && offset >= 0 && ReadFile(handle_, buffer, count, &done, &place) && done == count;
}

bool DiskFile::writeAt(int64_t offset, const void* buffer, uint32_t count) {
  DWORD done = 0;
  OVERLAPPED place = placeAt(offset);
  return isOpen() && offset >= 0 && WriteFile(handle_, buffer, count, &done, &place) && done == count;
}

bool DiskFile::setLength(int64_t length) { return isOpen() && seek(handle_, length) && SetEndOfFile(handle_); }

int64_t DiskFile::length() {
  LARGE_INTEGER size;
  if (!isOpen() || !GetFileSizeEx(handle_, &size)) return -1;
  return size.QuadPart;
}

bool DiskFile::sync() { return isOpen() && FlushFileBuffers(handle_); }

}  // namespace kova::database
