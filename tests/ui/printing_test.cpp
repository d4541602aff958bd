// Printing to a real printer: the test adds a PostScript printer whose port
// is a file (a Letter page at 300 dots an inch), makes it the default, and
// prints through linked call sites of a kit-built image. The PostScript the
// printer writes shows where the application's units landed on each page.
#include <gtest/gtest.h>
#include <windows.h>
#include <dlgs.h>
#include <winspool.h>

#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "tests/support/driver.h"
#include "tests/support/file_printer.h"
#include "tests/support/input.h"
#include "tests/support/linked_calls.h"
#include "tools/kit/kit.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"

namespace objects = kova::objects;

namespace {

using kova::test::LinkedCalls;

const LinkedCalls& calls() {
  static const LinkedCalls* made = [] {
    objects::registerBuiltinClasses();
    kova::ui::registerWindowClasses();
    kova::ui::registerWindowClassMembers();
    return new LinkedCalls({{"RuntimeOpenPrinter", 1},
                            {"RuntimeOpenPrinterDialog", 1},
                            {"RuntimeGraphicsNextPage", 1},
                            {"RuntimeGraphicsFillRect", 5},
                            {"RuntimeUnlockObject", 1},
                            {"graphicsWidthGetter", 1},
                            {"graphicsHeightGetter", 1},
                            {"graphicsCopiesGetter", 1},
                            {"graphicsFirstPageGetter", 1},
                            {"graphicsLastPageGetter", 1},
                            {"printerSetupResSetter", 3},
                            {"printerSetupInfoGetter", 2}});
  }();
  return *made;
}

using kova::test::FilePrinter;

struct Fill {
  int32_t x, y, width, height;
  bool operator==(const Fill&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Fill& f) {
  return out << "{" << f.x << ", " << f.y << ", " << f.width << ", " << f.height << "}";
}

// The pages of a PostScript document, each with the rectangles it fills in
// device units: "x y moveto", "w 0 rlineto", "0 h rlineto".
std::vector<std::vector<Fill>> pagesOf(const std::string& document) {
  std::vector<std::vector<Fill>> pages;
  std::istringstream lines(document);
  std::string line;
  Fill fill{};
  int step = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second, third, rest;
    words >> first >> second >> third;
    bool three = !third.empty() && !(words >> rest);
    if (line.rfind("%%Page: ", 0) == 0) {
      pages.emplace_back();
      step = 0;
    } else if (three && third == "moveto") {
      fill = Fill{std::stoi(first), std::stoi(second), 0, 0};
      step = 1;
    } else if (three && step == 1 && second == "0" && third == "rlineto") {
      fill.width = std::stoi(first);
      step = 2;
    } else if (three && step == 2 && first == "0" && third == "rlineto") {
      fill.height = std::stoi(second);
      if (!pages.empty()) pages.back().push_back(fill);
      step = 0;
    } else {
      step = 0;
    }
  }
  return pages;
}

// Waits for a condition, up to ten seconds or the time given.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000) {
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (condition()) return true;
    Sleep(20);
  }
  return false;
}

HWND focusIn(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

// Clicks the control's middle until the click shows: a window the system
// already counts as shown may not yet be on the display.
bool clickUntil(HWND control, const std::function<bool()>& shows) {
  for (int tries = 0; tries < 10; ++tries) {
    RECT bounds;
    GetWindowRect(control, &bounds);
    kova::test::clickAt((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    if (waitFor(shows, 1000)) return true;
  }
  return false;
}

std::string textOf(HWND window) {
  char text[64] = {};
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// Answers this process's print dialog as a person does: pages `from` to
// `to`, that many copies, then OK. What went wrong, or empty.
std::string answerPrintDialog(const char* from, const char* to, const char* copies) {
  HWND dialog = nullptr;
  if (!waitFor([&] { return (dialog = kova::test::findProcessWindow(GetCurrentProcessId(), "#32770")) != nullptr; }))
    return "no print dialog";
  auto failed = [&](const std::string& what) {
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return what;
  };
  // The dialog may show before its controls are all made.
  HWND pages = nullptr;
  if (!waitFor([&] { return (pages = GetDlgItem(dialog, rad3)) && GetDlgItem(dialog, IDOK); }))
    return failed("the dialog has no Pages choice");
  if (!clickUntil(pages, [&] { return SendMessageA(pages, BM_GETCHECK, 0, 0) == BST_CHECKED; }))
    return failed("the Pages choice was not taken");
  for (auto [id, digits] : {std::pair{edt1, from}, std::pair{edt2, to}, std::pair{edt3, copies}}) {
    HWND edit = GetDlgItem(dialog, id);
    if (!clickUntil(edit, [&] { return focusIn(dialog) == edit; }))
      return failed("no focus in field " + std::to_string(id));
    kova::test::typeChord({VK_END});
    for (int i = 0; i < 5; ++i) kova::test::typeChord({VK_BACK});
    for (const char* digit = digits; *digit; ++digit) kova::test::typeChord({WORD(*digit)});
    if (!waitFor([&] { return textOf(edit) == digits; }))
      return failed("field " + std::to_string(id) + " holds " + textOf(edit));
  }
  if (!clickUntil(GetDlgItem(dialog, IDOK), [&] { return !IsWindow(dialog); })) return failed("OK did not close");
  return "";
}

}  // namespace

// At 300 dots an inch a unit is 300 / 72 dots from the printable area's
// corner; every page is mapped alike, and the document is written whole
// only once its Graphics is gone.
TEST(Printing, TheDefaultPrinterDrawsSeventyTwoUnitsAnInchOnEveryPage) {
  FilePrinter printer;
  ASSERT_EQ(printer.error(), "");
  objects::Object* g = calls().object("RuntimeOpenPrinter", 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(calls().word("graphicsWidthGetter", g), 612u) << "8.5 inches";
  EXPECT_EQ(calls().word("graphicsHeightGetter", g), 792u) << "11 inches";
  EXPECT_EQ(calls().word("graphicsCopiesGetter", g), 1u);
  EXPECT_EQ(calls().word("graphicsFirstPageGetter", g), 1u);
  EXPECT_EQ(calls().word("graphicsLastPageGetter", g), 9999u) << "every page";
  calls().word("RuntimeGraphicsFillRect", g, 72, 72, 144, 72);
  calls().word("RuntimeGraphicsNextPage", g);
  calls().word("RuntimeGraphicsFillRect", g, 36, 18, 36, 72);
  EXPECT_EQ(printer.printed().find("%%EOF"), std::string::npos) << "the document is still open";
  calls().word("RuntimeUnlockObject", g);
  std::string document = printer.printed();
  auto pages = pagesOf(document);
  ASSERT_EQ(pages.size(), 2u) << document;
  EXPECT_EQ(pages[0], (std::vector<Fill>{{300, 300, 600, 300}})) << document;
  EXPECT_EQ(pages[1], (std::vector<Fill>{{150, 75, 150, 300}})) << document;
  EXPECT_NE(document.find("%%Trailer\n%%Pages: 2\n%%EOF"), std::string::npos) << document;
}

// A setup draws in its own resolutions, and its printer, once chosen, is
// used again as it was.
TEST(Printing, ASetupsResolutionsMapItsPages) {
  FilePrinter printer;
  ASSERT_EQ(printer.error(), "");
  objects::Object* setup = objects::createObject(objects::findBuiltinClass("PrinterSetup"));
  calls().word("printerSetupResSetter", setup, 0, 100);   // vertical
  calls().word("printerSetupResSetter", setup, 1, 150);   // horizontal
  for (const char* when : {"the default printer asked for", "the printer the setup keeps"}) {
    SCOPED_TRACE(when);
    objects::Object* g = calls().object("RuntimeOpenPrinter", setup);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(calls().word("graphicsWidthGetter", g), 1275u);
    EXPECT_EQ(calls().word("graphicsHeightGetter", g), 1100u);
    EXPECT_EQ(calls().word("graphicsCopiesGetter", g), 1u);
    EXPECT_EQ(calls().word("graphicsFirstPageGetter", g), 1u);
    EXPECT_EQ(calls().word("graphicsLastPageGetter", g), 9999u);
    calls().word("RuntimeGraphicsFillRect", g, 150, 100, 300, 100);
    calls().word("RuntimeGraphicsFillRect", g, -30, -20, 60, 40);
    calls().word("RuntimeUnlockObject", g);
    std::string document = printer.printed();
    auto pages = pagesOf(document);
    ASSERT_EQ(pages.size(), 1u) << document;
    EXPECT_EQ(pages[0], (std::vector<Fill>{{300, 300, 600, 300}, {0, 0, 60, 60}}))
        << "the second reaches into the margin: the printable area clips it\n" << document;
    EXPECT_NE(document.find("0 0 2400 3000 rectclip"), std::string::npos) << document;
  }
  // The printable area is 8 by 10 inches, a quarter inch from the left and
  // half an inch from the top of the page.
  struct Case {
    int32_t selector;
    int32_t expected;
    const char* what;
  };
  for (const Case& c : {Case{2, 0, "Left"}, Case{3, 0, "Top"}, Case{4, 1200, "Width"}, Case{5, 1000, "Height"},
                        Case{6, -38, "PageLeft"}, Case{7, -50, "PageTop"}, Case{8, 1275, "PageWidth"},
                        Case{9, 1100, "PageHeight"}, Case{10, 300, "MaxVerticalResolution"},
                        Case{11, 300, "MaxHorizontalResolution"}})
    EXPECT_EQ(int32_t(calls().word("printerSetupInfoGetter", setup, c.selector)), c.expected) << c.what;
  objects::unlockObject(setup);
}

// The pages and copies chosen in the print dialog come back with the page,
// which prints to the printer chosen there.
TEST(Printing, ThePrintDialogsPagesAndCopiesComeBack) {
  FilePrinter printer;
  ASSERT_EQ(printer.error(), "");
  std::string answered;
  std::thread person([&] { answered = answerPrintDialog("2", "3", "2"); });
  objects::Object* g = calls().object("RuntimeOpenPrinterDialog", 0);
  person.join();
  ASSERT_EQ(answered, "");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(calls().word("graphicsCopiesGetter", g), 2u);
  EXPECT_EQ(calls().word("graphicsFirstPageGetter", g), 2u);
  EXPECT_EQ(calls().word("graphicsLastPageGetter", g), 3u);
  calls().word("RuntimeGraphicsFillRect", g, 72, 72, 144, 72);
  calls().word("RuntimeUnlockObject", g);
  std::string document = printer.printed();
  auto pages = pagesOf(document);
  ASSERT_EQ(pages.size(), 1u) << document;
  EXPECT_EQ(pages[0], (std::vector<Fill>{{300, 300, 600, 300}})) << document;
}
