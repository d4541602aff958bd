// FolderItem methods that act on the file system or open streams: children,
// deleting, making folders, copying, moving, launching and the five ways of
// opening a file. Failures report nothing; openings give nil.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "devices/file_entries.h"
#include "devices/folder_item.h"
#include "devices/path_names.h"
#include "devices/stream_object.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

// Copies by length, not up to the first NUL.
std::string text(const String* s) { return std::string(values::stringCText(s), size_t(values::stringLength(s))); }

// Where a copy or move of `item` to `destination` lands: inside the
// destination, under the item's own name, when the destination is a folder.
std::string targetPath(Object* item, Object* destination) {
  // A destination that is an existing folder or a drive gets the item's name appended: copying
  // C:\a\x.txt to the folder C:\b targets C:\b\x.txt. Any other destination is the new full name.
  std::string target = folderItemPath(destination);
  if (isExistingFolder(trimmedPath(target)) || isDrivePath(target))
    return childPath(target, pathName(folderItemPath(item)));
  return target;
}

// An empty path gives null without calling the file system; callers pass that null on to
// newStreamObject.
runtime::Stream* openFile(Object* item, runtime::FileAccess access) {
  std::string path = folderItemPath(item);
  return path.empty() ? nullptr : runtime::openFileStream(path.c_str(), access);
}

runtime::Stream* createFile(Object* item) {
  std::string path = folderItemPath(item);
  return path.empty() ? nullptr : runtime::createFileStream(path.c_str(), false);
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;
using kova::runtime::FileAccess;

extern "C" {

// The child need not exist; the item only names the joined path.
Object* FolderItemChild(Object* item, String* name) {
  if (!item) return nullptr;
  return devices::newFolderItemAt(devices::childPath(devices::folderItemPath(item), devices::text(name)));
}

Object* FolderItemTrueChild(Object* item, String* name) { return FolderItemChild(item, name); }

// Paths with wildcards are left alone. The item's kind decides between RemoveDirectoryA and
// DeleteFileA, and neither call's result is checked.
void FolderItemDelete(Object* item) {
  if (!item) return;
  std::string path = devices::trimmedPath(devices::folderItemPath(item));
  if (devices::hasWildcards(path)) return;
  if (fileDirectoryGetter(item))
    RemoveDirectoryA(path.c_str());
  else
    DeleteFileA(path.c_str());
}

void FolderItemCreateAsFolder(Object* item) {
  if (item) CreateDirectoryA(devices::trimmedPath(devices::folderItemPath(item)).c_str(), nullptr);
}

// FALSE lets CopyFileA overwrite an existing target. Unlike in MoveFileTo, the source is passed
// without trimming.
void FolderItemCopyFileTo(Object* item, Object* destination) {
  if (!item || !destination) return;
  std::string source = devices::folderItemPath(item);
  if (devices::hasWildcards(source)) return;
  CopyFileA(source.c_str(), devices::targetPath(item, destination).c_str(), FALSE);
}

// MoveFileA reports failure when the target already exists; the result is ignored and the item
// keeps its old path.
void FolderItemMoveFileTo(Object* item, Object* destination) {
  if (!item || !destination) return;
  std::string source = devices::trimmedPath(devices::folderItemPath(item));
  if (devices::hasWildcards(source)) return;
  MoveFileA(source.c_str(), devices::targetPath(item, destination).c_str());
}

// Opens the path with the shell's "open" verb, whatever the kind of file.
void FolderItemLaunch(Object* item) {
  if (item) ShellExecuteA(nullptr, "open", devices::folderItemPath(item).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

Object* FolderItemCreateTextFile(Object* item) {
  if (!item) return nullptr;
  return devices::newStreamObject("TextOutputStream", devices::createFile(item));
}

// Opens for reading and writing so existing text is kept. When the open fails, for example because
// there is no file, it falls back to creating one.
Object* FolderItemAppendToTextFile(Object* item) {
  if (!item) return nullptr;
  kova::runtime::Stream* stream = devices::openFile(item, FileAccess::readWrite);
  if (!stream) return FolderItemCreateTextFile(item);
  kova::runtime::seekFileEnd(stream);   // the true end, also past 2 GiB
  return devices::newStreamObject("TextOutputStream", stream);
}

Object* FolderItemOpenTextFile(Object* item) {
  if (!item) return nullptr;
  return devices::newStreamObject("TextInputStream", devices::openFile(item, FileAccess::read));
}

// A nonzero writable opens the file for reading and writing, zero for reading only.
Object* FolderItemOpenBinaryFile(Object* item, uint8_t writable) {
  if (!item) return nullptr;
  return devices::newStreamObject("BinaryStream",
                                  devices::openFile(item, writable ? FileAccess::readWrite : FileAccess::read));
}

// createFile passes the path to createFileStream; a failed creation hands null on to
// newStreamObject.
Object* FolderItemCreateBinaryFile(Object* item) {
  if (!item) return nullptr;
  return devices::newStreamObject("BinaryStream", devices::createFile(item));
}

}  // extern "C"
