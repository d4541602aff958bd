// FolderItem fields and lifetime; the path String is owned by the object.
#include "devices/folder_item.h"

#include "objects/builtin_classes.h"

namespace kova::devices {
namespace {

void destroyFolderItem(void* object, objects::ClassRecord*) {
  auto* item = static_cast<objects::Object*>(object);
  values::unlockString(objects::field<values::String*>(item, folderItemPathOffset));
  objects::field<values::String*>(item, folderItemPathOffset) = nullptr;
}

}  // namespace

void registerFolderItemClass() {
  objects::findBuiltinClass("FolderItem")->destructor = destroyFolderItem;
}

objects::Object* newFolderItem() { return objects::createObject(objects::findBuiltinClass("FolderItem")); }

void setFolderItemPath(objects::Object* item, values::String* path) {
  objects::field<uint8_t>(item, folderItemValidOffset) = 1;
  values::assignString(objects::field<values::String*>(item, folderItemPathOffset), path);
}

}  // namespace kova::devices
