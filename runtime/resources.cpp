// Resource lookup: reads the count and the one start it needs from the file
// each time; nothing is cached but the open handle.
#include "runtime/resources.h"

#include <cstring>

#include "runtime/image.h"

namespace kova::runtime {
namespace {

// Path of the file holding the table. Empty means none has been set, and findEmbeddedResource then
// answers false.
char tablePath[MAX_PATH] = "";
uint32_t tableOffset = noResourceTable;
// Opened by the first lookup and handed out in ResourceLocation. setResourceTable closes it, so
// the next lookup opens the new path.
HANDLE tableFile = INVALID_HANDLE_VALUE;

bool readAt(HANDLE file, uint64_t offset, uint8_t* into, DWORD length) {
  // SetFilePointer takes the offset as a low and a high half, and the high half is passed by
  // pointer.
  LONG high = LONG(offset >> 32);
  // INVALID_SET_FILE_POINTER can also be the valid low half of a large offset, so only a nonzero
  // GetLastError marks failure.
  if (SetFilePointer(file, LONG(uint32_t(offset)), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return false;
  DWORD got = 0;
  return ReadFile(file, into, length, &got, nullptr) && got == length;
}

}  // namespace

void setResourceTable(const char* path, uint32_t offset) {
  closeResourceTable();
  std::strncpy(tablePath, path ? path : sideResourceFileName, sizeof tablePath - 1);
  tablePath[sizeof tablePath - 1] = 0;
  tableOffset = offset;
}

void closeResourceTable() {
  if (tableFile != INVALID_HANDLE_VALUE) CloseHandle(tableFile);
  tableFile = INVALID_HANDLE_VALUE;
}

bool findEmbeddedResource(int32_t number, ResourceLocation& location) {
  if (tableOffset == noResourceTable || number < 1 || tablePath[0] == 0) return false;
  if (tableFile == INVALID_HANDLE_VALUE) {
    tableFile = CreateFileA(tablePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (tableFile == INVALID_HANDLE_VALUE) return false;
  }
  uint8_t word[4];
  if (!readAt(tableFile, tableOffset, word, 4)) return false;
  uint32_t count = readBigEndianWord(word);
  if (uint32_t(number) > count) return false;
  // The count takes the table's first word, so entry n sits at tableOffset + 4n and number 1 reads
  // the word right after the count.
  if (!readAt(tableFile, uint64_t(tableOffset) + 4u * uint64_t(number), word, 4)) return false;
  // With the table at 100, a count of 3 and a start of 10, the resource begins at 100 + 12 + 4 +
  // 10 = 126.
  uint64_t offset = uint64_t(tableOffset) + 4u * uint64_t(count) + 4 + readBigEndianWord(word);
  DWORD high = 0;
  uint64_t fileSize = GetFileSize(tableFile, &high) | (uint64_t(high) << 32);
  // ResourceLocation holds a 32-bit offset, so a start beyond that is refused, like one past the
  // end of the file.
  if (offset > fileSize || offset > 0xFFFFFFFFu) return false;
  location.file = tableFile;
  location.offset = uint32_t(offset);
  return true;
}

}  // namespace kova::runtime
