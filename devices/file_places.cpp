// Where folder items come from: application-relative names, new temporary
// files, the special folders of the shell and the system, and the drives.
// A place that does not exist on this system gives nil.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "devices/file_entries.h"
#include "devices/folder_item.h"
#include "devices/path_names.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

constexpr DWORD pathBytes = 1024;
constexpr const char* temporaryPrefix = "kvt";
constexpr UINT uniqueNumber = 0;   // the system picks the name and creates the file
constexpr int driveCount = 26;
constexpr int firstListedDrive = 2;   // C: is listed first, A: and B: last

Object* itemAt(const char* path) { return path && path[0] ? newFolderItemAt(path) : nullptr; }

// Through the item list the shell gives, which every shell version offers;
// virtual folders (the recycle bin, the control panel) have no path: nil.
Object* shellFolder(int which) {
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, which, &list)) || !list) return nullptr;
  char path[MAX_PATH] = "";
  BOOL found = SHGetPathFromIDListA(list, path);
  CoTaskMemFree(list);
  return found ? itemAt(path) : nullptr;
}

Object* systemDirectory() {
  char path[pathBytes] = "";
  UINT length = GetSystemDirectoryA(path, pathBytes);
  return length > 0 && length < pathBytes ? itemAt(path) : nullptr;
}

Object* windowsDirectory() {
  char path[pathBytes] = "";
  UINT length = GetWindowsDirectoryA(path, pathBytes);
  return length > 0 && length < pathBytes ? itemAt(path) : nullptr;
}

bool temporaryFolder(char (&path)[pathBytes]) {
  DWORD length = GetTempPathA(pathBytes, path);
  return length > 0 && length < pathBytes;
}

Object* resolvedItem(String* path) {
  std::string resolved;
  std::string given(values::stringCText(path), size_t(values::stringLength(path)));
  return resolveApplicationPath(given, resolved) ? newFolderItemAt(resolved) : nullptr;
}

// The drive letters present, C to Z first and then A and B.
int presentDrive(int32_t index) {
  DWORD drives = GetLogicalDrives();
  int32_t seen = 0;
  for (int step = 0; step < driveCount; ++step) {
    int drive = (firstListedDrive + step) % driveCount;
    if (!(drives & (1u << drive))) continue;
    if (seen++ == index) return drive;
  }
  return -1;
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;

extern "C" {

Object* RuntimeGetFolderItem(String* path) { return devices::resolvedItem(path); }
Object* RuntimeGetTrueFolderItem(String* path) { return devices::resolvedItem(path); }

Object* getTemporaryFolderItem() {
  char folder[devices::pathBytes], name[devices::pathBytes];
  if (!devices::temporaryFolder(folder)) return nullptr;
  if (!GetTempFileNameA(folder, devices::temporaryPrefix, devices::uniqueNumber, name)) return nullptr;
  return devices::itemAt(name);
}

Object* getDesktopFolder() { return devices::shellFolder(CSIDL_DESKTOPDIRECTORY); }
Object* getStartupItemsFolder() { return devices::shellFolder(CSIDL_STARTUP); }
Object* getFontsFolder() { return devices::shellFolder(CSIDL_FONTS); }
Object* getTrashFolder() { return devices::shellFolder(CSIDL_BITBUCKET); }
Object* getAppleMenuFolder() { return devices::shellFolder(CSIDL_PROGRAMS); }
Object* getControlPanelsFolder() { return devices::shellFolder(CSIDL_CONTROLS); }
Object* getSystemFolder() { return devices::systemDirectory(); }
Object* getExtensionsFolder() { return devices::systemDirectory(); }
Object* getPreferencesFolder() { return devices::windowsDirectory(); }
Object* getApplicationSupportFolder() { return devices::windowsDirectory(); }

Object* getTemporaryItemsFolder() {
  char folder[devices::pathBytes];
  return devices::temporaryFolder(folder) ? devices::itemAt(folder) : nullptr;
}

Object* getShutdownItemsFolder() { return nullptr; }

int32_t getVolumeCount() {
  int32_t count = 0;
  for (DWORD drives = GetLogicalDrives(); drives; drives &= drives - 1) ++count;
  return count;
}

Object* getVolume(int32_t index) {
  int drive = index < 0 ? -1 : devices::presentDrive(index);
  if (drive < 0) return nullptr;
  char path[] = {char('A' + drive), ':', '\0'};
  return devices::itemAt(path);
}

}  // extern "C"
