// Installing the plug-in libraries the image carries, last listed first:
// each is written to the engine's per-user plug-in folder, loaded, and its
// KOVAPluginMain called with the resolver while it is the current plug-in.
//
// Files are named by their content: <folder>\<64-bit hash of the bytes>\<name>.
// A file already there with the same bytes is reused as is, so
// copies of an application running side by side share one loaded file, and
// a library that changes gets a folder of its own instead of overwriting a
// file another process has loaded. A new file is written under a unique
// temporary name in that folder and then moved into place; when the place
// holds a different (damaged) file that cannot be replaced, the library is
// loaded from its temporary file. Blobs are read only inside the data block
// and a file name must be a plain name: no folder parts.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "objects/plugin_entries.h"
#include "objects/plugins.h"
#include "runtime/allocator.h"
#include "runtime/exports.h"
#include "runtime/image.h"
#include "runtime/loader.h"

namespace kova::objects {
namespace {

// Embedded plug-in blob: next, length from byte 8 on, a word not read, the
// name's length byte, the name, the library's bytes.
constexpr uint32_t blobNextField = 0, blobLengthField = 4, blobNameLengthField = 12;
constexpr uint32_t blobHeaderBytes = 13;
constexpr uint32_t blobCountedFrom = 8;
constexpr uint32_t blobCountedOverhead = 5;   // unread word and name length byte

constexpr int32_t reservedMinusOne = -1;
constexpr uint8_t pluginFlagOption = 0;

using PluginMain = void (*)(void* (*resolver)(const char* name));

struct Blob {
  std::string name;
  const uint8_t* bytes;
  uint32_t length;
};

const void* listHead = nullptr;
PluginRecord* pluginList = nullptr;
int32_t installedCount = 0;

// The blobs of the list, in list order; the walk stops at the first blob
// that does not lie whole in the data block, and skips blobs whose name is
// not a plain file name.
std::vector<Blob> readBlobs(const void* head) {
  std::vector<Blob> blobs;
  const runtime::ImageBlocks& image = runtime::loadedImage();
  uint32_t limit = image.dataLength / blobHeaderBytes + 1;   // a list that loops ends here
  for (auto at = reinterpret_cast<uintptr_t>(head); at && limit--;) {
    if (!runtime::spanInside(at, blobHeaderBytes, image.data, image.dataLength)) break;
    const auto* blob = reinterpret_cast<const uint8_t*>(at);
    uint32_t counted = runtime::readWord(blob + blobLengthField);
    uint32_t nameLength = blob[blobNameLengthField];
    at = runtime::readWord(blob + blobNextField);
    if (counted < nameLength + blobCountedOverhead ||
        !runtime::spanInside(uintptr_t(blob + blobCountedFrom), counted, image.data, image.dataLength))
      break;
    std::string name(reinterpret_cast<const char*>(blob + blobHeaderBytes), nameLength);
    bool plain = !name.empty() && name != "." && name != ".." &&
                 name.find_first_of("\\/:*?\"<>|", 0) == std::string::npos &&
                 name.find('\0') == std::string::npos;
    if (!plain) continue;
    blobs.push_back({name, blob + blobHeaderBytes + nameLength, counted - nameLength - blobCountedOverhead});
  }
  return blobs;
}

uint64_t contentHash(const uint8_t* bytes, uint32_t length) {
  uint64_t hash = 0xcbf29ce484222325ull;   // 64-bit FNV-1a
  for (uint32_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

// The engine's folder for plug-in libraries, made when missing; "" when no
// folder can be had.
std::string pluginFolder() {
  char base[MAX_PATH] = "";
  DWORD got = GetEnvironmentVariableA("LOCALAPPDATA", base, sizeof base);
  if (got == 0 || got >= sizeof base) {
    base[0] = 0;
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base)))
      base[0] = 0;
  }
  if (!base[0]) {
    got = GetTempPathA(sizeof base, base);
    if (got == 0 || got >= sizeof base) return "";
  }
  std::string folder = base;
  if (folder.back() != '\\') folder += '\\';
  for (const char* part : {"kova", "plugins"}) {
    folder += part;
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += '\\';
  }
  return folder;
}

bool fileHolds(const std::string& path, const Blob& blob) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool same = GetFileSize(file, nullptr) == blob.length;
  std::vector<uint8_t> buffer(64 * 1024);
  for (uint32_t done = 0; same && done < blob.length;) {
    DWORD want = DWORD(std::min<size_t>(buffer.size(), blob.length - done)), got = 0;
    same = ReadFile(file, buffer.data(), want, &got, nullptr) && got == want &&
           std::memcmp(buffer.data(), blob.bytes + done, got) == 0;
    done += got;
  }
  CloseHandle(file);
  return same;
}

bool writeWhole(const std::string& path, const Blob& blob) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = blob.length == 0 || (WriteFile(file, blob.bytes, blob.length, &written, nullptr) && written == blob.length);
  ok = CloseHandle(file) && ok;
  return ok;
}

// The path the library is loaded from, or "" when it could not be written.
std::string placeLibrary(const Blob& blob) {
  std::string folder = pluginFolder();
  if (folder.empty()) return "";
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(contentHash(blob.bytes, blob.length)));
  folder += hash;
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string path = folder + "\\" + blob.name;
  if (fileHolds(path, blob)) return path;
  char temporary[MAX_PATH];
  if (!GetTempFileNameA(folder.c_str(), "kpl", 0, temporary)) return "";
  if (!writeWhole(temporary, blob)) {
    DeleteFileA(temporary);
    return "";
  }
  if (MoveFileExA(temporary, path.c_str(), 0)) return path;
  if (fileHolds(path, blob)) {   // another copy of the application put it there first
    DeleteFileA(temporary);
    return path;
  }
  if (MoveFileExA(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING)) return path;
  return temporary;   // the damaged file is in use: this copy stays beside it
}

void* resolve(const char* name) { return name ? const_cast<void*>(runtime::findExport(name)) : nullptr; }

void installOne(const Blob& blob) {
  std::string path = placeLibrary(blob);
  if (path.empty()) return;
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path.c_str());
  SetErrorMode(previous);
  if (!module) return;
  auto main = reinterpret_cast<PluginMain>(reinterpret_cast<void*>(GetProcAddress(module, "KOVAPluginMain")));
  if (!main) return;
  auto* plugin = static_cast<PluginRecord*>(runtime::createRecord(sizeof(PluginRecord)));
  plugin->version = 1;
  plugin->flag = pluginFlagOption;
  plugin->reserved[0] = plugin->reserved[1] = reservedMinusOne;
  plugin->id = ++installedCount;
  plugin->next = pluginList;
  pluginList = plugin;
  setCurrentPlugin(plugin);
  main(resolve);
  setCurrentPlugin(nullptr);
}

}  // namespace

void rememberPluginList(const void* head) { listHead = head; }

PluginRecord* installedPlugins() { return pluginList; }

void installPlugins() {
  std::vector<Blob> blobs = readBlobs(listHead);
  listHead = nullptr;
  for (auto blob = blobs.rbegin(); blob != blobs.rend(); ++blob) installOne(*blob);
  finishPluginClasses();
}

}  // namespace kova::objects

extern "C" void Win32InstallPlugins(const void* listHead) { kova::objects::rememberPluginList(listHead); }
