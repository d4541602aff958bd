// Pictures in files. Windows bitmap files are read and written here: a
// 14-byte file header ("BM", the file size, two zero words, the offset of
// the image bytes) and a packed device-independent bitmap. Every size in a
// file read is checked against the bytes the file holds before it is used.
// Other formats go through QuickTime, which is absent: opening them gives
// nil, saving as JPEG and exporting do nothing and answer false (after the
// checks that do not depend on it: the JPEG name still gets its extension,
// exporting nil raises NilObjectException).
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/file_entries.h"
#include "devices/folder_item.h"
#include "devices/path_names.h"
#include "objects/raise.h"
#include "runtime/stream.h"
#include "ui/bitmap_file.h"
#include "ui/graphics_entries.h"
#include "values/case_folding.h"

using kova::objects::Object;
using kova::values::String;

namespace kova::devices {
namespace {

// The bitmap file header: its size and its signature are part of the format.
constexpr int32_t fileHeaderBytes = 14;
// No bitmap file a picture can hold is larger than its pixels plus headers.
constexpr int64_t largestBitmapFile = int64_t(ui::maxPictureBytes) + fileHeaderBytes + 4096;

constexpr size_t pathLimit = 1024;   // a path with its new extension stays under this
constexpr const char* bitmapExtensions[] = {"bmp"};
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


bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  runtime::Stream* file = runtime::openFileStream(path.c_str(), runtime::FileAccess::read);
  if (!file) return false;
  int32_t length = file->getLength();
  bool read = length > 0 && length <= largestBitmapFile;
  if (read) {
    bytes.resize(size_t(length));
    int32_t got = 0;
    read = file->read(bytes.data(), length, &got) && got == length;
  }
  file->close();
  file->destroy(runtime::destroyFreesMemory);
  return read;
}

}  // namespace
}  // namespace kova::devices

namespace devices = kova::devices;

extern "C" {

Object* FolderItemOpenImage(Object* item) {
  if (!item) return nullptr;
  std::string path = devices::folderItemPath(item);
  if (!devices::endsWithExtension(path, "bmp")) return nullptr;   // other formats need QuickTime
  std::vector<uint8_t> file;
  if (!devices::readWholeFile(path, file)) return nullptr;
  return kova::ui::pictureOfSurface(kova::ui::surfaceFromBitmapFile(file.data(), file.size()));
}

void FolderItemSaveAsPicture(Object* item, Object* picture) {
  if (!item || !picture) return;
  devices::giveExtension(item, devices::bitmapExtensions);
  std::vector<uint8_t> file = kova::ui::bitmapFileOf(picture);
  if (file.empty()) return;
  std::string path = devices::folderItemPath(item);
  kova::runtime::Stream* stream = kova::runtime::createFileStream(path.c_str(), false);
  if (!stream) return;
  stream->write(file.data(), int32_t(file.size()));
  stream->close();
  stream->destroy(kova::runtime::destroyFreesMemory);
}

uint8_t FolderItemSaveAsJPEG(Object* item, Object* picture) {
  if (item && picture) devices::giveExtension(item, devices::jpegExtensions);
  return 0;
}

uint8_t exportPicture(Object* picture) {
  if (!picture) kova::objects::raiseNew("NilObjectException");
  return 0;
}

}  // extern "C"
