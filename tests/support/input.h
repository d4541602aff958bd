// Input as a person gives it, sent from the test process through the system
// to whatever window is under the pointer or has the focus, and small
// screen-geometry helpers for aiming it.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "driver.h"

namespace kova::test {

// A left click at a screen point. Every event of the click carries the
// point itself, so a pointer move that the display reports late cannot send
// the button to where the pointer was before.
void clickAt(int x, int y);
// Presses the keys in order and releases them in reverse: one chord.
void typeChord(std::initializer_list<WORD> keys);
void typeChord(const std::vector<WORD>& keys);
// The client area of a window in screen coordinates.
RECT clientOnScreen(HWND window);
// The texts of the message boxes a run answered, each in brackets.
std::string dialogTexts(const EngineRun& run);

}  // namespace kova::test
