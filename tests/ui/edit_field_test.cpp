// Edit fields as applications use them: kit-built images open a window
// holding rich-edit fields from its description; compiled handlers record
// what they see as decimal digits (the exit code) or write what the engine
// answers to a file. The test process types, selects and reads the control
// the way a person and Windows do.
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>
#include <winspool.h>

#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver.h"
#include "tests/support/file_printer.h"
#include "tests/support/input.h"
#include "tests/support/screen.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::EngineRun;
using kova::test::clickAt;
using kova::test::dialogTexts;
using kova::test::typeChord;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A control in a window description: classIndex is a position in the class table App::build
// assembles (an enum value below, or what App::field returns), and properties are its name/value
// pairs.
struct ControlRecord {
  int32_t classIndex;
  Pairs properties;
};

// Positions in the class table App::build assembles, in the same order as its list. firstTestClass
// is where the subclasses added by App::field begin, so reordering either side breaks every index.
enum : int32_t {
  applicationClass, windowClass, menuItemClass, myWindowClass, myAppClass, editFieldClass, popupMenuClass,
  stringBinderClass, firstTestClass
};
constexpr uint32_t fieldInstanceSize = 160;   // room for the edit field's fields

// An application whose Open handler creates the window; handlers append
// digits to a counter that becomes the exit code.
struct App {
  // Machine code of every handler and of the entry point. The offsets taken from code.offset()
  // name handlers in class tables.
  kit::CodeEmitter code;
  kit::DataBuilder data;
  // The data word that handlers append digits to. The entry point passes its value to ExitProcess,
  // so it becomes the process exit code, an unsigned 32-bit value that wraps on overflow.
  uint32_t counter = data.word(0);
  // Filled by field() and appended after the fixed classes in build, so the n-th entry gets index
  // firstTestClass + n.
  std::vector<kit::ClassEntry> subclasses;
  std::vector<kit::HandlerRecord> windowHandlers;
  // When this is empty, build adds no menu bar item to the image.
  std::vector<kit::MenuEntry> menus;
  kit::Settings settings;

  // Every image built from an App carries these messages in its settings stream, which build
  // always adds as the image's first item.
  App() { settings.messages = {"", "", "", "", "An exception of class %1 was not handled."}; }

  // A subclass of EditField with these handlers (and menu handlers); its index.
  int32_t field(const char* name, std::vector<kit::HandlerRecord> handlers,
                std::vector<kit::ConstantRecord> menuHandlers = {}) {
    // The subclass inherits from EditField. The menu handlers go in as constants of the class.
    kit::ClassEntry entry;
    entry.name = name;
    entry.superIndex = editFieldClass;
    entry.instanceSize = fieldInstanceSize;
    entry.handlers = std::move(handlers);
    entry.constants = std::move(menuHandlers);
    subclasses.push_back(entry);
    // Gives 8 for the first subclass and 9 for the second, because build appends subclasses after
    // the eight fixed classes.
    return firstTestClass + int32_t(subclasses.size()) - 1;
  }

  // counter = counter * 10 + edx
  void appendEdx() {
    // Multiplies by ten using only adds: eax = c and ecx = c, then 2c, 4c, 5c, 10c, plus edx.
    // Counter 13 with edx 1 gives 131. Values above nine are added whole rather than as one digit,
    // so 7 followed by 31 gives 101. Clobbers eax and ecx.
    code.movRegDataWord(Reg::eax, counter);
    code.movRegReg(Reg::ecx, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::ecx);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::edx);
    code.movDataWordReg(counter, Reg::eax);
  }
  // The caller pushes `words` arguments first, and the argument pushed last is the first one.
  // After the call, esp is raised by 4 bytes a word, so the caller cleans the arguments off the
  // stack.
  void callEntry(const char* name, int32_t words) {
    code.callNamed(name);
    code.callSite({});
    code.addEsp(4 * words);
  }
  // A handler of the window or a field: records `digit`, runs `more`, and
  // answers `result`.
  uint32_t recorder(int32_t digit, const std::function<void(App&)>& more = nullptr, int32_t result = 0) {
    uint32_t at = code.offset();
    code.prologue(4);
    if (digit >= 0) {
      code.movRegImm(Reg::edx, digit);
      appendEdx();
    }
    if (more) more(*this);
    // eax is set after `more`, so whatever `more` left in eax is replaced by `result`.
    code.movRegImm(Reg::eax, result);
    code.endFunction({});
    return at;
  }
  // Records `base` plus what the entry answers for the object in the data
  // word (a Boolean's low byte when `boolean`).
  void recordEntry(const char* entry, uint32_t objectWord, int32_t base, bool boolean = false) {
    code.pushDataWord(objectWord);
    callEntry(entry, 1);
    // A Boolean comes back in al only, so the upper bytes of eax are cleared before base is added:
    // base 3 with False records 3.
    if (boolean) code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    code.addRegImm(Reg::eax, base);
    code.movRegReg(Reg::edx, Reg::eax);
    appendEdx();
  }
  // A handler that keeps its object in a data word (an Open handler), then runs `more`.
  uint32_t keeper(uint32_t word, const std::function<void(App&)>& more = nullptr) {
    uint32_t at = code.offset();
    code.prologue(4);
    // Frame offset 8 holds the object whose handler this is. Storing it lets handlers of other
    // objects, and later code in this one, reach the field.
    code.movRegFrame(Reg::eax, 8);
    code.movDataWordReg(word, Reg::eax);
    if (more) more(*this);
    code.endFunction({});
    return at;
  }

  // Lays out data and code in a fixed order and then assembles both: the window description, the
  // MyApp Open handler that creates the window from it, the class table, the image items, and
  // finally the entry point.
  kit::Image build(const kit::Bytes& window) {
    data.align4();
    uint32_t descriptionAt = data.bytes(window);
    // Aligns again after the variable-length description, so data words placed after it start on a
    // four-byte boundary.
    data.align4();
    uint32_t open = code.offset();
    code.prologue(4);
    // Pushed first, so 0 is the second argument. The description address, pushed last, is the
    // first.
    code.pushImm(0);
    code.pushDataAddress(descriptionAt);
    callEntry("RuntimeCreateWindow", 2);
    code.endFunction({});

    // Builds a class entry with no handlers. Only MyWindow and MyApp are made this way.
    auto subclass = [](const char* name, int32_t superIndex, uint32_t size) {
      kit::ClassEntry entry;
      entry.name = name;
      entry.superIndex = superIndex;
      entry.instanceSize = size;
      return entry;
    };
    // The order must match the enum, because each position here is the index that controls,
    // superIndex values and the enum all use.
    std::vector<kit::ClassEntry> classes = {kit::ClassEntry::reference("Application"),
                                            kit::ClassEntry::reference("Window"),
                                            kit::ClassEntry::reference("MenuItem"),
                                            subclass("MyWindow", windowClass, 120),
                                            subclass("MyApp", applicationClass, 28),
                                            kit::ClassEntry::reference("EditField"),
                                            kit::ClassEntry::reference("PopupMenu"),
                                            kit::ClassEntry::reference("stringBinder")};
    // MyApp's Open is the handler emitted just above, which creates the window.
    classes[myAppClass].handlers = {{"Open", open, 0}};
    classes[myWindowClass].handlers = windowHandlers;
    // From here on, the test subclasses occupy firstTestClass onward.
    classes.insert(classes.end(), subclasses.begin(), subclasses.end());
    std::vector<uint32_t> entries;
    for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
    // The settings item always comes first. A menu bar item follows only when menus were given.
    std::vector<std::optional<uint32_t>> items = {data.settingsItem(kit::settingsStream(settings))};
    if (!menus.empty()) items.push_back(data.menuBarItem(kit::menuDescription(menus)));
    uint32_t descriptor = data.imageDescriptor(entries, items);
    data.setDescriptor(descriptor);
    // The entry point is emitted last, after every handler, so its offset is the current end of
    // the code.
    data.setEntryPoint(code.offset());
    code.prologue(4);
    code.pushDataAddress(descriptor);
    callEntry("RuntimeInit", 1);
    // The counter is read only after RuntimeRun returns, so every digit recorded up to then is in
    // the exit code.
    code.callNamed("RuntimeRun");
    code.callSite({});
    code.pushDataWord(counter);
    // ExitProcess does not return, so the function end emitted after it is never reached.
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.endFunction({});
    return kit::assemble(code, data);
  }
};

// Every window is of class MyWindow, so App::windowHandlers applies to it. The controls keep the
// order given here.
kit::Bytes description(const Pairs& properties, const std::vector<ControlRecord>& controls,
                       const std::vector<kit::BindingDescription>& bindings = {}) {
  std::vector<kit::ControlDescription> described;
  for (const ControlRecord& control : controls) described.push_back({uint32_t(control.classIndex), control.properties});
  return kit::windowDescription(uint32_t(myWindowClass), properties, described, bindings);
}

// The user's side: steps run one after another on the engine's window once
// it is the foreground window; a step answers true when it is done.
using Step = std::function<bool(HWND window)>;

// Builds the image, packages it into dir and runs it. The callback is invoked repeatedly while the
// process lives and does at most one step per call.
EngineRun run(App& app, const kit::Bytes& window, const std::vector<Step>& steps, const std::string& dir) {
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(app.build(window), kova::test::enginePath(), exe);
  size_t next = 0;
  EngineRun result = kova::test::runEngine(exe, dir, "", IDOK, 30000, [&](DWORD process, DWORD) {
    HWND found = kova::test::findProcessWindow(process, "KVWindow");
    // Until the window exists, or once every step is done, the callback does nothing and the
    // process is left to end on its own. closeWindow is the last step of each test.
    if (!found || next >= steps.size()) return;
    // Typed keys and clicks go to the foreground window, so a step runs only on a later call, once
    // the engine's window is in front.
    if (GetForegroundWindow() != found) {
      SetForegroundWindow(found);
      return;
    }
    // A step that answers false is tried again on the next call. This is how waitUntil waits.
    if (steps[next](found)) ++next;
  });
  // If fewer steps were done, a wait never came true before the run ended; the message names the
  // step where it stopped.
  EXPECT_EQ(next, steps.size()) << "the script stopped at step " << next;
  return result;
}

struct ChildSearch {
  int wanted;   // the n-th rich-edit control, in creation order
  // Null until a match, and it stays null when there are too few matching controls.
  HWND found;
};

// Callback for EnumChildWindows. Only windows whose class name is exactly RichEdit, compared
// without case, are counted.
BOOL CALLBACK matchField(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ChildSearch*>(context);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  // Post-decrement tests the count before it drops. With wanted 1, the first RichEdit fails (1 is
  // not 0, count becomes 0) and the second matches.
  if (lstrcmpiA(name, "RichEdit") == 0 && search->wanted-- == 0) {
    search->found = window;
    // FALSE ends the enumeration at the first match.
    return FALSE;
  }
  return TRUE;
}

// Answers the n-th RichEdit among the descendants of top, or null while it does not exist yet.
// Steps call this each time rather than keep a handle.
HWND field(HWND top, int n = 0) {
  ChildSearch search{n, nullptr};
  EnumChildWindows(top, matchField, LPARAM(&search));
  return search.found;
}

std::string textOf(HWND control) {
  // Asked of the control itself: GetWindowText answers only the caption
  // Windows keeps for a window of another process.
  char text[256] = "";
  // Text longer than 255 characters comes back cut short. A null control gives an empty string.
  if (control) SendMessageA(control, WM_GETTEXT, sizeof text, LPARAM(text));
  return text;
}

std::pair<int, int> selectionOf(HWND control) {
  // Packed in the result: the control belongs to another process.
  auto both = DWORD(SendMessageA(control, EM_GETSEL, 0, 0));
  // EM_GETSEL packs the start in the low word and the end in the high word, so the pair is (start,
  // end), not (start, length). Two characters selected from 0 read as {0, 2}. Positions above
  // 65535 do not fit.
  return {int(LOWORD(both)), int(HIWORD(both))};
}

// The focus belongs to a thread, so it is asked of the thread that owns the engine's window. Null
// when that query fails.
HWND focusedWindow(HWND top) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) ? info.hwndFocus : nullptr;
}

Step keys(std::initializer_list<WORD> chord) {
  // Copied into a vector because the initializer_list's array does not outlive this call, while
  // the step runs later.
  std::vector<WORD> held(chord);
  return [held](HWND) {
    // Always answers true: the keys are sent once and not waited on. A following step waits for
    // their effect.
    typeChord(held);
    return true;
  };
}
// The condition itself is the step: the driver repeats it until it answers true.
Step waitUntil(const std::function<bool(HWND)>& condition) { return condition; }
Step waitForFocusOn(int n) {
  // Checks that the control exists first, because a missing field and a failed focus query are
  // both null and would compare equal.
  return [n](HWND top) { return field(top, n) && focusedWindow(top) == field(top, n); };
}
Step clickField(int n) {
  return [n](HWND top) {
    HWND control = field(top, n);
    // The control is not created yet, so the step is tried again on the next call.
    if (!control) return false;
    RECT r{};
    GetWindowRect(control, &r);
    // Clicks the middle of the control, in screen coordinates.
    clickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return true;
  };
}
Step closeWindow() {
  return [](HWND top) {
    // Posted rather than sent, so the step returns at once and the engine handles the close in its
    // own time.
    PostMessageA(top, WM_CLOSE, 0, 0);
    return true;
  };
}

std::string clipboardText() {
  std::string text;
  // "(busy)" never equals a text that a wait looks for, so a busy clipboard just means another
  // try.
  if (!OpenClipboard(nullptr)) return "(busy)";
  // A clipboard without text gives an empty string.
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) text = p;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

void putOnClipboard(const std::string& text) {
  // Fails the test and returns when the clipboard cannot be opened.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // Moveable memory, as the clipboard requires, with one more byte for the terminating zero. After
  // SetClipboardData the system owns it, so it is not freed here.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
  GlobalUnlock(memory);
  SetClipboardData(CF_TEXT, memory);
  CloseClipboard();
}

// Edit: Cut (Ctrl+X), Copy (Ctrl+C), Paste (Ctrl+V), Clear (Ctrl+L), Special.
kit::MenuEntry editMenu() {
  // Each item is a MenuItem with a command letter, which the menu test types together with Ctrl.
  auto item = [](const char* text, const char* name, const char* key) {
    kit::MenuEntry entry;
    entry.text = text;
    entry.name = name;
    entry.commandKey = key;
    entry.classNumber = menuItemClass;
    return entry;
  };
  kit::MenuEntry edit;
  edit.text = "Edit";
  edit.name = "EditMenu";
  edit.classNumber = menuItemClass;
  // These names are what RuntimeMenuReference looks up and what a field's menu handler constants
  // match, such as EditClear. Special has no command key.
  edit.items = {item("Cut", "EditCut", "X"), item("Copy", "EditCopy", "C"), item("Paste", "EditPaste", "V"),
                item("Clear", "EditClear", "L"), item("Special", "Special", "")};
  return edit;
}

// Shared by most tests. The window is made visible so it can come to the foreground.
const Pairs windowPairs = {{"Title", "Edit fields"}, {"Left", "60"}, {"Top", "40"}, {"Width", "420"},
                           {"Height", "260"}, {"Visible", "True"}};

// Every control is visible and enabled. `more` is appended after these six pairs.
Pairs at(int left, int top, int width, int height, Pairs more) {
  Pairs pairs = {{"Left", std::to_string(left)}, {"Top", std::to_string(top)}, {"Width", std::to_string(width)},
                 {"Height", std::to_string(height)}, {"Visible", "True"}, {"Enabled", "True"}};
  pairs.insert(pairs.end(), more.begin(), more.end());
  return pairs;
}

using kova::test::keepScreen;

}  // namespace

TEST(EditField, TypedKeysReachKeyDownFirstAndChangeTheTextAndSelection) {
  // KeyDown records 1 for every key and answers True (consumed) for "x",
  // which therefore never reaches the text; TextChange records 3. The user
  // types a, x, b, then Shift+Home selects both characters. At closing the
  // window records SelStart and the SelLength that SelChange saw last.
  App app;
  // fieldWord is set by the field's Open (through keeper) so the window's Close can read SelStart.
  // lastLength holds the SelLength seen by the latest SelChange.
  uint32_t fieldWord = app.data.word(0), lastLength = app.data.word(0);
  uint32_t keyDown = app.code.offset();
  {
    kit::Label other = app.code.newLabel(), done = app.code.newLabel();
    app.code.prologue(4);
    // Every key reaches KeyDown and records 1 before anything else, whatever the key is.
    app.code.movRegImm(Reg::edx, 1);
    app.appendEdx();
    app.code.movRegFrame(Reg::eax, 12);                 // Key
    app.code.movRegMem(Reg::eax, Reg::eax, 4);          // its text buffer: length byte, then the bytes
    // Offset 1 is the first character. It is compared with lowercase x because the key is typed
    // without Shift.
    app.code.raw({0x0F, 0xB6, 0x40, 0x01});             // movzx eax, byte [eax+1]
    app.code.cmpRegImm(Reg::eax, 'x');
    app.code.jcc(kit::Cond::ne, other);
    // Answers True, so the key is consumed and never inserted.
    app.code.movRegImm(Reg::eax, 1);
    app.code.jmp(done);
    app.code.bind(other);
    // Answers False, so the control receives the key as usual.
    app.code.movRegImm(Reg::eax, 0);
    app.code.bind(done);
    app.code.endFunction({});
  }
  // Overwrites lastLength at each SelChange, so the window sees only the last one.
  uint32_t selChange = app.recorder(-1, [&](App& a) {
    a.code.pushFrame(8);
    // Frame offset 8 is the field that raised SelChange.
    a.callEntry("editSelLengthGetter", 1);
    a.code.movDataWordReg(lastLength, Reg::eax);
  });
  int32_t typed = app.field("Typed", {{"Open", app.keeper(fieldWord), 0},
                                      {"KeyDown", keyDown, 0},
                                      {"TextChange", app.recorder(3), 0},
                                      {"SelChange", selChange, 0}});
  // Close reads SelStart through the kept field, then appends the saved length as a digit.
  app.windowHandlers = {{"Close", app.recorder(-1, [&](App& a) {
                           a.recordEntry("editSelStartGetter", fieldWord, 0);
                           a.code.movRegDataWord(Reg::edx, lastLength);
                           a.appendEdx();
                         }), 0}};
  kit::Bytes window = description(windowPairs, {{typed, at(20, 20, 200, 24, {{"Name", "F"}, {"Border", "True"}})}});
  std::string finalText;
  std::pair<int, int> finalSelection;
  // Each wait follows the keys it depends on: x and b are typed only after "a" shows, and the
  // selection is read only once Shift+Home has selected both characters.
  std::vector<Step> steps = {
      waitForFocusOn(0),
      keys({'A'}), waitUntil([](HWND top) { return textOf(field(top)) == "a"; }),
      keys({'X'}), keys({'B'}), waitUntil([](HWND top) { return textOf(field(top)) == "ab"; }),
      keys({VK_SHIFT, VK_HOME}), waitUntil([](HWND top) { return selectionOf(field(top)) == std::pair{0, 2}; }),
      [&](HWND top) {
        finalText = textOf(field(top));
        finalSelection = selectionOf(field(top));
        return true;
      },
      closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(finalText, "ab");
  // a records 1 and 3 (13), x records 1 with no TextChange (131), b records 1 and 3 (13113), Home
  // records 1 (131131), then 0 and 2 are appended.
  EXPECT_EQ(result.exitCode, 13113102u) << "KeyDown a, TextChange, KeyDown x (consumed), KeyDown b, TextChange, "
                                           "KeyDown Home, then SelStart 0 and SelLength 2";
}

TEST(EditField, TextSetFromCodeRaisesTextChangeButNeverFromItsOwnHandler) {
  // The field's Open sets Text to "seed"; TextChange records 1 and sets Text
  // to "guarded", which changes the text without a second TextChange. A
  // typed key does the same once more. Text set before the pane exists (the
  // description's "early") is in the control when it is made and raises nothing.
  App app;
  uint32_t seed = app.data.constString("seed"), guarded = app.data.constString("guarded");
  uint32_t fieldWord = app.data.word(0);
  // Records 5 before setting Text, so the 5 comes ahead of the TextChange digit that the setter
  // raises.
  uint32_t open = app.keeper(fieldWord, [&](App& a) {
    a.code.movRegImm(Reg::edx, 5);
    a.appendEdx();
    a.code.pushDataAddress(seed);
    // The field, pushed last, is the setter's first argument, and the string is its second.
    a.code.pushFrame(8);
    a.callEntry("editTextSetter", 2);
  });
  // Sets Text from inside TextChange. The test expects no second TextChange from this, which would
  // record another 1.
  uint32_t changed = app.recorder(1, [&](App& a) {
    a.code.pushDataAddress(guarded);
    a.code.pushFrame(8);
    a.callEntry("editTextSetter", 2);
  });
  int32_t guardedField = app.field("Guarded", {{"Open", open, 0}, {"TextChange", changed, 0}});
  // Next is a plain edit field that only gives the focus somewhere to go. It is index 1 in
  // field(top, n).
  kit::Bytes window = description(windowPairs, {{guardedField, at(20, 20, 200, 24, {{"Name", "G"}, {"Text", "early"}})},
                                                {editFieldClass, at(20, 60, 200, 24, {{"Name", "Next"}})}});
  std::string afterOpen, finalText;
  std::vector<Step> steps = {
      waitForFocusOn(0),
      [&](HWND top) {
        // Read before any key: Open set "seed", and TextChange then replaced it with "guarded".
        afterOpen = textOf(field(top));
        return true;
      },
      // Tab moves the focus on once the Z before it has been handled.
      keys({'Z'}), keys({VK_TAB}), waitForFocusOn(1),
      [&](HWND top) {
        finalText = textOf(field(top));
        return true;
      },
      closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(afterOpen, "guarded");
  EXPECT_EQ(finalText, "guarded");
  // 5 from Open, 1 for the TextChange after "seed", 1 for the one after Z. Nothing is recorded for
  // "early" or for either "guarded".
  EXPECT_EQ(result.exitCode, 511u);
}

namespace {

// One style round trip: the text and style data given to editSetTextAndStyle, and the bytes
// expected back from the style data getter. `what` names the case in failure messages.
struct StyleCase {
  const char* what;
  std::string text;
  std::string styleIn;
  std::string expectedOut;
};

// Each int becomes one char, so 255 is kept as the byte 0xFF even where char is signed.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(char(v));
  return out;
}

}  // namespace

TEST(EditField, TextStyleDataBothWaysByteForByte) {
  // For each case the field's Open sets the text and style data, reads the
  // style data back and writes it, after its length byte, to a file. The
  // field's TextSize is 9 points: 180 twips, 12 pixels in the style data.
  const std::string arial = "Arial", sans = "MS Sans Serif";
  // A face of 40 characters is given, and 31 are expected back.
  const std::string longFace(40, 'X'), cutFace(31, 'X');
  // Each expected output is compared whole, including the empty output for the empty field. All
  // cases run one after another on the same field, inside one Open handler.
  const StyleCase cases[] = {
      {"a bold, b plain, both Arial 12", "ab", bytes({9, 5}) + arial + bytes({12, 0, 12}),
       bytes({9, 5}) + arial + bytes({12, 0, 12})},
      {"an empty field", "", bytes({1, 12}), ""},
      {"shorter style data leaves the rest plain", "abc", bytes({1, 12}), bytes({1, 12, 0, 12, 0, 12})},
      {"a colour that is not black", "a", bytes({16, 255, 0, 0, 20}), bytes({16, 255, 0, 0, 20})},
      {"black is no colour", "a", bytes({16, 0, 0, 0, 12}), bytes({0, 12})},
      {"italic underlined Arial, then back to the base face", "abc",
       bytes({14, 5}) + arial + bytes({12, 8, 13}) + sans + bytes({12, 0, 12}),
       bytes({14, 5}) + arial + bytes({12, 8, 13}) + sans + bytes({12, 0, 12})},
      {"a face named again in other case is the same face", "ab",
       bytes({8, 5}) + "arial" + bytes({12, 8, 5}) + "ARIAL" + bytes({12}), bytes({8, 5}) + "arial" + bytes({12, 0, 12})},
      {"the base face named is no new face", "a", bytes({8, 13}) + sans + bytes({12}), bytes({0, 12})},
      {"cut inside a face name", "ab", bytes({9, 5}) + "Ar", bytes({0, 12, 0, 12})},
      {"a face length past the end", "ab", bytes({8, 255}) + "Arial" + bytes({12}), bytes({0, 12, 0, 12})},
      {"cut inside a colour", "ab", bytes({1, 12, 16, 255}), bytes({1, 12, 0, 12})},
      {"cut before the size", "ab", bytes({1}), bytes({0, 12, 0, 12})},
      {"more records than characters", "a", bytes({1, 12, 2, 12}), bytes({1, 12})},
      {"a face longer than Windows allows is cut", "a", bytes({8, 40}) + longFace + bytes({12}),
       bytes({8, 31}) + cutFace + bytes({12})},
      {"sizes are pixels at 96 dots per inch", "ab", bytes({0, 20, 0, 8}), bytes({0, 20, 0, 8})},
  };
  std::string dir = kova::test::makeTempDirectory("edit");
  std::string out = dir + "\\styles.bin";
  App app;
  // The output path is compiled into the image as a constant string.
  uint32_t path = app.data.constString(out);
  // streamWord keeps the open binary stream across every case. resultWord keeps the style data
  // string so it can be written and then given back.
  uint32_t streamWord = app.data.word(0), resultWord = app.data.word(0);
  std::vector<std::pair<uint32_t, uint32_t>> strings;
  // The strings are made while the test builds the image. The emitted code below is unrolled, one
  // block of calls per case.
  for (const StyleCase& c : cases) strings.push_back({app.data.constString(c.text), app.data.constString(c.styleIn)});
  // Records 1 before any case, so exit code 1 means the handler ran.
  uint32_t open = app.recorder(1, [&](App& a) {
    a.code.pushDataAddress(path);
    // Gets a folder item for the path, then creates a new binary file on it. The stream is kept
    // for every case.
    a.callEntry("RuntimeGetFolderItem", 1);
    a.code.pushReg(Reg::eax);
    a.callEntry("FolderItemCreateBinaryFile", 1);
    a.code.movDataWordReg(streamWord, Reg::eax);
    for (const auto& [text, style] : strings) {
      // The arguments are field, text, style; the field, pushed last, comes first.
      a.code.pushDataAddress(style);
      a.code.pushDataAddress(text);
      a.code.pushFrame(8);
      a.callEntry("editSetTextAndStyle", 3);
      a.code.pushFrame(8);
      a.callEntry("editTextStyleDataGetter", 1);
      a.code.movDataWordReg(resultWord, Reg::eax);
      a.code.pushReg(Reg::eax);
      // The length goes out as one byte ahead of the data, so the reader below can split the
      // cases. Style data longer than 255 bytes would not fit that byte.
      a.callEntry("StringLen", 1);
      a.code.pushReg(Reg::eax);
      a.code.pushDataWord(streamWord);
      a.callEntry("BinaryStreamWriteByte", 2);
      a.code.pushDataWord(resultWord);
      a.code.pushDataWord(streamWord);
      a.callEntry("BinaryStreamWrite", 2);
      a.code.pushDataWord(resultWord);
      // The string is given back only after both writes. resultWord still holds it, because the
      // calls in between clobber eax.
      a.callEntry("RuntimeUnlockString", 1);
    }
    a.code.pushDataWord(streamWord);
    // The stream is closed before the handler returns, so the file is complete when readFile reads
    // it after the run.
    a.callEntry("BinaryStreamClose", 1);
  });
  int32_t styled = app.field("Styled", {{"Open", open, 0}});
  // Styled and MultiLine are on. The field needs no focus or keys, so the only step closes the
  // window.
  kit::Bytes window = description(
      windowPairs, {{styled, at(20, 20, 300, 60, {{"Name", "S"}, {"Styled", "True"}, {"MultiLine", "True"},
                                                  {"TextSize", "9"}})}});
  EngineRun result = run(app, window, {closeWindow()}, dir);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 1u);
  std::vector<uint8_t> written = kova::test::readFile(out);
  // Walks the length-prefixed records in the order they were written. The ASSERTs stop at a
  // missing or short record instead of reading past the end of the file.
  size_t at = 0;
  for (const StyleCase& c : cases) {
    ASSERT_LT(at, written.size()) << c.what << ": nothing written";
    size_t length = written[at++];
    ASSERT_LE(at + length, written.size()) << c.what;
    std::string seen(written.begin() + long(at), written.begin() + long(at + length));
    at += length;
    EXPECT_EQ(seen, c.expectedOut) << c.what;
  }
}

TEST(EditField, TheOtherPlatformsStylesAreRefusedWithAWarningAndChangeNothing) {
  // The field's Open sets SelShadow, reads SelOutline (records 1 + its
  // value), toggles Condense (no warning), reads SelBold (3 + its value:
  // the toggle changed nothing), sets SelCondense and reads SelExtend (5 +
  // its value): four warnings in that order.
  App app;
  uint32_t fieldWord = app.data.word(0);
  // Each setter gets the field as its first argument. Each getter reads the field from fieldWord
  // through recordEntry.
  uint32_t open = app.keeper(fieldWord, [&](App& a) {
    // True for SelShadow.
    a.code.pushImm(1);
    a.code.pushFrame(8);
    a.callEntry("editSelShadowSetter", 2);
    // Base 1 plus the Boolean, so False records 1.
    a.recordEntry("editSelOutlineGetter", fieldWord, 1, true);
    a.code.pushFrame(8);
    a.callEntry("editToggleSelectionCondense", 1);
    a.recordEntry("editSelBoldGetter", fieldWord, 3, true);
    a.code.pushImm(0);
    a.code.pushFrame(8);
    a.callEntry("editSelCondenseSetter", 2);
    a.recordEntry("editSelExtendGetter", fieldWord, 5, true);
  });
  int32_t refusing = app.field("Refusing", {{"Open", open, 0}});
  kit::Bytes window = description(windowPairs, {{refusing, at(20, 20, 200, 24, {{"Name", "R"}, {"Text", "ab"}})}});
  EngineRun result = run(app, window, {closeWindow()}, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  // The warnings in the order Open raises them: set Shadow, read Outline, set Condense, read
  // Extend. Toggling Condense adds none.
  const char* const expected[] = {"Shadow", "Outline", "Condensed", "Extended"};
  ASSERT_EQ(result.dialogs.size(), std::size(expected)) << dialogTexts(result);
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(result.dialogs[i].caption, "") << i;
    EXPECT_EQ(result.dialogs[i].text, std::string("Windows does not support the '") + expected[i] +
                                          "' text font style.") << i;
  }
  // 1 + False, 3 + False and 5 + False give the digits 1, 3 and 5.
  EXPECT_EQ(result.exitCode, 135u) << "SelOutline and SelExtend read False, the toggle changed nothing";
}

TEST(EditField, TheStandardEditItemsFollowTheFocusedFieldsSelectionAndState) {
  // Edit menu: Cut (Ctrl+X), Copy (Ctrl+C), Paste (Ctrl+V), Clear (Ctrl+L).
  // The window's EnableMenuItems keeps which of them are enabled (Cut 1,
  // Copy 2, Paste 4, Clear 8, Special 16); each field's LostFocus records
  // that mask. Plain's own EnableMenuItems enables Special while it has the
  // focus.
  // The Plain field copies and pastes through the items; its own class
  // takes Clear (records 7) before the field would clear. In the Password
  // field Copy and Cut stay disabled and do nothing.
  App app;
  // Rebuilt from zero by each EnableMenuItems, then read by whichever field loses the focus.
  uint32_t mask = app.data.word(0);
  std::vector<std::pair<int32_t, uint32_t>> names;
  // These bit positions give Cut 1, Copy 2, Paste 4, Clear 8 and Special 16 in the mask.
  for (auto [bit, name] : {std::pair{0, "EditCut"}, {1, "EditCopy"}, {2, "EditPaste"}, {3, "EditClear"},
                            {4, "Special"}})
    names.push_back({bit, app.data.constString(name)});
  uint32_t enableItems = app.recorder(-1, [&](App& a) {
    a.code.movRegImm(Reg::eax, 0);
    a.code.movDataWordReg(mask, Reg::eax);
    for (auto [bit, name] : names) {
      a.code.pushDataAddress(name);
      a.callEntry("RuntimeMenuReference", 1);
      // The reference stays on the stack under the arguments of the later calls and becomes
      // RuntimeUnlockObject's argument at the end of the iteration.
      a.code.pushReg(Reg::eax);                              // given back below
      a.code.raw({0x0F, 0xB6, 0x48, 0x3C});                  // movzx ecx, byte [eax+60]: Enabled
      // Moves the 0-or-1 byte to its bit. Each bit is added only once per call, so adding gives
      // the same result as or-ing.
      a.code.raw({0xC1, 0xE1, uint8_t(bit)});                // shl ecx, bit
      a.code.movRegDataWord(Reg::edx, mask);
      a.code.addRegReg(Reg::edx, Reg::ecx);
      a.code.movDataWordReg(mask, Reg::edx);
      // Takes the reference pushed above and cleans it off the stack.
      a.callEntry("RuntimeUnlockObject", 1);
    }
  });
  // The window's EnableMenuItems rebuilds the mask each time it is raised.
  app.windowHandlers = {{"EnableMenuItems", enableItems, 0}};
  uint32_t lostFocus = app.recorder(-1, [&](App& a) {
    // The whole mask goes to appendEdx, so 31 and 12 are added as numbers, not as single digits.
    a.code.movRegDataWord(Reg::edx, mask);
    a.appendEdx();
  });
  uint32_t special = app.data.constString("Special");
  // Runs as Plain's own EnableMenuItems, so Special is enabled only while Plain has the focus.
  uint32_t enableSpecial = app.recorder(-1, [special](App& a) {
    a.code.pushDataAddress(special);
    a.callEntry("RuntimeMenuReference", 1);
    a.code.pushReg(Reg::eax);                                // given back below
    // eax is pushed twice: the first copy is kept for RuntimeUnlockObject, and the second is
    // RuntimeEnableMenu's argument.
    a.code.pushReg(Reg::eax);
    a.callEntry("RuntimeEnableMenu", 1);
    // Takes the reference that was pushed first.
    a.callEntry("RuntimeUnlockObject", 1);
  });
  // The EditClear constant on Plain records 7 and answers 1. The test then expects Plain's text to
  // stay as it is.
  int32_t plain = app.field("Plain", {{"LostFocus", lostFocus, 0}, {"EnableMenuItems", enableSpecial, 0}},
                            {{"EditClear", app.recorder(7, nullptr, 1), true}});
  // Secret has no menu handlers and no EnableMenuItems, so its mask never includes Special.
  int32_t secret = app.field("Secret", {{"LostFocus", lostFocus, 0}});
  app.menus = {editMenu()};
  kit::Bytes window = description(windowPairs, {{plain, at(20, 20, 200, 24, {{"Name", "P"}, {"Text", "hello"}})},
                                                {secret, at(20, 60, 200, 24, {{"Name", "S"}, {"Text", "pw"},
                                                                              {"Password", "True"}})}});
  // A known starting value, so the wait for "hello" passes only once Copy has put it there.
  putOnClipboard("clip");
  // Waits until field n shows the selection (from, to) as start and end.
  auto selected = [](int n, int from, int to) {
    return waitUntil([=](HWND top) { return selectionOf(field(top, n)) == std::pair{from, to}; });
  };
  std::string plainText, secretText, clipboardAfter;
  // Plain copies "hello", pastes it at the end, selects all ten characters and clears, which its
  // own handler takes. Secret then selects its two characters and tries Copy and Cut, and Tab
  // returns to Plain.
  std::vector<Step> steps = {
      waitForFocusOn(0),
      keys({VK_HOME}), keys({VK_SHIFT, VK_END}), selected(0, 0, 5),
      keys({VK_CONTROL, 'C'}), waitUntil([](HWND) { return clipboardText() == "hello"; }),
      keys({VK_END}), keys({VK_CONTROL, 'V'}), waitUntil([](HWND top) { return textOf(field(top)) == "hellohello"; }),
      keys({VK_HOME}), keys({VK_SHIFT, VK_END}), selected(0, 0, 10),
      keys({VK_CONTROL, 'L'}),
      clickField(1), waitForFocusOn(1),
      keys({VK_HOME}), keys({VK_SHIFT, VK_END}), selected(1, 0, 2),
      keys({VK_CONTROL, 'C'}), keys({VK_CONTROL, 'X'}),
      // Tab moves the focus back once the keys before it have been handled.
      keys({VK_TAB}), waitForFocusOn(0),
      [&](HWND top) {
        plainText = textOf(field(top, 0));
        secretText = textOf(field(top, 1));
        clipboardAfter = clipboardText();
        return true;
      },
      closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(plainText, "hellohello") << "Clear was taken by the field's own menu handler";
  EXPECT_EQ(secretText, "pw");
  EXPECT_EQ(clipboardAfter, "hello");
  // Clear records 7. Plain losing the focus with all five items enabled gives 7*10+31 = 101.
  // Secret losing it with only Paste and Clear enabled gives 101*10+12 = 1022.
  EXPECT_EQ(result.exitCode, (7u * 10 + 31) * 10 + 12)
      << "Clear's handler, then every item for Plain, then Paste and Clear for Secret";
}

TEST(EditField, AStyledMultiLineFieldShowsItsStyles) {
  // Kept as artefacts/edit_field_styled.bmp: a bordered multi-line field
  // whose Open sets two lines of styled text on its own light yellow, and
  // a password field in blue that shows its text hidden.
  App app;
  // 48 characters, CR and LF included. `add` below makes one style record for each.
  std::string text = "Bold Arial and red italic\r\nplain then underlined";
  std::string style;
  // One record per character: a flags byte, plus 8 on the first record when a face is given and 16
  // when any colour part is non-zero. Then come the face length and face, the three colour bytes,
  // and the size. The first call gives 9, 5, "Arial", 20 for "B", then 1, 20 for each of the nine
  // after it.
  auto add = [&](int count, int flags, const std::string& face, int r, int g, int b, int size) {
    for (int i = 0; i < count; ++i) {
      style.push_back(char(flags | (i == 0 && !face.empty() ? 8 : 0) | ((r || g || b) ? 16 : 0)));
      if (i == 0 && !face.empty()) {
        style.push_back(char(face.size()));
        style += face;
      }
      if (r || g || b) {
        style.push_back(char(r));
        style.push_back(char(g));
        style.push_back(char(b));
      }
      style.push_back(char(size));
    }
  };
  add(10, 1, "Arial", 0, 0, 0, 20);        // "Bold Arial"
  add(5, 0, "", 0, 0, 0, 16);              // " and "
  add(10, 2, "", 200, 0, 0, 20);           // "red italic"
  add(2, 0, "", 0, 0, 0, 16);              // line break
  add(11, 0, "MS Sans Serif", 0, 0, 0, 16);  // "plain then "
  add(10, 4, "", 0, 0, 160, 18);           // "underlined"
  // The counts above add up to 10+5+10+2+11+10 = 48, one record for each character of the text.
  uint32_t textAt = app.data.constString(text), styleAt = app.data.constString(style);
  uint32_t open = app.recorder(-1, [&](App& a) {
    a.code.pushDataAddress(styleAt);
    a.code.pushDataAddress(textAt);
    a.code.pushFrame(8);
    a.callEntry("editSetTextAndStyle", 3);
  });
  int32_t styled = app.field("Styled", {{"Open", open, 0}});
  // BackColor and TextColor are given as decimal strings of hex colour values.
  kit::Bytes window = description(
      {{"Title", "Styled edit field"}, {"Left", "60"}, {"Top", "40"}, {"Width", "360"}, {"Height", "140"},
       {"Visible", "True"}},
      {{styled, at(10, 10, 330, 80, {{"Name", "S"}, {"Styled", "True"}, {"MultiLine", "True"}, {"Border", "True"},
                                     {"BackColor", std::to_string(0xFFFFE0)}})},
       {editFieldClass, at(10, 100, 160, 24, {{"Name", "P"}, {"Password", "True"}, {"Text", "secret"},
                                              {"Border", "True"}, {"TextColor", std::to_string(0x0000C0)}})}});
  // Waits for the text from Open, since the description sets none, before forcing a full repaint
  // and keeping the screen.
  std::vector<Step> steps = {
      waitUntil([](HWND top) { return textOf(field(top)).size() > 20; }),
      [](HWND top) {
        // Invalidates and paints the window and every child at once, so the capture does not catch
        // a half-drawn field.
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return true;
      },
      [](HWND) {
        keepScreen("edit_field_styled");
        return true;
      },
      closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
}

TEST(EditField, StyledFilesOpenAsRtfOnlyWhenTheyBeginLikeRtfAndSaveAsRtf) {
  // Each field's Open opens its file into itself and records 2 + the
  // result (0 opened, -1 not). The RTF file's first word is bold (the Rtf
  // field records 2 + SelBold over it) and the Rtf field is saved back; the
  // plain file shows its braces as text; the missing file leaves "kept".
  std::string dir = kova::test::makeTempDirectory("edit");
  std::string rtf = dir + "\\styled.rtf", plain = dir + "\\plain.txt", saved = dir + "\\saved.rtf";
  // This file begins with {\rtf. The plain file below also begins with a brace, but not with \rtf.
  std::string rtfText = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 {\\b Bold} plain}";
  kova::test::writeFile(rtf, std::vector<uint8_t>(rtfText.begin(), rtfText.end()));
  std::string plainText = "{\\b not rtf}";
  kova::test::writeFile(plain, std::vector<uint8_t>(plainText.begin(), plainText.end()));
  App app;
  // Each handler built here calls FolderItemOpenStyledEditField(folder item, field), records 2
  // plus its answer, then runs `more`.
  auto opener = [&app](uint32_t pathAt, const std::function<void(App&)>& more) {
    return app.recorder(-1, [pathAt, more](App& a) {
      // The field is pushed before the folder item is fetched. RuntimeGetFolderItem's own argument
      // is cleaned off after its call, which leaves the field under the item, so the two form the
      // (item, field) arguments.
      a.code.pushFrame(8);
      a.code.pushDataAddress(pathAt);
      a.callEntry("RuntimeGetFolderItem", 1);
      a.code.pushReg(Reg::eax);
      a.callEntry("FolderItemOpenStyledEditField", 2);
      // An answer of 0 records 2, and -1 records 1.
      a.code.addRegImm(Reg::eax, 2);
      a.code.movRegReg(Reg::edx, Reg::eax);
      a.appendEdx();
      if (more) more(a);
    });
  };
  uint32_t rtfAt = app.data.constString(rtf), plainAt = app.data.constString(plain),
           missingAt = app.data.constString(dir + "\\missing.rtf"), savedAt = app.data.constString(saved);
  uint32_t rtfWord = app.data.word(0);
  uint32_t openRtf = opener(rtfAt, [&](App& a) {
    // Keeps the field so recordEntry can read SelBold through it.
    a.code.movRegFrame(Reg::eax, 8);
    a.code.movDataWordReg(rtfWord, Reg::eax);
    // Selects positions 0 to 3, the word "Bold".
    a.code.pushImm(0);
    a.code.pushFrame(8);
    a.callEntry("editSelStartSetter", 2);
    a.code.pushImm(4);
    a.code.pushFrame(8);
    a.callEntry("editSelLengthSetter", 2);
    a.recordEntry("editSelBoldGetter", rtfWord, 2, true);
    // The same stacking as the open: the field first, then the folder item for the saved path.
    a.code.pushFrame(8);
    a.code.pushDataAddress(savedAt);
    a.callEntry("RuntimeGetFolderItem", 1);
    a.code.pushReg(Reg::eax);
    a.callEntry("FolderItemSaveStyledEditField", 2);
  });
  // The three fields are described in this order, and the exit code expects their Open handlers to
  // record in the same order.
  int32_t rtfField = app.field("RtfField", {{"Open", openRtf, 0}});
  int32_t plainField = app.field("PlainField", {{"Open", opener(plainAt, nullptr), 0}});
  int32_t missingField = app.field("MissingField", {{"Open", opener(missingAt, nullptr), 0}});
  kit::Bytes window = description(
      windowPairs, {{rtfField, at(20, 20, 300, 24, {{"Name", "R"}, {"Styled", "True"}})},
                    {plainField, at(20, 60, 300, 24, {{"Name", "P"}})},
                    {missingField, at(20, 100, 300, 24, {{"Name", "M"}, {"Text", "kept"}})}});
  std::vector<std::string> texts;
  std::vector<Step> steps = {[&](HWND top) {
                               for (int n = 0; n < 3; ++n) texts.push_back(textOf(field(top, n)));
                               return true;
                             },
                             closeWindow()};
  EngineRun result = run(app, window, steps, dir);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  // The RTF file shows its text without markup, the plain file shows as it is with its braces, and
  // the missing file leaves the description's text.
  EXPECT_EQ(texts, (std::vector<std::string>{"Bold plain", plainText, "kept"}));
  // 2 and 3 from the RTF field (opened, bold), 2 for the plain file, 1 for the missing one: 2321.
  EXPECT_EQ(result.exitCode, 2321u) << "opened, bold, opened, not found";
  std::vector<uint8_t> written = kova::test::readFile(saved);
  std::string savedText(written.begin(), written.end());
  // Only the start of the saved file and the presence of the word are checked, not the whole RTF.
  EXPECT_EQ(savedText.substr(0, 5), "{\\rtf");
  EXPECT_NE(savedText.find("Bold"), std::string::npos);
}

TEST(EditField, TextCopiedAndPastedThroughTheEditItemsCrossesToOtherApplications) {
  // Another program of the desktop (xclip) owns the clipboard with
  // "from elsewhere"; Paste brings it into the field. Then the field's
  // whole text is copied, and xclip reads it back from the clipboard.
  App app;
  app.menus = {editMenu()};
  kit::Bytes window = description(windowPairs, {{editFieldClass, at(20, 20, 300, 24, {{"Name", "F"}, {"Text", ">"}})}});
  // The process id keeps the files of concurrent runs apart.
  std::string hostFile = "/tmp/kova-edit-clipboard-" + std::to_string(GetCurrentProcessId()) + ".txt";
  // The same file reached through drive Z:, with slashes turned into backslashes for the Windows
  // calls.
  std::string windowsFile = "Z:" + hostFile;
  for (char& c : windowsFile)
    if (c == '/') c = '\\';
  // A file left from an earlier run would satisfy the final wait too early.
  DeleteFileA(windowsFile.c_str());
  // Answers empty while the file does not exist, so the wait keeps trying.
  auto fileText = [windowsFile] {
    if (GetFileAttributesA(windowsFile.c_str()) == INVALID_FILE_ATTRIBUTES) return std::string();
    std::vector<uint8_t> bytes = kova::test::readFile(windowsFile);
    return std::string(bytes.begin(), bytes.end());
  };
  std::vector<Step> steps = {
      waitForFocusOn(0),
      [](HWND) {
        // EXPECT only records a failure: the step still advances, and the wait after it then runs
        // until the engine run ends.
        EXPECT_TRUE(kova::test::runOnHost("printf 'from elsewhere' | xclip -selection clipboard -i"));
        return true;
      },
      waitUntil([](HWND) { return clipboardText() == "from elsewhere"; }),
      keys({VK_END}), keys({VK_CONTROL, 'V'}),
      waitUntil([](HWND top) { return textOf(field(top)) == ">from elsewhere"; }),
      keys({VK_HOME}), keys({VK_SHIFT, VK_END}), keys({VK_CONTROL, 'C'}),
      waitUntil([](HWND) { return clipboardText() == ">from elsewhere"; }),
      [hostFile](HWND) {
        // Written on the host and read back here through Z:.
        EXPECT_TRUE(kova::test::runOnHost("xclip -selection clipboard -o > " + hostFile));
        return true;
      },
      waitUntil([&](HWND) { return fileText() == ">from elsewhere"; }),
      closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(fileText(), ">from elsewhere");
  // Removed again so the next run starts without it.
  DeleteFileA(windowsFile.c_str());
}

TEST(EditField, LinesAndPositionsAndTheSelectedText) {
  // On "ab", CR LF, "cd", CR LF, "ef" the field's Open records the first
  // position of line 1 (4), the lines of positions 5 and 9 (1, 2) and 2 +
  // the first position of line 7, which does not exist (-1: 1); then it
  // selects "cd" (SelStart 4, SelLength 2), records 2 + the length of
  // SelText, and replaces the selection with "XYZ".
  App app;
  uint32_t fieldWord = app.data.word(0), replacement = app.data.constString("XYZ");
  // Calls entry(field, argument), with the field as the first argument, and records base plus the
  // answer.
  auto recordCall = [fieldWord](App& a, const char* entry, int32_t argument, int32_t base) {
    a.code.pushImm(argument);
    a.code.pushDataWord(fieldWord);
    a.callEntry(entry, 2);
    a.code.addRegImm(Reg::eax, base);
    a.code.movRegReg(Reg::edx, Reg::eax);
    a.appendEdx();
  };
  uint32_t open = app.keeper(fieldWord, [&](App& a) {
    recordCall(a, "editCharPosAtLineNum", 1, 0);
    recordCall(a, "editLineNumAtCharPos", 5, 0);
    recordCall(a, "editLineNumAtCharPos", 9, 0);
    // -1 for a line that does not exist, plus 2, records 1 instead of a negative value.
    recordCall(a, "editCharPosAtLineNum", 7, 2);
    a.code.pushImm(4);
    a.code.pushFrame(8);
    a.callEntry("editSelStartSetter", 2);
    a.code.pushImm(2);
    a.code.pushFrame(8);
    a.callEntry("editSelLengthSetter", 2);
    // SelText is "cd", length 2, so it records 4.
    a.code.pushFrame(8);
    a.callEntry("editSelTextGetter", 1);
    a.code.pushReg(Reg::eax);                     // given back below
    // The second copy is StringLen's argument. The first stays on the stack for
    // RuntimeUnlockString.
    a.code.pushReg(Reg::eax);
    a.callEntry("StringLen", 1);
    a.code.addRegImm(Reg::eax, 2);
    a.code.movRegReg(Reg::edx, Reg::eax);
    a.appendEdx();
    // Takes the copy that was pushed first.
    a.callEntry("RuntimeUnlockString", 1);
    a.code.pushDataAddress(replacement);
    a.code.pushFrame(8);
    // Replaces "cd" with "XYZ", giving the text checked below.
    a.callEntry("editSelTextSetter", 2);
  });
  int32_t lines = app.field("Lines", {{"Open", open, 0}});
  // Twenty lines in a field that shows a few: ScrollPosition 12 shows line
  // 12 first, and reads back 12 (recorded as 2 + 12).
  uint32_t scrollOpen = app.recorder(-1, [&](App& a) {
    a.code.pushImm(12);
    a.code.pushFrame(8);
    a.callEntry("editScrollPositionSetter", 2);
    a.code.pushFrame(8);
    a.callEntry("editScrollPositionGetter", 1);
    a.code.addRegImm(Reg::eax, 2);
    a.code.movRegReg(Reg::edx, Reg::eax);
    a.appendEdx();
  });
  int32_t scrolled = app.field("Scrolled", {{"Open", scrollOpen, 0}});
  std::string twenty;
  for (int line = 0; line < 20; ++line) twenty += "line " + std::to_string(line) + "\r\n";
  kit::Bytes window = description(
      windowPairs, {{lines, at(20, 20, 200, 80, {{"Name", "L"}, {"MultiLine", "True"}, {"Text", "ab\r\ncd\r\nef"}})},
                    {scrolled, at(20, 110, 200, 60, {{"Name", "S"}, {"MultiLine", "True"}, {"Text", twenty}})}});
  std::string text;
  int firstShown = -1;
  std::vector<Step> steps = {[&](HWND top) {
                               text = textOf(field(top));
                               // Asks the control itself which line is shown at its top.
                               firstShown = int(SendMessageA(field(top, 1), EM_GETFIRSTVISIBLELINE, 0, 0));
                               return true;
                             },
                             closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  // Lines records 4, 1, 2, 1, 4, giving 41214. Scrolled's 2 + 12 = 14 is then added as a number:
  // 412140 + 14.
  EXPECT_EQ(result.exitCode, 41214u * 10 + 14);
  EXPECT_EQ(text, "ab\r\nXYZ\r\nef");
  EXPECT_EQ(firstShown, 12);
}

TEST(EditField, TabIsTypedIntoAFieldThatAcceptsTabsAndMovesTheFocusOtherwise) {
  App app;
  kit::Bytes window = description(
      windowPairs, {{editFieldClass, at(20, 20, 200, 60, {{"Name", "T"}, {"MultiLine", "True"}, {"AcceptTabs", "True"}})},
                    {editFieldClass, at(20, 100, 200, 24, {{"Name", "N"}})},
                    {editFieldClass, at(20, 140, 200, 24, {{"Name", "O"}})}});
  // Field 0 accepts tabs, so Tab inserts a tab character. Field 1 does not, so Tab moves the focus
  // on to field 2.
  std::vector<Step> steps = {
      waitForFocusOn(0),
      keys({VK_TAB}), waitUntil([](HWND top) { return textOf(field(top, 0)) == "\t"; }),
      clickField(1), waitForFocusOn(1),
      keys({VK_TAB}), waitForFocusOn(2),
      closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
}

using kova::test::FilePrinter;

TEST(EditField, AStyledTextPrinterPrintsTheFieldBlockByBlockUntilItsEnd) {
  // The field's Open prints its 40 lines on the default printer in blocks
  // 300 points wide and 144 high, one block a page, until EOF (at most 30
  // blocks); a block after the end prints nothing. It records the number
  // of blocks and 1 + EOF. (This Wine's rich-edit control formats nothing
  // for a printer, so a styled field prints through the plain path here.)
  FilePrinter printer;
  // An empty error means the file printer was set up; without it, nothing here can be checked.
  ASSERT_EQ(printer.error(), "");
  std::string text;
  // Every line starts with a capital L, which the glyph count at the end relies on.
  for (int line = 1; line <= 40; ++line) text += "Line " + std::to_string(line) + "\r\n";
  App app;
  // graphicsWord and printerWord keep the two objects across the loop. blocks counts the DrawBlock
  // calls made inside the loop.
  uint32_t graphicsWord = app.data.word(0), printerWord = app.data.word(0), blocks = app.data.word(0);
  uint32_t open = app.recorder(-1, [&](App& a) {
    kit::Label loop = a.code.newLabel(), done = a.code.newLabel();
    a.code.pushImm(0);
    a.callEntry("RuntimeOpenPrinter", 1);
    a.code.movDataWordReg(graphicsWord, Reg::eax);
    a.code.pushReg(Reg::eax);
    a.code.pushFrame(8);
    // editStyleTextPrinter(field, graphics): the field, pushed last, comes first.
    a.callEntry("editStyleTextPrinter", 2);
    a.code.movDataWordReg(printerWord, Reg::eax);
    a.code.pushImm(300);
    a.code.pushDataWord(printerWord);
    a.callEntry("styledPrinterWidthSetter", 2);
    a.code.bind(loop);
    // Pushed in reverse, so the call is DrawBlock(printer, 72, 72, 144), with the block height
    // last.
    a.code.pushImm(144);
    a.code.pushImm(72);
    a.code.pushImm(72);
    a.code.pushDataWord(printerWord);
    a.callEntry("styledPrinterDrawBlock", 4);
    a.code.movRegDataWord(Reg::eax, blocks);
    a.code.incReg(Reg::eax);
    a.code.movDataWordReg(blocks, Reg::eax);
    // Stops after 30 blocks whatever EOF says, so the loop cannot go on without end. In that case
    // 1 + False is recorded and the checks below fail.
    a.code.cmpRegImm(Reg::eax, 30);
    a.code.jcc(kit::Cond::ge, done);
    a.code.pushDataWord(printerWord);
    a.callEntry("styledPrinterEOF", 1);
    // The Boolean comes back in al only.
    a.code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    a.code.testRegReg(Reg::eax, Reg::eax);
    // At EOF no next page is started, so the number of pages equals the number of blocks.
    a.code.jcc(kit::Cond::ne, done);
    a.code.pushDataWord(graphicsWord);
    // Otherwise a new page is started before the next block.
    a.callEntry("RuntimeGraphicsNextPage", 1);
    a.code.jmp(loop);
    a.code.bind(done);
    // One more block after the end. The test expects it to add no page and no glyphs.
    a.code.pushImm(144);
    a.code.pushImm(72);
    a.code.pushImm(72);
    a.code.pushDataWord(printerWord);
    a.callEntry("styledPrinterDrawBlock", 4);
    a.code.movRegDataWord(Reg::edx, blocks);
    // Records the block count, then 1 + EOF: 5 blocks with EOF True give 52.
    a.appendEdx();
    a.recordEntry("styledPrinterEOF", printerWord, 1, true);
    a.code.pushDataWord(printerWord);
    // Both objects are given back at the end.
    a.callEntry("RuntimeUnlockObject", 1);
    a.code.pushDataWord(graphicsWord);
    a.callEntry("RuntimeUnlockObject", 1);
  });
  int32_t printed = app.field("Printed", {{"Open", open, 0}});
  kit::Bytes window = description(windowPairs, {{printed, at(20, 20, 300, 100, {{"Name", "P"}, {"MultiLine", "True"},
                                                                              {"Styled", "True"}, {"Text", text}})}});
  EngineRun result = run(app, window, {closeWindow()}, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  // exitCode = blocks * 10 + (1 + EOF), so dividing by ten gives the block count, and the last
  // digit is 2 when EOF was True.
  int32_t blocksPrinted = int32_t(result.exitCode / 10);
  EXPECT_EQ(result.exitCode % 10, 2u) << "EOF after the last block";
  EXPECT_GE(blocksPrinted, 2);
  EXPECT_LT(blocksPrinted, 30);
  std::string document;
  // Printing completes asynchronously. Waits up to 10 seconds, in steps of 50 ms, for the
  // document's end marker.
  for (int waited = 0; waited < 10000 && (document = printer.printed()).find("%%EOF") == std::string::npos; waited += 50)
    Sleep(50);
  EXPECT_EQ(FilePrinter::pagesIn(document), blocksPrinted);
  // Every line begins with the one capital L: each printed once, none lost
  // between blocks.
  int capitals = 0;
  // Each search starts one past the last match, so every occurrence is counted once.
  for (size_t at = document.find("/L glyphshow"); at != std::string::npos; at = document.find("/L glyphshow", at + 1))
    ++capitals;
  EXPECT_EQ(capitals, 40);
}

TEST(EditField, LimitTextReadOnlyAndTheFocusEvents) {
  // Limited takes three characters; Fixed is read-only. GotFocus records
  // 1 (Limited) or 3 (Fixed), LostFocus 2 or 4; nothing is raised once the
  // window is closing.
  App app;
  // Each field records two digits: one when it gets the focus and one when it loses it.
  int32_t limited = app.field("Limited", {{"GotFocus", app.recorder(1), 0}, {"LostFocus", app.recorder(2), 0}});
  int32_t fixed = app.field("Fixed", {{"GotFocus", app.recorder(3), 0}, {"LostFocus", app.recorder(4), 0}});
  kit::Bytes window = description(
      windowPairs, {{limited, at(20, 20, 200, 24, {{"Name", "L"}, {"LimitText", "3"}})},
                    {fixed, at(20, 60, 200, 24, {{"Name", "F"}, {"ReadOnly", "True"}, {"Text", "fixed"}})},
                    {editFieldClass, at(20, 100, 200, 24, {{"Name", "Last"}})}});
  std::vector<std::string> texts;
  // Limited gets four letters but keeps three. Fixed gets X typed at its end but stays unchanged.
  // Each Tab moves the focus on and raises the events.
  std::vector<Step> steps = {
      waitForFocusOn(0),
      keys({'A'}), keys({'B'}), keys({'C'}), keys({'D'}), keys({VK_TAB}), waitForFocusOn(1),
      keys({VK_END}), keys({'X'}), keys({VK_TAB}), waitForFocusOn(2),
      [&](HWND top) {
        for (int n = 0; n < 2; ++n) texts.push_back(textOf(field(top, n)));
        return true;
      },
      closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(texts, (std::vector<std::string>{"abc", "fixed"}));
  // 1 and 2 from Limited, 3 and 4 from Fixed. Closing the window adds nothing.
  EXPECT_EQ(result.exitCode, 1234u);
}

TEST(EditField, AStringBinderShowsItsSourcesTextInTheField) {
  // The description binds a popup menu (source) to the field (destination)
  // through a stringBinder: the field shows the chosen row, and follows
  // when the user chooses another.
  App app;
  // ListIndex 1 selects the second row, "Two", and rows are separated by CR. The binding links
  // control 0, the popup, as source to control 1, the field, as destination, through the
  // stringBinder class.
  kit::Bytes window = description(
      windowPairs,
      {{popupMenuClass, at(20, 20, 160, 24, {{"Name", "P"}, {"InitialValue", "One\rTwo\rThree"}, {"ListIndex", "1"}})},
       {editFieldClass, at(20, 60, 200, 24, {{"Name", "F"}})}},
      {{0, 1, stringBinderClass}});
  std::string bound;
  // Reads the bound text before any choice, opens the popup's list, then Down from Two reaches
  // Three and Return chooses it.
  std::vector<Step> steps = {
      [&](HWND top) {
        // Retried until the field exists, then its text is read at once.
        if (!field(top)) return false;
        bound = textOf(field(top));
        return true;
      },
      [](HWND top) {
        // A direct child of the window with the class ComboBox. Clicking its middle opens the
        // list.
        HWND combo = FindWindowExA(top, nullptr, "ComboBox", nullptr);
        RECT r{};
        GetWindowRect(combo, &r);
        clickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return true;
      },
      waitUntil([](HWND top) {
        return SendMessageA(FindWindowExA(top, nullptr, "ComboBox", nullptr), CB_GETDROPPEDSTATE, 0, 0) != 0;
      }),
      keys({VK_DOWN}), keys({VK_RETURN}),
      waitUntil([](HWND top) { return textOf(field(top)) == "Three"; }),
      closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(bound, "Two");
}

TEST(EditField, NilObjectsStringsAndPositionsOutsideTheTextAreRefusedQuietly) {
  // The field's Open calls every entry with nil for every argument (the
  // refused styles aside: they warn whatever they are given), then the
  // field's own entries with nil strings and positions far outside its
  // text; it records 1 + the length of the text left and 7 once through.
  struct Entry { const char* name; int32_t words; };
  // Each entry gets `words` zero arguments. The count also tells callEntry how many words to clean
  // off after the call.
  const Entry entries[] = {
      {"editCreatePane", 1}, {"editTextGetter", 1}, {"editTextSetter", 2}, {"editTextStyleDataGetter", 1},
      {"editBorderGetter", 1}, {"editBorderSetter", 2}, {"editMultiLineGetter", 1}, {"editMultiLineSetter", 2},
      {"editReadOnlyGetter", 1}, {"editReadOnlySetter", 2}, {"editPasswordGetter", 1}, {"editPasswordSetter", 2},
      {"editTextColorSetter", 3}, {"editBackColorSetter", 3}, {"editScrollBarGetter", 1},
      {"editScrollBarSetter", 2}, {"editTextFontGetter", 2}, {"editTextFontSetter", 3}, {"editTextSizeGetter", 2},
      {"editTextSizeSetter", 3}, {"editBoldGetter", 2}, {"editBoldSetter", 3}, {"editItalicGetter", 2},
      {"editItalicSetter", 3}, {"editUnderlineGetter", 2}, {"editUnderlineSetter", 3}, {"editSelStartGetter", 1},
      {"editSelStartSetter", 2}, {"editSelLengthGetter", 1}, {"editSelLengthSetter", 2}, {"editSelTextGetter", 1},
      {"editSelTextSetter", 2}, {"editLimitTextGetter", 1}, {"editLimitTextSetter", 2}, {"editSelBoldGetter", 1},
      {"editSelBoldSetter", 2}, {"editSelUnderlineGetter", 1}, {"editSelUnderlineSetter", 2},
      {"editSelItalicGetter", 1}, {"editSelItalicSetter", 2}, {"editSelPlainGetter", 1}, {"editSelPlainSetter", 2},
      {"editSelTextFontGetter", 1}, {"editSelTextFontSetter", 2}, {"editSelTextSizeGetter", 1},
      {"editSelTextSizeSetter", 2}, {"editSelTextColorGetter", 1}, {"editSelTextColorSetter", 2},
      {"editToggleSelectionBold", 1}, {"editToggleSelectionUnderline", 1}, {"editToggleSelectionItalic", 1},
      {"editToggleSelectionShadow", 1}, {"editToggleSelectionOutline", 1}, {"editToggleSelectionCondense", 1},
      {"editToggleSelectionExtend", 1}, {"editSetTextAndStyle", 3}, {"editSetString", 2},
      {"editScrollPositionGetter", 1}, {"editScrollPositionSetter", 2}, {"editLineNumAtCharPos", 2},
      {"editCharPosAtLineNum", 2}, {"editStyleTextPrinter", 2}, {"editCopyToClipboard", 1},
      {"editPasteFromClipboard", 1}, {"FolderItemOpenStyledEditField", 2}, {"FolderItemSaveStyledEditField", 2},
      {"styledPrinterEOF", 1}, {"styledPrinterWidthSetter", 2}, {"styledPrinterDrawBlock", 4}};
  struct Hostile { const char* name; int32_t argument; };
  // Field-first calls with a bad position or size, or with a nil string where the argument is 0.
  const Hostile hostile[] = {
      {"editSelStartSetter", -5}, {"editSelLengthSetter", 0x7FFFFFFF}, {"editLineNumAtCharPos", -1},
      {"editLineNumAtCharPos", 0x7FFFFFFF}, {"editCharPosAtLineNum", 0x7FFFFFFF}, {"editCharPosAtLineNum", -3},
      {"editScrollPositionSetter", -100}, {"editScrollPositionSetter", 0x7FFFFFFF}, {"editLimitTextSetter", -1},
      {"editSelTextSizeSetter", -12}, {"editTextSetter", 0}, {"editSelTextSetter", 0}, {"editSelTextFontSetter", 0},
      {"editSetString", 0}, {"editStyleTextPrinter", 0}, {"FolderItemOpenStyledEditField", 0},
      {"editCreatePane", 0}};
  App app;
  uint32_t fieldWord = app.data.word(0);
  uint32_t open = app.keeper(fieldWord, [&](App& a) {
    for (const Entry& e : entries) {
      for (int32_t w = 0; w < e.words; ++w) a.code.pushImm(0);
      a.callEntry(e.name, e.words);
    }
    for (const Hostile& h : hostile) {
      // Arguments swapped: the nil file is the first argument and the field is the second.
      if (std::string(h.name) == "FolderItemOpenStyledEditField") {
        a.code.pushFrame(8);   // (file, field): no file
        a.code.pushImm(0);
      } else if (std::string(h.name) == "editCreatePane") {
        // Pushes only the field, to ask for a second pane.
        a.code.pushFrame(8);   // a second pane for the field
      } else {
        // The argument goes first and the field is pushed last, so the field is the first
        // argument.
        a.code.pushImm(h.argument);
        a.code.pushFrame(8);
      }
      // Every hostile call takes two words except editCreatePane, which takes one.
      a.callEntry(h.name, std::string(h.name) == "editCreatePane" ? 1 : 2);
    }
    // Calls editSetTextAndStyle(field, nil, nil).
    a.code.pushImm(0);
    a.code.pushImm(0);
    a.code.pushFrame(8);
    a.callEntry("editSetTextAndStyle", 3);
    a.code.pushFrame(8);
    a.callEntry("editTextGetter", 1);
    a.code.pushReg(Reg::eax);
    a.callEntry("StringLen", 1);
    // Records 1 + the text length, so 1 means the text is empty by this point.
    a.code.addRegImm(Reg::eax, 1);
    a.code.movRegReg(Reg::edx, Reg::eax);
    a.appendEdx();
    // 7 shows that the handler reached its end.
    a.code.movRegImm(Reg::edx, 7);
    a.appendEdx();
  });
  int32_t target = app.field("Target", {{"Open", open, 0}});
  kit::Bytes window = description(windowPairs, {{target, at(20, 20, 200, 60, {{"Name", "T"}, {"MultiLine", "True"},
                                                                             {"Text", "some\r\ntext"}})}});
  int fields = 0;
  // Counts RichEdit controls until field() answers null.
  std::vector<Step> steps = {[&](HWND top) {
                               while (field(top, fields)) ++fields;
                               return true;
                             },
                             closeWindow()};
  EngineRun result = run(app, window, steps, kova::test::makeTempDirectory("edit"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  // 1 for an empty text, then 7.
  EXPECT_EQ(result.exitCode, 17u);
  EXPECT_EQ(fields, 1) << "a second CreatePane made no second control";
}
