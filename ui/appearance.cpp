// Standard control colours and the default text style. The set is chosen
// once, at start-up; until then the ordinary set answers.
#include "ui/appearance.h"

#include <windows.h>

namespace kova::ui {
namespace {

// Fields in order are frame, fill, text, lightTinge, darkTinge, lightBevel and darkBevel. The
// high-contrast set uses only black and white.
constexpr ControlColours ordinary{0x000000, 0xFFFFFF, 0x000000, 0xE8E8E8, 0xA0A0A0, 0xFFFFFF, 0x808080};
constexpr ControlColours highContrast{0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000};

// This starts at the ordinary set, so any getter called before chooseAppearance answers with
// ordinary colours.
const ControlColours* chosen = &ordinary;
const char* textFont = "System";
int32_t textSize = 12;

}  // namespace

void chooseAppearance() {
  HIGHCONTRASTA contrast{};
  contrast.cbSize = sizeof contrast;
  // A failed SystemParametersInfoA call counts as high contrast being off.
  bool high = SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
              (contrast.dwFlags & HCF_HIGHCONTRASTON);
  chosen = high ? &highContrast : &ordinary;
  // Each call resets the text style as well.
  textFont = "System";
  textSize = 12;
}

const ControlColours& controlColours() { return *chosen; }
const char* defaultTextFont() { return textFont; }
int32_t defaultTextSize() { return textSize; }

}  // namespace kova::ui

using kova::ui::controlColours;

// These C-linkage getters read through controlColours, so they follow whichever set was last
// chosen.
int32_t getFrameColor() { return controlColours().frame; }
int32_t getFillColor() { return controlColours().fill; }
int32_t getTextColor() { return controlColours().text; }
int32_t getLightTingeColor() { return controlColours().lightTinge; }
int32_t getDarkTingeColor() { return controlColours().darkTinge; }
int32_t getLightBevelColor() { return controlColours().lightBevel; }
int32_t getDarkBevelColor() { return controlColours().darkBevel; }
