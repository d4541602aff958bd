// The embedded resource table: pictures, cursors and the like stored after
// the image (or in data3.dat). The file is opened on first use and stays open.
// Table layout (big-endian): count R, R starts relative to the table's end.
#pragma once
#include <windows.h>

#include <cstdint>

namespace kova::runtime {

struct ResourceLocation {
  HANDLE file;       // open for reading, owned by the resource table
  uint32_t offset;   // absolute file offset of the resource's first byte
};

// Where the table is: `path` (nullptr: data3.dat in the current directory)
// at `tableOffset`; noResourceTable means the application has none.
void setResourceTable(const char* path, uint32_t tableOffset);
// Resource numbers start at 1. False when not found or unreadable.
bool findEmbeddedResource(int32_t number, ResourceLocation& location);
// Closes the file (tests; the engine keeps it for the process's life).
void closeResourceTable();

}  // namespace kova::runtime
