// Colour conversions between 0x00RRGGBB and hue/saturation/value or
// cyan/magenta/yellow as doubles in 0 .. 1, and the system colour dialog.
// Channels made from doubles are scaled by 255, truncated toward zero and
// clamped to 0 .. 255.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "ui/graphics_entries.h"

namespace {

// Doubles in 0 .. 1 map to channels by this factor, and channels map back the same way.
constexpr double channelScale = 255.0;

// Example: 0.5 gives 127.5, which truncates to 127. 1.2 gives 306, which clamps to 255. -0.1 gives
// -25.5, which truncates to -25 and becomes 0.
int32_t channel(double value) {
  double scaled = std::trunc(value * channelScale);
  if (!(scaled >= 0)) return 0;   // negative, or not a number
  return scaled > channelScale ? 255 : int32_t(scaled);
}

int32_t rgb(double r, double g, double b) { return channel(r) << 16 | channel(g) << 8 | channel(b); }

// Example: a channel of 0x80 gives 128 / 255, about 0.502.
double unit(int32_t colour, int32_t shift) { return ((colour >> shift) & 0xFF) / channelScale; }

}  // namespace

extern "C" {

// Zero saturation gives a grey of v. A hue outside 0 .. 1 is reset to 0 rather than wrapped, so
// 1.25 gives red. Example: h 0.5, s 1, v 1 gives sector 3 and f 0, hence p 0, q 1, and rgb(0, 1,
// 1) = 0x00FFFF.
int32_t RuntimeHSV(double h, double s, double v) {
  if (s == 0) return rgb(v, v, v);
  if (h >= 1 || h < 0 || std::isnan(h)) h = 0;
  double sector = std::floor(h * 6);
  double f = h * 6 - sector;
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (int32_t(sector)) {
    case 0: return rgb(v, t, p);
    case 1: return rgb(q, v, p);
    case 2: return rgb(p, v, t);
    case 3: return rgb(p, q, v);
    case 4: return rgb(t, p, v);
    default: return rgb(v, p, q);
  }
}

// Each ink is the complement of its channel.
int32_t RuntimeCMY(double c, double m, double y) { return rgb(1 - c, 1 - m, 1 - y); }

double readColorCyan(int32_t colour) { return 1 - unit(colour, 16); }
double readColorMagenta(int32_t colour) { return 1 - unit(colour, 8); }
double readColorYellow(int32_t colour) { return 1 - unit(colour, 0); }

double readColorValue(int32_t colour) {
  return std::max({unit(colour, 16), unit(colour, 8), unit(colour, 0)});
}

// Black has no largest channel, so it gets saturation 0.
double readColorSaturation(int32_t colour) {
  double r = unit(colour, 16), g = unit(colour, 8), b = unit(colour, 0);
  double largest = std::max({r, g, b}), smallest = std::min({r, g, b});
  return largest == 0 ? 0 : (largest - smallest) / largest;
}

// Example: 0x00FF00 has green largest and d 1, giving 2 + 0 = 2, then 2 / 6 = 0.333.
double readColorHue(int32_t colour) {
  if (readColorSaturation(colour) == 0) return 0;
  double r = unit(colour, 16), g = unit(colour, 8), b = unit(colour, 0);
  double largest = std::max({r, g, b}), d = largest - std::min({r, g, b});
  double hue = r == largest ? (g - b) / d : g == largest ? 2 + (b - r) / d : 4 + (r - g) / d;
  hue /= 6;
  // When blue exceeds green with red largest, the hue is negative and is wrapped into 0 .. 1.
  return hue < 0 ? hue + 1 : hue;
}

int32_t readColorRed(int32_t colour) { return (colour >> 16) & 0xFF; }
int32_t readColorGreen(int32_t colour) { return (colour >> 8) & 0xFF; }
int32_t readColorBlue(int32_t colour) { return colour & 0xFF; }

// The custom colours are static and persist between calls. The dialog opens on the packed colour,
// converted to COLORREF by RGB. Cancelling returns 0 and leaves *colour unchanged, and the string
// argument is not used.
uint8_t selectColor(int32_t* colour, KovaString*) {
  if (!colour) return 0;
  static COLORREF custom[16];
  CHOOSECOLORA choice{};
  choice.lStructSize = sizeof choice;
  choice.hwndOwner = GetActiveWindow();
  choice.rgbResult = RGB((*colour >> 16) & 0xFF, (*colour >> 8) & 0xFF, *colour & 0xFF);
  choice.lpCustColors = custom;
  choice.Flags = CC_RGBINIT | CC_FULLOPEN;
  // The common dialogs are loaded on first use.
  static auto chooseColour = reinterpret_cast<BOOL(WINAPI*)(CHOOSECOLORA*)>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("comdlg32.dll"), "ChooseColorA")));
  // The function is looked up once. If the lookup fails, every call returns 0.
  if (!chooseColour || !chooseColour(&choice)) return 0;
  *colour = GetRValue(choice.rgbResult) << 16 | GetGValue(choice.rgbResult) << 8 | GetBValue(choice.rgbResult);
  return 1;
}

}  // extern "C"
