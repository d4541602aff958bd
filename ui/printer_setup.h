// PrinterSetup: the printer a document goes to (its device names and
// settings, as the page setup dialog leaves them) and the resolution the
// application draws in (72 units an inch until set). Printing reads both.
#pragma once
#include <windows.h>

#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::ui {

// PrinterSetup: its settings record, owned.
constexpr int32_t printerSetupSettingsField = 24;
constexpr int32_t printerSetupInstanceBytes = 28;

struct PrinterSettings {
  HGLOBAL deviceMode;    // DEVMODEA, or null: the default printer's
  HGLOBAL deviceNames;   // DEVNAMES, or null: none chosen yet
  int32_t verticalResolution, horizontalResolution;
  int32_t maxVerticalResolution, maxHorizontalResolution;   // 0: no limit
};

// The settings of a PrinterSetup object, made on first use; null for nil.
PrinterSettings* printerSettings(objects::Object* setup);
// A device context for the setup's chosen printer, or null when none was chosen.
HDC createPrinterContext(const PrinterSettings& settings);
void registerPrinterSetupClass();

}  // namespace kova::ui

extern "C" {
int32_t printerSetupInfoGetter(kova::objects::Object* setup, int32_t selector);
void printerSetupResSetter(kova::objects::Object* setup, int32_t selector, int32_t value);
void printerSetupMaxResSetter(kova::objects::Object* setup, int32_t selector, int32_t value);
kova::values::String* printerSetupStringGetter(kova::objects::Object* setup);
void printerSetupStringSetter(kova::objects::Object* setup, kova::values::String* text);
uint8_t printerSetupPageSetup(kova::objects::Object* setup);
}
