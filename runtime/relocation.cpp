// Relocation entries: skips move the cursor, runs patch words and move it
// past them, every other entry is ignored and leaves the cursor in place.
#include "runtime/relocation.h"

#include "runtime/image.h"

namespace kova::runtime {

bool applyRelocations(const uint8_t* table, uint32_t tableLength, uint8_t* data, uint32_t dataLength,
                      uint32_t codeBase, uint32_t dataBase, std::string& error) {
  uint64_t cursor = 0;   // wide: skips may carry it far past a 32-bit block end
  uint32_t entries = tableLength / 2;
  for (uint32_t i = 0; i < entries; ++i) {
    uint16_t entry = uint16_t(table[2 * i] | table[2 * i + 1] << 8);
    if ((entry & relocSkipMask) == relocSkip) {
      cursor += (entry & relocSkipCount) + 1u;
      continue;
    }
    uint16_t run = entry & relocRunMask;
    uint32_t base;
    if (run == relocCodeRun || run == relocCodeRunAlt)
      base = codeBase;
    else if (run == relocDataRun)
      base = dataBase;
    else
      continue;
    uint32_t words = (entry & relocRunCount) + 1u;
    if (cursor + uint64_t(words) * 4 > dataLength) {
      error = "a relocation run passes the end of the data block";
      return false;
    }
    for (uint32_t w = 0; w < words; ++w, cursor += 4) {
      uint8_t* at = data + cursor;
      writeWord(at, readWord(at) + base);
    }
  }
  return true;
}

}  // namespace kova::runtime
