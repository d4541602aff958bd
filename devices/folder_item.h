// FolderItem objects: a path-valid flag and a full Windows path. An item
// whose flag is clear stands for the application's folder; the first reader
// of its path fills the path in and sets the flag.
#pragma once
#include <string>

#include "objects/object.h"
#include "values/string.h"

namespace kova::devices {

constexpr int32_t folderItemValidOffset = 24;   // byte
constexpr int32_t folderItemPathOffset = 28;    // String

// Gives the file classes (FolderItem and the three streams) their
// destructors and members; later calls do nothing more.
void registerFolderItemClass();
objects::Object* newFolderItem();
// Sets the flag and the path (the string is locked; the old path released).
void setFolderItemPath(objects::Object* item, values::String* path);

// A new item (count 1) for that path.
objects::Object* newFolderItemAt(const std::string& path);
// The item's path, the application's folder filled in first when the flag
// is clear; "" for a nil item.
std::string folderItemPath(objects::Object* item);
void setFolderItemPath(objects::Object* item, const std::string& path);

}  // namespace kova::devices
