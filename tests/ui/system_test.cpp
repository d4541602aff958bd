// The system services as compiled code calls them (linked call sites, under
// a catch clause for OutOfBoundsException), checked against what Windows
// itself reports about the same display.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "tests/support/guarded_calls.h"
#include "tests/support/message_capture.h"
#include "ui/appearance.h"
#include "ui/system_services.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "values/string.h"

using kova::test::GuardedCalls;
using kova::test::GuardedOutcome;
namespace objects = kova::objects;
namespace values = kova::values;

namespace {

// Built once, on first use, through a function-local static. The builtin classes, window classes
// and window class members are registered before the GuardedCalls object is made. Each pair gives
// an entry's name and its argument count, and the last list names the exception the guarded calls
// catch.
const GuardedCalls& entries() {
  static const GuardedCalls* calls = [] {
    objects::registerBuiltinClasses();
    kova::ui::registerWindowClasses();
    kova::ui::registerWindowClassMembers();
    return new GuardedCalls({{"getScreenCount", 0}, {"getScreen", 1}, {"!GScreen!Left", 1}, {"!GScreen!Top", 1},
                             {"!GScreen!Width", 1}, {"!GScreen!Height", 1}, {"!GScreen!Depth", 1},
                             {"getFontCount", 0}, {"getFontName", 1}, {"getMouseX", 0}, {"getMouseY", 0},
                             {"getArrowCursor", 0}, {"getIBeamCursor", 0}, {"systemPixel", 2},
                             {"systemGestalt", 2}, {"win32getCommandLine", 0}, {"RuntimeMsgBox", 1},
                             {"getHilightColor", 0}, {"getSystemObject", 0}, {"getFrameColor", 0},
                             {"getFillColor", 0}, {"getTextColor", 0}, {"getLightTingeColor", 0},
                             {"getDarkTingeColor", 0}, {"getLightBevelColor", 0}, {"getDarkBevelColor", 0}},
                            {"OutOfBoundsException"});
  }();
  return *calls;
}

// Each argument is cast through uintptr_t to a 32-bit word, so integers and pointers (a screen
// object, &result) travel alike; -1 becomes 0xFFFFFFFF.
template <typename... Words>
GuardedOutcome call(const char* name, Words... words) {
  return entries().call(name, uint32_t(uintptr_t(words))...);
}

// Reads the outcome as a String and copies out its C text; the caller still unlocks the String
// afterwards.
std::string text(const GuardedOutcome& outcome) { return values::stringCText(outcome.pointer<values::String>()); }

}  // namespace

TEST(System, ScreensAreThoseWindowsReports) {
  // The expected count is what SM_CMONITORS reports, or 1 when it reports 0.
  EXPECT_EQ(int32_t(call("getScreenCount").word()), GetSystemMetrics(SM_CMONITORS) > 0 ? GetSystemMetrics(SM_CMONITORS) : 1);
  int32_t count = int32_t(call("getScreenCount").word());
  // -1 and count are the nearest indexes on either side of the valid range 0..count-1. For these,
  // getScreen is expected to answer null, with no further check of an exception.
  for (int32_t index : {-1, count}) {
    GuardedOutcome none = call("getScreen", index);
    EXPECT_EQ(none.pointer<objects::Object>(), nullptr) << index;
  }
  auto* screen = call("getScreen", 0).pointer<objects::Object>();
  ASSERT_NE(screen, nullptr);
  HDC context = GetDC(nullptr);
  // Colour depth is planes times bits per pixel; for example, 1 plane of 32 bits gives 32.
  int32_t depth = GetDeviceCaps(context, PLANES) * GetDeviceCaps(context, BITSPIXEL);
  ReleaseDC(nullptr, context);
  struct Field { const char* member; int32_t expected; };
  for (const Field& f : {Field{"!GScreen!Left", 0}, Field{"!GScreen!Top", 0},
                         Field{"!GScreen!Width", GetSystemMetrics(SM_CXSCREEN)},
                         Field{"!GScreen!Height", GetSystemMetrics(SM_CYSCREEN)}, Field{"!GScreen!Depth", depth}})
    EXPECT_EQ(int32_t(call(f.member, screen).word()), f.expected) << f.member;
  // The screen object came back locked from getScreen and is unlocked once every field has been
  // read.
  objects::unlockObject(screen);
}

TEST(System, FontNamesAndTheirBounds) {
  int32_t count = int32_t(call("getFontCount").word());
  ASSERT_GT(count, 0);
  GuardedOutcome first = call("getFontName", 0);
  EXPECT_EQ(first.exception, nullptr);
  EXPECT_FALSE(text(first).empty());
  values::unlockString(first.pointer<values::String>());
  // Unlike getScreen, getFontName out of range is expected to raise the caught exception, and that
  // exception object is unlocked here.
  for (int32_t index : {-1, count}) {
    GuardedOutcome refused = call("getFontName", index);
    ASSERT_NE(refused.exception, nullptr) << index;
    objects::unlockObject(refused.exception);
  }
}

TEST(System, PointerPixelsCursorsAndTheRest) {
  SetCursorPos(123, 45);
  EXPECT_EQ(call("getMouseX").word(), 123u);
  EXPECT_EQ(call("getMouseY").word(), 45u);

  // A pure red window: its pixels read as 0xFF0000.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  WNDCLASSA paint{};
  paint.lpfnWndProc = DefWindowProcA;
  paint.hbrBackground = red;
  paint.lpszClassName = "SystemTestRed";
  RegisterClassA(&paint);
  // A topmost 60 by 60 popup at 300,300, so 330,330 is its centre; the cursor is then moved to
  // 0,0, away from it.
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "SystemTestRed", "", WS_POPUP | WS_VISIBLE, 300, 300, 60, 60, nullptr,
                                nullptr, nullptr, nullptr);
  SetCursorPos(0, 0);
  UpdateWindow(window);
  uint32_t pixel = 0;
  DWORD start = GetTickCount();
  MSG message;
  // Reads the pixel until it is red or 5 seconds pass, dispatching this thread's messages between
  // reads so the window can paint. systemPixel answers 0x00RRGGBB, so pure red is 0xFF0000.
  while ((pixel = call("systemPixel", 330, 330).word()) != 0xFF0000 && GetTickCount() - start < 5000)
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  EXPECT_EQ(pixel, 0xFF0000u);
  DestroyWindow(window);
  DeleteObject(red);

  for (const char* entry : {"getArrowCursor", "getIBeamCursor"}) {
    auto* cursor = call(entry).pointer<objects::Object>();
    ASSERT_NE(cursor, nullptr) << entry;
    // The cursor object is expected to hold a non-null HCURSOR at byte offset 24.
    EXPECT_NE(objects::field<HCURSOR>(cursor, 24), nullptr) << entry;
    objects::unlockObject(cursor);
  }
  int32_t result = -1;
  // result starts at -1, so finding it 0 afterwards shows that systemGestalt wrote through the
  // pointer.
  EXPECT_EQ(call("systemGestalt", 7, &result).word(), 0u);
  EXPECT_EQ(result, 0);
  GuardedOutcome commandLine = call("win32getCommandLine");
  EXPECT_EQ(text(commandLine), GetCommandLineA());
  values::unlockString(commandLine.pointer<values::String>());
  COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  // A COLORREF is 0x00BBGGRR; the expected value is repacked as 0x00RRGGBB, so RGB(0,120,215)
  // becomes 0x0078D7.
  EXPECT_EQ(call("getHilightColor").word(),
            uint32_t(GetRValue(highlight)) << 16 | uint32_t(GetGValue(highlight)) << 8 | GetBValue(highlight));
  auto* system = call("getSystemObject").pointer<objects::Object>();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(std::string(values::stringCText(system->classRecord->name)), "SystemClass");
  objects::unlockObject(system);
}

TEST(System, TheStandardControlColoursAreTheOrdinarySetWithoutHighContrast) {
  HIGHCONTRASTA contrast{};
  contrast.cbSize = sizeof contrast;
  // The expected colours hold only without high contrast, so the test stops if it is on.
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0));
  ASSERT_FALSE(contrast.dwFlags & HCF_HIGHCONTRASTON);
  // chooseAppearance runs before any colour or font entry is read.
  kova::ui::chooseAppearance();
  const struct {
    const char* entry;
    uint32_t colour;   // 0x00RRGGBB
  } cases[] = {{"getFrameColor", 0x000000},      {"getFillColor", 0xFFFFFF},       {"getTextColor", 0x000000},
               {"getLightTingeColor", 0xE8E8E8}, {"getDarkTingeColor", 0xA0A0A0},  {"getLightBevelColor", 0xFFFFFF},
               {"getDarkBevelColor", 0x808080}};
  // Each entry's answer must equal its 0x00RRGGBB constant from the table above.
  for (const auto& c : cases) EXPECT_EQ(call(c.entry).word(), c.colour) << c.entry;
  EXPECT_STREQ(kova::ui::defaultTextFont(), "System");
  EXPECT_EQ(kova::ui::defaultTextSize(), 12);
}

TEST(System, TheMessageBoxShowsTheTextWithTheInformationIcon) {
  kova::test::MessageCapture boxes;
  values::String* said = values::makeCString("Saved.");
  // The string is unlocked right after the call; the recorded box keeps its own copy of the text,
  // which is checked below.
  call("RuntimeMsgBox", said);
  values::unlockString(said);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.boxes()[0].text, "Saved.");
  EXPECT_EQ(boxes.boxes()[0].caption, "Message");
  // Masking keeps only the icon and button bits, so other style flags such as modality do not
  // affect the comparison.
  EXPECT_EQ(boxes.boxes()[0].type & (MB_ICONMASK | MB_TYPEMASK), UINT(MB_ICONINFORMATION | MB_OK));
}
