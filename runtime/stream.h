// Byte streams: the one interface through which the engine moves bytes (image
// descriptions from memory, application files, trace and dump files). Every
// stream keeps the ten operations below in this exact slot order, reports
// failure through its results and never throws. Positions and lengths are
// signed 32-bit; a stream never reads or writes outside its own bytes. A
// file stream keeps its place in 64 bits: its 32-bit position and length
// stop at INT32_MAX for a file of 2 GiB or more (fileExtent gives them whole).
#pragma once
#include <windows.h>

#include <cstdint>

namespace kova::runtime {

// destroy() flag: also give the object's memory back to the engine allocator.
// Streams from the factories below end with destroy(destroyFreesMemory);
// streams that live on the stack or inside another object end with their
// destructor and are never passed that flag.
constexpr uint32_t destroyFreesMemory = 1;

class Stream {
 public:
  // ---- the ten operations, in slot order (do not reorder or insert)
  virtual void destroy(uint32_t flags) = 0;
  // Reads up to count bytes. bytesRead, when given, is set to 0 first and then
  // receives the number read. False on failure or when already at the end
  // (memory streams); a count of 0 succeeds and reads nothing.
  virtual bool read(void* buffer, int32_t count, int32_t* bytesRead) = 0;
  virtual bool write(const void* buffer, int32_t count) = 0;   // true when accepted
  virtual bool close() = 0;                                    // the stream's success state
  virtual bool eof() = 0;                                      // position >= length
  virtual bool setPosition(int32_t position) = 0;
  virtual int32_t getLength() = 0;
  virtual bool setLength(int32_t length) = 0;
  virtual int32_t getPosition() = 0;
  virtual void flush() = 0;   // writes already reach their target: nothing to do

 protected:
  // Ending a stream goes through destroy(); deleting through a base pointer is not allowed.
  ~Stream() = default;
};

// ---- memory reader: reads a block it does not own. Writing and setting the
// length are internal errors (failed-assertion report) that return false.
class MemoryReader final : public Stream {
 public:
  // A null block or a negative size reads as an empty block.
  MemoryReader(const void* data, int32_t size);
  ~MemoryReader() = default;

  void destroy(uint32_t flags) override;
  bool read(void* buffer, int32_t count, int32_t* bytesRead) override;
  bool write(const void* buffer, int32_t count) override;
  bool close() override;
  bool eof() override;
  bool setPosition(int32_t position) override;   // clamped to 0 .. size
  int32_t getLength() override;
  bool setLength(int32_t length) override;
  int32_t getPosition() override;
  void flush() override;

 private:
  const uint8_t* data_;
  int32_t position_ = 0;
  int32_t size_;
};

// ---- growable memory stream over a movable global memory block. It starts
// with an empty block of its own; an attached outside block stays the
// caller's (the stream never frees it, but resizes it as it grows, so the
// caller reads the current handle back with block()). A failed allocation
// sets the failed flag: later writes fail and close() reports false.
class MemoryStream final : public Stream {
 public:
  MemoryStream();
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // Frees the owned block, reads the outside block from its start, whole.
  void attach(HGLOBAL outsideBlock);
  HGLOBAL block() const { return block_; }

  void destroy(uint32_t flags) override;
  bool read(void* buffer, int32_t count, int32_t* bytesRead) override;
  bool write(const void* buffer, int32_t count) override;
  bool close() override;
  bool eof() override;
  bool setPosition(int32_t position) override;   // clamped to 0 .. length
  int32_t getLength() override;
  bool setLength(int32_t length) override;       // negative is 0; bytes gained read as 0
  int32_t getPosition() override;
  void flush() override;

 private:
  bool resize(int32_t size);

  HGLOBAL block_ = nullptr;
  int32_t position_ = 0;
  int32_t length_ = 0;
  bool failed_ = false;
  bool ownsBlock_ = false;
};

// ---- heap streams, ended with destroy(destroyFreesMemory)
Stream* newMemoryReader(const void* data, int32_t size);
Stream* newMemoryStream();

// ---- file streams over the 16-bit-compatible file calls. Each gives nullptr
// when the file cannot be opened or created. close() closes the file (and
// deletes it when asked to); destroying an open file stream closes it first.
enum class FileAccess { read = 1, readWrite = 2 };
Stream* openFileStream(const char* path, FileAccess access);
// Creates or truncates the file; deleteWhenClosed removes it again on close.
Stream* createFileStream(const char* path, bool deleteWhenClosed);
// A new, empty, uniquely named file in the temporary folder, deleted on close.
Stream* createTemporaryFileStream();

// A file stream's position and length in full; false for any other stream.
bool fileExtent(Stream* stream, int64_t& position, int64_t& length);
// Moves a file stream to the end of its file, however long; false for any
// other stream or a closed one.
bool seekFileEnd(Stream* stream);

}  // namespace kova::runtime
