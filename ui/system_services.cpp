// System services. Colours leave here as 0x00RRGGBB, the language's form;
// Windows gives them as 0x00BBGGRR.
#include "ui/system_services.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "objects/builtin_classes.h"
#include "objects/raise.h"
#include "runtime/message_box.h"
#include "runtime/settings.h"
#include "runtime/startup.h"
#include "ui/window_classes.h"
#include "ui/window_pane.h"

namespace kova::ui {
namespace {

using objects::Object;

// A MouseCursor object keeps the Windows cursor handle at this offset. Handles from LoadCursorA
// with a null instance are shared system cursors.
constexpr int32_t cursorHandleField = 24;   // a MouseCursor's Windows cursor
constexpr const char* plainCaption = "Message";

// Filled on the first getScreen and kept; each entry holds one reference, which forgetScreens
// releases.
std::vector<Object*> screens;               // one reference each
// Enumerated at most once: fontsRead stays true even when no fonts were found.
std::vector<values::String*> fontNames;     // one reference each; read once
bool fontsRead = false;
bool userCancelled = false;
bool autoWaitCursor = true;

// Swaps the low and high colour bytes and drops the top byte. For example, 0x00336699 (blue 0x33,
// red 0x99) becomes 0x00996633.
int32_t swapRedBlue(COLORREF colour) {
  return int32_t(((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF));
}

Object* newScreen(const RECT& area, int32_t depth) {
  Object* screen = objects::createObject(objects::findBuiltinClass("Screen"));
  objects::field<int32_t>(screen, screenLeftField) = area.left;
  objects::field<int32_t>(screen, screenTopField) = area.top;
  objects::field<int32_t>(screen, screenWidthField) = area.right - area.left;
  objects::field<int32_t>(screen, screenHeightField) = area.bottom - area.top;
  objects::field<int32_t>(screen, screenDepthField) = depth;
  return screen;
}

// Planes times bits per pixel, for example 1 × 32 = 32.
int32_t depthOf(HDC context) { return GetDeviceCaps(context, PLANES) * GetDeviceCaps(context, BITSPIXEL); }

// Passed to addMonitor through LPARAM; every monitor gets the one depth read from the screen's
// device context.
struct Enumeration {
  int32_t depth;
  bool stopped;
};

// Records each monitor's full area (rcMonitor), not its work area. A failed lookup ends the
// enumeration, but the screens already added stay.
BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
  auto* enumeration = reinterpret_cast<Enumeration*>(context);
  MONITORINFO information{};
  information.cbSize = sizeof information;
  if (!GetMonitorInfoA(monitor, &information)) {
    enumeration->stopped = true;
    return FALSE;
  }
  screens.push_back(newScreen(information.rcMonitor, enumeration->depth));
  return TRUE;
}

void readScreens() {
  HDC context = GetDC(nullptr);
  Enumeration enumeration{depthOf(context), false};
  EnumDisplayMonitors(context, nullptr, addMonitor, LPARAM(&enumeration));
  // If enumeration added nothing, one screen the size of the primary display is made, so after
  // readScreens the cache is never empty.
  if (screens.empty()) {
    RECT primary{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    screens.push_back(newScreen(primary, enumeration.depth));
  }
  ReleaseDC(nullptr, context);
}

// Each face name becomes a new String holding its own reference; returning 1 continues the
// enumeration.
int CALLBACK addFont(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM) {
  fontNames.push_back(values::makeCString(font->lfFaceName));
  return 1;
}

void readFonts() {
  if (fontsRead) return;
  fontsRead = true;
  HDC context = GetDC(nullptr);
  // A null face name asks EnumFontsA for one font per typeface.
  EnumFontsA(context, nullptr, addFont, 0);
  ReleaseDC(nullptr, context);
}

// Makes a new MouseCursor object on each call; nothing is cached.
Object* cursorObject(LPCSTR which) {
  Object* cursor = objects::createObject(objects::findBuiltinClass("MouseCursor"));
  objects::field<HCURSOR>(cursor, cursorHandleField) = LoadCursorA(nullptr, which);
  return cursor;
}

// A null screen gives 0.
int32_t field(Object* screen, int32_t offset) { return screen ? objects::field<int32_t>(screen, offset) : 0; }

}  // namespace

void registerSystemClasses() {
  objects::ClassRecord* record = objects::findBuiltinClass("Screen");
  // Returns early when there is no record or it already has properties, so a second call adds no
  // duplicate members.
  if (!record || record->properties.head) return;
  static const objects::ValueType integerType{"Integer"};
  struct Member { const char* name; int32_t (*getter)(Object*); };
  const Member members[] = {{"Left", screenLeftGetter}, {"Top", screenTopGetter}, {"Width", screenWidthGetter},
                            {"Height", screenHeightGetter}, {"Depth", screenDepthGetter}};
  for (const Member& member : members)
    objects::addProperty(record, member.name, &integerType, false, reinterpret_cast<const void*>(member.getter),
                         nullptr, -1);
}

// Each entry is taken out of the list before its reference is released. Afterwards getScreen reads
// the monitors again.
void forgetScreens() {
  while (!screens.empty()) {
    Object* screen = screens.back();
    screens.pop_back();
    objects::unlockObject(screen);
  }
}

}  // namespace kova::ui

using kova::objects::Object;
using kova::values::String;
namespace ui = kova::ui;

extern "C" {

int32_t getScreenCount() {
  // Asks Windows on each call instead of using the cache, so this count can differ from the number
  // of cached screens. It is at least 1.
  int32_t count = GetSystemMetrics(SM_CMONITORS);
  return count > 0 ? count : 1;
}

Object* getScreen(int32_t index) {
  // The first call fills the cache; it is never refilled while it holds screens.
  if (ui::screens.empty()) ui::readScreens();
  if (index < 0 || index >= int32_t(ui::screens.size())) return nullptr;
  Object* screen = ui::screens[size_t(index)];
  // The caller gets its own reference, and the cache keeps one too.
  kova::objects::lockObject(screen);
  return screen;
}

int32_t screenLeftGetter(Object* screen) { return ui::field(screen, ui::screenLeftField); }
int32_t screenTopGetter(Object* screen) { return ui::field(screen, ui::screenTopField); }
int32_t screenWidthGetter(Object* screen) { return ui::field(screen, ui::screenWidthField); }
int32_t screenHeightGetter(Object* screen) { return ui::field(screen, ui::screenHeightField); }
int32_t screenDepthGetter(Object* screen) { return ui::field(screen, ui::screenDepthField); }

int32_t getMouseX() {
  POINT pointer{0, 0};
  GetCursorPos(&pointer);
  return pointer.x;
}

int32_t getMouseY() {
  POINT pointer{0, 0};
  GetCursorPos(&pointer);
  return pointer.y;
}

uint8_t getMouseDown() {
  // With the mouse buttons swapped, the primary button is the right one. A negative result from
  // GetAsyncKeyState means the key is down now.
  int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return GetAsyncKeyState(primary) < 0 ? 1 : 0;
}

int32_t getFontCount() {
  ui::readFonts();
  return int32_t(ui::fontNames.size());
}

String* getFontName(int32_t index) {
  ui::readFonts();
  // An index outside 0 ... count − 1 raises OutOfBoundsException.
  if (index < 0 || index >= int32_t(ui::fontNames.size())) kova::objects::raiseNew("OutOfBoundsException");
  String* name = ui::fontNames[size_t(index)];
  // The caller gets a reference of its own, and the cached name keeps one.
  kova::values::lockString(name);
  return name;
}

Object* getArrowCursor() { return ui::cursorObject(IDC_ARROW); }
Object* getWatchCursor() { return ui::cursorObject(IDC_WAIT); }
Object* getIBeamCursor() { return ui::cursorObject(IDC_IBEAM); }

int32_t getHilightColor() { return ui::swapRedBlue(GetSysColor(COLOR_HIGHLIGHT)); }

void RuntimeMsgBox(String* text) {
  HWND owner = GetActiveWindow();
  // In multiple-document mode the caption is the application's title; otherwise it is "Message".
  const char* caption = kova::runtime::multipleDocumentMode()
                            ? kova::values::stringCText(kova::runtime::applicationTitle())
                            : ui::plainCaption;
  kova::runtime::showMessageBox(owner, kova::values::stringCText(text), caption, MB_OK | MB_ICONINFORMATION);
}

void RuntimeShowURL(String* text) {
  // The text is passed unchanged to the shell's "open" verb; the result is ignored.
  ShellExecuteA(nullptr, "open", kova::values::stringCText(text), nullptr, nullptr, SW_SHOWNORMAL);
}

void GlobalShowURL(String* text) { RuntimeShowURL(text); }

Object* getSystemObject() { return kova::objects::createObject(kova::objects::findBuiltinClass("SystemClass")); }

// Always sets *result to 0 when given and always returns 0, whatever the selector.
int32_t systemGestalt(int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}

int32_t systemPixel(int32_t x, int32_t y) {
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  // An invalid result, such as a point outside the screen, gives 0, the same value as black.
  return colour == CLR_INVALID ? 0 : ui::swapRedBlue(colour);
}

// A new String holding the process's whole command line, as Windows reports it.
String* win32getCommandLine() { return kova::values::makeCString(GetCommandLineA()); }

Object* getAppObject() {
  Object* application = kova::runtime::applicationObject();
  // The caller gets a reference of its own to the application object.
  kova::objects::lockObject(application);
  return application;
}

uint8_t getUserCancelled() { return ui::userCancelled ? 1 : 0; }

void DisableAutoWaitCursor() { ui::autoWaitCursor = false; }

}  // extern "C"
