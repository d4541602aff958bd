// The Clipboard class as compiled code reaches it: text, pictures (device-
// independent bitmaps) and typed data under formats registered by their
// type names. A Clipboard object opens the system clipboard at its first
// use and keeps it open until closed or finalised; its first text or typed
// write empties the clipboard, later writes add to it. Failures are silent.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::devices {

constexpr int32_t clipboardOpenField = 24;      // byte
constexpr int32_t clipboardEmptiedField = 25;   // byte
constexpr int32_t clipboardSize = 28;

void registerClipboardClass();

}  // namespace kova::devices

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

KovaString* clipboardTextGetter(KovaObject* clipboard);
uint8_t clipboardTextAvailable(KovaObject* clipboard);
void clipboardSetText(KovaObject* clipboard, KovaString* text);
void clipboardTextSetter(KovaObject* clipboard, KovaString* text);
KovaObject* clipboardPictureGetter(KovaObject* clipboard);
uint8_t clipboardPictureAvailable(KovaObject* clipboard);
void clipboardPictureSetter(KovaObject* clipboard, KovaObject* picture);
KovaString* clipboardMacData(KovaObject* clipboard, KovaString* type);
uint8_t clipboardMacDataAvailable(KovaObject* clipboard, KovaString* type);
void clipboardAddMacData(KovaObject* clipboard, KovaString* data, KovaString* type);
void clipboardClose(KovaObject* clipboard);
}
