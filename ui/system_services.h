// Questions about the machine and the desktop: screens, the mouse, fonts,
// standard cursors, the message box, opening documents and URLs, and the
// System object. The screen list and the font list are built on first use.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::ui {

// Screen objects: Left, Top, Width, Height, Depth after the header.
constexpr int32_t screenLeftField = 24, screenTopField = 28, screenWidthField = 32, screenHeightField = 36,
                  screenDepthField = 40;

// Gives Screen its members; later calls do nothing.
void registerSystemClasses();
// Forgets the screens (the display changed); the next request reads them again.
void forgetScreens();

}  // namespace kova::ui

extern "C" {
int32_t getScreenCount();
kova::objects::Object* getScreen(int32_t index);
int32_t screenLeftGetter(kova::objects::Object* screen);
int32_t screenTopGetter(kova::objects::Object* screen);
int32_t screenWidthGetter(kova::objects::Object* screen);
int32_t screenHeightGetter(kova::objects::Object* screen);
int32_t screenDepthGetter(kova::objects::Object* screen);
int32_t getMouseX();
int32_t getMouseY();
uint8_t getMouseDown();
int32_t getFontCount();
kova::values::String* getFontName(int32_t index);
kova::objects::Object* getArrowCursor();
kova::objects::Object* getWatchCursor();
kova::objects::Object* getIBeamCursor();
int32_t getHilightColor();
void RuntimeMsgBox(kova::values::String* text);
void RuntimeShowURL(kova::values::String* text);
void GlobalShowURL(kova::values::String* text);
kova::objects::Object* getSystemObject();
int32_t systemGestalt(int32_t selector, int32_t* result);
int32_t systemPixel(int32_t x, int32_t y);
kova::values::String* win32getCommandLine();
kova::objects::Object* getAppObject();
uint8_t getUserCancelled();
void DisableAutoWaitCursor();
}
