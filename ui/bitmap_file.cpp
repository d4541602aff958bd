// Reading bitmap files into picture surfaces and writing pictures as
// bitmap files; see bitmap_file.h. Images
// are uncompressed, bit-field or run-length encoded, 1 to 32 bits a pixel,
// bottom-up or top-down.
#include "ui/bitmap_file.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "ui/graphics_entries.h"

namespace kova::ui {
namespace {

constexpr int64_t fileHeaderBytes = 14;
constexpr int64_t fileSizeField = 2, imageOffsetField = 10;
constexpr int64_t infoHeaderBytes = sizeof(BITMAPINFOHEADER);   // 40
constexpr int64_t bitFieldMaskBytes = 12;

uint32_t littleWord(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

int64_t rowBytes(int64_t width, int32_t bits) { return ((width * bits + 31) / 32) * 4; }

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

}  // namespace

PictureSurface* surfaceFromBitmapFile(const uint8_t* file, size_t available) {
  auto size = int64_t(available);
  if (!file || size < fileHeaderBytes + infoHeaderBytes || file[0] != 'B' || file[1] != 'M') return nullptr;
  const uint8_t* dib = file + fileHeaderBytes;
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  int64_t width = header.biWidth, height = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
  int32_t bits = header.biBitCount;
  if (header.biSize < uint32_t(infoHeaderBytes) || int64_t(header.biSize) > size - fileHeaderBytes) return nullptr;
  if (width < 1 || height < 1 || width > maxPictureSide || height > maxPictureSide || header.biPlanes != 1)
    return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  int64_t tableEntries = bits <= 8 ? (int64_t(1) << bits) : 0;
  int64_t colours = header.biClrUsed ? int64_t(header.biClrUsed) : tableEntries;
  if (colours > 256 || (bits <= 8 && colours > tableEntries)) return nullptr;
  // Bit-field masks follow the header at its 40th byte: after a plain
  // header, or inside the longer ones.
  int64_t masks = header.biCompression == BI_BITFIELDS ? bitFieldMaskBytes : 0;
  int64_t masksAfterHeader = int64_t(header.biSize) < infoHeaderBytes + masks ? masks : 0;
  int64_t tableAt = int64_t(header.biSize) + masksAfterHeader;
  int64_t packedImage = fileHeaderBytes + tableAt + 4 * colours;
  int64_t imageBytes;
  if (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS)
    imageBytes = rowBytes(width, bits) * height;
  else if ((header.biCompression == BI_RLE8 && bits == 8) || (header.biCompression == BI_RLE4 && bits == 4))
    imageBytes = header.biSizeImage;
  else
    return nullptr;
  // A file that says it is longer than the bytes there are was cut short.
  int64_t statedSize = littleWord(file + fileSizeField);
  if (statedSize > size) return nullptr;
  // The image bytes follow the colour table, unless the header places them
  // further on; a place inside the headers or past the end is a lie.
  int64_t imageAt = packedImage;
  int64_t stated = littleWord(file + imageOffsetField);
  if (stated != 0 && stated != packedImage) {
    if (stated < packedImage || stated + imageBytes > size) return nullptr;
    imageAt = stated;
  }
  if (imageBytes < 1 || imageAt + imageBytes > size) return nullptr;

  std::vector<uint8_t> info(size_t(infoHeaderBytes + masks + 4 * colours));
  std::memcpy(info.data(), dib, size_t(infoHeaderBytes + masks));
  std::memcpy(info.data() + infoHeaderBytes + masks, dib + tableAt, size_t(4 * colours));
  reinterpret_cast<BITMAPINFOHEADER*>(info.data())->biSize = DWORD(infoHeaderBytes);
  PictureSurface* surface = PictureSurface::create(int32_t(width), int32_t(height), bits == 16 ? 16 : 32);
  if (!surface) return nullptr;
  StretchDIBits(surface->context(), 0, 0, int(width), int(height), 0, 0, int(width), int(height), file + imageAt,
                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY);
  GdiFlush();
  return surface;
}

}  // namespace kova::ui

namespace kova::ui {

std::vector<uint8_t> bitmapFileOf(objects::Object* picture) {
  PictureSurface* surface = pictureSurfaceOf(picture);
  if (!surface) return {};
  HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(surface->context(), OBJ_BITMAP));
  int32_t bits = surface->depth(), width = surface->width(), height = surface->height();
  int32_t table = colourTableBytes(bits);
  int64_t imageBytes = rowBytes(width, bits) * height;
  int64_t imageAt = fileHeaderBytes + infoHeaderBytes + table;
  std::vector<uint8_t> file(size_t(imageAt + imageBytes));
  file[0] = 'B';
  file[1] = 'M';
  putWord(file, fileSizeField, uint32_t(file.size()));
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

}  // namespace kova::ui
