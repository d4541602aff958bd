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
constexpr char fileSignature[2] = {'B', 'M'};
constexpr int32_t imageOffsetField = 10;
constexpr int32_t infoHeaderBytes = sizeof(BITMAPINFOHEADER);   // 40
constexpr int32_t bitFieldMaskBytes = 12;
constexpr int32_t pictureDepth = 32;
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

void putWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out[at++] = uint8_t(value >> shift);
}

// The colour table a bitmap of that depth carries, in bytes.
int32_t colourTableBytes(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return 8;
    case 2: return 16;
    case 4: return 64;
    case 8: return 1024;
    default: return 0;
  }
}

int64_t rowBytes(int64_t width, int32_t bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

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

// The picture's pixels as a bitmap file (bottom-up rows at the picture's
// depth); empty when the picture has none.
std::vector<uint8_t> bitmapFileOf(Object* picture) {
  ui::PictureSurface* surface = ui::pictureSurfaceOf(picture);
  if (!surface) return {};
  HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(surface->context(), OBJ_BITMAP));
  int32_t bits = surface->depth(), width = surface->width(), height = surface->height();
  int32_t table = colourTableBytes(bits);
  int64_t imageBytes = rowBytes(width, bits) * height;
  int64_t imageAt = fileHeaderBytes + infoHeaderBytes + table;
  std::vector<uint8_t> file(size_t(imageAt + imageBytes));
  file[0] = fileSignature[0];
  file[1] = fileSignature[1];
  putWord(file, 2, uint32_t(file.size()));
  putWord(file, imageOffsetField, uint32_t(imageAt));
  auto* info = reinterpret_cast<BITMAPINFO*>(file.data() + fileHeaderBytes);
  BITMAPINFOHEADER header{};
  header.biSize = infoHeaderBytes;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = WORD(bits);
  header.biCompression = BI_RGB;
  header.biSizeImage = DWORD(imageBytes);
  std::memcpy(info, &header, sizeof header);
  GdiFlush();
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, bitmap, 0, UINT(height), file.data() + imageAt, info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) return {};
  return file;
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
  std::vector<uint8_t> file = devices::bitmapFileOf(picture);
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
