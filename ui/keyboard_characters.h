// The one-byte character the KeyDown event receives for a virtual key.
#pragma once
#include <cstdint>

namespace kova::ui {

// Function keys give 200 and up, arrows 28 to 31, Home/End/Page Up/Page
// Down 1, 4, 11, 12, Insert 5, Delete 127; digits, letters and the OEM
// punctuation keys follow the US layout with Shift; any other key gives its
// own virtual-key code.
uint8_t keyCharacter(uint32_t virtualKey, bool shift);

}  // namespace kova::ui
