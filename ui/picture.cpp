// Pictures and their pixel accessor. A picture owns one reference to its
// surface; the Graphics and RGBSurface it makes on first use hold their own,
// so either may outlive the picture without reaching freed pixels, and none
// of them refers back to the picture (no cycle of references).
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/startup.h"
#include "ui/bitmap_file.h"
#include "ui/graphics_entries.h"

namespace kova::ui {
namespace {

using objects::Object;

// The depth of each mask picture made by pictureMaskGetter.
constexpr int32_t maskDepth = 32;

// Each field is cleared before its object is unlocked, so the picture never points at a released
// object. The picture's own surface reference is dropped last.
void destroyPicture(void* object, objects::ClassRecord*) {
  auto* picture = static_cast<Object*>(object);
  for (int32_t offset : {pictureGraphicsField, pictureRGBSurfaceField, pictureMaskField}) {
    Object*& slot = objects::field<Object*>(picture, offset);
    Object* held = slot;
    slot = nullptr;
    objects::unlockObject(held);
  }
  PictureSurface*& surface = objects::field<PictureSurface*>(picture, pictureSurfaceField);
  PictureSurface* held = surface;
  surface = nullptr;
  if (held) held->drop();
}

// The accessor drops the surface reference taken when pictureRGBSurfaceGetter made it.
void destroyRGBSurface(void* object, objects::ClassRecord*) {
  PictureSurface*& surface = objects::field<PictureSurface*>(static_cast<Object*>(object), rgbSurfaceField);
  PictureSurface* held = surface;
  surface = nullptr;
  if (held) held->drop();
}

// The object kept in the picture's field, made by `make` on first use; one
// reference added for the caller.
template <typename Make>
Object* kept(Object* picture, int32_t offset, Make make) {
  // A picture without a surface gets no Graphics, RGBSurface or mask object. The field keeps the
  // reference from creation, and the caller gets an extra lock, so later calls return the same
  // object.
  if (!pictureSurfaceOf(picture)) return nullptr;
  Object*& slot = objects::field<Object*>(picture, offset);
  if (!slot) slot = make(pictureSurfaceOf(picture));
  objects::lockObject(slot);
  return slot;
}

// The value type used by the picture's Integer properties.
const objects::ValueType integerType{"Integer"};

}  // namespace

// The new picture takes over the caller's surface reference; destroyPicture drops it.
Object* pictureOfSurface(PictureSurface* surface) {
  if (!surface) return nullptr;
  Object* picture = objects::createObject(objects::findBuiltinClass("Picture"));
  objects::field<PictureSurface*>(picture, pictureSurfaceField) = surface;
  return picture;
}

// A picture made from an image item has no surface until it is first asked for one.
PictureSurface* pictureSurfaceOf(Object* picture) {
  if (!picture) return nullptr;
  PictureSurface*& surface = objects::field<PictureSurface*>(picture, pictureSurfaceField);
  // A picture item of the image is decoded the first time it is needed.
  auto*& item = objects::field<const runtime::ItemBytes*>(picture, pictureItemDataField);
  if (!surface && item) {
    surface = surfaceFromBitmapFile(item->bytes, item->available);
    // The item is cleared whether or not decoding succeeded, so a refused bitmap is never decoded
    // again and its picture stays without a surface.
    item = nullptr;   // decoded, or refused, once
  }
  return surface;
}

// The destructor check makes a second call a no-op. Offset -1 marks each property as computed by
// its getter rather than read from a field. The `true` flag marks the object-typed ones: Graphics,
// RGBSurface and Mask.
void registerPictureClasses() {
  objects::ClassRecord* p = objects::findBuiltinClass("Picture");
  if (!p || p->destructor == destroyPicture) return;
  p->destructor = destroyPicture;
  objects::ClassRecord* graphics = objects::findBuiltinClass("Graphics");
  objects::ClassRecord* rgb = objects::findBuiltinClass("RGBSurface");
  auto entry = [](auto function) { return reinterpret_cast<const void*>(function); };
  objects::addProperty(p, "Width", &integerType, false, entry(&pictureWidthGetter), nullptr, -1);
  objects::addProperty(p, "Height", &integerType, false, entry(&pictureHeightGetter), nullptr, -1);
  objects::addProperty(p, "Graphics", graphics, true, entry(&pictureGraphicsGetter), nullptr, -1);
  objects::addProperty(p, "Transparent", &integerType, false, entry(&pictureTransparentGetter),
                       entry(&pictureTransparentSetter), -1);
  objects::addProperty(p, "RGBSurface", rgb, true, entry(&pictureRGBSurfaceGetter), nullptr, -1);
  objects::addProperty(p, "ImageCount", &integerType, false, entry(&pictureImageCountGetter), nullptr, -1);
  objects::addProperty(p, "Mask", p, true, entry(&pictureMaskGetter), nullptr, -1);
  objects::addMethod(p, "IndexedImage", entry(&pictureIndexedImage), nullptr);
  // The Pixel accessor and its destructor are attached only when the RGBSurface class is
  // registered.
  if (rgb) {
    rgb->destructor = destroyRGBSurface;
    objects::addMethod(rgb, "Pixel", entry(&rgbSurfaceGetPixel), entry(&rgbSurfaceSetPixel));
  }
}

}  // namespace kova::ui

namespace ui = kova::ui;
namespace objects = kova::objects;
using objects::Object;

extern "C" {

// When the surface cannot be made, pictureOfSurface returns null, so no picture is returned.
Object* newPicture(int32_t width, int32_t height, int32_t depth) {
  return ui::pictureOfSurface(ui::PictureSurface::create(width, height, depth));
}

int32_t pictureWidthGetter(Object* picture) {
  ui::PictureSurface* surface = ui::pictureSurfaceOf(picture);
  return surface ? surface->width() : 0;
}

int32_t pictureHeightGetter(Object* picture) {
  ui::PictureSurface* surface = ui::pictureSurfaceOf(picture);
  return surface ? surface->height() : 0;
}

Object* pictureGraphicsGetter(Object* picture) {
  return ui::kept(picture, ui::pictureGraphicsField, [](ui::PictureSurface* surface) {
    // The Graphics object gets its own surface reference, so it can outlive the picture.
    surface->retain();
    return ui::newGraphicsObject(surface);
  });
}

int32_t pictureTransparentGetter(Object* picture) {
  return picture ? objects::field<int32_t>(picture, ui::pictureTransparentField) : 0;
}

// Setting Transparent to 0 also discards the surface's mask; any other value is only stored.
void pictureTransparentSetter(Object* picture, int32_t transparent) {
  if (!picture) return;
  objects::field<int32_t>(picture, ui::pictureTransparentField) = transparent;
  if (!transparent)
    if (ui::PictureSurface* surface = ui::pictureSurfaceOf(picture)) surface->dropMask();
}

Object* pictureRGBSurfaceGetter(Object* picture) {
  return ui::kept(picture, ui::pictureRGBSurfaceField, [](ui::PictureSurface* surface) {
    Object* accessor = objects::createObject(objects::findBuiltinClass("RGBSurface"));
    // This reference belongs to the accessor and is dropped by destroyRGBSurface.
    surface->retain();
    objects::field<ui::PictureSurface*>(accessor, ui::rgbSurfaceField) = surface;
    return accessor;
  });
}

int32_t pictureImageCountGetter(Object* picture) { return ui::pictureSurfaceOf(picture) ? 1 : 0; }

// The mask starts white: every pixel fully opaque.
Object* pictureMaskGetter(Object* picture) {
  // The mask is a separate picture of the same size, cached in the mask field, so repeated reads
  // return the same one.
  return ui::kept(picture, ui::pictureMaskField, [](ui::PictureSurface* surface) {
    return newPicture(surface->width(), surface->height(), ui::maskDepth);
  });
}

// A picture holds one image: index 0 is the picture itself.
Object* pictureIndexedImage(Object* picture, int32_t index) {
  // Any index other than 0, or a picture without a surface, gives null. Index 0 returns the
  // picture itself with a lock added for the caller.
  if (index != 0 || !ui::pictureSurfaceOf(picture)) return nullptr;
  objects::lockObject(picture);
  return picture;
}

int32_t rgbSurfaceGetPixel(Object* accessor, int32_t x, int32_t y) {
  ui::PictureSurface* surface = accessor ? objects::field<ui::PictureSurface*>(accessor, ui::rgbSurfaceField) : nullptr;
  // A null accessor or an accessor without a surface reads as 0.
  return surface ? int32_t(surface->pixel(x, y)) : 0;
}

void rgbSurfaceSetPixel(Object* accessor, int32_t x, int32_t y, int32_t colour) {
  ui::PictureSurface* surface = accessor ? objects::field<ui::PictureSurface*>(accessor, ui::rgbSurfaceField) : nullptr;
  if (surface) surface->setPixel(x, y, uint32_t(colour));
}

}  // extern "C"
