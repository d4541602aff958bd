// Replacing the first or every case-insensitive occurrence of a find string.
// Each call builds its result in its own buffer, which grows geometrically so
// that replacing many occurrences stays linear in the size of the result; the
// buffer is released before the call returns. When memory for the result
// cannot be had the result is the empty string, as when a string is made.
#include <cstring>

#include "runtime/allocator.h"
#include "values/string.h"
#include "values/string_library.h"
#include "values/string_search.h"

using kova::values::String;
namespace values = kova::values;
namespace runtime = kova::runtime;

namespace {

constexpr int32_t bufferSlack = 256;          // room beyond what is needed now
constexpr int32_t stringOverhead = 2;         // length byte and terminator of the final string

class ResultBuffer {
 public:
  explicit ResultBuffer(int32_t expected) { reserve(expected); }
  ~ResultBuffer() { runtime::release(bytes_, capacity_); }
  ResultBuffer(const ResultBuffer&) = delete;
  ResultBuffer& operator=(const ResultBuffer&) = delete;

  void append(const uint8_t* bytes, int32_t count) {
    if (failed_ || count <= 0) return;
    if (count > capacity_ - size_ && !reserve(int64_t(size_) + count)) return;
    std::memcpy(bytes_ + size_, bytes, size_t(count));
    size_ += count;
  }
  // The bytes as a new string; null when empty or when memory ran out.
  String* take() const { return failed_ ? nullptr : values::makeString(bytes_, size_); }

 private:
  bool reserve(int64_t needed) {
    if (needed <= capacity_) return true;
    const int64_t largest = INT32_MAX - stringOverhead;
    if (needed > largest) return fail();
    int64_t grown = needed + bufferSlack;
    if (grown < int64_t(capacity_) * 2) grown = int64_t(capacity_) * 2;
    if (grown > largest) grown = largest;
    auto* larger = static_cast<uint8_t*>(runtime::allocate(int32_t(grown), runtime::AllocMode::mayFail));
    if (!larger) return fail();
    if (size_) std::memcpy(larger, bytes_, size_t(size_));
    runtime::release(bytes_, capacity_);
    bytes_ = larger;
    capacity_ = int32_t(grown);
    return true;
  }
  bool fail() {
    failed_ = true;
    return false;
  }

  uint8_t* bytes_ = nullptr;
  int32_t capacity_ = 0;
  int32_t size_ = 0;
  bool failed_ = false;
};

String* shared(String* s) {
  values::lockString(s);
  return s;
}

}  // namespace

extern "C" {

String* StringReplace(String* source, String* find, String* replacement) {
  const int32_t findLength = values::stringLength(find);
  if (findLength == 0) return shared(source);
  int32_t position = StringInStr(1, source, find);
  if (position == 0) return shared(source);

  const int32_t sourceLength = values::stringLength(source);
  const int32_t replacementLength = values::stringLength(replacement);
  const int32_t before = position - 1, after = sourceLength - before - findLength;
  int64_t total = int64_t(sourceLength) - findLength + replacementLength;
  if (total > INT32_MAX) return nullptr;
  String* result = values::makeString(nullptr, int32_t(total));
  if (!result) return nullptr;   // the whole text was replaced by nothing, or no memory
  uint8_t* out = result->text + 1;
  const uint8_t* in = values::stringBytes(source);
  std::memcpy(out, in, size_t(before));
  std::memcpy(out + before, values::stringBytes(replacement), size_t(replacementLength));
  std::memcpy(out + before + replacementLength, in + before + findLength, size_t(after));
  return result;
}

String* StringReplaceAll(String* source, String* find, String* replacement) {
  const int32_t findLength = values::stringLength(find);
  if (findLength == 0) return shared(source);
  const int32_t sourceLength = values::stringLength(source);
  const uint8_t* in = values::stringBytes(source);
  const uint8_t* replacementBytes = values::stringBytes(replacement);
  const int32_t replacementLength = values::stringLength(replacement);

  values::FoldedSearch search(source, find);
  ResultBuffer result(sourceLength);
  int32_t copied = 0;   // the source up to here is in the result
  // Each search resumes after the previous match: matches never overlap and
  // replaced text is never searched again.
  for (int32_t at = search.next(0); at != values::notFound; at = search.next(copied)) {
    result.append(in + copied, at - copied);
    result.append(replacementBytes, replacementLength);
    copied = at + findLength;
  }
  result.append(in + copied, sourceLength - copied);
  return result.take();
}

}  // extern "C"
