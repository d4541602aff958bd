// Windows as applications open them: kit-built images create windows from
// serialised window descriptions in their Open handler; their compiled
// handlers record the events they receive as decimal digits, which the
// application's exit code reports. The test process acts as the user: it
// finds the windows on the display, reads them, resizes and closes them.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver.h"
#include "tests/support/input.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::EngineRun;
using kova::test::clickAt;
using kova::test::clientOnScreen;
using kova::test::dialogTexts;
using kova::test::typeChord;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct ControlRecord {
  int32_t classIndex;
  Pairs properties;
};

using BindingRecord = kit::BindingDescription;

// A window description: its 32-bit byte count, then the serialised
// properties (`extraCount` more claimed than given), controls and bindings.
kit::Bytes description(int32_t windowClass, const Pairs& properties, const std::vector<ControlRecord>& controls,
                       int32_t extraCount = 0, const std::vector<BindingRecord>& bindings = {}) {
  std::vector<kit::ControlDescription> described;
  for (const ControlRecord& control : controls) described.push_back({uint32_t(control.classIndex), control.properties});
  return kit::windowDescription(uint32_t(windowClass), properties, described, bindings, extraCount);
}

// Class indexes of every test image.
enum : int32_t { applicationClass, windowClass, rectControlClass, myWindowClass, thingClass, myAppClass };

// An application whose Open handler creates a window from a description;
// handlers append digits to a counter that becomes the exit code.
struct App {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t counter = data.word(0);
  uint32_t variable = data.word(0);   // the window's implicit-instance variable
  uint32_t descriptionAt = 0;
  std::vector<kit::HandlerRecord> windowHandlers, thingHandlers, appHandlers;
  std::vector<kit::ClassEntry> extraClasses;   // indexes from myAppClass + 1 on
  std::vector<kit::MenuEntry> menus;            // the menu bar, when not empty

  // counter = counter * 10 + digit
  void appendDigit(int32_t digit) {
    code.movRegDataWord(Reg::eax, counter);
    code.movRegReg(Reg::ecx, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::ecx);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegImm(Reg::eax, digit);
    code.movDataWordReg(counter, Reg::eax);
  }
  // A handler that records a digit and answers `result` (for Boolean events).
  uint32_t recorder(int32_t digit, int32_t result = 0, const std::function<void(App&)>& more = nullptr) {
    uint32_t at = code.offset();
    code.prologue(4);
    appendDigit(digit);
    if (more) more(*this);
    code.movRegImm(Reg::eax, result);
    code.endFunction({});
    return at;
  }

  // Closes the window in eax, if there is one; `digit` (when not 0) is
  // recorded only then.
  void closeMadeWindow(int32_t digit = 0) {
    kit::Label none = code.newLabel();
    code.testRegReg(Reg::eax, Reg::eax);
    code.jcc(kit::Cond::e, none);
    code.pushReg(Reg::eax);
    code.callNamed("RuntimeCloseWindow");
    code.callSite({});
    code.addEsp(4);
    if (digit) appendDigit(digit);
    code.bind(none);
  }
  // Opens a second window from its description; eax holds it afterwards.
  void createAnother(const kit::Bytes& window) {
    data.align4();
    uint32_t at = data.bytes(window);
    data.align4();
    code.pushImm(0);
    code.pushDataAddress(at);
    code.callNamed("RuntimeCreateWindow");
    code.callSite({});
    code.addEsp(8);
  }

  // A handler that notes it ran by setting `flag` to 2.
  uint32_t noter(uint32_t flag) {
    uint32_t at = code.offset();
    code.prologue(4);
    code.movRegImm(Reg::eax, 2);
    code.movDataWordReg(flag, Reg::eax);
    code.endFunction({});
    return at;
  }
  // A handler that records `flag` (2 when the noter ran, else 0), then 3,
  // and closes its window.
  uint32_t reportAndClose(uint32_t flag) {
    uint32_t at = code.offset();
    code.prologue(4);
    code.movRegDataWord(Reg::edx, flag);
    code.movRegDataWord(Reg::eax, counter);
    code.movRegReg(Reg::ecx, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::ecx);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::edx);
    code.movDataWordReg(counter, Reg::eax);
    appendDigit(3);
    code.pushFrame(8);
    code.callNamed("RuntimeCloseWindow");
    code.callSite({});
    code.addEsp(4);
    code.endFunction({});
    return at;
  }

  // A CancelClose handler that records a digit and refuses (answers True)
  // the first time it is asked only.
  uint32_t refusingOnce(int32_t digit) {
    uint32_t asked = data.word(0);
    uint32_t at = code.offset();
    kit::Label agree = code.newLabel();
    code.prologue(4);
    appendDigit(digit);
    code.movRegDataWord(Reg::eax, asked);
    code.incReg(Reg::eax);
    code.movDataWordReg(asked, Reg::eax);
    code.cmpRegImm(Reg::eax, 1);
    code.movRegImm(Reg::eax, 0);
    code.jcc(kit::Cond::ne, agree);
    code.movRegImm(Reg::eax, 1);
    code.bind(agree);
    code.endFunction({});
    return at;
  }

  kit::Image build(const kit::Bytes& window, const std::function<void(App&)>& afterCreate = nullptr) {
    data.align4();
    descriptionAt = data.bytes(window);
    data.align4();
    uint32_t open = code.offset();
    code.prologue(4);
    code.pushDataAddress(variable);
    code.pushDataAddress(descriptionAt);
    code.callNamed("RuntimeCreateWindow");
    code.callSite({});
    code.addEsp(8);
    if (afterCreate) afterCreate(*this);
    code.endFunction({});
    appHandlers.push_back({"Open", open, 0});

    kit::ClassEntry myWindow;
    myWindow.name = "MyWindow";
    myWindow.superIndex = windowClass;
    myWindow.instanceSize = 120;
    myWindow.handlers = windowHandlers;
    kit::ClassEntry thing;
    thing.name = "Thing";
    thing.superIndex = rectControlClass;
    thing.instanceSize = 100;
    thing.handlers = thingHandlers;
    kit::ClassEntry myApp;
    myApp.name = "MyApp";
    myApp.superIndex = applicationClass;
    myApp.instanceSize = 28;
    myApp.handlers = appHandlers;
    std::vector<uint32_t> entries = {
        data.classEntry(kit::ClassEntry::reference("Application")), data.classEntry(kit::ClassEntry::reference("Window")),
        data.classEntry(kit::ClassEntry::reference("RectControl")), data.classEntry(myWindow), data.classEntry(thing),
        data.classEntry(myApp)};
    for (const kit::ClassEntry& extra : extraClasses) entries.push_back(data.classEntry(extra));
    std::vector<std::optional<uint32_t>> items;
    if (!menus.empty()) items.push_back(data.menuBarItem(kit::menuDescription(menus)));
    uint32_t descriptor = data.imageDescriptor(entries, items);
    kit::startApplication(code, data, descriptor);
    code.pushDataWord(counter);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.endFunction({});
    return kit::assemble(code, data);
  }
};

EngineRun run(const kit::Image& image, const kova::test::Poll& poll, DWORD timeoutMs = 20000) {
  std::string dir = kova::test::makeTempDirectory("window");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(image, kova::test::enginePath(), exe);
  return kova::test::runEngine(exe, dir, "", IDOK, timeoutMs, poll);
}

// The engine's visible top-level window of the process, or null.
HWND engineWindow(DWORD process) { return kova::test::findProcessWindow(process, "KVWindow"); }

}  // namespace

TEST(Window, OpensFromItsDescriptionInOrderAndClosesInOrder) {
  // Digits: control Open 1, window Open 2, control Close 3, window Close 4.
  App app;
  app.thingHandlers = {{"Open", app.recorder(1), 0}, {"Close", app.recorder(3), 0}};
  app.windowHandlers = {{"Open", app.recorder(2), 0}, {"Close", app.recorder(4), 0}};
  kit::Bytes window = description(myWindowClass,
                                  {{"Title", "Hello windows"}, {"Left", "100"}, {"Top", "80"}, {"Width", "300"},
                                   {"Height", "200"}, {"Frame", "0"}, {"Visible", "true"}, {"CloseBox", "True"},
                                   {"NoSuchProperty", "7"}},
                                  {{thingClass, {{"Name", "B"}, {"Index", "0"}, {"Left", "10"}, {"Top", "10"},
                                                 {"Width", "50"}, {"Height", "20"}, {"Visible", "True"}}},
                                   {thingClass, {{"Name", "B"}, {"Index", "1"}, {"Left", "10"}, {"Top", "40"},
                                                 {"Width", "50"}, {"Height", "20"}, {"Visible", "True"}}}});
  std::string title;
  RECT client{};
  bool seen = false;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD) {
    HWND found = engineWindow(process);
    if (!found || seen) return;
    seen = true;
    char text[64] = "";
    GetWindowTextA(found, text, sizeof text);
    title = text;
    client = clientOnScreen(found);
    PostMessageA(found, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(seen) << "no window was shown";
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(title, "Hello windows");
  // Frame 0 places a window 10 pixels right and 50 down of its stored bounds.
  EXPECT_EQ(client.left, 110);
  EXPECT_EQ(client.top, 130);
  EXPECT_EQ(client.right - client.left, 300);
  EXPECT_EQ(client.bottom - client.top, 200);
  EXPECT_EQ(result.exitCode, 112334u);
}

TEST(Window, CancelCloseKeepsTheWindowOpenUntilItAnswersFalse) {
  // CancelClose records 5 and refuses the first time (answers True), then
  // agrees; Close records 4.
  App app;
  uint32_t cancel = app.refusingOnce(5);
  app.windowHandlers = {{"CancelClose", cancel, 0}, {"Close", app.recorder(4), 0}};
  kit::Bytes window = description(myWindowClass, {{"Width", "200"}, {"Height", "100"}, {"Visible", "True"}}, {});
  int closeRequests = 0;
  bool stayedOpen = false;
  HWND first = nullptr;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD waited) {
    HWND found = engineWindow(process);
    if (!found) return;
    if (closeRequests == 0) {
      first = found;
      PostMessageA(found, WM_CLOSE, 0, 0);
      closeRequests = 1;
    } else if (closeRequests == 1 && found == first && waited > 0) {
      // Still there after its CancelClose answered True: ask again.
      stayedOpen = IsWindow(found) != 0;
      PostMessageA(found, WM_CLOSE, 0, 0);
      closeRequests = 2;
    }
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 554u);
}

TEST(Window, DamagedDescriptionsOpenWhatTheyCanAndNeverCrash) {
  // The application's Open closes whatever window was made and records 1
  // when there was one, 0 when there was none.
  struct Case { const char* what; kit::Bytes bytes; uint32_t exitCode; };
  kit::Bytes good = description(myWindowClass, {{"Title", "x"}, {"Width", "100"}, {"Height", "50"}},
                                {{thingClass, {{"Name", "C"}, {"Left", "1"}}}});
  kit::Bytes truncated = good;
  truncated.resize(truncated.size() - 6);   // the count still claims the full length
  kit::Bytes cut = good;
  cut.resize(12);
  cut[0] = 8;   // an honest count over a cut description
  kit::Bytes tooMany = description(myWindowClass, {{"Width", "100"}}, {}, 1000000);
  kit::Bytes unknownClass = description(77, {{"Width", "100"}}, {});
  kit::Bytes notAWindow = description(thingClass, {{"Width", "100"}}, {});
  kit::Bytes unknownControl = description(myWindowClass, {{"Width", "100"}}, {{55, {{"Name", "Z"}}}});
  kit::Bytes hugeCount = good;
  hugeCount[0] = 0xFF, hugeCount[1] = 0xFF, hugeCount[2] = 0xFF, hugeCount[3] = 0x7F;
  const Case cases[] = {
      {"whole", good, 1},
      {"truncated under its count", truncated, 1},
      {"cut short", cut, 1},
      {"counts larger than the bytes", tooMany, 1},
      {"a byte count past the data block", hugeCount, 1},
      {"unknown control class", unknownControl, 1},
      {"unknown window class", unknownClass, 0},
      {"a control class as the window", notAWindow, 0},
  };
  for (const Case& c : cases) {
    App app;
    kit::Image image = app.build(c.bytes, [](App& a) { a.closeMadeWindow(1); });
    EngineRun result = run(image, nullptr);
    EXPECT_FALSE(result.timedOut) << c.what;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << " " << dialogTexts(result);
    for (const auto& dialog : result.dialogs)
      EXPECT_EQ(dialog.text.rfind("Failed Assertion: 4", 0), 0u) << c.what << ": " << dialog.text;
  }
}

namespace {

// Input as a person gives it, from this process through the system.
void key(WORD virtualKey, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

void tap(WORD virtualKey) {
  key(virtualKey, false);
  key(virtualKey, true);
}

void mouseButton(bool up) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &input, sizeof input);
}

}  // namespace

TEST(Window, MouseDownAnsweringTrueDeliversDragAndUpEvenOutsideTheWindow) {
  // MouseDown records 1 and answers True; MouseDrag notes that it ran;
  // MouseUp records 2 when a drag came first, then 3, and closes the window.
  App app;
  uint32_t dragged = app.data.word(0);
  app.windowHandlers = {{"MouseDown", app.recorder(1, 1), 0}, {"MouseDrag", app.noter(dragged), 0},
                        {"MouseUp", app.reportAndClose(dragged), 0}};
  kit::Bytes window = description(myWindowClass, {{"Left", "100"}, {"Top", "100"}, {"Width", "200"},
                                                  {"Height", "150"}, {"Visible", "True"}}, {});
  int step = 0;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD) {
    HWND found = engineWindow(process);
    if (!found || step > 3) return;
    if (step == 0 && GetForegroundWindow() != found) {   // press once the window is the active one
      SetForegroundWindow(found);
      return;
    }
    RECT client = clientOnScreen(found);
    switch (step++) {
      case 0: SetCursorPos(client.left + 50, client.top + 50); break;
      case 1: mouseButton(false); break;
      case 2: SetCursorPos(client.right + 150, client.bottom + 100); break;   // dragged outside
      case 3: mouseButton(true); break;
    }
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 123u);
}

TEST(Window, KeyDownReceivesTheCharacterOfEachKey) {
  // KeyDown shifts the counter left by a byte and adds the character; after
  // three keys it closes the window. Shift+2 gives "@", the left arrow 28, F1 200.
  App app;
  uint32_t keyDown = app.code.offset();
  {
    kit::Label more = app.code.newLabel();
    app.code.prologue(4);
    app.code.movRegFrame(Reg::edx, 12);              // the Key String
    app.code.movRegMem(Reg::edx, Reg::edx, 4);       // its text buffer
    app.code.raw({0x0F, 0xB6, 0x52, 0x01});          // movzx edx, byte [edx+1]
    app.code.movRegDataWord(Reg::eax, app.counter);
    app.code.raw({0xC1, 0xE0, 0x08});                // shl eax, 8
    app.code.addRegReg(Reg::eax, Reg::edx);
    app.code.movDataWordReg(app.counter, Reg::eax);
    app.code.cmpRegImm(Reg::eax, 0x10000);
    app.code.jcc(kit::Cond::l, more);
    app.code.pushFrame(8);
    app.code.callNamed("RuntimeCloseWindow");
    app.code.callSite({});
    app.code.addEsp(4);
    app.code.bind(more);
    app.code.movRegImm(Reg::eax, 1);
    app.code.endFunction({});
  }
  app.windowHandlers = {{"KeyDown", keyDown, 0}};
  kit::Bytes window = description(myWindowClass, {{"Width", "200"}, {"Height", "100"}, {"Visible", "True"}}, {});
  int step = 0;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD) {
    HWND found = engineWindow(process);
    if (!found || step > 0) return;
    if (GetForegroundWindow() != found) {   // keys go to the active window: wait until it is this one
      SetForegroundWindow(found);
      return;
    }
    ++step;
    key(VK_SHIFT, false);
    tap('2');
    key(VK_SHIFT, true);
    tap(VK_LEFT);
    tap(VK_F1);
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, uint32_t('@' << 16 | 28 << 8 | 200));
}

TEST(Window, LockedControlsFollowARealResize) {
  // Locked right only: moves by the width change; locked left and right:
  // grows by it; locked left and top: stays. Resized reports, once a width
  // has changed, C1's left * 1000000 + C2's width * 1000 + C3's left.
  App app;
  uint32_t names[3] = {app.data.constString("C1"), app.data.constString("C2"), app.data.constString("C3")};
  uint32_t resized = app.code.offset();
  {
    kit::Label unchanged = app.code.newLabel();
    app.code.prologue(8);
    auto position = [&](int control, int32_t selector) {   // eax = ctlPosGetter(control, selector)
      app.code.pushDataAddress(names[control]);
      app.code.pushFrame(8);
      app.code.callNamed("RuntimeControlFetch");
      app.code.addEsp(8);
      app.code.pushImm(selector);
      app.code.pushReg(Reg::eax);
      app.code.callNamed("ctlPosGetter");
      app.code.addEsp(8);
    };
    position(1, 2);
    app.code.cmpRegImm(Reg::eax, 40);
    app.code.jcc(kit::Cond::e, unchanged);
    app.code.raw({0x69, 0xD8, 0xE8, 0x03, 0x00, 0x00});   // imul ebx, eax, 1000
    position(0, 0);
    app.code.raw({0x69, 0xC0, 0x40, 0x42, 0x0F, 0x00});   // imul eax, eax, 1000000
    app.code.addRegReg(Reg::ebx, Reg::eax);
    position(2, 0);
    app.code.addRegReg(Reg::ebx, Reg::eax);
    app.code.pushReg(Reg::ebx);
    app.code.callNamed("!Xkernel32.dll!ExitProcess");
    app.code.bind(unchanged);
    app.code.endFunction({});
  }
  app.windowHandlers = {{"Resized", resized, 0}};
  auto control = [](const char* name, int left, int width, std::vector<const char*> locks) {
    Pairs pairs = {{"Name", name}, {"Left", std::to_string(left)}, {"Top", "10"}, {"Width", std::to_string(width)},
                   {"Height", "20"}, {"Visible", "True"}};
    for (const char* lock : locks) pairs.push_back({lock, "True"});
    return ControlRecord{thingClass, pairs};
  };
  kit::Bytes window = description(
      myWindowClass, {{"Width", "300"}, {"Height", "200"}, {"GrowIcon", "True"}, {"Visible", "True"}},
      {control("C1", 10, 30, {"LockRight"}), control("C2", 50, 40, {"LockLeft", "LockRight"}),
       control("C3", 100, 20, {"LockLeft", "LockTop"})});
  bool resizedOnce = false;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD) {
    HWND found = engineWindow(process);
    if (!found || resizedOnce) return;
    resizedOnce = true;
    RECT frame;
    GetWindowRect(found, &frame);
    SetWindowPos(found, nullptr, 0, 0, frame.right - frame.left + 50, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 60090100u);
}

namespace {

struct ProcessWindows {
  DWORD process;
  std::vector<HWND> found;
};

BOOL CALLBACK collectEngineWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ProcessWindows*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  if (owner == search->process && IsWindowVisible(window) && std::string(name) == "KVWindow")
    search->found.push_back(window);
  return TRUE;
}

// The visible engine window of the process with that title, or null.
HWND windowTitled(DWORD process, const char* title) {
  ProcessWindows search{process, {}};
  EnumWindows(collectEngineWindow, LPARAM(&search));
  for (HWND window : search.found) {
    char text[64] = "";
    GetWindowTextA(window, text, sizeof text);
    if (std::string(text) == title) return window;
  }
  return nullptr;
}

}  // namespace

TEST(Window, AModalWindowRefusesClicksOnTheOthers) {
  // Document "A" and, over it, the modal dialog "B" (Frame 1). MouseDown
  // records 1 in A and 7 in B (told apart by their Left) and closes its
  // window, whose Close records 4. The user clicks A (refused while B is
  // up), then B, then, once B is gone, A again: 7 4 1 4.
  App app;
  uint32_t mouseDown = app.code.offset();
  {
    kit::Label inB = app.code.newLabel(), recorded = app.code.newLabel();
    app.code.prologue(4);
    app.code.pushImm(0);
    app.code.pushFrame(8);
    app.code.callNamed("windowPosGetter");
    app.code.addEsp(8);
    app.code.cmpRegImm(Reg::eax, 300);
    app.code.jcc(kit::Cond::ge, inB);
    app.appendDigit(1);
    app.code.jmp(recorded);
    app.code.bind(inB);
    app.appendDigit(7);
    app.code.bind(recorded);
    app.code.pushFrame(8);
    app.code.callNamed("RuntimeCloseWindow");
    app.code.callSite({});
    app.code.addEsp(4);
    app.code.movRegImm(Reg::eax, 0);
    app.code.endFunction({});
  }
  app.windowHandlers = {{"MouseDown", mouseDown, 0}, {"Close", app.recorder(4), 0}};
  kit::Bytes first = description(myWindowClass, {{"Title", "A"}, {"Left", "40"}, {"Top", "60"}, {"Width", "200"},
                                                 {"Height", "150"}, {"Placement", "5"}, {"Visible", "True"}}, {});
  kit::Bytes second = description(myWindowClass, {{"Title", "B"}, {"Left", "500"}, {"Top", "60"}, {"Width", "200"},
                                                  {"Height", "150"}, {"Frame", "1"}, {"Placement", "5"},
                                                  {"Visible", "True"}}, {});
  kit::Image image = app.build(first, [&](App& a) { a.createAnother(second); });
  int step = 0;
  std::string front;   // the title of the front window while waiting for step 2
  EngineRun result = run(image, [&](DWORD process, DWORD) {
    HWND a = windowTitled(process, "A"), b = windowTitled(process, "B");
    if (step == 1) {
      char title[64] = "";
      GetWindowTextA(GetForegroundWindow(), title, sizeof title);
      front = title;
    }
    if (step == 0 && a && b && GetForegroundWindow() == b) {   // the modal is up and active
      RECT ra = clientOnScreen(a), rb = clientOnScreen(b);
      clickAt(ra.left + 20, ra.top + 20);   // refused: B is modal
      // The refused click leaves no trace: wait until the application has
      // taken it and waits for input again before the next click.
      HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process);
      if (handle) {
        WaitForInputIdle(handle, 5000);
        CloseHandle(handle);
      }
      clickAt(rb.left + 20, rb.top + 20);
      step = 1;
    } else if (step == 1 && a && !b && GetForegroundWindow() == a) {   // B gone, A active again
      RECT ra = clientOnScreen(a);
      clickAt(ra.left + 20, ra.top + 20);
      step = 2;
    }
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 7414u) << "the user got to step " << step << "; the front window was "
                                    << (front.empty() ? "untitled or none" : front);
}

TEST(Window, ClosingTheWindowUndoesItsBindings) {
  // An enabling binder between a source control that is a data notifier and
  // another control: binding adds the binder to the source's receivers
  // (records 1); closing the window takes it off again (records 2), so the
  // source never reaches a control that is gone.
  App app;
  int32_t notifierInterface = myAppClass + 1, binderClass = myAppClass + 2, sourceClass = myAppClass + 3;
  app.extraClasses.push_back(kit::ClassEntry::reference("dataNotifier"));
  app.extraClasses.push_back(kit::ClassEntry::reference("enablingBinder"));
  kit::ClassEntry source;
  source.name = "Source";
  source.superIndex = rectControlClass;
  source.instanceSize = 100;
  source.interfaces = {uint32_t(notifierInterface)};
  source.methods = {{"addDataNotificationReceiver", app.recorder(1)},
                    {"removeDataNotificationReceiver", app.recorder(2)}};
  app.extraClasses.push_back(source);
  kit::Bytes window = description(myWindowClass, {{"Width", "100"}, {"Height", "50"}},
                                  {{sourceClass, {{"Name", "S"}}}, {thingClass, {{"Name", "T"}}}}, 0,
                                  {{0, 1, binderClass}});
  kit::Image image = app.build(window, [](App& a) { a.closeMadeWindow(); });
  EngineRun result = run(image, nullptr);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 12u);
}

TEST(Window, CancelCloseAlsoStopsTheApplicationFromQuitting) {
  // CancelClose records 5 and refuses the first time only; Close records 4.
  // Open quits right after making the window: the refusal makes the quit
  // answer False (recorded as 1), then Open closes the window itself.
  App app;
  uint32_t cancel = app.refusingOnce(5);
  app.windowHandlers = {{"CancelClose", cancel, 0}, {"Close", app.recorder(4), 0}};
  kit::Bytes window = description(myWindowClass, {{"Width", "100"}, {"Height", "50"}, {"Visible", "True"}}, {});
  kit::Image image = app.build(window, [](App& a) {
    a.code.movFrameReg(-4, Reg::eax);
    a.code.callNamed("ApplicationQuit");
    a.code.callSite({});
    a.code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    a.code.movRegReg(Reg::edx, Reg::eax);
    a.code.movRegDataWord(Reg::eax, a.counter);
    a.code.movRegReg(Reg::ecx, Reg::eax);
    a.code.addRegReg(Reg::eax, Reg::eax);
    a.code.addRegReg(Reg::eax, Reg::eax);
    a.code.addRegReg(Reg::eax, Reg::ecx);
    a.code.addRegReg(Reg::eax, Reg::eax);
    a.code.addRegReg(Reg::eax, Reg::edx);
    a.code.addRegImm(Reg::eax, 1);           // False is recorded as 1, True as 2
    a.code.movDataWordReg(a.counter, Reg::eax);
    a.code.pushFrame(-4);
    a.code.callNamed("RuntimeCloseWindow");
    a.code.callSite({});
    a.code.addEsp(4);
  });
  EngineRun result = run(image, nullptr);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 5154u);
}

TEST(Window, ControlsAreFoundByNameAndArraysGrowByCloning) {
  // The window's Open checks, recording one digit each (9 for a failure):
  // B$1 is the second member of the B array (1); a clone of B gets Index 2
  // (2); "okbutton" finds OKButton whatever the case (3); the window counts
  // four controls with the clone (4); one application window is open (5).
  App app;
  uint32_t arrayName = app.data.constString("B"), buttonName = app.data.constString("okbutton");
  uint32_t open = app.code.offset();
  {
    kit::CodeEmitter& code = app.code;
    auto check = [&](int32_t digit, int32_t expected) {   // compares eax
      kit::Label bad = code.newLabel(), done = code.newLabel();
      code.cmpRegImm(Reg::eax, expected);
      code.jcc(kit::Cond::ne, bad);
      app.appendDigit(digit);
      code.jmp(done);
      code.bind(bad);
      app.appendDigit(9);
      code.bind(done);
    };
    auto indexOf = [&] {   // eax = the Index of the control in eax, which is given back
      code.movFrameReg(-8, Reg::eax);
      code.pushImm(44);
      code.pushReg(Reg::eax);
      code.callNamed("!GControl!Index");
      code.addEsp(8);
      code.movFrameReg(-12, Reg::eax);
      code.pushFrame(-8);
      code.callNamed("RuntimeUnlockObject");
      code.addEsp(4);
      code.movRegFrame(Reg::eax, -12);
    };
    code.prologue(12);
    code.pushImm(1);
    code.pushDataAddress(arrayName);
    code.pushFrame(8);
    code.callNamed("RuntimeControlArrayItemReference");
    code.addEsp(12);
    indexOf();
    check(1, 1);
    code.pushDataAddress(arrayName);
    code.pushFrame(8);
    code.callNamed("RuntimeCloneControlReference");
    code.addEsp(8);
    indexOf();
    check(2, 2);
    code.pushDataAddress(buttonName);
    code.pushFrame(8);
    code.callNamed("RuntimeControlFetch");
    code.addEsp(8);
    code.testRegReg(Reg::eax, Reg::eax);
    code.raw({0x0F, 0x95, 0xC0});   // setne al
    code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    check(3, 1);
    code.pushFrame(8);
    code.callNamed("windowControlCountGetter");
    code.addEsp(4);
    check(4, 4);
    code.callNamed("getWindowCount");
    check(5, 1);
    code.pushFrame(8);
    code.callNamed("RuntimeCloseWindow");
    code.callSite({});
    code.addEsp(4);
    code.endFunction({});
  }
  app.windowHandlers = {{"Open", open, 0}};
  kit::Bytes window = description(myWindowClass, {{"Width", "200"}, {"Height", "100"}, {"Visible", "True"}},
                                  {{thingClass, {{"Name", "B"}, {"Index", "0"}}},
                                   {thingClass, {{"Name", "B"}, {"Index", "1"}}},
                                   {thingClass, {{"Name", "OKButton"}}}});
  EngineRun result = run(app.build(window), nullptr);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 12345u);
}

TEST(Window, ThePointerEntersMovesInAndLeavesTheWindow) {
  // MouseEnter records 1; MouseMove notes that it ran; MouseExit records 2
  // when moves came between, then 3, and closes the window.
  App app;
  uint32_t moved = app.data.word(0);
  app.windowHandlers = {{"MouseEnter", app.recorder(1), 0}, {"MouseMove", app.noter(moved), 0},
                        {"MouseExit", app.reportAndClose(moved), 0}};
  kit::Bytes window = description(myWindowClass, {{"Left", "100"}, {"Top", "100"}, {"Width", "200"},
                                                  {"Height", "150"}, {"Placement", "5"}, {"Visible", "True"}}, {});
  int step = 0;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD) {
    HWND found = engineWindow(process);
    if (!found || step > 3) return;
    RECT client = clientOnScreen(found);
    switch (step++) {
      case 0: SetCursorPos(client.right + 100, client.bottom + 100); break;
      case 1: SetCursorPos(client.left + 20, client.top + 20); break;
      case 2: SetCursorPos(client.left + 60, client.top + 40); break;
      case 3: SetCursorPos(client.right + 100, client.top + 40); break;
    }
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 123u);
}

TEST(Window, ShowModalReturnsOnlyOnceTheWindowIsClosed) {
  // Open makes a hidden dialog and shows it modally; the user closes it
  // (its Close records 1); only then does ShowModal return (Open records 2).
  App app;
  app.windowHandlers = {{"Close", app.recorder(1), 0}};
  kit::Bytes window = description(myWindowClass, {{"Title", "Modal"}, {"Width", "200"}, {"Height", "100"},
                                                  {"Frame", "1"}}, {});
  kit::Image image = app.build(window, [](App& a) {
    a.code.pushReg(Reg::eax);
    a.code.callNamed("RuntimeShowModal");
    a.code.callSite({});
    a.code.addEsp(4);
    a.appendDigit(2);
  });
  bool closed = false;
  EngineRun result = run(image, [&](DWORD process, DWORD) {
    HWND found = windowTitled(process, "Modal");
    if (!found || closed) return;
    closed = true;
    PostMessageA(found, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(closed);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 12u);
}

TEST(Window, FullScreenCoversTheScreenAndGivesTheBoundsBack) {
  // The description asks for FullScreen; a click turns it off again.
  App app;
  uint32_t mouseDown = app.code.offset();
  app.code.prologue(4);
  app.code.pushImm(0);
  app.code.pushFrame(8);
  app.code.callNamed("windowFullScreenSetter");
  app.code.addEsp(8);
  app.code.movRegImm(Reg::eax, 0);
  app.code.endFunction({});
  app.windowHandlers = {{"MouseDown", mouseDown, 0}};
  kit::Bytes window = description(myWindowClass, {{"Left", "100"}, {"Top", "120"}, {"Width", "200"},
                                                  {"Height", "150"}, {"Placement", "5"}, {"FullScreen", "True"},
                                                  {"Visible", "True"}}, {});
  RECT covered{}, restored{};
  int step = 0;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD) {
    HWND found = engineWindow(process);
    if (!found) return;
    RECT client = clientOnScreen(found);
    if (step == 0 && client.right - client.left == GetSystemMetrics(SM_CXSCREEN)) {
      if (GetForegroundWindow() != found) {   // click once the window is the active one
        SetForegroundWindow(found);
        return;
      }
      covered = client;
      clickAt(client.left + 50, client.top + 50);
      step = 1;
    } else if (step == 1 && client.right - client.left == 200) {
      restored = client;
      PostMessageA(found, WM_CLOSE, 0, 0);
      step = 2;
    }
  });
  EXPECT_FALSE(result.timedOut) << "step " << step;
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(covered.left, 0);
  EXPECT_EQ(covered.top, 0);
  EXPECT_EQ(covered.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(restored.left, 100);
  EXPECT_EQ(restored.top, 120);
  EXPECT_EQ(restored.bottom - restored.top, 150);
}

TEST(Window, SizeLimitsHoldAgainstAResize) {
  // MinWidth 150 and MaxHeight 120: a resize to 50 wide and 400 high ends
  // at 150 by 120 (client sizes).
  App app;
  kit::Bytes window = description(myWindowClass, {{"Width", "200"}, {"Height", "100"}, {"MinWidth", "150"},
                                                  {"MaxHeight", "120"}, {"GrowIcon", "True"}, {"Visible", "True"}},
                                  {});
  RECT client{};
  int step = 0;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD) {
    HWND found = engineWindow(process);
    if (!found) return;
    if (step == 0) {
      RECT frame;
      GetWindowRect(found, &frame);
      RECT inner = clientOnScreen(found);
      int frameWidth = (frame.right - frame.left) - (inner.right - inner.left);
      int frameHeight = (frame.bottom - frame.top) - (inner.bottom - inner.top);
      SetWindowPos(found, nullptr, 0, 0, 50 + frameWidth, 400 + frameHeight, SWP_NOMOVE | SWP_NOZORDER);
      client = clientOnScreen(found);
      PostMessageA(found, WM_CLOSE, 0, 0);
      step = 1;
    }
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(client.right - client.left, 150);
  EXPECT_EQ(client.bottom - client.top, 120);
}

TEST(Window, GetWindowCountsFromTheFrontmost) {
  // Open makes "A" (Left 40) and then "B" (Left 500), and exits with the
  // window count * 1000 + the Left of getWindow(0) (B is in front).
  App app;
  kit::Bytes first = description(myWindowClass, {{"Left", "40"}, {"Width", "100"}, {"Height", "50"},
                                                 {"Placement", "5"}}, {});
  kit::Bytes second = description(myWindowClass, {{"Left", "500"}, {"Width", "100"}, {"Height", "50"},
                                                  {"Placement", "5"}}, {});
  kit::Image image = app.build(first, [&](App& a) {
    a.createAnother(second);
    kit::CodeEmitter& code = a.code;
    code.callNamed("getWindowCount");
    code.raw({0x69, 0xD8, 0xE8, 0x03, 0x00, 0x00});   // imul ebx, eax, 1000
    code.pushImm(0);
    code.callNamed("getWindow");
    code.addEsp(4);
    code.pushImm(0);
    code.pushReg(Reg::eax);
    code.callNamed("windowPosGetter");
    code.addEsp(8);
    code.addRegReg(Reg::ebx, Reg::eax);
    code.pushReg(Reg::ebx);
    code.callNamed("!Xkernel32.dll!ExitProcess");
  });
  EngineRun result = run(image, nullptr);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 2500u);
}

TEST(Window, AFloatingWindowStaysOnTopWhileTheApplicationIsActive) {
  // Frame 3 makes a floating window; once the application is active it is
  // topmost. The user then closes it.
  App app;
  kit::Bytes window = description(myWindowClass, {{"Title", "Floating"}, {"Width", "150"}, {"Height", "80"},
                                                  {"Frame", "3"}, {"Visible", "True"}}, {});
  bool topmost = false;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD waited) {
    HWND found = windowTitled(process, "Floating");
    if (!found) return;
    topmost = (GetWindowLongA(found, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (topmost || waited > 5000) PostMessageA(found, WM_CLOSE, 0, 0);
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(topmost);
}

TEST(Window, MenuBarVisibleFalseTakesTheMenuBarOffUntilItIsSetAgain) {
  // The document window that shows the menu bar says MenuBarVisible False:
  // active, it has no menu. A key makes its KeyDown set MenuBarVisible
  // (records 1) and the menu comes back at once; Close records 4.
  App app;
  kit::MenuEntry file;
  file.text = "File";
  kit::MenuEntry quit;
  quit.text = "Quit";
  quit.name = "FileQuit";
  app.extraClasses.push_back(kit::ClassEntry::reference("MenuItem"));
  quit.classNumber = myAppClass + 1;
  file.items = {quit};
  app.menus = {file};
  app.windowHandlers = {{"KeyDown", app.recorder(1, 1,
                                                 [](App& a) {
                                                   a.code.pushImm(1);
                                                   a.code.pushFrame(8);
                                                   a.code.callNamed("windowMenusVisibleSetter");
                                                   a.code.addEsp(8);
                                                 }),
                         0},
                        {"Close", app.recorder(4), 0}};
  kit::Bytes window = description(myWindowClass, {{"Title", "No menus"}, {"Width", "240"}, {"Height", "120"},
                                                  {"MenuBarVisible", "False"}, {"Visible", "True"}}, {});
  bool hidden = false, shownAgain = false;
  EngineRun result = run(app.build(window), [&](DWORD process, DWORD) {
    HWND found = engineWindow(process);
    if (!found || GetForegroundWindow() != found) return;
    if (!hidden) {
      if (GetMenu(found)) return;   // not activated yet
      hidden = true;
      typeChord({'A'});
    } else if (!shownAgain && GetMenu(found)) {
      shownAgain = true;
      PostMessageA(found, WM_CLOSE, 0, 0);
    }
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(hidden && shownAgain) << "hidden " << hidden << ", shown again " << shownAgain;
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 14u);
}
