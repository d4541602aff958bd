// Finds and reads the application image. Every declared length is checked
// against what the file holds before anything is allocated, so a truncated
// or damaged image is refused instead of read past its end.
#include <cstdlib>
#include <cstring>

#include "runtime/image.h"

namespace kova::runtime {
namespace {

// The code block gets fresh pages that can be read, written and executed; the other blocks come
// from the C heap. A zero length still asks for one byte. An empty block then gets a non-null
// pointer, so callers can treat null as running out of memory.
uint8_t* allocateBlock(uint32_t length, bool executable) {
  if (executable)
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, length ? length : 1, MEM_COMMIT | MEM_RESERVE,
                                              PAGE_EXECUTE_READWRITE));
  return static_cast<uint8_t*>(std::malloc(length ? length : 1));
}

// The pointer is taken by reference and set to null afterwards, so a second free of the same block
// does nothing. `executable` must match the flag the block was allocated with, because it picks
// VirtualFree or free.
void freeBlock(uint8_t*& block, bool executable) {
  if (!block) return;
  if (executable)
    VirtualFree(block, 0, MEM_RELEASE);
  else
    std::free(block);
  block = nullptr;
}

// ReadFile may return fewer bytes than asked for, so the loop continues until `length` reaches
// zero. A read of zero bytes means the file ended early and counts as failure, so a short file
// never leaves part of a block unfilled.
bool readExactly(HANDLE file, uint8_t* into, uint32_t length) {
  while (length > 0) {
    DWORD got = 0;
    if (!ReadFile(file, into, length, &got, nullptr) || got == 0) return false;
    into += got;
    length -= got;
  }
  return true;
}

// Ties each block's pointer and length to the kind of memory it needs, so the readers can fill the
// four blocks by index.
struct BlockSlot { uint8_t** block; uint32_t* length; bool executable; };

// Lists the blocks in the order they are stored: code, link table, data, relocations. Only the
// code block is executable.
void blockSlots(ImageBlocks& blocks, BlockSlot (&slots)[4]) {
  slots[0] = {&blocks.code, &blocks.codeLength, true};
  slots[1] = {&blocks.linkTable, &blocks.linkTableLength, false};
  slots[2] = {&blocks.data, &blocks.dataLength, false};
  slots[3] = {&blocks.relocations, &blocks.relocationsLength, false};
}

}  // namespace

// The location is reset first, so a missing resource leaves the side-file defaults in place.
bool locateImage(HMODULE module, ImageLocation& location, std::string& error) {
  location = ImageLocation{};
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(pickleResourceId), pickleResourceType);
  if (!found) return true;  // no locator: side files
  HGLOBAL loaded = LoadResource(module, found);
  const auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  DWORD size = SizeofResource(module, found);
  if (!bytes || size < pickleBytes) {
    error = "its image locator is shorter than 8 bytes";
    return false;
  }
  // A locator that starts with the side-file marker keeps side-file mode even though the resource
  // exists.
  if (std::memcmp(bytes, sideFileMarker, sizeof sideFileMarker) == 0) return true;
  location.sideFiles = false;
  // Otherwise the locator holds two little-endian words: the image offset, then the resource-table
  // offset.
  location.imageOffset = readWord(bytes);
  location.resourceTableOffset = readWord(bytes + 4);
  return true;
}

// Each block is stored as a 4-byte little-endian length followed by that many bytes. `position`
// follows the file offset in 64 bits, so adding a length can never wrap. Example: fileSize 1000,
// offset 900, length word 200 gives position 904, and 904 + 200 = 1104 > 1000, so the block is
// refused before any allocation.
bool readOverlay(const char* path, uint32_t offset, ImageBlocks& blocks, std::string& error) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "the executable could not be opened";
    return false;
  }
  DWORD high = 0;
  // Joins the high and low halves into the full file size.
  uint64_t fileSize = GetFileSize(file, &high) | (uint64_t(high) << 32);
  uint64_t position = offset;
  BlockSlot slots[4];
  blockSlots(blocks, slots);
  // The seek is tried only after the offset has been checked against the file size.
  bool ok = position <= fileSize && SetFilePointer(file, LONG(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
  for (int i = 0; ok && i < 4; ++i) {
    uint8_t lengthBytes[4];
    if (position + 4 > fileSize || !readExactly(file, lengthBytes, 4)) { ok = false; break; }
    uint32_t length = readWord(lengthBytes);
    position += 4;
    if (position + length > fileSize) { ok = false; break; }
    *slots[i].block = allocateBlock(length, slots[i].executable);
    *slots[i].length = length;
    // Running out of memory gets its own message and returns at once, freeing the blocks already
    // read.
    if (!*slots[i].block) {
      error = "there is not enough memory to load it";
      CloseHandle(file);
      freeImageBlocks(blocks);
      return false;
    }
    if (!readExactly(file, *slots[i].block, length)) { ok = false; break; }
    position += length;
  }
  CloseHandle(file);
  // Every other failure ends here, and the blocks read so far are freed. freeImageBlocks also
  // resets every length to 0.
  if (!ok) {
    error = "the image appended to the executable is missing or truncated";
    freeImageBlocks(blocks);
  }
  return ok;
}

// Each side file's whole size becomes one block. A failure at any file frees the blocks of the
// files before it.
bool readSideFiles(ImageBlocks& blocks, std::string& error) {
  BlockSlot slots[4];
  blockSlots(blocks, slots);
  for (int i = 0; i < 4; ++i) {
    HANDLE file = CreateFileA(sideFileNames[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = std::string("the image file ") + sideFileNames[i] + " could not be opened";
      freeImageBlocks(blocks);
      return false;
    }
    DWORD high = 0;
    DWORD length = GetFileSize(file, &high);
    // A file of 4 GiB or more (high word set) is refused, as is a failed size query.
    bool ok = high == 0 && length != INVALID_FILE_SIZE;
    if (ok) {
      *slots[i].block = allocateBlock(length, slots[i].executable);
      *slots[i].length = length;
      // An allocation failure and a short read share the "could not be read" message.
      ok = *slots[i].block && readExactly(file, *slots[i].block, length);
    }
    CloseHandle(file);
    if (!ok) {
      error = std::string("the image file ") + sideFileNames[i] + " could not be read";
      freeImageBlocks(blocks);
      return false;
    }
  }
  return true;
}

// Drops the link table on its own while the other blocks stay. The length goes to 0 with the
// pointer so the pair stays consistent.
void freeLinkTable(ImageBlocks& blocks) {
  freeBlock(blocks.linkTable, false);
  blocks.linkTableLength = 0;
}

void freeRelocations(ImageBlocks& blocks) {
  freeBlock(blocks.relocations, false);
  blocks.relocationsLength = 0;
}

// Works on partly filled blocks, because freeBlock skips null pointers. Every field is reset
// afterwards.
void freeImageBlocks(ImageBlocks& blocks) {
  freeBlock(blocks.code, true);
  freeLinkTable(blocks);
  freeBlock(blocks.data, false);
  freeRelocations(blocks);
  blocks = ImageBlocks{};
}

}  // namespace kova::runtime
