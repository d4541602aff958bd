// Relocation entries: skips, code and data runs, ignored entries, and runs
// that would pass the end of the data block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/relocation.h"

using namespace kova::runtime;

namespace {

constexpr uint32_t codeBase = 0x10000000, dataBase = 0x20000000;

std::vector<uint8_t> entries(std::initializer_list<uint16_t> list) {
  std::vector<uint8_t> bytes;
  for (uint16_t e : list) {
    bytes.push_back(uint8_t(e));
    bytes.push_back(uint8_t(e >> 8));
  }
  return bytes;
}

// Relocates a zeroed block and returns the offsets of the words that changed
// with the base each received ('c' or 'd').
std::string relocate(std::initializer_list<uint16_t> list, uint32_t length, bool* ok = nullptr) {
  std::vector<uint8_t> data(length, 0);
  std::vector<uint8_t> table = entries(list);
  std::string error;
  bool applied = applyRelocations(table.data(), uint32_t(table.size()), data.data(), length, codeBase,
                                  dataBase, error);
  if (ok) *ok = applied;
  std::string changes;
  for (uint32_t at = 0; at + 4 <= length; ++at) {
    uint32_t word = uint32_t(data[at]) | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
    if (word == codeBase) changes += "c" + std::to_string(at) + " ";
    if (word == dataBase) changes += "d" + std::to_string(at) + " ";
  }
  return changes;
}

}  // namespace

TEST(Relocation, EntriesMoveTheCursorAndPatchWords) {
  struct Case { const char* what; std::initializer_list<uint16_t> table; uint32_t length; std::string patched; };
  const Case cases[] = {
      {"code run at 0", {0x4000}, 8, "c0 "},
      {"data run of two", {0x4201}, 12, "d0 d4 "},
      {"4600 is a code run", {0x4600}, 4, "c0 "},
      {"8000 skips one byte", {0x8000, 0x4000}, 8, "c1 "},
      {"8FFF skips 4096 bytes", {0x8FFF, 0x4200}, 4104, "d4096 "},
      {"4400 and 0000 are ignored in place", {0x4400, 0x0000, 0x1234, 0x4200}, 4, "d0 "},
      {"runs advance the cursor", {0x4000, 0x8003, 0x4200}, 12, "c0 d8 "},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(relocate(c.table, c.length, &ok), c.patched) << c.what;
    EXPECT_TRUE(ok) << c.what;
  }
  // A run covers up to 512 words.
  std::string longRun = relocate({0x41FF, 0x4200}, 2052);
  EXPECT_EQ(longRun.substr(0, 3), "c0 ");
  EXPECT_NE(longRun.find("c2044 d2048 "), std::string::npos);
}

TEST(Relocation, ARunPastTheEndIsRefusedWithoutWriting) {
  bool ok = true;
  // The second run would cover bytes 4..11 of an 8-byte block.
  EXPECT_EQ(relocate({0x4000, 0x4201}, 8, &ok), "c0 ");
  EXPECT_FALSE(ok);
  EXPECT_EQ(relocate({0x8FFF, 0x8FFF, 0x4000}, 16, &ok), "");
  EXPECT_FALSE(ok);
  // Skipping past the end without a run afterwards is harmless.
  EXPECT_EQ(relocate({0x4000, 0x8FFF}, 4, &ok), "c0 ");
  EXPECT_TRUE(ok);
}

TEST(Relocation, AnOddTableLengthIgnoresTheLastByte) {
  std::vector<uint8_t> data(4, 0);
  std::vector<uint8_t> table = {0x00, 0x42, 0x00};
  std::string error;
  ASSERT_TRUE(applyRelocations(table.data(), 3, data.data(), 4, codeBase, dataBase, error));
  EXPECT_EQ(data[3], 0x20);
}
