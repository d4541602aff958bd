// FolderItem objects: a path-valid flag and a full Windows path.
#pragma once
#include "objects/object.h"
#include "values/string.h"

namespace kova::devices {

constexpr int32_t folderItemValidOffset = 24;   // byte
constexpr int32_t folderItemPathOffset = 28;    // String

// Gives the built-in class its destructor (releases the path).
void registerFolderItemClass();
objects::Object* newFolderItem();
// Sets the flag and the path (the string is locked; the old path released).
void setFolderItemPath(objects::Object* item, values::String* path);

}  // namespace kova::devices
