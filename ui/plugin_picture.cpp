// Pictures built for plug-ins: the bitmap a plug-in describes is copied
// into a new picture surface, so the Picture never points into the
// plug-in's memory. Only uncompressed depths Windows draws directly are
// taken.
#include "ui/plugin_picture.h"

#include <cstdlib>

#include "ui/graphics_entries.h"
#include "ui/graphics_port.h"

namespace {

constexpr int32_t surfaceDepth = 32;

bool usableHeader(const BITMAPINFOHEADER& header) {
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1) return false;
  if (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) return false;
  switch (header.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  return header.biWidth > 0 && header.biHeight != 0 && header.biHeight != LONG(0x80000000);
}

}  // namespace

extern "C" kova::objects::Object* KOVABuildPictureFromDIB(const BITMAPINFO* info, const void* bits) {
  if (!info || !bits || !usableHeader(info->bmiHeader)) return nullptr;
  int32_t width = info->bmiHeader.biWidth, height = std::abs(info->bmiHeader.biHeight);
  kova::ui::PictureSurface* surface = kova::ui::PictureSurface::create(width, height, surfaceDepth);
  if (!surface) return nullptr;
  if (StretchDIBits(surface->context(), 0, 0, width, height, 0, 0, width, height, bits, info, DIB_RGB_COLORS,
                    SRCCOPY) == 0) {
    delete surface;
    return nullptr;
  }
  return kova::ui::pictureOfSurface(surface);
}
