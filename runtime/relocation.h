// Applies the data block's relocation table: u16 entries that skip bytes or
// add the code or data block's address to runs of words under a cursor.
// A run that would pass the end of the data block is refused, never applied.
#pragma once
#include <cstdint>
#include <string>

namespace kova::runtime {

constexpr uint16_t relocSkipMask = 0xF000, relocSkip = 0x8000, relocSkipCount = 0x0FFF;
constexpr uint16_t relocRunMask = 0xFE00, relocRunCount = 0x01FF;
constexpr uint16_t relocCodeRun = 0x4000, relocDataRun = 0x4200, relocCodeRunAlt = 0x4600;

// False, with the reason, when an entry would write outside the data block;
// the entries before it have been applied.
bool applyRelocations(const uint8_t* table, uint32_t tableLength, uint8_t* data, uint32_t dataLength,
                      uint32_t codeBase, uint32_t dataBase, std::string& error);

}  // namespace kova::runtime
