// Pictures that plug-ins build from device-independent bitmaps.
#pragma once
#include <windows.h>

#include "objects/object.h"

extern "C" {
// A new Picture holding a copy of the bitmap (`bits` laid out as `info`
// says), or nil for a missing or unusable header.
kova::objects::Object* KOVABuildPictureFromDIB(const BITMAPINFO* info, const void* bits);
}
