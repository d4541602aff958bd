// Memory streams: the read-only reader over a borrowed block and the growable
// stream over a movable global memory block. Both keep 0 <= position <= length
// at all times, so every copy stays inside the block; the growable stream's
// block is always at least `length` bytes.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "runtime/allocator.h"
#include "runtime/assertion.h"
#include "runtime/stream.h"

namespace kova::runtime {

namespace {

// Failed-assertion report for misuse of a read-only memory stream.
constexpr int32_t internalCheckCode = 4;
constexpr const char* assertSource = "file";
constexpr int32_t lineReaderWrite = 120;
constexpr int32_t lineReaderSetLength = 131;

// Movable blocks must be locked to reach their bytes; zero-initialization makes bytes added by
// growing the block read as zero.
constexpr UINT blockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;

// length is never negative here, so the clamp is well formed: with length 10, -5 becomes 0 and 25
// becomes 10.
int32_t clampPosition(int32_t position, int32_t length) {
  return std::clamp(position, 0, length);
}

// Shared by both memory streams: copies min(count, length - position) bytes.
bool readFrom(const uint8_t* bytes, int32_t& position, int32_t length, void* buffer,
              int32_t count, int32_t* bytesRead) {
  // bytesRead is 0 on every failure. For example, with length 10, position 7 and count 5, 3 bytes
  // are copied and position ends at 10; the next non-zero read fails, while a zero-count read
  // still succeeds.
  if (bytesRead) *bytesRead = 0;
  if (count < 0) return false;
  if (count == 0) return true;
  if (position >= length || !buffer || !bytes) return false;
  int32_t taken = std::min(count, length - position);
  std::memcpy(buffer, bytes + position, static_cast<size_t>(taken));
  position += taken;
  if (bytesRead) *bytesRead = taken;
  return true;
}

}  // namespace

// ---- memory reader

MemoryReader::MemoryReader(const void* data, int32_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(data && size > 0 ? size : 0) {}

// Runs the destructor in place; the memory is released only when flags carries destroyFreesMemory,
// matching the allocate in the factory functions.
void MemoryReader::destroy(uint32_t flags) {
  this->~MemoryReader();
  if (flags & destroyFreesMemory) release(this, sizeof(MemoryReader));
}

bool MemoryReader::read(void* buffer, int32_t count, int32_t* bytesRead) {
  return readFrom(data_, position_, size_, buffer, count, bytesRead);
}

// A reader has no write path: the call reports a failed internal assertion and returns false.
bool MemoryReader::write(const void*, int32_t) {
  failedAssertion(assertInternal, internalCheckCode, assertSource, lineReaderWrite);
  return false;
}

bool MemoryReader::close() { return true; }
bool MemoryReader::eof() { return position_ >= size_; }

bool MemoryReader::setPosition(int32_t position) {
  position_ = clampPosition(position, size_);
  return true;
}

int32_t MemoryReader::getLength() { return size_; }

bool MemoryReader::setLength(int32_t) {
  failedAssertion(assertInternal, internalCheckCode, assertSource, lineReaderSetLength);
  return false;
}

int32_t MemoryReader::getPosition() { return position_; }
void MemoryReader::flush() {}

Stream* newMemoryReader(const void* data, int32_t size) {
  void* memory = allocate(sizeof(MemoryReader), AllocMode::mustSucceed);
  return new (memory) MemoryReader(data, size);
}

// ---- growable memory stream

MemoryStream::MemoryStream() {
  // If the allocation fails, block_ stays null and ownsBlock_ false, and resize allocates a block
  // later.
  block_ = GlobalAlloc(blockFlags, 0);
  ownsBlock_ = block_ != nullptr;
}

// A block taken by attach is not owned, so it is left to whoever supplied it.
MemoryStream::~MemoryStream() {
  if (ownsBlock_ && block_) GlobalFree(block_);
}

// Drops an owned block first, then reads the whole outside block from its start; its length is the
// size GlobalSize reports, capped at INT32_MAX.
void MemoryStream::attach(HGLOBAL outsideBlock) {
  if (ownsBlock_ && block_) GlobalFree(block_);
  block_ = outsideBlock;
  ownsBlock_ = false;
  position_ = 0;
  SIZE_T size = outsideBlock ? GlobalSize(outsideBlock) : 0;
  length_ = static_cast<int32_t>(std::min<SIZE_T>(size, INT32_MAX));
}

void MemoryStream::destroy(uint32_t flags) {
  this->~MemoryStream();
  if (flags & destroyFreesMemory) release(this, sizeof(MemoryStream));
}

// Makes the block exactly `size` bytes. A zero-sized movable block is a
// discarded handle that cannot be locked, so nothing is copied through it.
bool MemoryStream::resize(int32_t size) {
  if (!block_) {
    block_ = GlobalAlloc(blockFlags, static_cast<SIZE_T>(size));
    ownsBlock_ = block_ != nullptr;
    return block_ != nullptr;
  }
  // On failure GlobalReAlloc leaves the old handle valid, so block_ and the caller's length_ stay
  // as they were.
  HGLOBAL resized = GlobalReAlloc(block_, static_cast<SIZE_T>(size), blockFlags);
  if (!resized) return false;
  block_ = resized;
  return true;
}

bool MemoryStream::read(void* buffer, int32_t count, int32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (count == 0) return true;
  // A read at or past the end fails before GlobalLock, so a zero-length block is never locked.
  if (count < 0 || position_ >= length_ || !block_) return false;
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(block_));
  if (!bytes) return false;
  bool ok = readFrom(bytes, position_, length_, buffer, count, bytesRead);
  GlobalUnlock(block_);
  return ok;
}

bool MemoryStream::write(const void* buffer, int32_t count) {
  // failed_ is sticky: after one failed write every later write fails and close returns false.
  if (failed_) return false;
  if (count < 0 || (count > 0 && !buffer)) return false;
  if (length_ == 0 && !block_ && !resize(0)) {
    failed_ = true;
    return false;
  }
  if (count == 0) return true;
  // Guards position_ + count: at position INT32_MAX - 5 a write of 10 bytes fails instead of
  // wrapping.
  if (count > INT32_MAX - position_) {   // the stream cannot hold that many bytes
    failed_ = true;
    return false;
  }
  int32_t end = position_ + count;
  // The block grows to exactly the end written: with length 10 and position 8, writing 5 bytes
  // gives a 13-byte block. length_ is raised only after the resize succeeds, which keeps the block
  // at least length_ bytes.
  if (end > length_) {
    if (!resize(end)) {
      failed_ = true;
      return false;
    }
    length_ = end;
  }
  // The block is locked only after resizing, since GlobalReAlloc may move a movable block.
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block_));
  if (!bytes) {
    failed_ = true;
    return false;
  }
  std::memcpy(bytes + position_, buffer, static_cast<size_t>(count));
  GlobalUnlock(block_);
  position_ = end;
  return true;
}

bool MemoryStream::close() { return !failed_; }
bool MemoryStream::eof() { return position_ >= length_; }

// Seeking cannot pass the end, so a write always starts inside the written bytes or at their end
// and leaves no gap.
bool MemoryStream::setPosition(int32_t position) {
  position_ = clampPosition(position, length_);
  return true;
}

int32_t MemoryStream::getLength() { return length_; }

bool MemoryStream::setLength(int32_t length) {
  // Negative lengths become 0. A failed resize changes nothing; otherwise position is pulled back
  // to at most the new length.
  length = std::max(length, 0);
  if (!resize(length)) return false;
  length_ = length;
  position_ = std::min(position_, length_);
  return true;
}

int32_t MemoryStream::getPosition() { return position_; }
void MemoryStream::flush() {}

Stream* newMemoryStream() {
  void* memory = allocate(sizeof(MemoryStream), AllocMode::mustSucceed);
  return new (memory) MemoryStream();
}

}  // namespace kova::runtime
