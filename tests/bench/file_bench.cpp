// File stream throughput: a 100 MiB file written and read back through the
// BinaryStream and TextInputStream entries, against the same work done with
// plain CreateFileA, ReadFile and WriteFile under the same Wine. Each line
// prints both times and the engine's share of the plain time (the goal is
// 1.5 or less). The files are deleted when the program ends.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/file_entries.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "values/string.h"

using kova::objects::Object;
using kova::values::String;

namespace {

constexpr int64_t fileBytes = int64_t(100) << 20;
// Each block is 65,536 bytes, so the 100 MiB file is 1,600 blocks; the plain reader asks for the
// same size, which keeps both sides' read calls comparable.
constexpr int32_t blockBytes = 64 << 10;       // one Write or Read of a block
// At four bytes per call this gives 2,097,152 WriteLong and ReadLong calls.
constexpr int64_t numberBytes = int64_t(8) << 20;   // the ReadLong and WriteLong part
// Also the size at which the line writer flushes its chunk, so the test file is written in writes
// of at least this size.
constexpr int32_t plainBufferBytes = 64 << 10;  // what a plain line reader reads at a time

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The ratio is engine time over plain time, so 1.5 means the engine took half again as long;
// `same` false adds a marker without stopping the run.
void report(const char* what, double engine, double plain, bool same) {
  std::printf("%-58s engine %8.1f ms, plain %8.1f ms, ratio %.2f%s\n", what, engine, plain, engine / plain,
              same ? "" : "  (RESULTS DIFFER)");
  std::fflush(stdout);
}

// Callers release the returned object with unlockObject once they are done with it.
Object* item(const std::string& path) { return kova::devices::newFolderItemAt(path); }

HANDLE plainOpen(const std::string& path, bool create) {
  return CreateFileA(path.c_str(), create ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
                     create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A block of bytes that differs from block to block, so that a read from the
// wrong place shows in the checksum.
std::string blockText(int64_t index) {
  std::string block(size_t(blockBytes), ' ');
  // The index is scrambled into the seed so that neighbouring blocks start from unrelated states;
  // each character is then the top byte of a linear congruential step.
  uint32_t seed = uint32_t(index) * 2654435761u + 1;
  for (char& c : block) {
    seed = seed * 1103515245 + 12345;
    c = char(seed >> 24);
  }
  return block;
}

// The sum runs byte by byte in order, so it does not depend on how the reads split the file: 1,600
// reads of 64 KiB and any other chunking give the same value for the same bytes.
uint32_t checksum(uint32_t sum, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) sum = sum * 31 + bytes[i];
  return sum;
}

void blockBench(const std::string& engineFile, const std::string& plainFile) {
  const int64_t blocks = fileBytes / blockBytes;
  std::vector<String*> texts;
  // Only 16 distinct blocks are built, before the clock starts, so block b and block b + 16 are
  // identical and their generation is not timed.
  for (int64_t b = 0; b < 16; ++b) {
    std::string text = blockText(b);
    texts.push_back(kova::values::makeString(text.data(), int32_t(text.size())));
  }
  Object* file = item(engineFile);
  auto start = Clock::now();
  Object* out = FolderItemCreateBinaryFile(file);
  for (int64_t b = 0; b < blocks; ++b) BinaryStreamWrite(out, texts[size_t(b % 16)]);
  BinaryStreamClose(out);
  double engine = millisecondsSince(start);
  // The stream is released after the time is taken, so the release is not counted.
  kova::objects::unlockObject(out);

  start = Clock::now();
  HANDLE plain = plainOpen(plainFile, true);
  DWORD done = 0;
  for (int64_t b = 0; b < blocks; ++b)
    WriteFile(plain, kova::values::stringBytes(texts[size_t(b % 16)]), DWORD(blockBytes), &done, nullptr);
  CloseHandle(plain);
  double plainTime = millisecondsSince(start);
  report("BinaryStream.Write, 64 KiB blocks, 100 MiB", engine, plainTime, true);

  uint32_t engineSum = 0, plainSum = 0;
  start = Clock::now();
  Object* in = FolderItemOpenBinaryFile(file, 0);
  // Reading stops when BinaryStreamRead returns null; each block is unlocked at once so memory
  // stays flat over the 100 MiB.
  while (String* block = BinaryStreamRead(in, blockBytes)) {
    engineSum = checksum(engineSum, kova::values::stringBytes(block), size_t(kova::values::stringLength(block)));
    kova::values::unlockString(block);
  }
  BinaryStreamClose(in);
  engine = millisecondsSince(start);
  kova::objects::unlockObject(in);

  std::vector<uint8_t> buffer(static_cast<size_t>(blockBytes));
  start = Clock::now();
  plain = plainOpen(plainFile, false);
  // At end of file ReadFile succeeds with zero bytes, which ends this loop.
  while (ReadFile(plain, buffer.data(), DWORD(blockBytes), &done, nullptr) && done > 0)
    plainSum = checksum(plainSum, buffer.data(), done);
  CloseHandle(plain);
  plainTime = millisecondsSince(start);
  report("BinaryStream.Read, 64 KiB blocks, 100 MiB", engine, plainTime, engineSum == plainSum);
  for (String* text : texts) kova::values::unlockString(text);
  kova::objects::unlockObject(file);
}

// Four bytes at a time: WriteLong and ReadLong (little-endian) against
// four-byte WriteFile and ReadFile calls.
void numberBench(const std::string& engineFile, const std::string& plainFile) {
  const int32_t count = int32_t(numberBytes / 4);
  Object* file = item(engineFile);
  auto start = Clock::now();
  Object* out = FolderItemCreateBinaryFile(file);
  BinaryStreamLittleEndianSetter(out, 1);
  // The largest value, 7 × 2,097,151 = 14,680,057, fits in int32.
  for (int32_t i = 0; i < count; ++i) BinaryStreamWriteLong(out, i * 7);
  BinaryStreamClose(out);
  double engine = millisecondsSince(start);
  kova::objects::unlockObject(out);

  start = Clock::now();
  HANDLE plain = plainOpen(plainFile, true);
  DWORD done = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = i * 7;
    WriteFile(plain, &value, 4, &done, nullptr);
  }
  CloseHandle(plain);
  double plainTime = millisecondsSince(start);
  report("BinaryStream.WriteLong, 8 MiB", engine, plainTime, true);

  // The sums need 64 bits: the values add up to about 1.5 × 10^13.
  int64_t engineSum = 0, plainSum = 0;
  start = Clock::now();
  Object* in = FolderItemOpenBinaryFile(file, 0);
  BinaryStreamLittleEndianSetter(in, 1);
  for (int32_t i = 0; i < count; ++i) engineSum += BinaryStreamReadLong(in);
  BinaryStreamClose(in);
  engine = millisecondsSince(start);
  kova::objects::unlockObject(in);

  start = Clock::now();
  plain = plainOpen(plainFile, false);
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    ReadFile(plain, &value, 4, &done, nullptr);
    plainSum += value;
  }
  CloseHandle(plain);
  plainTime = millisecondsSince(start);
  report("BinaryStream.ReadLong, 8 MiB", engine, plainTime, engineSum == plainSum);
  kova::objects::unlockObject(file);
}

// Lines of 0 to 120 characters ending in CR LF, LF or CR, written once with
// WriteFile and read by ReadLine until EOF, against a plain reader that
// splits the same lines out of 64 KiB ReadFile blocks.
void lineBench(const std::string& path) {
  {
    HANDLE out = plainOpen(path, true);
    std::string chunk;
    uint32_t seed = 99;
    int64_t written = 0;
    const char* ends[] = {"\r\n", "\n", "\r"};
    // The chunk is written only once it reaches 64 KiB, so the file ends a little past 100 MiB,
    // and any tail still in the chunk when the loop ends is not written.
    while (written < fileBytes) {
      seed = seed * 1103515245 + 12345;
      // Bits 16 and up pick a length of 0 to 120, bits 8 and up the letter, bits 20 and up the
      // line end, all from one seed step.
      size_t length = (seed >> 16) % 121;
      chunk.append(length, char('a' + (seed >> 8) % 26));
      chunk += ends[(seed >> 20) % 3];
      if (chunk.size() >= size_t(plainBufferBytes)) {
        DWORD done = 0;
        WriteFile(out, chunk.data(), DWORD(chunk.size()), &done, nullptr);
        written += done;
        chunk.clear();
      }
    }
    CloseHandle(out);
  }
  int64_t engineLines = 0, engineBytes = 0;
  Object* file = item(path);
  auto start = Clock::now();
  Object* in = FolderItemOpenTextFile(file);
  // Each ReadLine before EOF counts as one line, including empty lines.
  while (!TextInputStreamEOF(in)) {
    String* line = TextInputStreamReadLine(in);
    ++engineLines;
    engineBytes += kova::values::stringLength(line);
    kova::values::unlockString(line);
  }
  TextInputStreamClose(in);
  double engine = millisecondsSince(start);
  kova::objects::unlockObject(in);
  kova::objects::unlockObject(file);

  int64_t plainLines = 0, plainBytes = 0;
  start = Clock::now();
  {
    HANDLE plain = plainOpen(path, false);
    std::vector<char> buffer(static_cast<size_t>(plainBufferBytes));
    std::string line;
    bool pendingLineFeed = false, open = false;   // a CR just ended a line; a line has begun
    DWORD got = 0;
    while (ReadFile(plain, buffer.data(), DWORD(buffer.size()), &got, nullptr) && got > 0) {
      DWORD at = 0;
      // A CR that ended the previous buffer and an LF that starts this one are a single CR LF, so
      // the LF is skipped rather than read as an empty line.
      if (pendingLineFeed && buffer[0] == '\n') at = 1;
      pendingLineFeed = false;
      while (at < got) {
        DWORD end = at;
        while (end < got && buffer[end] != '\r' && buffer[end] != '\n') ++end;
        line.append(buffer.data() + at, end - at);
        open = true;
        // The line runs on into the next buffer: it stays in `line` and `open` stays true.
        if (end == got) break;
        std::string done;
        // The swap hands the finished text to `done` and leaves `line` empty for the next line.
        done.swap(line);
        ++plainLines;
        plainBytes += int64_t(done.size());
        open = false;
        at = end + 1;
        // For "ab\r\ncd" the CR ends "ab" and the LF after it is skipped, giving two lines and not
        // three; a CR as the last byte defers that check to the next buffer.
        if (buffer[end] == '\r') {
          if (at == got) pendingLineFeed = true;
          else if (buffer[at] == '\n') ++at;
        }
      }
    }
    // Text after the last line end is counted as a line of its own.
    if (open) ++plainLines, plainBytes += int64_t(line.size());
    CloseHandle(plain);
  }
  double plainTime = millisecondsSince(start);
  // The two sides must agree on both the number of lines and their total length.
  report("TextInputStream.ReadLine until EOF, 100 MiB of lines", engine, plainTime,
         engineLines == plainLines && engineBytes == plainBytes);
}

}  // namespace

int main() {
  kova::runtime::initAllocator();
  // The classes must be registered before the first folder item is made.
  kova::objects::registerBuiltinClasses();
  kova::devices::registerFolderItemClass();
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = temp;
  // The number bench writes to the same two paths again, and the line bench writes only to the
  // plain path, so each bench starts from freshly written files.
  const std::string engineFile = folder + "kova_file_bench_engine.bin", plainFile = folder + "kova_file_bench_plain.bin";
  blockBench(engineFile, plainFile);
  numberBench(engineFile, plainFile);
  // Both the engine and the plain reader read this one file, so both see identical lines.
  lineBench(plainFile);
  DeleteFileA(engineFile.c_str());
  DeleteFileA(plainFile.c_str());
  return 0;
}
