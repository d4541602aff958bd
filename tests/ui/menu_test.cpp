// Menus and keys end to end: kit-built applications with a menu bar run in
// the engine; this program types at them with real input (SendInput into
// the same Wine session) and their compiled handlers record, as decimal
// digits, what ran. Also the key texts, and damaged menu descriptions.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/driver.h"
#include "tests/support/input.h"
#include "tools/kit/kit.h"
#include "ui/keyboard.h"

using kit::Reg;
using kova::test::EngineRun;
using kova::test::clickAt;
using kova::test::clientOnScreen;
using kova::test::dialogTexts;
using kova::test::typeChord;

namespace {

constexpr int32_t visibleWindowStyle = 0x10CF0000;   // WS_OVERLAPPEDWINDOW | WS_VISIBLE
constexpr int32_t menuItemSize = 76;
constexpr int32_t itemIndexOffset = 40;
constexpr int32_t itemVisibleOffset = 65;
// Class list of every application here.
enum ClassIndex : uint32_t { applicationClass, menuItemClass, quitItemClass, myApp, autoItem, markItem };

// An application: the classes above, a menu bar, and an entry that exits
// with the digits its handlers recorded once RuntimeRun has returned and
// every object is given back (9000 + the objects left otherwise).
struct App {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  // The recorded digits as one decimal number: it starts at 0, each recordDigit handler multiplies
  // it by ten and adds its digit, and the entry point built by build exits with it.
  uint32_t counter = data.word(0);
  // Indexed by ClassIndex, so the order of the pushes in the constructor must match the enum;
  // tests append further classes after markItem.
  std::vector<kit::ClassEntry> classes;
  std::vector<kit::MenuEntry> menus;
  // Set before build; it goes into the settings item, and the tests then look for a KV_MDIFRAME
  // window, or otherwise for a window the application makes itself.
  bool multipleDocument = false;

  App() {
    for (const char* name : {"Application", "MenuItem", "QuitMenuItem"})
      classes.push_back(kit::ClassEntry::reference(name));
    // 28 and menuItemSize are the instance sizes; superIndex points into this same list, so the
    // referenced classes must already be in place.
    classes.push_back(subclass("MyApp", applicationClass, 28));
    classes.push_back(subclass("AutoItem", menuItemClass, menuItemSize));
    classes.push_back(subclass("MarkItem", menuItemClass, menuItemSize));
    // Every AutoItem enables itself when a menu opens.
    classes[autoItem].handlers = {{"EnableMenu", code.offset(), 0}};
    // The handler has no frame locals; it passes its own first argument (frame offset 8) on to
    // RuntimeEnableMenu and drops it from the stack after the call.
    code.prologue(0);
    code.pushFrame(8);
    code.callNamed("RuntimeEnableMenu");
    code.addEsp(4);
    code.leaveRet();
  }
  // A class deriving from the class at index super of the list, with no handlers or constants
  // until a test adds them.
  static kit::ClassEntry subclass(const char* name, uint32_t super, uint32_t size) {
    kit::ClassEntry entry;
    entry.name = name;
    entry.superIndex = int32_t(super);
    entry.instanceSize = size;
    return entry;
  }

  // A handler that appends `digit` to the counter, runs `more`, and answers True.
  template <typename More>
  uint32_t recordDigit(int32_t digit, More more) {
    // The handler's code offset, which callers store as a handler or menu constant.
    uint32_t at = code.offset();
    // Four bytes of locals give `more` the frame slot at -4 for a reference it holds across calls.
    code.prologue(4);
    code.movRegDataWord(Reg::eax, counter);
    // Multiplies by ten with adds alone: x, then 4x after two doublings, 5x with the saved copy,
    // and 10x after one more doubling; with counter 12 and digit 3 it stores 123.
    code.movRegReg(Reg::ecx, Reg::eax);
    for (int i = 0; i < 2; ++i) code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::ecx);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegImm(Reg::eax, digit);
    code.movDataWordReg(counter, Reg::eax);
    more();
    // True is the answer left in eax after `more` has run.
    code.movRegImm(Reg::eax, 1);
    code.endFunction({});
    return at;
  }
  uint32_t recordDigit(int32_t digit) {
    return recordDigit(digit, [] {});
  }
  void menuHandler(const std::string& itemName, uint32_t handler) {
    // Registered on MyApp under the item's name; this is how choosing FileSave reaches the
    // FileSave handler in the first test.
    classes[myApp].constants.push_back({itemName, handler, true});
  }
  // eax = the item named so (a reference the caller gives back).
  void menuReference(const std::string& name) {
    code.pushDataAddress(data.constString(name));
    code.callNamed("RuntimeMenuReference");
    code.addEsp(4);
  }
  // Exits with `failure` unless eax equals `value`.
  void require(int32_t value, int32_t failure) {
    kit::Label ok = code.newLabel();
    code.cmpRegImm(Reg::eax, value);
    code.jcc(kit::Cond::e, ok);
    // ExitProcess does not return, so the failure path needs no jump back; equal values skip it
    // through ok.
    code.pushImm(failure);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.bind(ok);
  }

  kit::Image build() {
    // Optional slots of the image descriptor: the settings item always comes first, and the menu
    // bar item follows only when menus were given.
    std::vector<std::optional<uint32_t>> items;
    kit::Settings settings;
    settings.multipleDocument = multipleDocument;
    settings.title = "Menu Test";
    items.push_back(data.settingsItem(kit::settingsStream(settings)));
    if (!menus.empty()) items.push_back(data.menuBarItem(kit::menuDescription(menus)));
    std::vector<uint32_t> entries;
    for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
    uint32_t descriptor = data.imageDescriptor(entries, items);
    data.setDescriptor(descriptor);
    // The entry point is emitted after every handler, so its offset is the current end of the
    // code.
    data.setEntryPoint(code.offset());
    kit::Label clean = code.newLabel();
    code.prologue(4);
    code.pushDataAddress(descriptor);
    code.callNamed("RuntimeInit");
    code.callSite({});
    code.addEsp(4);
    // The tests reach the code after RuntimeRun by quitting, through a QuitMenuItem or
    // PostQuitMessage.
    code.callNamed("RuntimeRun");
    code.callSite({});
    code.callNamed("RuntimeDebugInstance");
    // The debug instance is kept in the frame slot so it can be given back after ObjectCount,
    // whose result waits in ebx across the unlock.
    code.movFrameReg(-4, Reg::eax);
    code.pushReg(Reg::eax);
    code.callNamed("!MRuntime!ObjectCount");
    code.addEsp(4);
    code.movRegReg(Reg::ebx, Reg::eax);
    code.pushFrame(-4);
    code.callNamed("RuntimeUnlockObject");
    code.addEsp(4);
    // Zero objects left means an exit with the recorded digits; otherwise the exit code is 9000
    // plus the count, so two objects left give 9002.
    code.testRegReg(Reg::ebx, Reg::ebx);
    code.jcc(kit::Cond::e, clean);
    code.addRegImm(Reg::ebx, 9000);
    code.pushReg(Reg::ebx);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.bind(clean);
    code.pushDataWord(counter);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.endFunction({});
    return kit::assemble(code, data);
  }
};

// A menu item; an empty commandKey leaves it without a key, and the tests use the text "-" for a
// separator.
kit::MenuEntry item(const char* text, const char* name, uint32_t itemClass, const char* commandKey = "") {
  kit::MenuEntry entry;
  entry.text = text;
  entry.name = name;
  entry.classNumber = itemClass;
  entry.commandKey = commandKey;
  return entry;
}

// A menu title holding its items; it has no name or class of its own.
kit::MenuEntry title(const char* text, std::vector<kit::MenuEntry> items) {
  kit::MenuEntry entry;
  entry.text = text;
  entry.items = std::move(items);
  return entry;
}

// Packages the built image with the engine into a fresh directory and runs it, handing `poll` on
// so the test can type at the running application.
EngineRun run(App& app, const kova::test::Poll& poll = nullptr) {
  std::string dir = kova::test::makeTempDirectory("menus");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(app.build(), kova::test::enginePath(), exe);
  return kova::test::runEngine(exe, dir, "", IDOK, 30000, poll);
}

// ---------------------------------------------------------------- real input

struct WindowSearch {
  // The search state passed through EnumWindows' LPARAM; found stays null when nothing matches.
  DWORD processId;
  const char* className;
  HWND found;
};

BOOL CALLBACK matchVisibleWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  char name[64] = "";
  GetWindowThreadProcessId(window, &owner);
  GetClassNameA(window, name, sizeof name);
  // Returning TRUE goes on to the next window, while FALSE stops the enumeration at the first
  // match.
  if (owner != search->processId || !IsWindowVisible(window) || std::string(name) != search->className) return TRUE;
  search->found = window;
  return FALSE;
}

// A visible top-level window of the process with that class, or null.
HWND visibleWindow(DWORD processId, const char* className) {
  WindowSearch search{processId, className, nullptr};
  EnumWindows(matchVisibleWindow, LPARAM(&search));
  return search.found;
}

// The window is in front, ready for keys.
bool bringForward(HWND window) {
  if (!window) return false;
  // SetForegroundWindow can be refused, so the result is read back; the polls call this again on
  // their next pass.
  if (GetForegroundWindow() != window) SetForegroundWindow(window);
  return GetForegroundWindow() == window;
}

// Writes the screen as a 24-bit BMP.
void saveScreen(const std::string& path) {
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  // A positive height makes the DIB bottom-up, the row order a BMP file stores, so the bits are
  // written unchanged.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // The bitmap is deselected before its bits are copied out and before DeleteObject.
  SelectObject(memory, old);
  // Rows are padded to four bytes: a width of 1025 gives 3075 bytes, rounded up to 3076.
  DWORD rowBytes = DWORD((width * 3 + 3) & ~3), imageBytes = rowBytes * DWORD(height);
  // 0x4D42 is "BM" in little-endian order; the pixels start right after the two headers, since no
  // palette is written.
  BITMAPFILEHEADER file{0x4D42, DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + imageBytes), 0, 0,
                        DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&file), reinterpret_cast<uint8_t*>(&file) + sizeof file);
  auto* header = reinterpret_cast<uint8_t*>(&info.bmiHeader);
  bytes.insert(bytes.end(), header, header + sizeof(BITMAPINFOHEADER));
  bytes.insert(bytes.end(), static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + imageBytes);
  kova::test::writeFile(path, bytes);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

}  // namespace

TEST(Menus, AcceleratorsTypedAsKeysReachTheirHandlers) {
  // Ctrl+Shift+S reaches the application's menu handler of FileSave (1),
  // which finds Shift down through the Keyboard object (else exits with 81
  // or 82), F10 that of EditFind (2), Alt+F5 the Action of a MarkItem (3);
  // Ctrl+Q then quits through the QuitMenuItem. Once in the MDI frame, once
  // in a plain window that holds the menu bar.
  for (bool multipleDocument : {true, false}) {
    // A fresh App each pass, since handlers and data are emitted into it.
    App app;
    app.multipleDocument = multipleDocument;
    // Command keys read as acceleratorText shows: "shift-s" as Ctrl+Shft+S and "Q" as Ctrl+Q,
    // which is why those typed chords carry Ctrl, while "F10" and "Alt-F5" take none.
    app.menus = {title("&File", {item("Save", "FileSave", menuItemClass, "shift-s"),
                                 item("-", "FileSeparator", menuItemClass),
                                 item("Quit", "FileQuit", quitItemClass, "Q")}),
                 title("&Edit", {item("Find", "EditFind", menuItemClass, "F10"),
                                 item("Mark", "EditMark", markItem, "Alt-F5")})};
    app.menuHandler("FileSave", app.recordDigit(1, [&] {
      kit::CodeEmitter& code = app.code;
      // The Keyboard object stays in the frame slot at -4 for both queries and is given back at
      // the end.
      code.callNamed("getKeyboardObject");
      code.movFrameReg(-4, Reg::eax);
      int32_t failure = 80;
      // The asynchronous query fails with 81 and the plain one with 82, counting up from 80.
      for (const char* shift : {"!GSys$Keyboard!AsyncShiftKey", "!GSys$Keyboard!ShiftKey"}) {
        code.pushImm(kova::ui::modifierShift);
        code.pushFrame(-4);
        code.callNamed(shift);
        code.addEsp(8);
        code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al: a Boolean is its low byte
        app.require(1, ++failure);
      }
      code.pushFrame(-4);
      code.callNamed("RuntimeUnlockObject");
      code.addEsp(4);
    }));
    app.menuHandler("EditFind", app.recordDigit(2));
    app.classes[markItem].handlers = {{"Action", app.recordDigit(3), 0}};
    if (!multipleDocument) {
      // These nine bytes name the window class the poll looks for; align4 pads the data after
      // them.
      uint32_t className = app.data.bytes({'K', 'V', 'W', 'i', 'n', 'd', 'o', 'w', 0});
      app.data.align4();
      app.classes[myApp].handlers = {{"Open", app.code.offset(), 0}};
      app.code.prologue(0);
      // CreateWindowExA's arguments, pushed last first: parameter, instance, menu and parent null,
      // height 200, width 300, at 0,0, then style, the name as title and class, and extended style
      // 0. The callee clears its own arguments, so no addEsp follows.
      for (int32_t value : {0, 0, 0, 0, 200, 300, 0, 0}) app.code.pushImm(value);
      app.code.pushImm(visibleWindowStyle);
      app.code.pushDataAddress(className);
      app.code.pushDataAddress(className);
      app.code.pushImm(0);
      app.code.callNamed("!Xuser32.dll!CreateWindowExA");
      app.code.leaveRet();
    }
    const char* windowClass = multipleDocument ? "KV_MDIFRAME" : "KVWindow";
    // The poll runs repeatedly; typed makes the keys go out once, and only after the window is
    // visible and in front.
    bool typed = false;
    EngineRun result = run(app, [&](DWORD process, DWORD) {
      if (typed || !bringForward(visibleWindow(process, windowClass))) return;
      typed = true;
      typeChord({VK_CONTROL, VK_SHIFT, 'S'});
      typeChord({VK_F10});
      typeChord({VK_MENU, VK_F5});
      typeChord({VK_CONTROL, 'Q'});
    });
    EXPECT_TRUE(typed) << windowClass;
    EXPECT_FALSE(result.timedOut) << windowClass;
    EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
    // 123 means the three handlers ran once each, in the order typed, with no object left behind.
    EXPECT_EQ(result.exitCode, 123u) << windowClass;
  }
}

TEST(Menus, AnItemMadeInvisibleLeavesTheMenuAtTheNextPass) {
  // The File menu opens with Alt+F and Return chooses its first item. Alpha's
  // handler (1) hides Alpha; the next time the menu opens Beta is first (2).
  // Then Alt+F, Q chooses Quit by its mnemonic.
  App app;
  app.multipleDocument = true;
  app.menus = {title("&File", {item("&Alpha", "FileAlpha", autoItem), item("&Beta", "FileBeta", autoItem),
                               item("&Gamma", "FileGamma", autoItem), item("&Quit", "FileQuit", quitItemClass)})};
  // Alpha hides itself: it takes a reference to FileAlpha, calls the Visible setter with
  // itemVisibleOffset and False, and gives the reference back.
  app.menuHandler("FileAlpha", app.recordDigit(1, [&] {
    app.menuReference("FileAlpha");
    app.code.movFrameReg(-4, Reg::eax);
    app.code.pushImm(0);
    app.code.pushImm(itemVisibleOffset);
    app.code.pushReg(Reg::eax);
    app.code.callNamed("!SMenuItem!Visible");
    app.code.addEsp(12);
    app.code.pushFrame(-4);
    app.code.callNamed("RuntimeUnlockObject");
    app.code.addEsp(4);
  }));
  app.menuHandler("FileBeta", app.recordDigit(2));
  app.menuHandler("FileGamma", app.recordDigit(3));
  std::string screenshot = kova::test::programDirectory() + "\\menu_open.bmp";
  int step = 0;
  EngineRun result = run(app, [&](DWORD process, DWORD) {
    HWND frame = visibleWindow(process, "KV_MDIFRAME");
    // #32768 is the system class of an open popup menu, so this tells whether the File menu is
    // showing.
    bool menuOpen = visibleWindow(process, "#32768") != nullptr;
    // Each step waits for the menu state the previous keys should have brought, so a slow engine
    // only delays the sequence: open, choose, open, capture and choose, then open and quit.
    switch (step) {
      case 0:
      case 2:
        if (!menuOpen && bringForward(frame)) typeChord({VK_MENU, 'F'}), ++step;
        break;
      case 1:
        if (menuOpen) typeChord({VK_RETURN}), ++step;
        break;
      case 3:
        if (!menuOpen) break;
        // The screen is saved while the menu is open the second time, so the file shows which item
        // came first.
        saveScreen(screenshot);
        typeChord({VK_RETURN});
        ++step;
        break;
      case 4:
        if (!menuOpen && bringForward(frame)) typeChord({VK_MENU, 'F'}), typeChord({'Q'}), ++step;
        break;
    }
  });
  // Step 5 means every key sequence was sent.
  EXPECT_EQ(step, 5);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 12u) << "11: the hidden item was still first";
}

TEST(Menus, ItemArraysCloneAndClose) {
  // Open clones the array item Recent (Index 0) twice, closes the first
  // clone, clones again, and checks the indexes, the references and a new
  // text; a failed check exits with its number (71 ...), success records 7.
  App app;
  app.menus = {title("File", {item("Recent", "Recent", menuItemClass), item("Quit", "FileQuit", quitItemClass)})};
  // Index 0 makes Recent an array item, so the plain reference checked below is null.
  app.menus[0].items[0].index = 0;
  app.classes[myApp].handlers = {{"Open", app.recordDigit(7, [&] {
    kit::CodeEmitter& code = app.code;
    uint32_t recent = app.data.constString("recent");   // names compare without regard to case
    // Three words, one per clone, at clones + 4 * slot.
    uint32_t clones = app.data.reserve(3);
    // Each clone's reference is stored before its Index is read, and a wrong index exits with
    // `failure`.
    auto clone = [&](int slot, int32_t expectedIndex, int32_t failure) {
      code.pushDataAddress(recent);
      code.callNamed("RuntimeCloneMenu");
      code.addEsp(4);
      code.movDataWordReg(clones + 4 * uint32_t(slot), Reg::eax);
      code.pushImm(itemIndexOffset);
      code.pushReg(Reg::eax);
      code.callNamed("!GMenuItem!Index");
      code.addEsp(8);
      app.require(expectedIndex, failure);
    };
    // Clones get indexes 1 and 2; after the first is closed, the next clone takes index 1 again.
    clone(0, 1, 71);
    clone(1, 2, 72);
    code.pushDataWord(clones);
    code.callNamed("RuntimeCloseMenuItem");
    code.addEsp(4);
    clone(2, 1, 73);
    code.pushImm(2);
    code.pushDataAddress(recent);
    code.callNamed("RuntimeMenuArrayReference");
    code.addEsp(8);
    // The reference from RuntimeMenuArrayReference(recent, 2) is given back at once. The push both
    // passes it to the unlock and keeps it, and the pop restores it to eax and clears the
    // argument, so only the pointers are compared.
    code.pushReg(Reg::eax);
    code.callNamed("RuntimeUnlockObject");
    code.popReg(Reg::eax);
    code.movRegDataWord(Reg::edx, clones + 4);
    code.subRegReg(Reg::eax, Reg::edx);
    app.require(0, 74);                        // Recent(2) is the second clone
    app.menuReference("Recent");
    app.require(0, 75);                        // an array item is no plain reference
    code.pushDataAddress(app.data.constString("Changed"));
    code.pushDataWord(clones + 4);
    code.callNamed("menuItemTextSetter");
    code.addEsp(8);
    code.pushDataWord(clones + 4);
    code.callNamed("menuItemTextGetter");
    code.addEsp(4);
    // The getter's result holds the text's length at offset 12, and "Changed" has seven letters.
    code.movRegMem(Reg::eax, Reg::eax, 12);
    app.require(7, 76);                        // the text reads back
    // All three slots are given back, the closed clone too.
    for (int slot = 0; slot < 3; ++slot) {
      code.pushDataWord(clones + 4 * uint32_t(slot));
      code.callNamed("RuntimeUnlockObject");
      code.addEsp(4);
    }
  }), 0}};
  // The members of MenuItem and the Keyboard link (a function never called:
  // a missing one refuses the start).
  app.code.prologue(0);
  for (const char* member : {"!GMenuItem!Name", "!SMenuItem!Name", "!GMenuItem!Index", "!GMenuItem!Tag",
                             "!SMenuItem!BalloonHelp", "!GMenuItem!DisabledBalloonHelp", "!GMenuItem!Text",
                             "!SMenuItem!Text", "!GMenuItem!Checked", "!SMenuItem!Enabled", "!GMenuItem!Visible",
                             "!GMenuItem!CommandKey", "!SMenuItem!CommandKey", "!MMenuItem!Enable",
                             "!GSys$Keyboard!OptionKey", "!GSys$Keyboard!AsyncCommandKey",
                             "!MSys$Keyboard!AsyncKeyDown"})
    app.code.callNamed(member);
  app.code.leaveRet();
  EngineRun result = run(app);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 7u);
}

TEST(Menus, AContextualMenuCallsActionWithTheChosenRow) {
  // Open records 1, fills a ContextualMenu with two rows and a separator
  // and opens it; the driver chooses the second row with the keys. Action
  // appends the length of the row's text (6, "Second"; 5 would be "First").
  // Open then posts the quit.
  App app;
  app.multipleDocument = true;
  // ContextualMenu is appended after markItem, so contextualClass, the size after the push, is the
  // index RowMenu gets when it is pushed below.
  app.classes.push_back(kit::ClassEntry::reference("ContextualMenu"));
  uint32_t contextualClass = uint32_t(app.classes.size());
  // RowMenu derives from ContextualMenu at contextualClass - 1; its instance size is then set to
  // 200.
  kit::ClassEntry rows = App::subclass("RowMenu", contextualClass - 1, 0);
  rows.instanceSize = 200;
  rows.handlers = {{"Action", app.code.offset(), 0}};
  app.code.prologue(0);
  app.code.movRegDataWord(Reg::eax, app.counter);
  app.code.movRegReg(Reg::ecx, Reg::eax);
  for (int i = 0; i < 2; ++i) app.code.addRegReg(Reg::eax, Reg::eax);
  app.code.addRegReg(Reg::eax, Reg::ecx);
  app.code.addRegReg(Reg::eax, Reg::eax);
  // The second argument (frame offset 12) is the chosen row's text; its length becomes the next
  // digit after the usual multiply by ten.
  app.code.movRegFrame(Reg::edx, 12);
  app.code.movRegMem(Reg::edx, Reg::edx, 12);   // the text's length: a digit, shorter than 10
  app.code.addRegReg(Reg::eax, Reg::edx);
  app.code.movDataWordReg(app.counter, Reg::eax);
  app.code.leaveRet();
  app.classes.push_back(rows);
  app.classes[myApp].handlers = {{"Open", app.recordDigit(1, [&] {
    kit::CodeEmitter& code = app.code;
    // RuntimeNewObject gets RowMenu's index, so the menu's Action is the handler above.
    code.pushImm(int32_t(contextualClass));
    code.callNamed("RuntimeNewObject");
    code.addEsp(4);
    code.movFrameReg(-4, Reg::eax);
    // The "-" entry adds a separator instead of a row, so Second is the second row but the third
    // line of the menu.
    for (const char* row : {"First", "-", "Second"}) {
      if (std::string(row) == "-") {
        code.pushFrame(-4);
        code.callNamed("contextualMenuAddSeparator");
        code.addEsp(4);
        continue;
      }
      code.pushDataAddress(app.data.constString(row));
      code.pushFrame(-4);
      code.callNamed("contextualMenuAddRow");
      code.addEsp(8);
    }
    code.pushFrame(-4);
    code.callNamed("contextualMenuOpen");
    code.callSite({});
    code.addEsp(4);
    code.pushFrame(-4);
    code.callNamed("RuntimeUnlockObject");
    code.addEsp(4);
    // The quit is posted only after contextualMenuOpen has returned and the menu has been given
    // back.
    code.pushImm(0);
    code.callNamed("!Xuser32.dll!PostQuitMessage");
  }), 0}};
  bool chosen = false;
  EngineRun result = run(app, [&](DWORD process, DWORD) {
    // The keys go out once, as soon as a popup menu window of the process shows.
    if (chosen || !visibleWindow(process, "#32768")) return;
    chosen = true;
    typeChord({VK_DOWN});
    typeChord({VK_DOWN});
    typeChord({VK_RETURN});
  });
  EXPECT_TRUE(chosen);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  // 16 is Open's 1 followed by the six letters of Second.
  EXPECT_EQ(result.exitCode, 16u);
}

TEST(Menus, DamagedDescriptionsEndTheStartWithTheDamagedImageMessage) {
  struct Case {
    const char* fault;
    kit::Bytes (*description)();
  };
  // An intact one-item description; the cases either damage it or build a bad one.
  static const auto good = [] {
    return kit::menuDescription({title("File", {item("Open", "FileOpen", menuItemClass, "O")})});
  };
  const Case cases[] = {
      {"its description ends inside a menu record", [] {
         kit::Bytes bytes = good();
         // Four bytes short, so the last record is cut off.
         bytes.resize(bytes.size() - 4);
         return bytes;
       }},
      {"a list counts more records than its bytes can hold", [] {
         kit::Bytes bytes;
         // Only a count of 1 << 20 (1048576) records, with no record bytes after it.
         kit::putSerialInteger(bytes, 1 << 20);
         return bytes;
       }},
      {"an item names a class that is not a menu item class", [] {
         // applicationClass exists but is not a menu item class, and 4000 is past the end of the
         // class list; both report the same fault.
         return kit::menuDescription({title("File", {item("Open", "FileOpen", applicationClass)})});
       }},
      {"an item names a class that is not a menu item class", [] {
         return kit::menuDescription({title("File", {item("Open", "FileOpen", 4000)})});
       }},
  };
  for (const Case& c : cases) {
    App app;
    app.classes[myApp].handlers = {{"Open", app.recordDigit(1), 0}};
    kit::Bytes description = c.description();
    // Only the menu bar item, without the settings item that build would add.
    std::vector<std::optional<uint32_t>> items = {app.data.menuBarItem(description)};
    std::vector<uint32_t> entries;
    for (const kit::ClassEntry& entry : app.classes) entries.push_back(app.data.classEntry(entry));
    uint32_t descriptor = app.data.imageDescriptor(entries, items);
    app.data.setDescriptor(descriptor);
    app.data.setEntryPoint(app.code.offset());
    app.code.prologue(0);
    app.code.pushDataAddress(descriptor);
    app.code.callNamed("RuntimeInit");
    app.code.addEsp(4);
    // Exit 5 would mean RuntimeInit returned despite the damage; the test wants exit 1 and a
    // single dialog naming the fault after "the menu bar: ".
    app.code.pushImm(5);
    app.code.callNamed("!Xkernel32.dll!ExitProcess");
    app.code.leaveRet();
    std::string dir = kova::test::makeTempDirectory("menus");
    kit::packageExecutable(kit::assemble(app.code, app.data), kova::test::enginePath(), dir + "\\app.exe");
    EngineRun result = kova::test::runEngine(dir + "\\app.exe", dir);
    ASSERT_EQ(result.dialogs.size(), 1u) << c.fault << dialogTexts(result);
    EXPECT_NE(result.dialogs[0].text.find(std::string("the menu bar: ") + c.fault), std::string::npos)
        << result.dialogs[0].text;
    EXPECT_EQ(result.exitCode, 1u) << c.fault;
  }
}

TEST(Keys, KeyTextsOfDefinitionsAndTypedKeysMeet) {
  struct Definition { const char* commandKey; const char* text; };
  // Ctrl is added to letters and symbols but not to function or named keys, so Alt-F5 stays Alt+F5
  // while Alt-M gains Ctrl. Option reads as Control and Command adds nothing; prefixes match in
  // any case and order and print as Ctrl, Shft, Alt. In "Control-" the trailing hyphen is the key.
  const Definition definitions[] = {
      {"", ""}, {"S", "Ctrl+S"}, {"Shift-S", "Ctrl+Shft+S"}, {"Shift-Control-Z", "Ctrl+Shft+Z"},
      {"Option-Z", "Ctrl+Z"}, {"F5", "F5"}, {"Alt-F5", "Alt+F5"}, {"Control-", "Ctrl+-"},
      {"shift-alt-Del", "Shft+Alt+Del"}, {"Command-F12", "F12"}, {"Alt-M", "Ctrl+Alt+M"},
  };
  for (const Definition& d : definitions) EXPECT_EQ(kova::ui::acceleratorText(d.commandKey), d.text) << d.commandKey;

  using kova::ui::modifierAlt, kova::ui::modifierControl, kova::ui::modifierShift;
  struct Typed { uint32_t key, modifiers; const char* text; };
  // Typed keys use the same names and modifier order, so a typed chord's text can be compared with
  // a definition's.
  const Typed typed[] = {
      {VK_F10, 0, "F10"}, {VK_F1, modifierControl, "Ctrl+F1"}, {'S', modifierControl | modifierShift, "Ctrl+Shft+S"},
      {VK_BACK, 0, "Bsp"}, {VK_ESCAPE, modifierShift, "Shft+Esc"}, {VK_SPACE, modifierAlt, "Alt+Space"},
      {VK_HELP, 0, "Help"}, {VK_F24, 0, "F24"}, {'7', modifierAlt | modifierControl, "Ctrl+Alt+7"},
  };
  for (const Typed& t : typed) EXPECT_EQ(kova::ui::keyText(t.key, t.modifiers), t.text) << t.text;

  struct Caption { const char* caption; char mnemonic; };
  // && stands for a literal ampersand, the last single & wins, the letter comes back upper case,
  // and a trailing & or no & gives 0.
  const Caption captions[] = {{"&File", 'F'}, {"Save &as", 'A'}, {"Fish && &chips", 'C'}, {"R&&D", 0},
                              {"&a&b", 'B'}, {"plain", 0}, {"end&", 0}};
  for (const Caption& c : captions) EXPECT_EQ(kova::ui::captionMnemonic(c.caption), c.mnemonic) << c.caption;
}
