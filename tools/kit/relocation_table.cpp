// Relocation table of the image kit: turns one fix per 4-byte word of the data
// block into the engine's u16 little-endian entries. Skips move the cursor over
// unfixed bytes (1..4096 at a time); code and data runs add the code or data
// base to 1..512 consecutive words. Unfixed words at the end need no entry.
#include "tools/kit/kit.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kit {
namespace {

// Entry encodings; part of the image format.
constexpr uint16_t kSkip = 0x8000;
constexpr uint16_t kCodeRun = 0x4000;
constexpr uint16_t kDataRun = 0x4200;
constexpr uint32_t kMaxSkipBytes = 4096;
constexpr uint32_t kMaxRunWords = 512;
constexpr uint32_t kWordBytes = 4;

}  // namespace

uint16_t relocSkip(uint32_t bytes) {
  if (bytes < 1 || bytes > kMaxSkipBytes)
    throw std::out_of_range("relocation skip of " + std::to_string(bytes) +
                            " bytes; 1 to 4096");
  return uint16_t(kSkip | (bytes - 1));
}

uint16_t relocCodeRun(uint32_t words) {
  if (words < 1 || words > kMaxRunWords)
    throw std::out_of_range("relocation code run of " + std::to_string(words) +
                            " words; 1 to 512");
  return uint16_t(kCodeRun | (words - 1));
}

uint16_t relocDataRun(uint32_t words) {
  if (words < 1 || words > kMaxRunWords)
    throw std::out_of_range("relocation data run of " + std::to_string(words) +
                            " words; 1 to 512");
  return uint16_t(kDataRun | (words - 1));
}

Bytes relocEntries(const std::vector<uint16_t>& entries) {
  Bytes out;
  out.reserve(entries.size() * 2);
  for (uint16_t entry : entries) {
    out.push_back(uint8_t(entry));
    out.push_back(uint8_t(entry >> 8));
  }
  return out;
}

Bytes buildRelocationTable(const std::vector<Fix>& wordFixes, uint32_t dataLength) {
  std::vector<uint16_t> entries;
  uint64_t pendingSkip = 0;  // unfixed bytes since the last run
  size_t word = 0;
  while (word < wordFixes.size()) {
    const Fix kind = wordFixes[word];
    if (kind == Fix::none) {
      pendingSkip += kWordBytes;
      ++word;
      continue;
    }
    for (; pendingSkip > 0; pendingSkip -= std::min<uint64_t>(pendingSkip, kMaxSkipBytes))
      entries.push_back(relocSkip(uint32_t(std::min<uint64_t>(pendingSkip, kMaxSkipBytes))));
    uint32_t run = 0;
    while (word < wordFixes.size() && wordFixes[word] == kind && run < kMaxRunWords) {
      ++run;
      ++word;
    }
    if (uint64_t(word) * kWordBytes > dataLength)
      throw std::out_of_range("relocated word " + std::to_string(word - 1) +
                              " lies beyond the data block of " +
                              std::to_string(dataLength) + " bytes");
    entries.push_back(kind == Fix::code ? relocCodeRun(run) : relocDataRun(run));
  }
  return relocEntries(entries);
}

}  // namespace kit
