// The look start-up chooses for everything the engine draws itself: the
// standard control colours (one of two fixed sets) and the default text
// style. Colours are 0x00RRGGBB.
#pragma once
#include <cstdint>

namespace kova::ui {

struct ControlColours {
  int32_t frame, fill, text, lightTinge, darkTinge, lightBevel, darkBevel;
};

// Start-up: the high-contrast set when the system's high-contrast option is
// on, the ordinary set otherwise; the default text style "System" at 12.
void chooseAppearance();
const ControlColours& controlColours();
const char* defaultTextFont();
int32_t defaultTextSize();

}  // namespace kova::ui

extern "C" {
int32_t getFrameColor();
int32_t getFillColor();
int32_t getTextColor();
int32_t getLightTingeColor();
int32_t getDarkTingeColor();
int32_t getLightBevelColor();
int32_t getDarkBevelColor();
}
