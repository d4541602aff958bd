// FolderItem fields and lifetime; the path String is owned by the object.
#include "devices/folder_item.h"

#include "devices/path_names.h"
#include "objects/builtin_classes.h"

namespace kova::devices {

void registerFileMembers();     // file_members.cpp
void registerStreamClasses();   // stream_object.cpp

namespace {

// Releases the path string and clears the field, so the object holds no reference to it
// afterwards.
void destroyFolderItem(void* object, objects::ClassRecord*) {
  auto* item = static_cast<objects::Object*>(object);
  values::unlockString(objects::field<values::String*>(item, folderItemPathOffset));
  objects::field<values::String*>(item, folderItemPathOffset) = nullptr;
}

}  // namespace

// The destructor is set first; the stream classes are registered before registerFileMembers, which
// looks up their class records.
void registerFolderItemClass() {
  objects::findBuiltinClass("FolderItem")->destructor = destroyFolderItem;
  registerStreamClasses();
  registerFileMembers();
}

objects::Object* newFolderItem() { return objects::createObject(objects::findBuiltinClass("FolderItem")); }

// Sets the flag before assigning, so folderItemPath will not replace this path with the
// application's folder.
void setFolderItemPath(objects::Object* item, values::String* path) {
  objects::field<uint8_t>(item, folderItemValidOffset) = 1;
  values::assignString(objects::field<values::String*>(item, folderItemPathOffset), path);
}

void setFolderItemPath(objects::Object* item, const std::string& path) {
  // The new string is unlocked once it is assigned, so the item's field holds the remaining lock.
  values::String* text = values::makeString(path.data(), int32_t(path.size()));
  setFolderItemPath(item, text);
  values::unlockString(text);
}

objects::Object* newFolderItemAt(const std::string& path) {
  objects::Object* item = newFolderItem();
  setFolderItemPath(item, path);
  return item;
}

std::string folderItemPath(objects::Object* item) {
  if (!item) return std::string();
  // The path is filled in lazily on the first read.
  if (!objects::field<uint8_t>(item, folderItemValidOffset)) setFolderItemPath(item, applicationFolder());
  values::String* path = objects::field<values::String*>(item, folderItemPathOffset);
  return std::string(values::stringCText(path), size_t(values::stringLength(path)));
}

}  // namespace kova::devices
