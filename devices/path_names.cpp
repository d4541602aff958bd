// Path splitting and resolution for folder items, and the existence checks
// that resolution and the file queries share.
#include "devices/path_names.h"

#include <windows.h>

namespace kova::devices {
namespace {

// A module path that fills this buffer counts as cut short.
constexpr DWORD moduleNameBytes = 1024;

bool isNetworkPath(const std::string& path) {
  return path.size() >= 2 && path[0] == pathSeparator && path[1] == pathSeparator;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// GetModuleFileNameA returns 0 on failure and the buffer size when the name did not fit, and both
// give an empty folder. "C:\App\prog.exe" gives "C:\App"; "C:\prog.exe" gives "C:\".
std::string applicationFolder() {
  char module[moduleNameBytes];
  DWORD length = GetModuleFileNameA(nullptr, module, moduleNameBytes);
  if (length == 0 || length >= moduleNameBytes) return std::string();
  std::string folder;
  return parentPath(std::string(module, length), folder) ? folder : std::string();
}

// "C:\dir" has its colon at 1 and gives 3 ("C:\"); "C:" gives its own length, 2, since colon + 2
// is not below it.
size_t volumeLength(const std::string& path) {
  if (isNetworkPath(path)) return 2;
  size_t colon = path.find(':');
  if (colon == std::string::npos) return 0;
  return colon + 2 < path.size() ? colon + 2 : path.size();
}

// A lone "\\" keeps its backslash, since it is the start of a network path rather than a trailing
// separator.
std::string trimmedPath(const std::string& path) {
  if (path.size() > 1 && path.back() == pathSeparator && !(path.size() == 2 && isNetworkPath(path)))
    return path.substr(0, path.size() - 1);
  return path;
}

// "C:\dir\file.txt" gives "file.txt", and "C:\dir\" gives "dir" once trimmed.
std::string pathName(const std::string& path) {
  std::string trimmed = trimmedPath(path);
  size_t last = trimmed.rfind(pathSeparator);
  return last == std::string::npos ? trimmed : trimmed.substr(last + 1);
}

// "C:\dir\sub" gives "C:\dir"; "C:\dir" gives "C:\"; "C:\" trims to "C:", which is no longer than
// its volume, so false. "\\server\share" gives "\\server", and "\\server" itself has none.
bool parentPath(const std::string& path, std::string& parent) {
  std::string trimmed = trimmedPath(path);
  size_t volume = volumeLength(trimmed);
  size_t last = trimmed.rfind(pathSeparator);
  if (last == std::string::npos || trimmed.size() <= volume) return false;
  if (last < volume) {
    // Inside the volume: "C:\dir" lies in "C:\"; a network server has no parent.
    if (isNetworkPath(trimmed)) return false;
    parent = trimmed.substr(0, volume);
    return true;
  }
  parent = trimmed.substr(0, last);
  return true;
}

std::string childPath(const std::string& path, const std::string& name) {
  if (!path.empty() && path.back() == pathSeparator) return path + name;
  return path + pathSeparator + name;
}

bool isExistingFolder(const std::string& path) {
  if (path.empty() || hasWildcards(path)) return false;
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isDrivePath(const std::string& path) {
  return (path.size() == 2 || (path.size() == 3 && path[2] == pathSeparator)) && isDriveLetter(path[0]) &&
         path[1] == ':';
}

// Besides * and ?, the find-file calls of Windows take < > and " as the DOS
// forms of the wildcards; none of the five is allowed in a file name.
bool hasWildcards(const std::string& path) { return path.find_first_of("*?<>\"") != std::string::npos; }

// Only the first match is kept and the search handle is closed at once. Drive paths are turned
// away before any search is made.
bool findFileEntry(const std::string& path, WIN32_FIND_DATAA& entry) {
  std::string trimmed = trimmedPath(path);
  if (trimmed.empty() || hasWildcards(trimmed) || isDrivePath(trimmed)) return false;
  HANDLE search = FindFirstFileA(trimmed.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// With the application in "C:\App": "data\x.txt" becomes "C:\App\data\x.txt" and needs
// "C:\App\data"; "\x.txt" becomes "C:\x.txt" and needs "C:\"; "D:" has no parent, so "D:\" itself
// must exist.
bool resolveApplicationPath(const std::string& given, std::string& resolved) {
  if (isNetworkPath(given)) {
    resolved = given;
    return isExistingFolder(given);
  }
  if (given.find(':') != std::string::npos) {
    resolved = given;
  } else {
    std::string folder = applicationFolder();
    if (folder.empty()) return false;
    if (given.empty()) {
      resolved = folder;
      return isExistingFolder(folder);
    }
    if (given[0] == pathSeparator) {
      size_t colon = folder.find(':');
      if (colon == std::string::npos) return false;   // the application runs from a network share
      resolved = folder.substr(0, colon + 1) + given;
    } else {
      resolved = childPath(folder, given);
    }
  }
  std::string container;
  if (!parentPath(resolved, container)) return isDrivePath(resolved) && isExistingFolder(trimmedPath(resolved) + pathSeparator);
  return isExistingFolder(container);
}

}  // namespace kova::devices
