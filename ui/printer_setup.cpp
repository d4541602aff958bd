// PrinterSetup objects: resolutions, the page and printable rectangles read
// from the chosen printer (scaled to the resolution), the page setup
// dialog, and SetupString, which carries the settings as text:
// "KVPS1:" and the hexadecimal bytes of the four resolutions, then the
// DEVNAMES and DEVMODEA blocks, each after its 32-bit length. A text that
// does not read back whole, with every length inside it, changes nothing.
#include "ui/printer_setup.h"

#include <cstring>
#include <string>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/allocator.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

using objects::Object;

// The resolution new settings start with. It is also the maximum reported when no printer context
// can be made.
constexpr int32_t defaultResolution = 72;
constexpr char setupPrefix[] = "KVPS1:";
// The largest block length Reader accepts when reading a SetupString back.
constexpr uint32_t largestBlock = 0x10000;   // far beyond any DEVNAMES or DEVMODE

// Property selectors. The register loop relies on this order: 0 and 1 get the resolution setter,
// 10 and 11 the maximum setter, and 2 to 9 are read-only. The names array follows the same order.
enum Selector : int32_t {
  verticalResolution, horizontalResolution, printableLeft, printableTop, printableWidth, printableHeight,
  pageLeft, pageTop, pageWidth, pageHeight, maxVerticalResolution, maxHorizontalResolution
};

template <typename Function>
Function commonDialog(const char* name) {
  // Callers keep the result in a function-local static, so the lookup runs once per caller.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("comdlg32.dll"), name)));
}

void freeHandles(PrinterSettings& settings) {
  if (settings.deviceMode) GlobalFree(settings.deviceMode);
  if (settings.deviceNames) GlobalFree(settings.deviceNames);
  // Both handles are cleared, so the settings read as "no printer chosen".
  settings.deviceMode = settings.deviceNames = nullptr;
}

void destroyPrinterSetup(void* object, objects::ClassRecord*) {
  // The field is cleared before freeing, so the object never points at a destroyed record.
  auto*& settings = objects::field<PrinterSettings*>(static_cast<Object*>(object), printerSetupSettingsField);
  PrinterSettings* held = settings;
  settings = nullptr;
  if (!held) return;
  freeHandles(*held);
  runtime::destroyRecord(held);
}

HGLOBAL globalCopy(const void* bytes, uint32_t length) {
  // A zero length gives null, which the settings take to mean "none". A failed allocation also
  // gives null.
  HGLOBAL block = length ? GlobalAlloc(GMEM_MOVEABLE, length) : nullptr;
  if (!block) return nullptr;
  std::memcpy(GlobalLock(block), bytes, length);
  GlobalUnlock(block);
  return block;
}

// The default printer's settings, asked for once when none were chosen.
void chooseDefaultPrinter(PrinterSettings& settings) {
  static auto printDialog = commonDialog<BOOL(WINAPI*)(PRINTDLGA*)>("PrintDlgA");
  // Only when no printer has been chosen. If the default lookup fails, the settings stay unchanged
  // and it is tried again on the next call.
  if (settings.deviceNames || !printDialog) return;
  PRINTDLGA dialog{};
  dialog.lStructSize = sizeof dialog;
  // PD_RETURNDEFAULT returns the default printer's blocks without showing the dialog. On success
  // the settings own them.
  dialog.Flags = PD_RETURNDEFAULT;
  if (!printDialog(&dialog)) return;
  freeHandles(settings);
  settings.deviceMode = dialog.hDevMode;
  settings.deviceNames = dialog.hDevNames;
}

int32_t scaled(int32_t value, int32_t resolution, int32_t perInch) {
  // Converts device units to the application's resolution: 4800 pixels at 600 per inch, drawn in
  // 72, is MulDiv(4800, 72, 600) = 576. A zero or negative per-inch value gives 0.
  return perInch > 0 ? MulDiv(value, resolution, perInch) : 0;
}

void appendWord(std::vector<uint8_t>& out, uint32_t word) {
  // Little-endian: 72 is written as 48 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(word >> shift));
}

void appendBlock(std::vector<uint8_t>& out, HGLOBAL block) {
  // A null handle writes only a zero length.
  uint32_t length = block ? uint32_t(GlobalSize(block)) : 0;
  appendWord(out, length);
  if (!length) return;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  out.insert(out.end(), bytes, bytes + length);
  GlobalUnlock(block);
}

// Reads words and length-prefixed blocks in order. A failed read leaves the rest unread, and the
// setter then discards everything.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool word(uint32_t& value) {
    // Tested as a remainder, so the check cannot overflow; at never passes bytes.size().
    if (bytes.size() - at < 4) return false;
    value = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
            uint32_t(bytes[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool block(const uint8_t*& start, uint32_t& length) {
    // A length above largestBlock or beyond the remaining bytes is refused.
    if (!word(length) || length > largestBlock || bytes.size() - at < length) return false;
    start = bytes.data() + at;
    at += length;
    return true;
  }
};

// Every name offset of a DEVNAMES block lies inside it and is terminated there.
bool saneDeviceNames(const uint8_t* bytes, uint32_t length) {
  // Refuses a block too short for its header, an offset at or past its end, or a name with no
  // terminator inside it, so CreateDCA reads only terminated strings within the block.
  if (length < sizeof(DEVNAMES)) return false;
  DEVNAMES names;
  std::memcpy(&names, bytes, sizeof names);
  for (WORD offset : {names.wDriverOffset, names.wDeviceOffset, names.wOutputOffset})
    if (offset >= length || !std::memchr(bytes + offset, 0, length - offset)) return false;
  return true;
}

bool saneDeviceMode(const uint8_t* bytes, uint32_t length) {
  // An empty block is accepted and stands for no device mode.
  if (length == 0) return true;
  if (length < offsetof(DEVMODEA, dmFields)) return false;
  DEVMODEA mode;
  // Only the part before dmFields is needed: it holds dmSize and dmDriverExtra, whose sum must fit
  // in the block.
  std::memcpy(&mode, bytes, offsetof(DEVMODEA, dmFields));
  return uint32_t(mode.dmSize) + mode.dmDriverExtra <= length;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

PrinterSettings* printerSettings(Object* setup) {
  if (!setup) return nullptr;
  auto*& settings = objects::field<PrinterSettings*>(setup, printerSetupSettingsField);
  // Made on first use with both resolutions at 72.
  if (!settings) {
    settings = static_cast<PrinterSettings*>(runtime::createRecord(sizeof(PrinterSettings)));
    settings->verticalResolution = settings->horizontalResolution = defaultResolution;
  }
  return settings;
}

HDC createPrinterContext(const PrinterSettings& settings) {
  if (!settings.deviceNames) return nullptr;
  const auto* names = static_cast<const char*>(GlobalLock(settings.deviceNames));
  const auto* header = reinterpret_cast<const DEVNAMES*>(names);
  const auto* mode = settings.deviceMode ? static_cast<const DEVMODEA*>(GlobalLock(settings.deviceMode)) : nullptr;
  // The driver and device names come from their offsets in DEVNAMES. A missing device mode is
  // passed as null. Both blocks stay locked only for this call.
  HDC context = CreateDCA(names + header->wDriverOffset, names + header->wDeviceOffset, nullptr, mode);
  if (mode) GlobalUnlock(settings.deviceMode);
  GlobalUnlock(settings.deviceNames);
  return context;
}

void registerPrinterSetupClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("PrinterSetup");
  // A missing class, or one already registered, is left alone, so calling this twice adds nothing
  // twice.
  if (!record || record->destructor == destroyPrinterSetup) return;
  record->destructor = destroyPrinterSetup;
  static const objects::ValueType integerType{"Integer"}, stringType{"String"};
  const char* names[] = {"VerticalResolution", "HorizontalResolution", "Left", "Top", "Width", "Height",
                         "PageLeft", "PageTop", "PageWidth", "PageHeight", "MaxVerticalResolution",
                         "MaxHorizontalResolution"};
  // For example, selector 0 (VerticalResolution) gets printerSetupResSetter, 11 gets
  // printerSetupMaxResSetter, and 4 (Width) has no setter.
  for (int32_t selector = 0; selector <= maxHorizontalResolution; ++selector) {
    const void* setter = nullptr;
    if (selector <= horizontalResolution) setter = reinterpret_cast<const void*>(&printerSetupResSetter);
    if (selector >= maxVerticalResolution) setter = reinterpret_cast<const void*>(&printerSetupMaxResSetter);
    objects::addProperty(record, names[selector], &integerType, false,
                         reinterpret_cast<const void*>(&printerSetupInfoGetter), setter, selector);
  }
  // SetupString takes -1 as its selector.
  objects::addProperty(record, "SetupString", &stringType, false,
                       reinterpret_cast<const void*>(&printerSetupStringGetter),
                       reinterpret_cast<const void*>(&printerSetupStringSetter), -1);
  objects::addMethod(record, "PageSetupDialog", reinterpret_cast<const void*>(&printerSetupPageSetup), nullptr);
}

}  // namespace kova::ui

namespace ui = kova::ui;
using kova::objects::Object;
using KovaString = kova::values::String;

extern "C" {

int32_t printerSetupInfoGetter(Object* setup, int32_t selector) {
  ui::PrinterSettings* settings = ui::printerSettings(setup);
  if (!settings) return 0;
  switch (selector) {
    // The resolutions are answered without touching the printer. Every other selector picks the
    // default printer if needed and makes a device context that is deleted before returning.
    case ui::verticalResolution: return settings->verticalResolution;
    case ui::horizontalResolution: return settings->horizontalResolution;
    default: break;
  }
  ui::chooseDefaultPrinter(*settings);
  HDC context = ui::createPrinterContext(*settings);
  int32_t result = 0;
  if (selector == ui::maxVerticalResolution || selector == ui::maxHorizontalResolution) {
    int32_t chosen = selector == ui::maxVerticalResolution ? settings->maxVerticalResolution
                                                           : settings->maxHorizontalResolution;
    int32_t device = context ? GetDeviceCaps(context, selector == ui::maxVerticalResolution ? LOGPIXELSY : LOGPIXELSX)
                             : ui::defaultResolution;
    // A maximum of 0 means none was set, so the device's own dots per inch are reported, or 72
    // with no context.
    result = chosen ? chosen : device;
  } else if (context) {
    int32_t dpiX = GetDeviceCaps(context, LOGPIXELSX), dpiY = GetDeviceCaps(context, LOGPIXELSY);
    int32_t resX = settings->horizontalResolution, resY = settings->verticalResolution;
    switch (selector) {
      case ui::printableWidth: result = ui::scaled(GetDeviceCaps(context, HORZRES), resX, dpiX); break;
      case ui::printableHeight: result = ui::scaled(GetDeviceCaps(context, VERTRES), resY, dpiY); break;
      // The page's corner lies above and to the left of the printable origin, hence negative: an
      // offset of 100 pixels at 600 per inch, in 72, gives -12.
      case ui::pageLeft: result = -ui::scaled(GetDeviceCaps(context, PHYSICALOFFSETX), resX, dpiX); break;
      case ui::pageTop: result = -ui::scaled(GetDeviceCaps(context, PHYSICALOFFSETY), resY, dpiY); break;
      case ui::pageWidth: result = ui::scaled(GetDeviceCaps(context, PHYSICALWIDTH), resX, dpiX); break;
      case ui::pageHeight: result = ui::scaled(GetDeviceCaps(context, PHYSICALHEIGHT), resY, dpiY); break;
      default: break;   // the printable area is where drawing starts: Left and Top are 0
    }
  }
  if (context) DeleteDC(context);
  return result;
}

// A resolution is at least 1 and, when a maximum is set, at most that.
void printerSetupResSetter(Object* setup, int32_t selector, int32_t value) {
  ui::PrinterSettings* settings = ui::printerSettings(setup);
  if (!settings) return;
  bool vertical = selector == ui::verticalResolution;
  int32_t most = vertical ? settings->maxVerticalResolution : settings->maxHorizontalResolution;
  // With a maximum of 300, a value of 600 becomes 300, and a value of 0 becomes 1. A maximum set
  // later does not clamp a resolution already stored.
  if (value < 1) value = 1;
  if (most > 0 && value > most) value = most;
  (vertical ? settings->verticalResolution : settings->horizontalResolution) = value;
}

void printerSetupMaxResSetter(Object* setup, int32_t selector, int32_t value) {
  ui::PrinterSettings* settings = ui::printerSettings(setup);
  if (!settings) return;
  (selector == ui::maxVerticalResolution ? settings->maxVerticalResolution : settings->maxHorizontalResolution) =
      value > 0 ? value : 0;
}

KovaString* printerSetupStringGetter(Object* setup) {
  ui::PrinterSettings* settings = ui::printerSettings(setup);
  if (!settings) return nullptr;
  std::vector<uint8_t> bytes;
  // 16 bytes of resolutions, then the two blocks. With 72, 72, 0, 0 and no printer, the
  // hexadecimal text is "48000000" twice, followed by six "00000000" words.
  for (int32_t value : {settings->verticalResolution, settings->horizontalResolution,
                        settings->maxVerticalResolution, settings->maxHorizontalResolution})
    ui::appendWord(bytes, uint32_t(value));
  ui::appendBlock(bytes, settings->deviceNames);
  ui::appendBlock(bytes, settings->deviceMode);
  std::string text = ui::setupPrefix;
  static const char digits[] = "0123456789ABCDEF";
  for (uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return kova::values::makeString(text.data(), int32_t(text.size()));
}

void printerSetupStringSetter(Object* setup, KovaString* text) {
  ui::PrinterSettings* settings = ui::printerSettings(setup);
  if (!settings) return;
  const char* chars = kova::values::stringCText(text);
  int32_t length = kova::values::stringLength(text);
  int32_t prefixLength = int32_t(sizeof ui::setupPrefix - 1);
  // The prefix must match, and an odd number of hex digits is refused.
  if (length < prefixLength || std::memcmp(chars, ui::setupPrefix, size_t(prefixLength)) != 0 ||
      (length - prefixLength) % 2)
    return;
  std::vector<uint8_t> bytes;
  for (int32_t i = prefixLength; i < length; i += 2) {
    int high = ui::hexValue(chars[i]), low = ui::hexValue(chars[i + 1]);
    // Any non-hex character refuses the whole text.
    if (high < 0 || low < 0) return;
    bytes.push_back(uint8_t(high << 4 | low));
  }
  ui::Reader in{bytes};
  uint32_t values[4];
  const uint8_t *names = nullptr, *mode = nullptr;
  uint32_t namesLength = 0, modeLength = 0;
  for (uint32_t& value : values)
    if (!in.word(value)) return;
  // Bytes left over after the mode block also refuse the text.
  if (!in.block(names, namesLength) || !in.block(mode, modeLength) || in.at != bytes.size()) return;
  if (namesLength && !ui::saneDeviceNames(names, namesLength)) return;
  // A device mode without device names is refused.
  if (!namesLength && modeLength) return;
  if (!ui::saneDeviceMode(mode, modeLength)) return;
  for (uint32_t value : values)
    if (int32_t(value) < 0) return;
  // Resolutions must be at least 1, as the resolution setter keeps them. A maximum may be 0,
  // meaning no limit.
  if (values[0] < 1 || values[1] < 1) return;
  // Every check is done before this point, so a refused text leaves the old settings untouched.
  ui::freeHandles(*settings);
  // Empty blocks become null handles.
  settings->deviceNames = ui::globalCopy(names, namesLength);
  settings->deviceMode = ui::globalCopy(mode, modeLength);
  settings->verticalResolution = int32_t(values[0]);
  settings->horizontalResolution = int32_t(values[1]);
  settings->maxVerticalResolution = int32_t(values[2]);
  settings->maxHorizontalResolution = int32_t(values[3]);
}

uint8_t printerSetupPageSetup(Object* setup) {
  ui::PrinterSettings* settings = ui::printerSettings(setup);
  static auto pageSetup = ui::commonDialog<BOOL(WINAPI*)(PAGESETUPDLGA*)>("PageSetupDlgA");
  if (!settings || !pageSetup) return 0;
  PAGESETUPDLGA dialog{};
  dialog.lStructSize = sizeof dialog;
  HWND modal = ui::firstVisibleModal();
  // The dialog is owned by the first visible modal window, or else by the active window.
  dialog.hwndOwner = modal ? modal : GetActiveWindow();
  dialog.hDevMode = settings->deviceMode;
  dialog.hDevNames = settings->deviceNames;
  // When the dialog is cancelled or fails, 0 is returned and the settings keep their old handles.
  if (!pageSetup(&dialog)) return 0;
  // The dialog may have replaced the blocks it was given.
  if (dialog.hDevMode != settings->deviceMode && settings->deviceMode) GlobalFree(settings->deviceMode);
  if (dialog.hDevNames != settings->deviceNames && settings->deviceNames) GlobalFree(settings->deviceNames);
  settings->deviceMode = dialog.hDevMode;
  settings->deviceNames = dialog.hDevNames;
  return 1;
}

}  // extern "C"
