// The loader's checks of a relocated data block: the entry point, the image
// descriptor and every class and item pointer it lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/image.h"
#include "runtime/loader.h"

using namespace kova::runtime;

namespace {

// A relocated data block: header, descriptor at word 2, then whatever the
// case puts there. Values below `dataWord` are word indexes into the block,
// turned into addresses; other values are taken as they are.
struct Block {
  std::vector<uint8_t> code = std::vector<uint8_t>(16, 0xC3);
  std::vector<uint32_t> words;
  static constexpr uint32_t dataWord = 0x100;   // marks "address of word n" as dataWord + n
  std::string check(std::vector<uint32_t> layout) {
    words = layout;
    for (uint32_t& w : words)
      if (w >= dataWord && w < dataWord + 0x100) w = uint32_t(uintptr_t(&words[w - dataWord]));
    words[0] = uint32_t(uintptr_t(code.data()));
    ImageBlocks blocks;
    blocks.code = code.data();
    blocks.codeLength = uint32_t(code.size());
    blocks.data = reinterpret_cast<uint8_t*>(words.data());
    blocks.dataLength = uint32_t(words.size() * 4);
    std::string error;
    return checkImageHeader(blocks, error) ? "ok" : error;
  }
};

constexpr uint32_t at(uint32_t word) { return Block::dataWord + word; }

}  // namespace

TEST(ImageHeader, DescriptorClassesAndItemsMustLieInTheDataBlock) {
  struct Case { const char* what; std::vector<uint32_t> layout; std::string verdict; };
  const Case cases[] = {
      {"no classes, no items", {0, at(2), 0, 0}, "ok"},
      {"a class and a gap among the items", {0, at(2), 1, at(7), 2, 0, at(7), 1, 0}, "ok"},
      {"descriptor outside", {0, 0x10, 0, 0}, "the image descriptor lies outside the data block"},
      {"class list too long", {0, at(2), 0x40000000, 0}, "the class list runs past the end of the data block"},
      {"class entry outside", {0, at(2), 1, 0x1234, 0}, "a class entry lies outside the data block"},
      {"item list too long", {0, at(2), 0, 3, at(2)}, "the item list runs past the end of the data block"},
      {"item outside", {0, at(2), 0, 1, 0xFFFFFFF0}, "an item lies outside the data block"},
      {"item at the very end", {0, at(2), 0, 1, at(4)}, "an item lies outside the data block"},
  };
  for (const Case& c : cases) {
    Block block;
    EXPECT_EQ(block.check(c.layout), c.verdict) << c.what;
  }
}

TEST(ImageHeader, TheEntryPointMustLieInTheCodeBlock) {
  Block block;
  std::vector<uint8_t> otherCode(16);
  block.words = {0, 0, 0, 0};
  block.words[1] = uint32_t(uintptr_t(&block.words[2]));
  ImageBlocks blocks;
  blocks.code = block.code.data();
  blocks.codeLength = 16;
  blocks.data = reinterpret_cast<uint8_t*>(block.words.data());
  blocks.dataLength = 16;
  std::string error;
  block.words[0] = uint32_t(uintptr_t(otherCode.data()));
  EXPECT_FALSE(checkImageHeader(blocks, error));
  EXPECT_EQ(error, "the entry point lies outside the code block");
  block.words[0] = uint32_t(uintptr_t(block.code.data()) + 15);
  EXPECT_TRUE(checkImageHeader(blocks, error)) << error;
  blocks.dataLength = 7;
  EXPECT_FALSE(checkImageHeader(blocks, error));
  EXPECT_EQ(error, "the data block is shorter than its header");
}
