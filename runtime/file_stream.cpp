// File streams over the 16-bit-compatible file calls (_lopen family). The
// handle is closedHandle whenever the stream holds no open file; a file is
// deleted at most once, and only one this stream created (when asked to) or
// a temporary file. A temporary stream is handed out behind a wrapper stream
// that shares its handle and owns it: closing the wrapper destroys it.
// Positions are kept in 64 bits on the handle itself, so a file of 2 GiB or
// more is read and written in the right places; only the 32-bit answers of
// getPosition and getLength stop at the largest Int32.
#include <windows.h>

#include <cstdint>
#include <new>

#include "runtime/allocator.h"
#include "runtime/stream.h"
#include "values/string.h"

namespace kova::runtime {

namespace {

constexpr HFILE closedHandle = HFILE_ERROR;
constexpr int normalAttributes = 0;                // _lcreat: a plain read-write file
constexpr DWORD tempPathBytes = 1024;
constexpr const char* tempFilePrefix = "kvt";
constexpr UINT tempFileUnique = 0;                 // let the system pick the number (and create the file)

// An open call failed when the low 16 bits of its result are all set.
bool openFailed(HFILE handle) { return static_cast<int16_t>(handle) == -1; }

// A position or length as the 32-bit operations answer it: one beyond the
// Int32 range reads as the largest Int32, never as a wrapped value.
int32_t saturated(int64_t value) { return value > INT32_MAX ? INT32_MAX : int32_t(value); }

class FileStream final : public Stream {
 public:
  FileStream() = default;
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool open(const char* path, FileAccess access);
  bool create(const char* path, bool deleteWhenClosed);
  bool createTemporary();
  // Reads and writes through the inner stream's file; close() destroys the inner stream.
  void wrap(FileStream* inner);

  void destroy(uint32_t flags) override;
  bool read(void* buffer, int32_t count, int32_t* bytesRead) override;
  bool write(const void* buffer, int32_t count) override;
  bool close() override;
  bool eof() override;
  bool setPosition(int32_t position) override;
  int32_t getLength() override;
  bool setLength(int32_t length) override;
  int32_t getPosition() override;
  void flush() override;

  // Position and length in full (0 when closed).
  int64_t position64();
  int64_t length64();
  bool seekEnd() { return seek(0, FILE_END, nullptr); }

 private:
  bool isOpen() const { return handle_ != closedHandle; }
  HANDLE fileHandle() const { return LongToHandle(handle_); }
  bool seek(int64_t offset, DWORD origin, int64_t* result);

  HFILE handle_ = closedHandle;
  bool deleteWhenClosedIfCreated_ = false;
  bool createdHere_ = false;
  bool temporary_ = false;
  values::String* path_ = nullptr;     // kept only for files that may be deleted
  FileStream* wrapped_ = nullptr;
};

FileStream* newFileStream() {
  void* memory = allocate(sizeof(FileStream), AllocMode::mustSucceed);
  return new (memory) FileStream();
}

FileStream::~FileStream() {
  if (isOpen() || wrapped_) close();
  values::unlockString(path_);
}

bool FileStream::open(const char* path, FileAccess access) {
  if (!path) return false;
  HFILE handle = _lopen(path, access == FileAccess::read ? OF_READ : OF_READWRITE);
  if (openFailed(handle)) return false;
  handle_ = handle;
  return true;
}

bool FileStream::create(const char* path, bool deleteWhenClosed) {
  if (!path) return false;
  HFILE handle = _lcreat(path, normalAttributes);
  if (openFailed(handle)) return false;
  handle_ = handle;
  createdHere_ = true;
  deleteWhenClosedIfCreated_ = deleteWhenClosed;
  if (deleteWhenClosed) path_ = values::makeCString(path);
  return true;
}

bool FileStream::createTemporary() {
  char folder[tempPathBytes];
  DWORD folderLength = GetTempPathA(tempPathBytes, folder);
  if (folderLength == 0 || folderLength >= tempPathBytes) return false;
  char name[tempPathBytes];
  if (GetTempFileNameA(folder, tempFilePrefix, tempFileUnique, name) == 0) return false;
  HFILE handle = _lcreat(name, normalAttributes);
  if (openFailed(handle)) {
    DeleteFileA(name);   // GetTempFileNameA already made the file
    return false;
  }
  handle_ = handle;
  temporary_ = true;
  path_ = values::makeCString(name);
  return true;
}

void FileStream::wrap(FileStream* inner) {
  wrapped_ = inner;
  handle_ = inner->handle_;
}

void FileStream::destroy(uint32_t flags) {
  this->~FileStream();
  if (flags & destroyFreesMemory) release(this, sizeof(FileStream));
}

bool FileStream::read(void* buffer, int32_t count, int32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (count < 0 || !isOpen() || (count > 0 && !buffer)) return false;
  UINT got = _lread(handle_, buffer, static_cast<UINT>(count));
  if (static_cast<int32_t>(got) < 0) return false;
  if (bytesRead) *bytesRead = static_cast<int32_t>(got);
  return true;
}

// A write succeeds only when every byte reached the file. A zero-byte _lwrite
// would truncate the file at the position, so an empty write never calls it.
bool FileStream::write(const void* buffer, int32_t count) {
  if (count < 0 || !isOpen() || (count > 0 && !buffer)) return false;
  if (count == 0) return true;
  UINT written = _lwrite(handle_, static_cast<LPCCH>(buffer), static_cast<UINT>(count));
  return written == static_cast<UINT>(count);
}

bool FileStream::close() {
  if (wrapped_) {
    wrapped_->destroy(destroyFreesMemory);   // closes the shared handle and deletes the file
    wrapped_ = nullptr;
    handle_ = closedHandle;
    return true;
  }
  bool closed = true;
  if (isOpen()) {
    closed = _lclose(handle_) != HFILE_ERROR;
    handle_ = closedHandle;
  }
  if (path_ && ((createdHere_ && deleteWhenClosedIfCreated_) || temporary_)) {
    DeleteFileA(values::stringCText(path_));
    values::assignString(path_, nullptr);   // the name may belong to a new file later
  }
  return closed;
}

// The file pointer moves in 64 bits: _llseek takes and answers a LONG, which
// wraps past 2 GiB and would leave the pointer somewhere else than asked.
bool FileStream::seek(int64_t offset, DWORD origin, int64_t* result) {
  if (!isOpen()) return false;
  LARGE_INTEGER distance, reached;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(fileHandle(), distance, &reached, origin)) return false;
  if (result) *result = reached.QuadPart;
  return true;
}

int64_t FileStream::position64() {
  int64_t position = 0;
  return seek(0, FILE_CURRENT, &position) ? position : 0;
}

int64_t FileStream::length64() {
  LARGE_INTEGER size;
  return isOpen() && GetFileSizeEx(fileHandle(), &size) ? size.QuadPart : 0;
}

bool FileStream::eof() {
  if (!isOpen()) return true;
  return !(position64() < length64());
}

bool FileStream::setPosition(int32_t position) {
  return position >= 0 && seek(position, FILE_BEGIN, nullptr);
}

int32_t FileStream::getPosition() { return saturated(position64()); }

int32_t FileStream::getLength() { return saturated(length64()); }

// A zero-byte write sets the end of the file at the position. It is made only
// after the seek to the new length succeeded, never at the old position.
bool FileStream::setLength(int32_t length) {
  int64_t position = 0;
  if (length < 0 || !seek(0, FILE_CURRENT, &position)) return false;
  if (!seek(length, FILE_BEGIN, nullptr)) return false;
  bool cut = _lwrite(handle_, "", 0) != static_cast<UINT>(HFILE_ERROR);
  seek(position, FILE_BEGIN, nullptr);
  return cut;
}

void FileStream::flush() {}

}  // namespace

bool fileExtent(Stream* stream, int64_t& position, int64_t& length) {
  auto* file = dynamic_cast<FileStream*>(stream);
  if (!file) return false;
  position = file->position64();
  length = file->length64();
  return true;
}

bool seekFileEnd(Stream* stream) {
  auto* file = dynamic_cast<FileStream*>(stream);
  return file && file->seekEnd();
}

Stream* openFileStream(const char* path, FileAccess access) {
  FileStream* stream = newFileStream();
  if (stream->open(path, access)) return stream;
  stream->destroy(destroyFreesMemory);
  return nullptr;
}

Stream* createFileStream(const char* path, bool deleteWhenClosed) {
  FileStream* stream = newFileStream();
  if (stream->create(path, deleteWhenClosed)) return stream;
  stream->destroy(destroyFreesMemory);
  return nullptr;
}

Stream* createTemporaryFileStream() {
  FileStream* temporary = newFileStream();
  if (!temporary->createTemporary()) {
    temporary->destroy(destroyFreesMemory);
    return nullptr;
  }
  FileStream* wrapper = newFileStream();
  wrapper->wrap(temporary);
  return wrapper;
}

}  // namespace kova::runtime
