// Windows declared in source, compiled and run: the test process acts as the
// user on the real display (it types into the edit field, clicks the
// buttons, picks menu items) and reads what the application shows and
// traces. Malformed window, control, menu and settings blocks give errors.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "tests/support/driver.h"
#include "tests/support/file_printer.h"
#include "tests/support/input.h"
#include "tests/support/screen.h"
#include "tools/kit/kit.h"

namespace {

using kova::test::findChild;
using kova::test::windowText;

using kova::compiler::SourceFile;
using kova::test::EngineRun;

// One step of the user's script, run on the application's window once it is
// in front; it answers true when done (a wait answers false until it sees
// the change).
using Step = std::function<bool(HWND window)>;

struct AppRun {
  EngineRun engine;
  std::string trace;
  size_t stepsDone = 0;
};

std::string lastDirectory;
std::string directoryOfLastRun() { return lastDirectory; }

// The steps run on the application's top-level window of `windowClass`.
AppRun compileAndDrive(const std::string& source, const std::vector<Step>& steps,
                       const char* windowClass = "KVWindow") {
  AppRun run;
  const kova::compiler::Compilation compiled = kova::compiler::compile({{"app.kvb", source}});
  EXPECT_TRUE(compiled.ok) << compiled.errorText;
  if (!compiled.ok) return run;
  const std::string directory = kova::test::makeTempDirectory("windows");
  lastDirectory = directory;
  const std::string exe = directory + "\\app.exe";
  kit::packageExecutable(compiled.image, kova::test::enginePath(), exe);
  run.engine = kova::test::runEngine(exe, directory, "", IDOK, 30000, [&](DWORD process, DWORD) {
    HWND found = kova::test::findProcessWindow(process, windowClass);
    if (!found || run.stepsDone >= steps.size()) return;
    if (GetForegroundWindow() != found) {
      SetForegroundWindow(found);
      return;
    }
    if (steps[run.stepsDone](found)) ++run.stepsDone;
  });
  // The executable is the engine's size; runs would fill the disk with them.
  DeleteFileA(exe.c_str());
  EXPECT_EQ(run.stepsDone, steps.size()) << "the script stopped at step " << run.stepsDone;
  const std::string tracePath = directory + "\\trace.log";
  if (GetFileAttributesA(tracePath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    const std::vector<uint8_t> bytes = kova::test::readFile(tracePath);
    run.trace.assign(bytes.begin(), bytes.end());
  }
  return run;
}


// A control's text as the control itself gives it (GetWindowText reads
// only the caption of another process's windows).
std::string controlText(HWND control) {
  char text[256] = "";
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, LPARAM(text), SMTO_ABORTIFHUNG, 1000, &copied);
  return text;
}

Step click(const char* className, const char* caption = nullptr) {
  return [=](HWND top) {
    HWND control = findChild(top, className, caption);
    if (!control) return false;
    RECT rect{};
    GetWindowRect(control, &rect);
    kova::test::clickAt((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return true;
  };
}
// Letters and spaces, typed key by key.
Step type(const std::string& text) {
  return [text](HWND) {
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') kova::test::typeChord({VK_SHIFT, WORD(c)});
      else if (c >= 'a' && c <= 'z') kova::test::typeChord({WORD(c - 'a' + 'A')});
      else kova::test::typeChord({WORD(VK_SPACE)});
    }
    return true;
  };
}
Step keys(std::initializer_list<WORD> chord) {
  std::vector<WORD> held(chord);
  return [held](HWND) {
    kova::test::typeChord(held);
    return true;
  };
}
Step titleIs(const std::string& title) {
  return [title](HWND top) { return windowText(top) == title; };
}
// A message box of the application: shown, then (once the driver has
// answered it) gone; the window's steps wait for both.
BOOL CALLBACK findDialog(HWND window, LPARAM context) {
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) == "#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<bool*>(context) = true;
    return FALSE;
  }
  return TRUE;
}
bool dialogShown(HWND top) {
  bool found = false;
  EnumThreadWindows(GetWindowThreadProcessId(top, nullptr), findDialog, LPARAM(&found));
  return found;
}
// The driver answers a message box as soon as it sees it, often before a
// step could: this waits a moment for the box to come and then for none.
Step messageBoxAnswered() {
  auto since = std::make_shared<DWORD>(0);
  return [since](HWND top) {
    if (!*since) *since = GetTickCount();
    return GetTickCount() - *since > 800 && !dialogShown(top);
  };
}
Step textIs(const char* className, const std::string& text) {
  return [=](HWND top) {
    HWND control = findChild(top, className);
    return control && controlText(control) == text;
  };
}
Step closeWindow() {
  return [](HWND top) {
    PostMessageA(top, WM_CLOSE, 0, 0);
    return true;
  };
}

// A name list: typed names are added by the button, an empty one refused.
const char* const namesProgram = R"(
Class App Inherits Application
End Class

Window MainWindow Default
  Title = "Names"
  Width = 360
  Height = 240

  Control NameField As EditField
    Left = 10
    Top = 10
    Width = 200
    Height = 24
  End Control

  Control AddButton As PushButton
    Left = 220
    Top = 10
    Width = 80
    Height = 26
    Caption = "Add"
  End Control

  Control Names As Listbox
    Left = 10
    Top = 50
    Width = 290
    Height = 150
  End Control

  Sub Open()
    Trace("open " + Str(Names.ListCount) + " " + Self.Title)
  End Sub

  Sub AddButton_Action()
    If NameField.Text = "" Then
      MsgBox("A name is needed")
      Return
    End If
    Names.AddRow(NameField.Text)
    NameField.Text = ""
    MainWindow.Title = "Names: " + Str(Names.ListCount)
    Trace("added " + Names.List(Names.ListCount - 1))
  End Sub

  Sub Close()
    Trace("close " + Str(Names.ListCount))
  End Sub
End Window
)";

TEST(Windows, TypedNamesAreAddedToTheListByTheButtonAndAnEmptyOneIsRefused) {
  std::vector<Step> steps = {click("RICHEDIT"), type("Ada"), textIs("RICHEDIT", "Ada"), click("Button", "Add"),
                             titleIs("Names: 1"), textIs("RICHEDIT", ""), click("Button", "Add")};
  for (const Step& step : {messageBoxAnswered(), click("RICHEDIT"), type("Alan"), textIs("RICHEDIT", "Alan"), click("Button", "Add"),
                           titleIs("Names: 2"), closeWindow()})
    steps.push_back(step);
  AppRun run = compileAndDrive(namesProgram, steps);
  EXPECT_FALSE(run.engine.timedOut);
  ASSERT_EQ(run.engine.dialogs.size(), 1u) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.engine.dialogs[0].text, "A name is needed");
  EXPECT_EQ(run.trace, "open 0 Names\radded Ada\radded Alan\rclose 2\r");
}

// A menu bar: the window handles File > Add by its command key and the two
// items of the array File > Recent by one handler given their Index; the
// application handles File > Quit, and its EnableMenuItems, raised when the
// menu bar is entered, shows that its Activate came before.
const char* const menuProgram = R"(
Settings
  Title = "Menu Test"
End Settings

MenuBar
  Menu FileMenu "&File"
    Item FileAdd "&Add" Key "D"
    Separator
    Menu FileRecent "Recent"
      Item FileRecentClear "Clear"
      Item RecentFile(0) "Alpha" Key "1"
      Item RecentFile(1) "Beta" Key "2"
    End Menu
    Item FileQuit "&Quit" Key "Q"
  End Menu
End MenuBar

Class App Inherits Application
  Dim active As Boolean

  MenuHandler FileQuit
    Trace("quit")
    Quit
  End MenuHandler

  Sub Activate()
    active = True
  End Sub

  Sub Deactivate()
    active = False
  End Sub

  Sub EnableMenuItems()
    If active Then Main.Title = "Enabled while active"
  End Sub
End Class

Window Main
  Title = "Menus"
  Control Names As Listbox
    Left = 10
    Top = 10
    Width = 200
    Height = 100
  End Control

  MenuHandler FileAdd
    Names.AddRow("row")
    Self.Title = "Rows: " + Str(Names.ListCount)
  End MenuHandler

  MenuHandler RecentFile(Index As Integer)
    Title = "Recent " + Str(Index)
  End MenuHandler
End Window
)";

TEST(Windows, MenuItemsReachTheHandlersOfTheWindowAndOfTheApplication) {
  // Menus are the engine process's own: the test sees that the window has
  // a menu bar and works it by its command keys.
  AppRun run = compileAndDrive(menuProgram, {[](HWND top) { return GetMenu(top) != nullptr; },
                                             keys({VK_CONTROL, 'D'}), titleIs("Rows: 1"), keys({VK_CONTROL, 'D'}),
                                             titleIs("Rows: 2"), keys({VK_CONTROL, '2'}), titleIs("Recent 1"),
                                             keys({VK_CONTROL, '1'}), titleIs("Recent 0"), keys({VK_MENU}),
                                             titleIs("Enabled while active"), keys({VK_ESCAPE}),
                                             keys({VK_CONTROL, 'Q'})});
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.trace, "quit\r");
}

// A second window, opened the first time its name is used; its controls
// reached through its name from the first window's handlers.
const char* const twoWindowsProgram = R"(
Class App Inherits Application
End Class

Window Main Default
  Title = "Main"
  Control OpenButton As PushButton
    Left = 10
    Top = 10
    Width = 120
    Height = 26
    Caption = "Details"
  End Control

  Sub OpenButton_Action()
    Details.Note.Text = "from main"
    Details.Title = "Details of " + Self.Title
    Trace("opened " + Details.Note.Text)
  End Sub
End Window

Window Details
  Title = "Details"
  Left = 300
  Top = 200
  Width = 300
  Height = 120
  Control Note As StaticText
    Left = 10
    Top = 10
    Width = 200
    Height = 20
  End Control

  Sub Open()
    Trace("details open " + Note.Text)
  End Sub

  Sub Close()
    Trace("details close")
  End Sub
End Window
)";

TEST(Windows, ASecondWindowOpensWhenItsNameIsFirstUsed) {
  std::vector<Step> steps = {click("Button", "Details"),
                             [](HWND) { return FindWindowA("KVWindow", "Details of Main") != nullptr; },
                             [](HWND) {
                               PostMessageA(FindWindowA("KVWindow", "Details of Main"), WM_CLOSE, 0, 0);
                               return true;
                             },
                             [](HWND) { return FindWindowA("KVWindow", "Details of Main") == nullptr; },
                             closeWindow()};
  AppRun run = compileAndDrive(twoWindowsProgram, steps);
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.trace, "details open \ropened from main\rdetails close\r");
}

// Settings: the title and multiple-document mode, where the default window
// opens inside the frame window.
TEST(Windows, SettingsGiveTheFrameItsTitleAndTheWindowsTheirFrame) {
  const char* program = R"(
Settings
  Title = "Frame Test"
  MultipleDocument = True
End Settings

Class App Inherits Application
End Class

Window Document Default
  Title = "First document"
End Window
)";
  std::string frameTitle;
  bool documentInside = false;
  std::vector<Step> steps = {[&](HWND frame) {
                               HWND client = FindWindowExA(frame, nullptr, "MDICLIENT", nullptr);
                               HWND document = client ? FindWindowExA(client, nullptr, "KV_MDICHILD", nullptr) : nullptr;
                               if (!document) return false;
                               frameTitle = windowText(frame);
                               documentInside = windowText(document) == "First document";
                               return true;
                             },
                             closeWindow()};
  AppRun run = compileAndDrive(program, steps, "KV_MDIFRAME");
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(frameTitle, "Frame Test");
  EXPECT_TRUE(documentInside);
}

// The n-th (from 0) control window of a class, in creation order.
struct NthSearch {
  const char* className;
  int left;
  HWND found;
};
BOOL CALLBACK matchNth(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<NthSearch*>(context);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (lstrcmpiA(name, search->className) != 0 || search->left-- > 0) return TRUE;
  search->found = window;
  return FALSE;
}
HWND nthChild(HWND top, const char* className, int n) {
  NthSearch search{className, n, nullptr};
  EnumChildWindows(top, matchNth, LPARAM(&search));
  return search.found;
}
Step clickNth(const char* className, int n) {
  return [=](HWND top) {
    HWND control = nthChild(top, className, n);
    if (!control) return false;
    RECT rect{};
    GetWindowRect(control, &rect);
    kova::test::clickAt((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return true;
  };
}
Step nthTextIs(const char* className, int n, const std::string& text) {
  return [=](HWND top) {
    HWND control = nthChild(top, className, n);
    return control && controlText(control) == text;
  };
}

TEST(Windows, TheAddressBookKeepsSearchesAndExportsPeople) {
  // The demo's source: it starts with three people in a three-column list
  // bound to a query; an empty name is refused; a saved person joins the
  // list; a click on a row shows that person in the form, and Delete takes
  // them out; the search (the query's parameter; LIKE tells case) narrows
  // the list; File > Export writes every person, tab-separated; File >
  // Print, its dialog answered with OK, prints the listed person on the
  // default printer, a file printer here. The edit fields in order: search,
  // name, phone, e-mail.
  const std::vector<uint8_t> bytes = kova::test::readFile(KOVA_DEMO_SOURCES "\\addressbook.kvb");
  kova::test::FilePrinter printer;
  ASSERT_EQ(printer.error(), "");
  // The list is the widest drawn pane; its rows lie below the heading.
  const auto clickRow = [](int row) -> Step {
    return [row](HWND top) {
      struct Widest {
        HWND found = nullptr;
        LONG width = 0;
      } widest;
      for (int n = 0; HWND pane = nthChild(top, "KV_Pane", n); ++n) {
        RECT rect{};
        GetWindowRect(pane, &rect);
        if (rect.right - rect.left > widest.width) widest = {pane, rect.right - rect.left};
      }
      if (!widest.found) return false;
      RECT rect{};
      GetWindowRect(widest.found, &rect);
      kova::test::clickAt(rect.left + 40, rect.top + 30 + 18 * row);
      return true;
    };
  };
  std::vector<Step> steps = {titleIs("Address Book (3)"), click("Button", "&Save"), messageBoxAnswered(),
                             clickNth("RICHEDIT", 1), type("Edsger"), nthTextIs("RICHEDIT", 1, "Edsger"),
                             clickNth("RICHEDIT", 2), type("five"), nthTextIs("RICHEDIT", 2, "five"),
                             click("Button", "&Save"), titleIs("Address Book (4)"),
                             clickRow(1), nthTextIs("RICHEDIT", 1, "Alan Turing"), nthTextIs("RICHEDIT", 2, "555 0102"),
                             click("Button", "&Delete"), titleIs("Address Book (3)"),
                             clickRow(1), nthTextIs("RICHEDIT", 1, "Edsger"), nthTextIs("RICHEDIT", 2, "five"),
                             clickNth("RICHEDIT", 0), type("Gr"), titleIs("Address Book (1)"),
                             keys({VK_CONTROL, 'E'})};
  std::string exported;
  steps.push_back([&](HWND) {
    exported.clear();
    if (GetFileAttributesA((directoryOfLastRun() + "\\addressbook.txt").c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    const std::vector<uint8_t> text = kova::test::readFile(directoryOfLastRun() + "\\addressbook.txt");
    exported.assign(text.begin(), text.end());
    return exported.size() > 60;
  });
  steps.push_back(keys({VK_CONTROL, 'P'}));
  std::string printed;
  steps.push_back([&](HWND) {
    printed = printer.printed();
    return printed.find("%%EOF") != std::string::npos;
  });
  steps.push_back(closeWindow());
  AppRun run = compileAndDrive(std::string(bytes.begin(), bytes.end()), steps);
  EXPECT_FALSE(run.engine.timedOut);
  ASSERT_EQ(run.engine.dialogs.size(), 2u) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.engine.dialogs[0].text, "A person needs a name.");
  EXPECT_EQ(run.engine.dialogs[1].caption, "Print");
  EXPECT_EQ(kova::test::FilePrinter::pagesIn(printed), 1) << printed;
  // The printer draws each character by its glyph's name: the title, then
  // the listed person's three cells.
  std::string shown;
  const std::map<std::string, char> names = {{"space", ' '}, {"at", '@'}, {"period", '.'}, {"zero", '0'}, {"one", '1'},
                                             {"three", '3'}, {"five", '5'}};
  for (size_t at = printed.find(" glyphshow"); at != std::string::npos; at = printed.find(" glyphshow", at + 1)) {
    const size_t slash = printed.rfind('/', at);
    const std::string glyph = printed.substr(slash + 1, at - slash - 1);
    shown += glyph.size() == 1 ? glyph[0] : names.count(glyph) ? names.at(glyph) : '?';
  }
  EXPECT_EQ(shown, "Address BookGrace Hopper555 0103grace@example.org");
  EXPECT_EQ(exported,
            "Ada Lovelace\t555 0101\tada@example.org\r\n"
            "Edsger\tfive\t\r\n"
            "Grace Hopper\t555 0103\tgrace@example.org\r\n");
}

// The pointer pressed, moved or released at a screen point, each event
// carrying the point itself.
void mouseAt(int x, int y, DWORD button) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = x * 65536 / GetSystemMetrics(SM_CXSCREEN) + 1;
  input.mi.dy = y * 65536 / GetSystemMetrics(SM_CYSCREEN) + 1;
  input.mi.dwFlags = button | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}
// The screen rectangle of a control window.
RECT screenRect(HWND top, const char* className) {
  RECT rect{};
  if (HWND control = findChild(top, className)) GetWindowRect(control, &rect);
  return rect;
}

// A sketch pad: the canvas's MouseDown starts a stroke and answers True,
// so that MouseDrag draws each segment at once (through the canvas's own
// Graphics) and MouseUp counts the points; Paint draws every stroke again
// in red. The handlers reach the window's arrays, fields and Title by
// their bare names. The window paints a green mark beside the canvas and
// hears a press in its corner.
const char* const sketchProgram = R"(
Class App Inherits Application
End Class

Module Shared
  Dim strokes As String   ' a module name the window's own field hides
End Module

Window Sketch Default
  Title = "Sketch"
  Left = 60
  Top = 60
  Width = 340
  Height = 260
  Dim xs(-1) As Integer
  Dim ys(-1) As Integer
  Dim strokes As Integer
  Dim paints As Integer

  Control Pad As Canvas
    Left = 20
    Top = 20
    Width = 300
    Height = 200
  End Control

  Function Pad_MouseDown(X As Integer, Y As Integer) As Boolean
    strokes = strokes + 1
    xs.Append(-1)
    ys.Append(-1)
    xs.Append(X)
    ys.Append(Y)
    Trace("down " + Str(strokes) + " " + Me.Name)
    Return True
  End Function

  Sub Pad_MouseDrag(X As Integer, Y As Integer)
    Dim last As Integer = UBound(xs)
    If X = xs(last) And Y = ys(last) Then Return
    Me.Graphics.ForeColor = &c0000FF
    Me.Graphics.DrawLine(xs(last), ys(last), X, Y)
    xs.Append(X)
    ys.Append(Y)
  End Sub

  Sub Pad_MouseUp(X As Integer, Y As Integer)
    Title = "Points " + Str(UBound(xs) + 1 - 2 * strokes)
    Dim side As String = "left"
    If X > 150 Then side = "right"
    If UBound(xs) > 4 Then side = side + ", dragged"
    Trace("up " + side)
  End Sub

  Sub Pad_Paint(g As Graphics)
    paints = paints + 1
    g.ForeColor = &cFF0000
    g.PenWidth = 3
    g.PenHeight = 3
    For i As Integer = 1 To UBound(xs)
      If xs(i - 1) >= 0 And xs(i) >= 0 Then g.DrawLine(xs(i - 1), ys(i - 1), xs(i), ys(i))
    Next
    If UBound(xs) > 0 Then Trace("paint " + Str(g.Width) + "x" + Str(g.Height))
  End Sub

  Function MouseDown(X As Integer, Y As Integer) As Boolean
    If X < 20 And Y < 20 Then Trace("window down in the corner")
    Return False
  End Function

  Sub Paint(g As Graphics)
    g.ForeColor = &c00C000
    g.FillRect(325, 5, 10, 10)
  End Sub
End Window
)";

TEST(Windows, ACanvasRecordsAStrokeDraggedAcrossItAndPaintsItAgain) {
  RECT pad{};
  const int row = 110;   // the stroke's height inside the canvas
  std::vector<Step> steps = {[&](HWND top) {
    pad = screenRect(top, "KV_Pane");
    if (pad.right <= pad.left) return false;
    mouseAt(pad.left + 30, pad.top + row, 0);
    return true;
  }};
  steps.push_back([&](HWND) {
    mouseAt(pad.left + 30, pad.top + row, MOUSEEVENTF_LEFTDOWN);
    return true;
  });
  for (int x = 60; x <= 270; x += 30)
    steps.push_back([&, x](HWND) {
      mouseAt(pad.left + x, pad.top + row, 0);
      return true;
    });
  steps.push_back([&](HWND) {
    mouseAt(pad.left + 270, pad.top + row, MOUSEEVENTF_LEFTUP);
    return true;
  });
  steps.push_back([](HWND top) { return windowText(top).rfind("Points ", 0) == 0; });
  // Covered and shown again: the canvas paints the stroke from its points.
  COLORREF drawn = CLR_INVALID, beside = CLR_INVALID, mark = CLR_INVALID;
  steps.push_back([&](HWND top) {
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return true;
  });
  steps.push_back([&](HWND) {
    Sleep(300);
    HDC screen = GetDC(nullptr);
    drawn = GetPixel(screen, pad.left + 150, pad.top + row);
    beside = GetPixel(screen, pad.left + 150, pad.top + row + 40);
    mark = GetPixel(screen, pad.right + 10, pad.top - 10);   // the window's (330, 10)
    ReleaseDC(nullptr, screen);
    kova::test::keepScreen(RECT{pad.left - 30, pad.top - 60, pad.right + 30, pad.bottom + 30}, "compiler_sketch");
    return true;
  });
  steps.push_back([&](HWND) {
    kova::test::clickAt(pad.left - 12, pad.top - 12);
    return true;
  });
  steps.push_back(messageBoxAnswered());   // a pause for the click to arrive
  steps.push_back(closeWindow());
  AppRun run = compileAndDrive(sketchProgram, steps);
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.trace.rfind("down 1 Pad\rup right, dragged\rpaint 300x200\r", 0), 0u) << run.trace;
  EXPECT_EQ(drawn, RGB(255, 0, 0)) << std::hex << drawn;
  EXPECT_NE(beside, RGB(255, 0, 0)) << std::hex << beside;
  EXPECT_EQ(mark, RGB(0, 192, 0)) << std::hex << mark;
  const std::string corner = "window down in the corner\r";
  EXPECT_TRUE(run.trace.size() > corner.size() && run.trace.compare(run.trace.size() - corner.size(), corner.size(), corner) == 0)
      << run.trace;
}

// Keys typed into an edit field: the field's KeyDown sees each key first
// and refuses "x"; what it passes on reaches the window's KeyDown, which
// keeps digits out of the field by answering True.
const char* const keysProgram = R"(
Class App Inherits Application
End Class

Window Keys Default
  Title = "Keys"
  Width = 300
  Height = 120
  Dim digits As String

  Control Entry As EditField
    Left = 10
    Top = 10
    Width = 200
    Height = 24
  End Control

  Function Entry_KeyDown(Key As String) As Boolean
    Trace("field " + Key)
    Return Key = "x"
  End Function

  Function KeyDown(Key As String) As Boolean
    Trace("window " + Key)
    If Key < "0" Or Key > "9" Then Return False
    digits = digits + Key
    Title = "Digits " + digits
    Return True
  End Function
End Window
)";

TEST(Windows, KeyDownHandlersSeeEachTypedKeyAndKeepTheOnesTheyAnswerTrueFor) {
  AppRun run = compileAndDrive(keysProgram, {click("RICHEDIT"), type("ab"), keys({'1'}), type("x"), keys({'2'}),
                                             keys({VK_SHIFT, '2'}), type("c"), titleIs("Digits 12"),
                                             textIs("RICHEDIT", "ab@c"), closeWindow()});
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.trace,
            "field a\rwindow a\rfield b\rwindow b\rfield 1\rwindow 1\rfield x\rfield 2\rwindow 2\r"
            "field @\rwindow @\rfield c\rwindow c\r");
}

// A control array of three buttons, and a fourth made in Open, with one
// handler, which learns the member's index; the window's own method,
// field, control and Title by their bare names, where a parameter and a
// module variable of the same names are also in sight. Digit_Big is a
// control of its own, whose Action is Digit_Big_Action.
const char* const digitsProgram = R"(
Class App Inherits Application
End Class

Module Shared
  Dim Shown As Integer    ' hidden in the window by its control Shown
  Dim presses As String   ' hidden in the window by its field
End Module

Window Digits Default
  Title = "Digits"
  Width = 300
  Height = 120
  Dim presses As Integer

  Control Digit(0) As PushButton
    Left = 10
    Top = 10
    Width = 60
    Height = 26
    Caption = "zero"
  End Control
  Control Digit(1) As PushButton
    Left = 80
    Top = 10
    Width = 60
    Height = 26
    Caption = "one"
  End Control
  Control Digit(2) As PushButton
    Left = 150
    Top = 10
    Width = 60
    Height = 26
    Caption = "two"
  End Control
  Control Shown As StaticText
    Left = 10
    Top = 50
    Width = 200
    Height = 20
  End Control
  Control Digit_Big As PushButton
    Left = 10
    Top = 80
    Width = 60
    Height = 26
    Caption = "big"
  End Control

  Sub Digit_Big_Action()
    Note("big " + Me.Name)
  End Sub

  Sub Open()
    Digit(2).Caption = "TWO"
    Note(Left("opening", 4) + " " + Digit(0).Caption + " " + Str(Digit(1).Index))
    Dim extra As PushButton = New Digit
    extra.Left = 220
    extra.Caption = "three"
    Note("clone " + Str(extra.Index))
  End Sub

  Sub Note(Title As String)
    Trace(Title)
  End Sub

  Sub Digit_Action(Index As Integer)
    presses = presses + 1
    Shown.Text = Shown.Text + Str(Index)
    Title = "Pressed " + Str(presses)
    Note(Str(Index) + " " + Me.Caption + " " + Me.Name + " " + Str(Me.Index) + " " + Shown.Text)
    If Index = 0 Then Close
  End Sub

  Sub Close()
    Note("close " + Str(presses))
  End Sub
End Window
)";

TEST(Windows, AControlArraySharesOneHandlerThatLearnsWhichMemberRaisedIt) {
  AppRun run = compileAndDrive(digitsProgram, {click("Button", "one"), titleIs("Pressed 1"), click("Button", "TWO"),
                                               titleIs("Pressed 2"), click("Button", "three"), titleIs("Pressed 3"),
                                               click("Button", "big"), click("Button", "zero")});
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.trace,
            "open zero 1\rclone 3\r1 one Digit 1 1\r2 TWO Digit 2 12\r3 three Digit 3 123\rbig Digit_Big\r"
            "0 zero Digit 0 1230\rclose 4\r");
}

// A timer of the program's own class counts three firings and stops itself
// (its Mode by its bare name); the buttons copy the window's title to the
// system clipboard and paste what the driver put there.
const char* const clockProgram = R"(
Class App Inherits Application
End Class

Class Ticker Inherits Timer
  Dim count As Integer

  Sub Action()
    count = count + 1
    Clock.Ticks.Text = "Ticks: " + Str(count)
    If count = 3 Then
      Mode = 0
      Clock.Title = "Stopped at " + Str(count)
    End If
  End Sub
End Class

Window Clock Default
  Title = "Clock"
  Width = 320
  Height = 120
  Dim ticker As Ticker

  Control Ticks As StaticText
    Left = 10
    Top = 10
    Width = 200
    Height = 20
  End Control
  Control Copy As PushButton
    Left = 10
    Top = 40
    Width = 80
    Height = 26
    Caption = "Copy"
  End Control
  Control Paste As PushButton
    Left = 100
    Top = 40
    Width = 80
    Height = 26
    Caption = "Paste"
  End Control
  Control Pasted As EditField
    Left = 10
    Top = 76
    Width = 200
    Height = 24
  End Control

  Sub Open()
    ticker = New Ticker
    ticker.Period = 50
    ticker.Mode = 2
  End Sub

  Sub Copy_Action()
    Dim c As New Clipboard
    c.Text = Title
    c.Close
    Trace("copied " + Title + " after " + Ticks.Text)
  End Sub

  Sub Paste_Action()
    Dim c As New Clipboard
    If c.TextAvailable Then Pasted.Text = c.Text
    c.Close
    Trace("pasted " + Pasted.Text)
  End Sub
End Window
)";

std::string clipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE block = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(block))) text = bytes;
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}
bool placeClipboardText(const std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  const bool placed = SetClipboardData(CF_TEXT, block) != nullptr;
  CloseClipboard();
  return placed;
}

TEST(Windows, ATimerOfTheProgramFiresAndStopsAndTheClipboardCarriesText) {
  std::string copied;
  AppRun run = compileAndDrive(clockProgram, {titleIs("Stopped at 3"), click("Button", "Copy"),
                                              [&](HWND) {
                                                copied = clipboardText();
                                                return !copied.empty();
                                              },
                                              [](HWND) { return placeClipboardText("from the driver"); },
                                              click("Button", "Paste"), textIs("RICHEDIT", "from the driver"),
                                              closeWindow()});
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(copied, "Stopped at 3");
  EXPECT_EQ(run.trace, "copied Stopped at 3 after Ticks: 3\rpasted from the driver\r");
}

// A slider's ValueChanged, raised as the user moves it with the keys,
// shows the value in the title; Open sets the range from code.
TEST(Windows, ASliderMovedByTheUserRaisesValueChanged) {
  const char* program = R"(
Class App Inherits Application
End Class

Window Level Default
  Title = "Level"
  Width = 300
  Height = 100
  Control Volume As Slider
    Left = 10
    Top = 10
    Width = 200
    Height = 30
  End Control

  Sub Open()
    Volume.Maximum = 20
    Volume.Value = 5
    Title = "Level " + Str(Volume.Value) + " of " + Str(Volume.Maximum)
  End Sub

  Sub Volume_ValueChanged()
    Title = "Level " + Str(Volume.Value)
  End Sub
End Window
)";
  AppRun run = compileAndDrive(program, {titleIs("Level 5 of 20"), click("msctls_trackbar32"), keys({VK_END}),
                                         titleIs("Level 20"),
                                         keys({VK_HOME}), titleIs("Level 0"), closeWindow()});
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
}

// The pointer over a button and off it again raises the button's
// MouseEnter, MouseMove (in window coordinates) and MouseExit; a resized
// window raises Resized, which reads its Width and Height by their bare
// names.
TEST(Windows, ThePointerAndTheWindowsSizeReachTheirEvents) {
  const char* program = R"(
Class App Inherits Application
End Class

Window Pointer Default
  Title = "Pointer"
  Width = 300
  Height = 150
  Dim moves As Integer

  Control Hover As PushButton
    Left = 100
    Top = 50
    Width = 100
    Height = 40
    Caption = "Hover"
  End Control

  Sub Hover_MouseEnter()
    Trace("enter " + Me.Caption)
  End Sub

  Sub Hover_MouseMove(X As Integer, Y As Integer)
    moves = moves + 1
    If moves = 1 And X >= 100 And X < 200 And Y >= 50 And Y < 90 Then Trace("move inside")
  End Sub

  Sub Hover_MouseExit()
    Trace("exit")
    Title = "Left the button"
  End Sub

  Sub Resized()
    Title = "Size " + Str(Width) + "x" + Str(Height)
  End Sub
End Window
)";
  std::vector<Step> steps = {[](HWND top) {
                               const RECT client = kova::test::clientOnScreen(top);
                               mouseAt(client.left + 150, client.top + 70, 0);
                               return true;
                             },
                             [](HWND top) {
                               const RECT client = kova::test::clientOnScreen(top);
                               mouseAt(client.left + 20, client.top + 20, 0);
                               return true;
                             },
                             titleIs("Left the button"),
                             [](HWND top) {
                               RECT outer{};
                               GetWindowRect(top, &outer);
                               const RECT client = kova::test::clientOnScreen(top);
                               // 100 pixels wider and 50 taller, its frame kept.
                               SetWindowPos(top, nullptr, 0, 0, outer.right - outer.left + 100,
                                            outer.bottom - outer.top + 50, SWP_NOMOVE | SWP_NOZORDER);
                               return client.right > client.left;
                             },
                             titleIs("Size 400x200"), closeWindow()};
  AppRun run = compileAndDrive(program, steps);
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.trace, "enter Hover\rmove inside\rexit\r");
}

// A list's CellAction receives the row and column of the check box the
// user clicked, and a double click raises DoubleClick.
TEST(Windows, AListsCellActionReceivesTheRowAndColumnClicked) {
  const char* program = R"(
Class App Inherits Application
End Class

Window Lists Default
  Title = "Lists"
  Width = 320
  Height = 200
  Control Items As Listbox
    Left = 10
    Top = 10
    Width = 240
    Height = 150
  End Control

  Sub Open()
    Items.ColumnCount = 2
    Items.ColumnWidths = "100,100"
    Items.AddRow("first")
    Items.AddRow("second")
    Items.AddRow("third")
    For row As Integer = 0 To Items.ListCount - 1
      Items.CellType(row, 1) = 2
    Next
  End Sub

  Sub Items_CellAction(Row As Integer, Column As Integer)
    Dim state As String = "off"
    If Items.CellCheck(Row, Column) Then state = "on"
    Trace("cell " + Str(Row) + "," + Str(Column) + " " + state)
    Title = "Checked " + Items.Cell(Row, 0)
  End Sub

  Sub Items_DoubleClick()
    Trace("double " + Items.Text)
    Title = "Opened " + Items.Text
  End Sub
End Window
)";
  // Rows are at least 18 pixels high: y 27 lies in the second row, y 9 in
  // the first; the second column starts at x 100 with its check box.
  auto at = [](HWND top, int x, int y) {
    const RECT list = screenRect(top, "KV_Pane");
    return POINT{list.left + x, list.top + y};
  };
  AppRun run = compileAndDrive(program, {[&](HWND top) {
                                           const POINT box = at(top, 110, 27);
                                           kova::test::clickAt(box.x, box.y);
                                           return true;
                                         },
                                         titleIs("Checked second"),
                                         [&](HWND top) {
                                           const POINT row = at(top, 30, 9);
                                           kova::test::clickAt(row.x, row.y);
                                           kova::test::clickAt(row.x, row.y);
                                           return true;
                                         },
                                         titleIs("Opened first"), closeWindow()});
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_TRUE(run.engine.dialogs.empty()) << kova::test::dialogTexts(run.engine);
  EXPECT_EQ(run.trace, "cell 1,1 on\rdouble first\r");
}

TEST(Windows, MalformedBlocksGiveTheirFirstErrorWhereItIs) {
  const std::string app = "Class App Inherits Application\nEnd Class\n";
  struct Case {
    const char* name;
    std::string source;   // after the application class (lines 1 and 2)
    int line, column;
    const char* message;
  };
  const Case cases[] = {
      {"window without end", "Window W\n  Title = \"x\"\n", 5, 1, "Window has no 'End Window'"},
      {"property not a literal", "Window W\n  Title = x\nEnd Window\n", 4, 11,
       "the value of 'Title' must be a literal text, number, color, True or False"},
      {"statement among properties", "Window W\n  Trace(\"x\")\nEnd Window\n", 4, 3,
       "expected a property, 'Control', 'MenuHandler', a method or 'End Window' but found 'Trace'"},
      {"control without As", "Window W\n  Control B PushButton\n  End Control\nEnd Window\n", 4, 13,
       "expected 'As' but found 'PushButton'"},
      {"control of no class", "Window W\n  Control B As Widget\n  End Control\nEnd Window\n", 4, 16,
       "unknown superclass 'Widget'"},
      {"control named Window", "Window W\n  Control Window As PushButton\n  End Control\nEnd Window\n", 4, 11,
       "a control cannot be named 'Window'"},
      {"control without end", "Window W\n  Control B As PushButton\nEnd Window\n", 5, 1,
       "expected a property or 'End Control' but found 'End'"},
      {"unknown member of a control",
       "Window W\n  Control B As PushButton\n  End Control\n  Sub B_Action()\n    B.Colour = 1\n  End Sub\nEnd Window\n",
       7, 5, "PushButton has no member named 'Colour'"},
      {"two default windows", "Window A Default\nEnd Window\nWindow B Default\nEnd Window\n", 5, 8,
       "only one window may be the Default window"},
      {"menu item without text", "MenuBar\n  Menu FileMenu \"File\"\n    Item FileQuit\n  End Menu\nEnd MenuBar\n", 5,
       18, "expected the item's text but found end of line"},
      {"menu handler without end", "Window W\n  MenuHandler FileQuit\nEnd Window\n", 6, 1,
       "MenuHandler has no 'End MenuHandler'"},
      {"unknown setting", "Settings\n  Colour = 1\nEnd Settings\n", 4, 3,
       "expected 'Title = ...', 'MultipleDocument = ...' or 'End Settings' but found 'Colour'"},
      // Handlers take the event's parameters and give its result.
      {"handler with a parameter too few",
       "Window W\n  Control C As Canvas\n  End Control\n  Function C_MouseDown(X As Integer) As Boolean\n"
       "  End Function\nEnd Window\n",
       6, 12, "'C_MouseDown' must be declared as MouseDown(X As Integer, Y As Integer) As Boolean"},
      {"handler parameter of another type",
       "Window W\n  Control C As Canvas\n  End Control\n  Sub C_Paint(g As Picture)\n  End Sub\nEnd Window\n", 6, 20,
       "'C_Paint' must be declared as Paint(g As Graphics)"},
      {"handler without the event's result", "Window W\n  Sub KeyDown(Key As String)\n  End Sub\nEnd Window\n", 4, 7,
       "'KeyDown' must be declared as KeyDown(Key As String) As Boolean"},
      {"handler with a result the event has not",
       "Window W\n  Control B As PushButton\n  End Control\n  Function B_Action() As Boolean\n  End Function\nEnd Window\n",
       6, 26, "'B_Action' must be declared as Action()"},
      {"handler of no event of the control",
       "Window W\n  Control B As PushButton\n  End Control\n  Sub B_Pressed()\n  End Sub\nEnd Window\n", 6, 7,
       "'Pressed' is not an event of PushButton"},
      {"control array handler without its index",
       "Window W\n  Control D(0) As PushButton\n  End Control\n  Sub D_Action()\n  End Sub\nEnd Window\n", 6, 7,
       "'D_Action' must be declared as Action(Index As Integer)"},
      {"two controls of one name",
       "Window W\n  Control B As PushButton\n  End Control\n  Control B As CheckBox\n  End Control\nEnd Window\n", 6, 11,
       "the window already has a control named 'B'"},
      {"control array member without an index",
       "Window W\n  Control D(0) As PushButton\n  End Control\n  Control D As PushButton\n  End Control\nEnd Window\n", 6,
       11, "every control named 'D' is a member of its control array and needs an index of its own"},
      {"control array index twice",
       "Window W\n  Control D(1) As PushButton\n  End Control\n  Control D(1) As PushButton\n  End Control\nEnd Window\n",
       6, 11, "the window already has a control named 'D(1)'"},
      {"timer handler with a parameter",
       "Class T Inherits Timer\n  Sub Action(n As Integer)\n  End Sub\nEnd Class\n", 4, 7,
       "'Action' must be declared as Action()"},
      {"menu handler of an item array without its index",
       "MenuBar\n  Menu M \"M\"\n    Item Recent(0) \"A\"\n  End Menu\nEnd MenuBar\nWindow W\n  MenuHandler Recent\n"
       "  End MenuHandler\nEnd Window\n",
       9, 15, "'Recent' must be declared as MenuHandler Recent(Index As Integer)"},
      {"menu handler of a single item with an index",
       "MenuBar\n  Menu M \"M\"\n    Item Quit \"Q\"\n  End Menu\nEnd MenuBar\nWindow W\n  MenuHandler Quit(i As Integer)\n"
       "  End MenuHandler\nEnd Window\n",
       9, 20, "'Quit' must be declared as MenuHandler Quit"},
      {"a window event handled twice", "Window W\n  Sub Open()\n  End Sub\n  Sub open()\n  End Sub\nEnd Window\n", 6, 7,
       "'open' is already defined here"},
      {"timer as a control", "Window W\n  Control T As Timer\n  End Control\nEnd Window\n", 4, 16,
       "'Timer' is not a control class; make it with New in the window's code"},
      {"control array of two classes",
       "Window W\n  Control D(0) As PushButton\n  End Control\n  Control D(1) As CheckBox\n  End Control\nEnd Window\n", 6,
       19, "every member of the control array 'D' is a PushButton"},
      {"control index without its parenthesis", "Window W\n  Control D(1 As PushButton\n  End Control\nEnd Window\n", 4,
       15, "expected ')' but found 'As'"},
      {"menu handler's parameters without their parenthesis",
       "Window W\n  MenuHandler Recent(Index As Integer\n  End MenuHandler\nEnd Window\n", 4, 38,
       "expected ')' but found end of line"},
      {"control index not a number", "Window W\n  Control D(x) As PushButton\n  End Control\nEnd Window\n", 4, 13,
       "expected the control's index but found 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kova::compiler::Compilation result = kova::compiler::compile({{"case.kvb", app + c.source}});
    ASSERT_FALSE(result.ok);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors[0].at.line, c.line) << result.errorText;
    EXPECT_EQ(result.errors[0].at.column, c.column) << result.errorText;
    EXPECT_EQ(result.errors[0].message, c.message) << result.errorText;
  }
}

}  // namespace
