// The system clipboard through Clipboard objects. The clipboard is owned by
// one hidden window of the engine, so what is placed stays served to other
// programs. Invariant: a Clipboard with its open flag set holds the system
// clipboard open; its emptied flag is set once its first emptying write ran.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/clipboard_entries.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "ui/bitmap_file.h"
#include "ui/graphics_entries.h"

namespace kova::devices {
namespace {

using objects::Object;
using values::String;

// Name of the window class registered for the hidden owner window.
constexpr char ownerClass[] = "KVClipboardOwner";
constexpr size_t bitmapFileHeaderBytes = 14;

// Creates the hidden owner window at the first call and keeps its handle in a static for the rest
// of the run. If creation fails, the cache stays null and the next call tries again.
HWND clipboardOwner() {
  static HWND owner = nullptr;
  if (owner) return owner;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = ownerClass;
  RegisterClassA(&windowClass);
  // A zero-sized popup without WS_VISIBLE is never shown. It exists only to own the clipboard, so
  // that placed data stays served after the Clipboard object closes.
  owner = CreateWindowA(ownerClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  return owner;
}

// Opens the system clipboard for this object at its first use.
bool opened(Object* clipboard) {
  if (!clipboard) return false;
  uint8_t& open = objects::field<uint8_t>(clipboard, clipboardOpenField);
  // OpenClipboard fails while another program holds the clipboard open. The flag then stays 0, and
  // the next member call tries again.
  if (!open && OpenClipboard(clipboardOwner())) open = 1;
  return open != 0;
}

// The first emptying write of this object empties the clipboard.
void emptyOnce(Object* clipboard) {
  uint8_t& emptied = objects::field<uint8_t>(clipboard, clipboardEmptiedField);
  if (emptied) return;
  // EmptyClipboard drops every format already on the clipboard. Because the flag is set
  // afterwards, each later write by this object adds a format instead of wiping the earlier ones.
  EmptyClipboard();
  emptied = 1;
}

// Bytes and a terminating zero in a new shared movable block, placed in the format.
void place(UINT format, const void* bytes, size_t length) {
  // One byte more than the data holds room for the terminating zero: "abc" takes a 4-byte block.
  // SetClipboardData needs a movable block.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, length + 1);
  if (!block) return;
  auto* to = static_cast<uint8_t*>(GlobalLock(block));
  if (length) std::memcpy(to, bytes, length);
  to[length] = 0;
  GlobalUnlock(block);
  // Once SetClipboardData succeeds, the system owns the block; only a refused block is freed here.
  if (!SetClipboardData(format, block)) GlobalFree(block);
}

// The format's data read as a zero-terminated string (never past the block).
String* readText(UINT format) {
  HANDLE block = GetClipboardData(format);
  if (!block) return nullptr;
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  if (!bytes) return nullptr;
  size_t size = GlobalSize(block);
  // GlobalSize can exceed what the writer asked for, and the data may lack a zero. strnlen bounded
  // by the block size keeps the scan inside it.
  size_t length = strnlen(bytes, size);
  String* text = values::makeString(bytes, int32_t(length));
  GlobalUnlock(block);
  return text;
}

// A null or empty type gives 0, which every caller treats as "no format". RegisterClipboardFormatA
// gives the same number for the same name in every program.
UINT typeFormat(String* type) {
  if (values::stringLength(type) == 0) return 0;
  return RegisterClipboardFormatA(values::stringCText(type));
}

// Closing on finalisation means a dropped Clipboard object cannot leave the system clipboard held
// open.
void destroyClipboard(void* object, objects::ClassRecord*) { clipboardClose(static_cast<Object*>(object)); }

}  // namespace

void registerClipboardClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("Clipboard");
  // A destructor already set marks the class as registered, so repeated calls change nothing.
  if (!record || record->destructor) return;
  record->instanceSize = clipboardSize;
  record->destructor = destroyClipboard;
  static const objects::ValueType stringType{"String"};
  auto entry = [](auto* function) { return reinterpret_cast<const void*>(function); };
  objects::addProperty(record, "Text", &stringType, false, entry(clipboardTextGetter), entry(clipboardTextSetter), -1);
  objects::addProperty(record, "Picture", objects::findBuiltinClass("Picture"), true, entry(clipboardPictureGetter),
                       entry(clipboardPictureSetter), -1);
  const std::pair<const char*, const void*> methods[] = {
      {"TextAvailable", entry(clipboardTextAvailable)},
      {"SetText", entry(clipboardSetText)},
      {"PictureAvailable", entry(clipboardPictureAvailable)},
      {"MacData", entry(clipboardMacData)},
      {"MacDataAvailable", entry(clipboardMacDataAvailable)},
      {"AddMacData", entry(clipboardAddMacData)},
      {"Close", entry(clipboardClose)},
  };
  for (const auto& [name, code] : methods) objects::addMethod(record, name, code, nullptr);
}

}  // namespace kova::devices

namespace devices = kova::devices;
using kova::objects::Object;
using kova::values::String;

extern "C" {

String* clipboardTextGetter(Object* clipboard) {
  return devices::opened(clipboard) ? devices::readText(CF_TEXT) : nullptr;
}

uint8_t clipboardTextAvailable(Object* clipboard) {
  return devices::opened(clipboard) && IsClipboardFormatAvailable(CF_TEXT) ? 1 : 0;
}

void clipboardSetText(Object* clipboard, String* text) {
  if (!devices::opened(clipboard)) return;
  devices::emptyOnce(clipboard);
  devices::place(CF_TEXT, kova::values::stringBytes(text), size_t(kova::values::stringLength(text)));
}

void clipboardTextSetter(Object* clipboard, String* text) { clipboardSetText(clipboard, text); }

Object* clipboardPictureGetter(Object* clipboard) {
  if (!devices::opened(clipboard)) return nullptr;
  HANDLE block = GetClipboardData(CF_DIB);
  if (!block) return nullptr;
  const auto* dib = static_cast<const uint8_t*>(GlobalLock(block));
  if (!dib) return nullptr;
  size_t size = GlobalSize(block);
  // The packed bitmap behind a file header, so the one bitmap reader checks it.
  std::vector<uint8_t> file(devices::bitmapFileHeaderBytes + size);
  std::memcpy(file.data() + devices::bitmapFileHeaderBytes, dib, size);
  GlobalUnlock(block);
  file[0] = 'B', file[1] = 'M';
  auto fileSize = uint32_t(file.size());
  std::memcpy(&file[2], &fileSize, 4);
  // The image bytes follow the header and the colour table.
  uint32_t headerSize = 0, colours = 0, compression = 0;
  uint16_t bits = 0;
  // Header fields are read only when the block can hold a 40-byte header. A smaller block leaves
  // them 0, and the reader is left to reject it.
  if (size >= 40) {
    std::memcpy(&headerSize, dib, 4);
    std::memcpy(&bits, dib + 14, 2);
    std::memcpy(&compression, dib + 16, 4);
    std::memcpy(&colours, dib + 32, 4);
  }
  // A colour count of 0 with 8 or fewer bits means a full table: 8 bits gives 256 entries.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  // With BI_BITFIELDS and a 40-byte header, three 4-byte masks follow the header. Larger headers
  // hold the masks inside themselves.
  uint32_t masks = (compression == BI_BITFIELDS && headerSize == 40) ? 12 : 0;
  // For an 8-bit image with a 40-byte header and 256 colours: 14 + 40 + 0 + 4 × 256 = 1078.
  uint32_t imageAt = uint32_t(devices::bitmapFileHeaderBytes) + headerSize + masks + 4 * colours;
  std::memcpy(&file[10], &imageAt, 4);
  kova::ui::PictureSurface* surface = kova::ui::surfaceFromBitmapFile(file.data(), file.size());
  return surface ? kova::ui::pictureOfSurface(surface) : nullptr;
}

uint8_t clipboardPictureAvailable(Object* clipboard) {
  return devices::opened(clipboard) && IsClipboardFormatAvailable(CF_DIB) ? 1 : 0;
}

void clipboardPictureSetter(Object* clipboard, Object* picture) {
  if (!devices::opened(clipboard)) return;
  std::vector<uint8_t> file = kova::ui::bitmapFileOf(picture);
  // bitmapFileOf yields a whole bitmap file. Dropping its 14-byte file header leaves the packed
  // bitmap that CF_DIB holds, and a result no longer than that header places nothing.
  if (file.size() <= devices::bitmapFileHeaderBytes) return;
  size_t size = file.size() - devices::bitmapFileHeaderBytes;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (!block) return;
  std::memcpy(GlobalLock(block), file.data() + devices::bitmapFileHeaderBytes, size);
  GlobalUnlock(block);
  if (!SetClipboardData(CF_DIB, block)) GlobalFree(block);
}

String* clipboardMacData(Object* clipboard, String* type) {
  // The format is worked out first, so an empty type never opens the clipboard.
  UINT format = devices::typeFormat(type);
  return format && devices::opened(clipboard) ? devices::readText(format) : nullptr;
}

uint8_t clipboardMacDataAvailable(Object* clipboard, String* type) {
  UINT format = devices::typeFormat(type);
  return format && devices::opened(clipboard) && IsClipboardFormatAvailable(format) ? 1 : 0;
}

void clipboardAddMacData(Object* clipboard, String* data, String* type) {
  UINT format = devices::typeFormat(type);
  if (!format || !devices::opened(clipboard)) return;
  devices::emptyOnce(clipboard);
  devices::place(format, kova::values::stringBytes(data), size_t(kova::values::stringLength(data)));
}

void clipboardClose(Object* clipboard) {
  if (!clipboard) return;
  // Only the open flag is cleared. The emptied flag stays set, so writes after a reopen add to the
  // clipboard without emptying it.
  uint8_t& open = kova::objects::field<uint8_t>(clipboard, devices::clipboardOpenField);
  if (open) CloseClipboard();
  open = 0;
}

}  // extern "C"
