// Reading bitmap files into picture surfaces; see bitmap_file.h. Images
// are uncompressed, bit-field or run-length encoded, 1 to 32 bits a pixel,
// bottom-up or top-down.
#include "ui/bitmap_file.h"

#include <windows.h>

#include <cstring>
#include <vector>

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
