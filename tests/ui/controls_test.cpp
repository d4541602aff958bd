// The standard native controls as applications use them: kit-built images
// open a window from its description holding the controls; compiled
// handlers record the events they receive as decimal digits, which the exit
// code reports. The test process acts as the user on the real display: it
// clicks, types and reads the controls' windows as Windows shows them.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver.h"
#include "tests/support/input.h"
#include "tests/support/screen.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::EngineRun;
using kova::test::clickAt;
using kova::test::dialogTexts;
using kova::test::typeChord;

namespace {

using kova::test::findChild;

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct ControlRecord {
  int32_t classIndex;
  Pairs properties;
};

using BindingRecord = kit::BindingDescription;

kit::Bytes description(const Pairs& properties, const std::vector<ControlRecord>& controls,
                       const std::vector<BindingRecord>& bindings = {});

// Class indexes of every test image; tests append subclasses after these.
enum : int32_t {
  applicationClass, windowClass, myWindowClass, myAppClass, pushButtonClass, checkBoxClass, radioButtonClass,
  groupBoxClass, popupMenuClass, scrollBarClass, sliderClass, progressBarClass, tabPanelClass, enablingBinderClass,
  firstTestClass
};
constexpr uint32_t controlInstanceSize = 160;   // room for any standard control's fields

kit::Bytes description(const Pairs& properties, const std::vector<ControlRecord>& controls,
                       const std::vector<BindingRecord>& bindings) {
  std::vector<kit::ControlDescription> described;
  for (const ControlRecord& control : controls) described.push_back({uint32_t(control.classIndex), control.properties});
  return kit::windowDescription(uint32_t(myWindowClass), properties, described, bindings);
}

// An application whose Open handler creates the window; handlers append
// digits to a counter that becomes the exit code.
struct App {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t counter = data.word(0);
  std::vector<kit::ClassEntry> subclasses;   // indexes from firstTestClass on
  std::vector<kit::HandlerRecord> windowHandlers;
  kit::Settings settings;

  App() { settings.messages = {"", "", "", "", "An exception of class %1 was not handled."}; }

  // A subclass of a built-in control class with these handlers; its index.
  int32_t control(const char* name, int32_t superIndex, std::vector<kit::HandlerRecord> handlers) {
    kit::ClassEntry entry;
    entry.name = name;
    entry.superIndex = superIndex;
    entry.instanceSize = controlInstanceSize;
    entry.handlers = std::move(handlers);
    subclasses.push_back(entry);
    return firstTestClass + int32_t(subclasses.size()) - 1;
  }

  // counter = counter * 10 + edx
  void appendEdx() {
    code.movRegDataWord(Reg::eax, counter);
    code.movRegReg(Reg::ecx, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::ecx);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::edx);
    code.movDataWordReg(counter, Reg::eax);
  }
  void callEntry(const char* name, int32_t words) {
    code.callNamed(name);
    code.callSite({});
    code.addEsp(4 * words);
  }
  // A handler that records a digit, then runs `more`.
  uint32_t recorder(int32_t digit, const std::function<void(App&)>& more = nullptr) {
    uint32_t at = code.offset();
    code.prologue(4);
    code.movRegImm(Reg::edx, digit);
    appendEdx();
    if (more) more(*this);
    code.movRegImm(Reg::eax, 0);
    code.endFunction({});
    return at;
  }
  // A handler that records `base` plus what the entry answers for the
  // control (a Boolean's low byte when `boolean`).
  // With a selector, the entry takes it after the control.
  uint32_t reporter(const char* entry, int32_t base, bool boolean = false, int32_t selector = -1) {
    uint32_t at = code.offset();
    code.prologue(4);
    if (selector >= 0) code.pushImm(selector);
    code.pushFrame(8);
    callEntry(entry, selector >= 0 ? 2 : 1);
    if (boolean) code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    code.addRegImm(Reg::eax, base);
    code.movRegReg(Reg::edx, Reg::eax);
    appendEdx();
    code.movRegImm(Reg::eax, 0);
    code.endFunction({});
    return at;
  }
  // A handler that keeps its control in a data word (an Open handler).
  uint32_t keeper(uint32_t word) {
    uint32_t at = code.offset();
    code.prologue(4);
    code.movRegFrame(Reg::eax, 8);
    code.movDataWordReg(word, Reg::eax);
    code.endFunction({});
    return at;
  }

  kit::Image build(const kit::Bytes& window) {
    data.align4();
    uint32_t descriptionAt = data.bytes(window);
    data.align4();
    uint32_t open = code.offset();
    code.prologue(4);
    code.pushImm(0);
    code.pushDataAddress(descriptionAt);
    callEntry("RuntimeCreateWindow", 2);
    code.endFunction({});

    auto subclass = [](const char* name, int32_t superIndex, uint32_t size) {
      kit::ClassEntry entry;
      entry.name = name;
      entry.superIndex = superIndex;
      entry.instanceSize = size;
      return entry;
    };
    std::vector<kit::ClassEntry> classes = {kit::ClassEntry::reference("Application"),
                                            kit::ClassEntry::reference("Window"),
                                            subclass("MyWindow", windowClass, 120),
                                            subclass("MyApp", applicationClass, 28)};
    classes[myAppClass].handlers = {{"Open", open, 0}};
    classes[myWindowClass].handlers = windowHandlers;
    for (const char* name : {"PushButton", "CheckBox", "RadioButton", "GroupBox", "PopupMenu", "ScrollBar", "Slider",
                             "ProgressBar", "TabPanel", "enablingBinder"})
      classes.push_back(kit::ClassEntry::reference(name));
    classes.insert(classes.end(), subclasses.begin(), subclasses.end());
    std::vector<uint32_t> entries;
    for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
    uint32_t descriptor = data.imageDescriptor(entries, {data.settingsItem(kit::settingsStream(settings))});
    data.setDescriptor(descriptor);
    data.setEntryPoint(code.offset());
    code.prologue(4);
    code.pushDataAddress(descriptor);
    callEntry("RuntimeInit", 1);
    code.callNamed("RuntimeRun");
    code.callSite({});
    code.pushDataWord(counter);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.endFunction({});
    return kit::assemble(code, data);
  }
};

// The user's side: steps run one after another on the engine's window once
// it is the foreground window; a step answers true when it is done (a step
// waiting for the application answers false until it sees the change).
using Step = std::function<bool(HWND window)>;

EngineRun run(App& app, const kit::Bytes& window, std::vector<Step> steps, bool* finished = nullptr) {
  std::string dir = kova::test::makeTempDirectory("controls");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(app.build(window), kova::test::enginePath(), exe);
  size_t next = 0;
  EngineRun result = kova::test::runEngine(exe, dir, "", IDOK, 30000, [&](DWORD process, DWORD) {
    HWND found = kova::test::findProcessWindow(process, "KVWindow");
    if (!found || next >= steps.size()) return;
    if (GetForegroundWindow() != found) {
      SetForegroundWindow(found);
      return;
    }
    if (steps[next](found)) ++next;
  });
  if (finished) *finished = next == steps.size();
  EXPECT_EQ(next, steps.size()) << "the script stopped at step " << next;
  return result;
}


POINT centreOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

Step clickControl(const char* className, const char* caption = nullptr) {
  return [=](HWND top) {
    HWND control = findChild(top, className, caption);
    if (!control) return false;
    POINT at = centreOf(control);
    clickAt(at.x, at.y);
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
Step waitUntil(const std::function<bool(HWND)>& condition) { return condition; }
Step closeWindow() {
  return [](HWND top) {
    PostMessageA(top, WM_CLOSE, 0, 0);
    return true;
  };
}
// The text of the window that has the keyboard focus in the engine's thread.
HWND focusedWindow(HWND top) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) ? info.hwndFocus : nullptr;
}
std::string focusedText(HWND top) {
  HWND focused = focusedWindow(top);
  char text[64] = "";
  if (focused) GetWindowTextA(focused, text, sizeof text);
  return text;
}
Step waitForFocus(const char* caption) {
  return [caption](HWND top) { return focusedText(top) == caption; };
}
// Keys are taken in order: once a Tab has moved the focus, every key typed
// before it has been handled.
std::vector<Step> afterEarlierKeys() {
  auto before = std::make_shared<std::string>();
  return {[before](HWND top) {
            *before = focusedText(top);
            return keys({VK_TAB})(top);
          },
          [before](HWND top) { return focusedText(top) != *before; }};
}

const Pairs windowPairs = {{"Title", "Controls"}, {"Left", "60"}, {"Top", "40"}, {"Width", "420"},
                           {"Height", "300"}, {"Visible", "True"}};

Pairs at(int left, int top, int width, int height, Pairs more) {
  Pairs pairs = {{"Left", std::to_string(left)}, {"Top", std::to_string(top)}, {"Width", std::to_string(width)},
                 {"Height", std::to_string(height)}, {"Visible", "True"}, {"Enabled", "True"}};
  pairs.insert(pairs.end(), more.begin(), more.end());
  return pairs;
}

}  // namespace

TEST(Controls, ClickedButtonsAndCheckBoxesRaiseActionWithTheNewValue) {
  // OK's Action records 1; the check box's Action records 3 + Value (4 when
  // checked, 3 when not); a mnemonic Alt+O pushes OK like a click. The two
  // clicks on the box in a row are also a double click.
  App app;
  int32_t button = app.control("OKButton", pushButtonClass, {{"Action", app.recorder(1), 0}});
  int32_t box = app.control("Box", checkBoxClass, {{"Action", app.reporter("checkBoxValueGetter", 3, true), 0}});
  kit::Bytes window = description(windowPairs, {{button, at(20, 20, 90, 26, {{"Name", "OK"}, {"Caption", "&OK"}})},
                                                {box, at(20, 60, 150, 22, {{"Name", "C"}, {"Caption", "Check"}})}});
  auto checked = [](HWND top) { return SendMessageA(findChild(top, "Button", "Check"), BM_GETCHECK, 0, 0) == BST_CHECKED; };
  std::vector<Step> steps = {
      clickControl("Button", "Check"), waitUntil(checked),
      clickControl("Button", "&OK"),
      clickControl("Button", "Check"), waitUntil([&](HWND top) { return !checked(top); }),
      clickControl("Button", "Check"), waitUntil(checked),
      keys({VK_MENU, 'O'}), waitForFocus("&OK"),
      closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 41341u);
}

TEST(Controls, ReturnAndEscapePushTheDefaultAndCancelButtons) {
  // Save (Default) records 5, Cancel (Cancel) records 6, Other records 7:
  // Return and Escape reach only the marked buttons, wherever the focus is.
  App app;
  int32_t save = app.control("Save", pushButtonClass, {{"Action", app.recorder(5), 0}});
  int32_t cancel = app.control("Cancel", pushButtonClass, {{"Action", app.recorder(6), 0}});
  int32_t other = app.control("Other", pushButtonClass, {{"Action", app.recorder(7), 0}});
  kit::Bytes window = description(
      windowPairs, {{other, at(20, 20, 90, 26, {{"Name", "O"}, {"Caption", "Other"}})},
                    {save, at(120, 20, 90, 26, {{"Name", "S"}, {"Caption", "Save"}, {"Default", "True"}})},
                    {cancel, at(220, 20, 90, 26, {{"Name", "X"}, {"Caption", "Cancel"}, {"Cancel", "True"}})}});
  std::vector<Step> steps = {
      waitUntil([](HWND top) {   // the default button shows its frame
        return (GetWindowLongA(findChild(top, "Button", "Save"), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
      }),
      keys({VK_RETURN}), keys({VK_ESCAPE}), keys({VK_RETURN})};
  for (const Step& step : afterEarlierKeys()) steps.push_back(step);
  steps.push_back(closeWindow());
  EngineRun result = run(app, window, steps);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 565u);
}

TEST(Controls, TabMovesTheFocusThroughTheFocusableControlsAndWraps) {
  // A group box and a progress bar never take the focus.
  App app;
  kit::Bytes window = description(
      windowPairs, {{pushButtonClass, at(20, 20, 90, 26, {{"Name", "A"}, {"Caption", "First"}})},
                    {groupBoxClass, at(20, 200, 300, 60, {{"Name", "G"}, {"Caption", "Group"}})},
                    {checkBoxClass, at(20, 60, 150, 22, {{"Name", "B"}, {"Caption", "Second"}})},
                    {progressBarClass, at(20, 100, 150, 16, {{"Name", "P"}, {"Maximum", "10"}, {"Value", "3"}})},
                    {pushButtonClass, at(120, 20, 90, 26, {{"Name", "C"}, {"Caption", "Third"}})}});
  std::vector<Step> steps = {waitForFocus("First"), keys({VK_TAB}), waitForFocus("Second"), keys({VK_TAB}),
                             waitForFocus("Third"), keys({VK_TAB}),  waitForFocus("First"),  keys({VK_SHIFT, VK_TAB}),
                             waitForFocus("Third"), closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
}

TEST(Controls, APopupMenuShowsItsRowsAndReportsTheChosenOne) {
  // InitialValue gives three rows and ListIndex 1 selects the second; the
  // user opens the list and moves down one row: Change records 1 + ListIndex.
  App app;
  int32_t popup = app.control("Choice", popupMenuClass,
                              {{"Change", app.reporter("RuntimePopupSelectionGetter", 1), 0}});
  kit::Bytes window = description(windowPairs, {{popup, at(20, 20, 160, 24, {{"Name", "P"},
                                                                               {"InitialValue", "One\rTwo\rThree"},
                                                                               {"ListIndex", "1"}})}});
  int rows = 0, selected = -1, lastLength = 0;
  std::vector<Step> steps = {
      [&](HWND top) {
        HWND combo = findChild(top, "ComboBox");
        if (!combo) return false;
        rows = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
        selected = int(SendMessageA(combo, CB_GETCURSEL, 0, 0));
        lastLength = int(SendMessageA(combo, CB_GETLBTEXTLEN, 2, 0));
        return true;
      },
      clickControl("ComboBox"),
      waitUntil([](HWND top) { return SendMessageA(findChild(top, "ComboBox"), CB_GETDROPPEDSTATE, 0, 0) != 0; }),
      keys({VK_DOWN}), keys({VK_RETURN}),
      waitUntil([](HWND top) { return SendMessageA(findChild(top, "ComboBox"), CB_GETCURSEL, 0, 0) == 2; }),
      closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(lastLength, 5) << "the last row, without a carriage return after it, counts";
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 3u);
}

TEST(Controls, PopupRowsOutsideTheListRaiseOutOfBounds) {
  // The popup's Open reads row 1 (recorded as its length, 3), then row 3 of
  // its three rows: nothing catches the exception, so its message ends the run.
  App app;
  uint32_t open = app.code.offset();
  app.code.prologue(4);
  for (int32_t row : {1, 3}) {
    app.code.pushImm(row);
    app.code.pushFrame(8);
    app.callEntry("RuntimePopupGetRow", 2);
    app.code.movRegMem(Reg::edx, Reg::eax, 12);   // the String's length field
    app.appendEdx();
  }
  app.code.endFunction({});
  int32_t popup = app.control("Choice", popupMenuClass, {{"Open", open, 0}});
  kit::Bytes window = description(windowPairs, {{popup, at(20, 20, 160, 24, {{"Name", "P"},
                                                                               {"InitialValue", "One\rTwo\rSix"}})}});
  EngineRun result = run(app, window, {});
  EXPECT_FALSE(result.timedOut);
  ASSERT_EQ(result.dialogs.size(), 1u) << dialogTexts(result);
  EXPECT_EQ(result.dialogs[0].text, "An exception of class OutOfBoundsException was not handled.");
  EXPECT_EQ(result.exitCode, 0u);
}

TEST(Controls, SlidersAndScrollBarsTakeTheirOrientationFromTheirSizeAndReportNewValues) {
  // Keys move the focused horizontal slider (0 ... 9): ValueChanged adds
  // Value + 1 (Right: 2, End: 10). A click on the scroll bar's right arrow
  // adds its LineStep (2): its ValueChanged adds 5 + Value (7). The counter
  // is counter * 10 + each: (2 * 10 + 10) * 10 + 7.
  App app;
  int32_t slider = app.control("Level", sliderClass, {{"ValueChanged", app.reporter("scrollerPropGetter", 1, false, 1), 0}});
  int32_t bar = app.control("Bar", scrollBarClass, {{"ValueChanged", app.reporter("scrollerPropGetter", 5, false, 1), 0}});
  Pairs range = {{"Minimum", "0"}, {"Maximum", "9"}, {"LineStep", "1"}, {"PageStep", "3"}, {"Value", "0"}};
  auto with = [&](const Pairs& pairs) {   // the range, then what differs
    Pairs all = range;
    all.insert(all.end(), pairs.begin(), pairs.end());
    return all;
  };
  kit::Bytes window = description(
      windowPairs, {{slider, at(20, 20, 200, 20, with({{"Name", "Wide"}}))},
                    {sliderClass, at(300, 20, 20, 200, with({{"Name", "Tall"}}))},
                    {bar, at(20, 80, 200, 16, with({{"Name", "WideBar"}, {"LineStep", "2"}}))},
                    {scrollBarClass, at(250, 20, 16, 200, with({{"Name", "TallBar"}}))}});
  std::vector<LONG> styles;
  std::vector<Step> steps = {
      [&](HWND top) {
        std::vector<HWND> found;
        for (HWND at = GetWindow(top, GW_CHILD); at; at = GetWindow(at, GW_HWNDNEXT)) found.push_back(at);
        if (found.size() < 4) return false;
        for (const char* cls : {TRACKBAR_CLASSA, "ScrollBar"})
          for (HWND at : found) {
            char name[64] = "";
            GetClassNameA(at, name, sizeof name);
            RECT r{};
            GetWindowRect(at, &r);
            if (lstrcmpiA(name, cls) == 0) styles.push_back(LONG(r.right - r.left > r.bottom - r.top) * 100 +
                                                            (GetWindowLongA(at, GWL_STYLE) & 0xFF));
          }
        return true;
      },
      [](HWND top) {   // on the thumb at the left: the focus, no change
        HWND wide = findChild(top, TRACKBAR_CLASSA);
        RECT r{};
        GetWindowRect(wide, &r);
        clickAt(r.left + 12, (r.top + r.bottom) / 2);
        return true;
      },
      waitUntil([](HWND top) { return focusedWindow(top) == findChild(top, TRACKBAR_CLASSA); }),
      keys({VK_RIGHT}),
      waitUntil([](HWND top) { return SendMessageA(findChild(top, TRACKBAR_CLASSA), TBM_GETPOS, 0, 0) == 1; }),
      keys({VK_END}),
      waitUntil([](HWND top) { return SendMessageA(findChild(top, TRACKBAR_CLASSA), TBM_GETPOS, 0, 0) == 9; }),
      [](HWND top) {
        HWND wide = findChild(top, "ScrollBar");
        RECT r{};
        GetWindowRect(wide, &r);
        clickAt(r.right - 4, (r.top + r.bottom) / 2);
        return true;
      },
      waitUntil([](HWND top) { return GetScrollPos(findChild(top, "ScrollBar"), SB_CTL) == 2; }),
      closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  // Horizontal sliders have style 16, vertical 18; scroll bars 0 and 1.
  std::vector<LONG> expected = {116, 18, 100, 1};
  EXPECT_EQ(styles, expected);
  EXPECT_EQ(result.exitCode, 307u);
}

TEST(Controls, TabPanelsSplitTheirDefinitionAndShowOnlyTheCurrentPage) {
  // TabDefinition "&A", CR, CR, "&B" gives three tabs, the middle one empty.
  // Alt+B selects the third: Change records 1 + Value, the button of page 0
  // hides and that of page 2 shows. Pushing it (Action records 5) sets the
  // panel's Value to 0 from code, which raises Change and shows page 0 again.
  App app;
  uint32_t panelWord = app.data.word(0);
  int32_t panel = app.control("Pages", tabPanelClass, {{"Open", app.keeper(panelWord), 0},
                                                       {"Change", app.reporter("tabPanelValueGetter", 1), 0}});
  int32_t back = app.control("Back", pushButtonClass, {{"Action", app.recorder(5, [panelWord](App& a) {
                                                          a.code.pushImm(0);
                                                          a.code.pushDataWord(panelWord);
                                                          a.callEntry("tabPanelValueSetter", 2);
                                                        }), 0}});
  kit::Bytes window = description(
      windowPairs, {{panel, at(10, 10, 380, 200, {{"Name", "T"}, {"TabDefinition", "&A\r\r&B"}})},
                    {pushButtonClass, at(30, 60, 120, 26, {{"Name", "P0"}, {"Caption", "On A"}, {"TabPanelIndex", "0"}})},
                    {back, at(30, 100, 120, 26, {{"Name", "P2"}, {"Caption", "On B"}, {"TabPanelIndex", "2"}})},
                    {pushButtonClass, at(30, 240, 120, 26, {{"Name", "Out"}, {"Caption", "Outside"},
                                                            {"TabPanelIndex", "2"}})}});
  auto shows = [](HWND top, const char* caption) { return IsWindowVisible(findChild(top, "Button", caption)) != 0; };
  int tabs = 0;
  bool firstPage = false, outsideShown = false;
  std::vector<Step> steps = {
      [&](HWND top) {
        HWND tabControl = findChild(top, WC_TABCONTROLA);
        if (!tabControl) return false;
        tabs = int(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0));
        firstPage = shows(top, "On A") && !shows(top, "On B");
        outsideShown = shows(top, "Outside");
        return true;
      },
      keys({VK_MENU, 'B'}),
      waitUntil([&](HWND top) { return shows(top, "On B") && !shows(top, "On A"); }),
      clickControl("Button", "On B"),
      waitUntil([&](HWND top) { return shows(top, "On A") && !shows(top, "On B"); }),
      closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_EQ(tabs, 3);
  EXPECT_TRUE(firstPage);
  EXPECT_TRUE(outsideShown) << "a control outside the panel keeps its own visibility";
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 351u);
}

TEST(Controls, AnEnablingBinderGreysAButtonWhileItsCheckBoxIsOff) {
  // The window's description binds the check box (source) to the button
  // (destination) through an enablingBinder.
  App app;
  kit::Bytes window = description(
      windowPairs,
      {{checkBoxClass, at(20, 20, 150, 22, {{"Name", "Allow"}, {"Caption", "Allow"}})},
       {pushButtonClass, at(20, 60, 90, 26, {{"Name", "Go"}, {"Caption", "Go"}})}},
      {{0, 1, enablingBinderClass}});
  auto enabled = [](HWND top) { return IsWindowEnabled(findChild(top, "Button", "Go")) != 0; };
  bool greyedAtFirst = false;
  std::vector<Step> steps = {
      [&](HWND top) {
        if (!findChild(top, "Button", "Go")) return false;
        greyedAtFirst = !enabled(top);
        return true;
      },
      clickControl("Button", "Allow"), waitUntil(enabled),
      clickControl("Button", "Allow"), waitUntil([&](HWND top) { return !enabled(top); }),
      closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_TRUE(greyedAtFirst);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
}

namespace {

using kova::test::keepScreen;

}  // namespace

TEST(Controls, EveryNativeControlInOneWindowAndControlsInsideAGroupBox) {
  // The radio buttons and a push button lie inside the group box, so their
  // windows are its children: choosing Second (its Action records 2)
  // unchecks First, and Inside's Action (7) still reaches the application.
  // The window is kept as a picture once everything is shown.
  App app;
  int32_t radio = app.control("Choice", radioButtonClass, {{"Action", app.recorder(2), 0}});
  int32_t inside = app.control("Inside", pushButtonClass, {{"Action", app.recorder(7), 0}});
  kit::Bytes window = description(
      {{"Title", "Every native control"}, {"Left", "60"}, {"Top", "40"}, {"Width", "560"}, {"Height", "330"},
       {"Visible", "True"}},
      {{groupBoxClass, at(10, 10, 200, 130, {{"Name", "G"}, {"Caption", "Group"}})},
       {radio, at(20, 35, 150, 20, {{"Name", "R"}, {"Index", "0"}, {"Caption", "First"}, {"Value", "True"}})},
       {radio, at(20, 60, 150, 20, {{"Name", "R"}, {"Index", "1"}, {"Caption", "Second"}})},
       {inside, at(20, 95, 100, 26, {{"Name", "I"}, {"Caption", "Inside"}})},
       {checkBoxClass, at(230, 15, 140, 20, {{"Name", "C"}, {"Caption", "Check &me"}, {"Value", "True"}})},
       {pushButtonClass, at(230, 45, 100, 26, {{"Name", "D"}, {"Caption", "&Default"}, {"Default", "True"},
                                               {"Bold", "True"}})},
       {popupMenuClass, at(230, 85, 140, 24, {{"Name", "P"}, {"InitialValue", "Apples\rPears"}, {"ListIndex", "0"}})},
       {sliderClass, at(10, 155, 200, 24, {{"Name", "S"}, {"Minimum", "0"}, {"Maximum", "10"}, {"Value", "4"}})},
       {sliderClass, at(390, 15, 24, 130, {{"Name", "V"}, {"Minimum", "0"}, {"Maximum", "10"}, {"Value", "7"}})},
       {scrollBarClass, at(10, 190, 200, 16, {{"Name", "B"}, {"Minimum", "0"}, {"Maximum", "10"}, {"Value", "3"}})},
       {scrollBarClass, at(430, 15, 16, 130, {{"Name", "W"}, {"Minimum", "0"}, {"Maximum", "10"}, {"Value", "5"}})},
       {progressBarClass, at(10, 220, 200, 18, {{"Name", "Q"}, {"Maximum", "100"}, {"Value", "40"}})},
       {tabPanelClass, at(230, 160, 310, 150, {{"Name", "T"}, {"TabDefinition", "&One\rTwo\rThree"}})},
       {pushButtonClass, at(250, 200, 120, 26, {{"Name", "OnOne"}, {"Caption", "On the first tab"}})}});
  auto check = [](HWND top, const char* caption) {
    return SendMessageA(findChild(top, "Button", caption), BM_GETCHECK, 0, 0) == BST_CHECKED;
  };
  bool insideGroup = false;
  std::vector<Step> steps = {
      [&](HWND top) {
        if (!findChild(top, "Button", "On the first tab") || !IsWindowVisible(findChild(top, "Button", "On the first tab")))
          return false;
        HWND group = findChild(top, "Button", "Group");
        insideGroup = GetParent(findChild(top, "Button", "Second")) == group &&
                      GetParent(findChild(top, "Button", "Inside")) == group;
        return true;
      },
      [](HWND top) {
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return true;
      },
      [](HWND) {
        keepScreen("every_native_control");
        return true;
      },
      clickControl("Button", "Second"),
      waitUntil([&](HWND top) { return check(top, "Second") && !check(top, "First"); }),
      clickControl("Button", "Inside"), waitForFocus("Inside"),
      closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_TRUE(insideGroup);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 27u);
}

TEST(Controls, ValueChangedIsNotRaisedAgainFromItsOwnHandlerNorAnyEventWhileClosing) {
  // The slider's ValueChanged records 1, sets its own Value to 7 (no second
  // ValueChanged) and pushes the button from code (its Action records 2).
  // The window's Close handler records 4, then moves the slider and pushes
  // the button again: nothing is raised in a closing window.
  App app;
  uint32_t sliderWord = app.data.word(0), buttonWord = app.data.word(0);
  uint32_t changed = app.recorder(1, [buttonWord](App& a) {
    a.code.pushImm(7);
    a.code.pushImm(1);
    a.code.pushFrame(8);
    a.callEntry("scrollerPropSetter", 3);
    a.code.pushDataWord(buttonWord);
    a.callEntry("pushButtonPush", 1);
  });
  uint32_t closing = app.recorder(4, [sliderWord, buttonWord](App& a) {
    a.code.pushImm(3);
    a.code.pushImm(1);
    a.code.pushDataWord(sliderWord);
    a.callEntry("scrollerPropSetter", 3);
    a.code.pushDataWord(buttonWord);
    a.callEntry("pushButtonPush", 1);
  });
  int32_t slider = app.control("Level", sliderClass,
                               {{"Open", app.keeper(sliderWord), 0}, {"ValueChanged", changed, 0}});
  int32_t button = app.control("Go", pushButtonClass,
                               {{"Open", app.keeper(buttonWord), 0}, {"Action", app.recorder(2), 0}});
  app.windowHandlers = {{"Close", closing, 0}};
  kit::Bytes window = description(
      windowPairs, {{slider, at(20, 20, 200, 24, {{"Name", "S"}, {"Minimum", "0"}, {"Maximum", "9"},
                                                  {"LineStep", "1"}, {"Value", "0"}})},
                    {button, at(20, 60, 90, 26, {{"Name", "B"}, {"Caption", "Go"}})}});
  std::vector<Step> steps = {
      [](HWND top) {
        HWND slider = findChild(top, TRACKBAR_CLASSA);
        if (!slider) return false;
        RECT r{};
        GetWindowRect(slider, &r);
        clickAt(r.left + 12, (r.top + r.bottom) / 2);   // on the thumb: the focus, no change
        return true;
      },
      waitUntil([](HWND top) { return focusedWindow(top) == findChild(top, TRACKBAR_CLASSA); }),
      keys({VK_RIGHT}),
      waitUntil([](HWND top) { return SendMessageA(findChild(top, TRACKBAR_CLASSA), TBM_GETPOS, 0, 0) == 7; }),
      closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 124u);
}

TEST(Controls, PopupRowsAreInsertedRemovedRenamedAndKeepTheirTags) {
  // The popup's Open, on the rows One and Two: AddSeparator, InsertRow(0,
  // "Zero"), RemoveRow(2), RowTag(1) = the popup itself, List(0) = "Nil",
  // List(1) = "Uno"; then records 1 + (RowTag(1) is the popup) and ListCount.
  App app;
  uint32_t zero = app.data.constString("Zero"), nil = app.data.constString("Nil"), uno = app.data.constString("Uno");
  uint32_t open = app.code.offset();
  app.code.prologue(4);
  app.code.pushFrame(8);
  app.callEntry("RuntimePopupAddSeparator", 1);
  app.code.pushDataAddress(zero);
  app.code.pushImm(0);
  app.code.pushFrame(8);
  app.callEntry("RuntimePopupInsertRow", 3);
  app.code.pushImm(2);
  app.code.pushFrame(8);
  app.callEntry("RuntimePopupRemoveRow", 2);
  app.code.pushFrame(8);
  app.code.pushImm(1);
  app.code.pushFrame(8);
  app.callEntry("RuntimePopupSetRowTag", 3);
  for (auto [row, text] : {std::pair{0, nil}, std::pair{1, uno}}) {
    app.code.pushDataAddress(text);
    app.code.pushImm(row);
    app.code.pushFrame(8);
    app.callEntry("RuntimePopupSetRow", 3);
  }
  app.code.pushImm(1);
  app.code.pushFrame(8);
  app.callEntry("RuntimePopupGetRowTag", 2);
  app.code.movRegFrame(Reg::ecx, 8);
  app.code.movRegImm(Reg::edx, 1);
  app.code.cmpRegReg(Reg::eax, Reg::ecx);
  kit::Label other = app.code.newLabel();
  app.code.jcc(kit::Cond::ne, other);
  app.code.movRegImm(Reg::edx, 2);
  app.code.bind(other);
  app.code.pushReg(Reg::eax);                  // the tag's reference, given back below
  app.appendEdx();
  app.callEntry("RuntimeUnlockObject", 1);
  app.code.pushFrame(8);
  app.callEntry("RuntimePopupCountGetter", 1);
  app.code.movRegReg(Reg::edx, Reg::eax);
  app.appendEdx();
  app.code.endFunction({});
  int32_t popup = app.control("Choice", popupMenuClass, {{"Open", open, 0}});
  kit::Bytes window = description(windowPairs, {{popup, at(20, 20, 160, 24, {{"Name", "P"},
                                                                               {"InitialValue", "One\rTwo"}})}});
  std::vector<int> lengths;
  std::vector<Step> steps = {[&](HWND top) {
                               HWND combo = findChild(top, "ComboBox");
                               if (!combo) return false;
                               int count = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
                               for (int row = 0; row < count; ++row)
                                 lengths.push_back(int(SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(row), 0)));
                               return true;
                             },
                             closeWindow()};
  EngineRun result = run(app, window, steps);
  EXPECT_EQ(lengths, (std::vector<int>{3, 3, 1}));   // Nil, Uno and the separator
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 23u);
}

TEST(Controls, TabDefinitionsEndACaptionAtEveryCarriageReturnOrZeroByte) {
  struct Case { std::string definition; int tabs; };
  const Case cases[] = {
      {"", 0}, {"A", 1}, {"A\r", 1}, {"\r", 1}, {"A\r\rB", 3}, {std::string("A\0B", 3), 2}, {"A\r\r", 2},
  };
  std::vector<ControlRecord> panels;
  int top = 10;
  for (const Case& c : cases) {
    panels.push_back({tabPanelClass, at(10, top, 300, 30, {{"Name", "T" + std::to_string(top)},
                                                           {"TabDefinition", c.definition}})});
    top += 35;
  }
  App app;
  kit::Bytes window = description({{"Title", "Tabs"}, {"Left", "60"}, {"Top", "40"}, {"Width", "320"},
                                   {"Height", "280"}, {"Visible", "True"}},
                                  panels);
  std::vector<int> counts;
  std::vector<Step> steps = {[&](HWND topWindow) {
                               std::vector<std::pair<LONG, int>> found;
                               for (HWND at = GetWindow(topWindow, GW_CHILD); at; at = GetWindow(at, GW_HWNDNEXT)) {
                                 RECT r{};
                                 GetWindowRect(at, &r);
                                 found.push_back({r.top, int(SendMessageA(at, TCM_GETITEMCOUNT, 0, 0))});
                               }
                               if (found.size() < std::size(cases)) return false;
                               std::sort(found.begin(), found.end());
                               for (const auto& [y, count] : found) counts.push_back(count);
                               return true;
                             },
                             closeWindow()};
  EngineRun result = run(app, window, steps);
  ASSERT_EQ(counts.size(), std::size(cases));
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], cases[i].tabs) << "case " << i;
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
}

TEST(Controls, ControlsThatPaintTheirOwnBackgroundShowTheWindowsColour) {
  // A check box and a group box on a window with a back colour: the part of
  // each that holds no text or frame shows the window's colour, not grey.
  App app;
  int32_t box = app.control("Box", checkBoxClass, {});
  int32_t group = app.control("Group", groupBoxClass, {});
  Pairs pairs = windowPairs;
  pairs.push_back({"HasBackColor", "True"});
  pairs.push_back({"BackColor", std::to_string(0xC0E0F0)});
  kit::Bytes window = description(pairs, {{box, at(20, 20, 200, 22, {{"Name", "C"}, {"Caption", "Check"}})},
                                          {group, at(20, 60, 200, 100, {{"Name", "G"}, {"Caption", "Group"}})}});
  auto windowColourAt = [](HWND control, int fromRight) {
    RECT rect{};
    GetWindowRect(control, &rect);
    HDC screen = GetDC(nullptr);
    COLORREF pixel = GetPixel(screen, rect.right - fromRight, (rect.top + rect.bottom) / 2);
    ReleaseDC(nullptr, screen);
    return pixel == RGB(0xC0, 0xE0, 0xF0);
  };
  std::vector<Step> steps = {
      waitUntil([&](HWND top) {
        HWND check = findChild(top, "Button", "Check"), frame = findChild(top, "Button", "Group");
        return check && frame && windowColourAt(check, 4) && windowColourAt(frame, 20);
      }),
      closeWindow()};
  bool finished = false;
  EngineRun result = run(app, window, steps, &finished);
  EXPECT_TRUE(finished) << "a control kept its own background";
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
}
