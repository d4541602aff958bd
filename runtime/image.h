// The application image as the engine finds it: where it lives (the PICKLE
// resource, or the side files), and its four blocks once read. The constants
// here are part of the image format and cannot change without breaking every
// image already built.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace kova::runtime {

constexpr WORD pickleResourceId = 101;
constexpr const char* pickleResourceType = "PICKLE";
constexpr uint32_t pickleBytes = 8;               // image offset, resource-table offset
constexpr char sideFileMarker[4] = {'P', 'I', 'C', 'K'};
constexpr uint32_t noResourceTable = 0xFFFFFFFF;
constexpr DWORD modulePathBytes = 512;

// Side files, in block order: code, link table, data, relocation table;
// then the embedded resource table.
constexpr const char* sideFileNames[4] = {"code1.dat", "data1.dat", "code2.dat", "data2.dat"};
constexpr const char* sideResourceFileName = "data3.dat";

struct ImageLocation {
  bool sideFiles = true;
  uint32_t imageOffset = 0;
  uint32_t resourceTableOffset = 0;   // 0 in side-file mode selects data3.dat
};

// The four blocks. The code block lives in executable memory; the others on
// the C heap. Lengths are exactly what the image declared.
struct ImageBlocks {
  uint8_t* code = nullptr;
  uint32_t codeLength = 0;
  uint8_t* linkTable = nullptr;
  uint32_t linkTableLength = 0;
  uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  uint8_t* relocations = nullptr;
  uint32_t relocationsLength = 0;
};

// Reads the PICKLE resource of `module`. False (with a reason) only when the
// resource exists but cannot be a locator.
bool locateImage(HMODULE module, ImageLocation& location, std::string& error);
// Reads the four blocks from `path` at `offset`; checks every length against the file.
bool readOverlay(const char* path, uint32_t offset, ImageBlocks& blocks, std::string& error);
// Reads the four side files from the current directory.
bool readSideFiles(ImageBlocks& blocks, std::string& error);
void freeLinkTable(ImageBlocks& blocks);
void freeRelocations(ImageBlocks& blocks);
void freeImageBlocks(ImageBlocks& blocks);

// Little-endian word access to image bytes that may be unaligned.
inline uint32_t readWord(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
inline void writeWord(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
  at[2] = uint8_t(value >> 16);
  at[3] = uint8_t(value >> 24);
}
inline uint32_t readBigEndianWord(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}
inline uint16_t readBigEndianShort(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

// True when [address, address + bytes) lies inside the block [base, base +
// length): the bounds test of every image read.
inline bool spanInside(uintptr_t address, uint64_t bytes, const uint8_t* base, uint32_t length) {
  auto start = reinterpret_cast<uintptr_t>(base);
  return base && address >= start && uint64_t(address - start) + bytes <= length;
}

}  // namespace kova::runtime
