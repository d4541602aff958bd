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
// A left click at a screen point with a key held, all sent through the X
// display itself (xdotool), so the key and the button reach the window in
// order and agree with the display's own keyboard state; keys sent with
// SendInput alone can be dropped when the display reports its keymap.
// `key` is an X key name ("shift", "ctrl"). False if the click could not
// be sent.
bool clickHoldingKey(int x, int y, const char* key);
// Runs a shell command line of the display's own system (outside Wine) and
// waits, at most ten seconds, until it has finished. False if it could not
// start or did not finish.
bool runOnHost(const std::string& command);
// A child window of `top` of that window class (case ignored) and, when
// given, that caption; null when there is none.
HWND findChild(HWND top, const char* className, const char* caption = nullptr);
// A window's caption as the system keeps it.
std::string windowText(HWND window);
// The client area of a window in screen coordinates.
RECT clientOnScreen(HWND window);
// The texts of the message boxes a run answered, each in brackets.
std::string dialogTexts(const EngineRun& run);

}  // namespace kova::test
