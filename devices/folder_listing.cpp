// Count and Item: one cached listing of one folder (its path and its entry
// names in the order the find-file calls return them, "." and ".."
// left out). Count always reads the folder again; Item reuses the listing
// for the same folder as long as the previous Item call found its entry.
// Application threads may list folders at the same time: one lock keeps the
// listing whole (nothing called under it raises).
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "devices/file_entries.h"
#include "devices/folder_item.h"
#include "devices/path_names.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

struct Listing {
  std::string folder;
  std::vector<std::string> names;
  bool reusable = false;
};

Listing listing;
std::mutex listingLock;

bool isDotEntry(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

void readListing(const std::string& folder) {
  listing.folder = folder;
  listing.names.clear();
  listing.reusable = true;
  if (folder.empty() || hasWildcards(folder)) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(childPath(folder, "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!isDotEntry(entry.cFileName)) listing.names.emplace_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

Object* listedItem(Object* item, int32_t index) {
  if (!item) return nullptr;
  std::string folder = folderItemPath(item);
  std::lock_guard<std::mutex> hold(listingLock);
  if (!listing.reusable || listing.folder != folder) readListing(folder);
  if (index < 1 || index > int32_t(listing.names.size())) {
    listing.reusable = false;
    return nullptr;
  }
  return newFolderItemAt(childPath(folder, listing.names[size_t(index - 1)]));
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;

extern "C" {

int32_t fileCountGetter(Object* item) {
  if (!item) return 0;
  std::string folder = devices::folderItemPath(item);
  std::lock_guard<std::mutex> hold(devices::listingLock);
  devices::readListing(folder);
  return int32_t(devices::listing.names.size());
}

Object* FolderItemItem(Object* item, int32_t index) { return devices::listedItem(item, index); }
Object* FolderItemTrueItem(Object* item, int32_t index) { return devices::listedItem(item, index); }

}  // extern "C"
