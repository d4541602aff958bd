// Windows bitmap files as pictures: a 14-byte file header ("BM", the file
// size, two zero words, the offset of the image bytes) and a packed
// device-independent bitmap. Picture items of the image and picture files
// are both read here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "objects/object.h"

#include "ui/graphics_port.h"

namespace kova::ui {

// A new surface holding the file's image, or null when the bytes are not a
// bitmap file this reader takes. Every size the file states is checked
// against the bytes there are before it is used. 16-bit images keep their
// depth (for transparency), every other depth becomes 32 bits.
PictureSurface* surfaceFromBitmapFile(const uint8_t* bytes, size_t size);

// The picture's pixels as a bitmap file (bottom-up rows at the picture's
// depth); empty when the picture has none.
std::vector<uint8_t> bitmapFileOf(objects::Object* picture);

}  // namespace kova::ui
