// Pictures written through the system's graphics exporters. There is no
// QuickTime here: saving as JPEG and exporting do nothing and answer false,
// after the checks that do not depend on it (the JPEG name still gets its
// extension; exporting nil raises NilObjectException).
#include <string>

#include "devices/file_entries.h"
#include "devices/folder_item.h"
#include "devices/path_names.h"
#include "objects/raise.h"
#include "values/case_folding.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

constexpr size_t pathLimit = 1024;   // a path with its new extension stays under this
constexpr const char* jpegExtensions[] = {"jpg", "jpeg", "jpe"};

bool endsWithExtension(const std::string& path, const char* extension) {
  std::string tail = std::string(".") + extension;
  if (tail.size() > path.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (values::foldAscii(path[path.size() - tail.size() + i]) != values::foldAscii(tail[i])) return false;
  return true;
}

// Leaves a path that already ends in one of the accepted extensions as it
// is; otherwise appends the first (the default) to the item's path, cutting
// the path so that the result stays under the limit.
template <size_t N>
void giveExtension(Object* item, const char* const (&accepted)[N]) {
  std::string path = folderItemPath(item);
  for (const char* extension : accepted)
    if (endsWithExtension(path, extension)) return;
  std::string tail = std::string(".") + accepted[0];
  if (path.size() + tail.size() >= pathLimit) path.resize(pathLimit - 1 - tail.size());
  setFolderItemPath(item, path + tail);
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;

extern "C" {

uint8_t FolderItemSaveAsJPEG(Object* item, Object* picture) {
  if (item && picture) devices::giveExtension(item, devices::jpegExtensions);
  return 0;
}

uint8_t exportPicture(Object* picture) {
  if (!picture) kova::objects::raiseNew("NilObjectException");
  return 0;
}

}  // extern "C"
