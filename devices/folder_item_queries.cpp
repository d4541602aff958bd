// FolderItem properties: the parts of the path, what the file system says
// about the entry it names (existence, kind, size, attributes, dates), its
// declared file type, and the inert members with no Windows meaning.
// Queries of a missing file read as 0, false or nil; setters of a missing
// file do nothing. Length stops at the largest Int32.
#include <windows.h>

#include <cstdint>
#include <string>

#include "devices/file_entries.h"
#include "devices/file_types.h"
#include "devices/folder_item.h"
#include "devices/path_names.h"
#include "values/date.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

String* toString(const std::string& text) { return values::makeString(text.data(), int32_t(text.size())); }

bool entryOf(Object* item, WIN32_FIND_DATAA& entry) { return item && findFileEntry(folderItemPath(item), entry); }

bool setAttribute(Object* item, DWORD attribute, bool on) {
  if (!item) return false;
  std::string path = trimmedPath(folderItemPath(item));
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || hasWildcards(path)) return false;
  DWORD wanted = on ? (attributes | attribute) : (attributes & ~attribute);
  if (wanted == attributes) return true;
  // FILE_ATTRIBUTE_NORMAL stands alone: it is what a file with no other attribute is given.
  return SetFileAttributesA(path.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL) != 0;
}

// The file's time as a Date in local time; nil when there is no such file.
Object* dateOf(Object* item, FILETIME WIN32_FIND_DATAA::*which) {
  WIN32_FIND_DATAA entry;
  if (!entryOf(item, entry)) return nullptr;
  FILETIME local;
  if (!FileTimeToLocalFileTime(&(entry.*which), &local)) return nullptr;
  return values::newDateAt(int64_t(uint64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime));
}

enum class FileTimeKind { creation, modification };

void setDateOf(Object* item, Object* date, FileTimeKind kind) {
  if (!item || !date) return;
  std::string path = trimmedPath(folderItemPath(item));
  if (path.empty() || hasWildcards(path)) return;
  uint64_t ticks = uint64_t(values::dateLocalTicks(date));
  FILETIME local{DWORD(ticks), DWORD(ticks >> 32)}, universal;
  if (!LocalFileTimeToFileTime(&local, &universal)) return;
  // Folders open for their times only with backup semantics.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFileTime(file, kind == FileTimeKind::creation ? &universal : nullptr, nullptr,
              kind == FileTimeKind::modification ? &universal : nullptr);
  CloseHandle(file);
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;

extern "C" {

String* fileNameGetter(Object* item) {
  return item ? devices::toString(devices::pathName(devices::folderItemPath(item))) : nullptr;
}

// Renames within the item's folder; a name that would reach another folder
// is refused. The item names the new path once the rename succeeded.
void fileNameSetter(Object* item, String* name) {
  if (!item || kova::values::stringLength(name) == 0) return;
  std::string newName(kova::values::stringCText(name), size_t(kova::values::stringLength(name)));
  if (newName.find_first_of("\\/:") != std::string::npos) return;
  std::string path = devices::trimmedPath(devices::folderItemPath(item)), folder;
  if (!devices::parentPath(path, folder)) return;
  std::string target = devices::childPath(folder, newName);
  if (MoveFileA(path.c_str(), target.c_str())) devices::setFolderItemPath(item, target);
}

String* fileAbsolutePathGetter(Object* item) {
  return item ? devices::toString(devices::trimmedPath(devices::folderItemPath(item))) : nullptr;
}

Object* fileParentGetter(Object* item) {
  std::string parent;
  if (!item || !devices::parentPath(devices::folderItemPath(item), parent)) return nullptr;
  return devices::newFolderItemAt(parent);
}

uint8_t fileExistsGetter(Object* item) {
  if (!item) return 0;
  std::string path = devices::folderItemPath(item);
  WIN32_FIND_DATAA entry;
  if (devices::isDrivePath(path)) return devices::isExistingFolder(devices::trimmedPath(path) + devices::pathSeparator);
  return devices::findFileEntry(path, entry);
}

uint8_t fileDirectoryGetter(Object* item) {
  if (!item) return 0;
  if (devices::isDrivePath(devices::folderItemPath(item))) return 1;
  WIN32_FIND_DATAA entry;
  return devices::entryOf(item, entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file of 2 GiB or more reads as the largest Int32: its low 32 bits would
// give a negative or far too small size.
int32_t fileLengthGetter(Object* item) {
  WIN32_FIND_DATAA entry;
  if (!devices::entryOf(item, entry)) return 0;
  if (entry.nFileSizeHigh != 0 || entry.nFileSizeLow > DWORD(INT32_MAX)) return INT32_MAX;
  return int32_t(entry.nFileSizeLow);
}

uint8_t fileLockedGetter(Object* item) {
  WIN32_FIND_DATAA entry;
  return devices::entryOf(item, entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

void fileLockedSetter(Object* item, uint8_t locked) {
  devices::setAttribute(item, FILE_ATTRIBUTE_READONLY, locked != 0);
}

uint8_t fileVisibleGetter(Object* item) {
  WIN32_FIND_DATAA entry;
  return !(devices::entryOf(item, entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN));
}

void fileVisibleSetter(Object* item, uint8_t visible) {
  devices::setAttribute(item, FILE_ATTRIBUTE_HIDDEN, visible == 0);
}

Object* fileCreationDateGetter(Object* item) { return devices::dateOf(item, &WIN32_FIND_DATAA::ftCreationTime); }
Object* fileModificationDateGetter(Object* item) {
  return devices::dateOf(item, &WIN32_FIND_DATAA::ftLastWriteTime);
}
void fileCreationDateSetter(Object* item, Object* date) {
  devices::setDateOf(item, date, devices::FileTimeKind::creation);
}
void fileModificationDateSetter(Object* item, Object* date) {
  devices::setDateOf(item, date, devices::FileTimeKind::modification);
}

String* fileTypeGetter(Object* item) {
  return item ? devices::matchFileType(devices::pathName(devices::folderItemPath(item))) : nullptr;
}

// Macintosh type and creator codes, aliases and resource forks: inert.
String* fileMacTypeGetter(Object*) { return nullptr; }
void fileMacTypeSetter(Object*, String*) {}
String* fileMacCreatorGetter(Object*) { return nullptr; }
void fileMacCreatorSetter(Object*, String*) {}
Object* fileAliasGetter(Object*) { return nullptr; }
int32_t fileResourceForkLengthGetter(Object*) { return 0; }

}  // extern "C"
