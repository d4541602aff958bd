// Applications run end to end in the engine: start-up order, the document
// events and the command line, the choice of the application class, the
// loop ending with the last window or staying up with a frame, and quitting.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/driver.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::EngineRun;

namespace {

constexpr int32_t folderItemPath = 28, stringLength = 12;
constexpr int32_t wmClose = 0x10;
constexpr int32_t overlappedWindow = 0x00CF0000;

// An application image: handlers record what ran as decimal digits in a
// counter word, and the entry code exits with the counter once RuntimeRun
// returns, after checking that no object outlived the tear-down.
struct App {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t counter = data.word(0);
  uint32_t windowClass = 0;
  std::vector<kit::ClassEntry> classes = {kit::ClassEntry::reference("Application")};
  std::optional<kit::Settings> settings;
  std::vector<std::optional<uint32_t>> items;   // after the settings item, when there is one
  std::vector<kit::Bytes> resources;            // embedded resources, numbered from 1

  App() {
    windowClass = data.bytes({'K', 'V', 'W', 'i', 'n', 'd', 'o', 'w', 0});
    data.align4();
  }

  // counter = counter * 10 + the value in edx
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
  uint32_t recordDigit(int32_t digit, void (*more)(App&) = nullptr) {
    uint32_t at = code.offset();
    code.prologue(4);
    code.movRegImm(Reg::edx, digit);
    appendEdx();
    if (more) more(*this);
    code.endFunction({});
    return at;
  }
  // OpenDocument(app, item): appends the length of the item's path (an
  // empty path is the null String).
  uint32_t recordPathLength() {
    uint32_t at = code.offset();
    kit::Label empty = code.newLabel();
    code.prologue(4);
    code.movRegFrame(Reg::edx, 12);
    code.movRegMem(Reg::edx, Reg::edx, folderItemPath);
    code.testRegReg(Reg::edx, Reg::edx);
    code.jcc(kit::Cond::e, empty);
    code.movRegMem(Reg::edx, Reg::edx, stringLength);
    code.bind(empty);
    appendEdx();
    code.endFunction({});
    return at;
  }
  // Opens a "KVWindow" and posts it WM_CLOSE.
  void openAndCloseWindow() {
    for (int32_t value : {0, 0, 0, 0, 100, 100, 0, 0}) code.pushImm(value);
    code.pushImm(overlappedWindow);
    code.pushDataAddress(windowClass);
    code.pushDataAddress(windowClass);
    code.pushImm(0);
    code.callNamed("!Xuser32.dll!CreateWindowExA");
    code.pushImm(0);
    code.pushImm(0);
    code.pushImm(wmClose);
    code.pushReg(Reg::eax);
    code.callNamed("!Xuser32.dll!PostMessageA");
  }
  kit::ClassEntry& subclass(const std::string& name) {
    kit::ClassEntry entry;
    entry.name = name;
    entry.superIndex = 0;
    entry.instanceSize = 28;
    classes.push_back(entry);
    return classes.back();
  }

  kit::Image build() {
    std::vector<uint32_t> entries;
    for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
    std::vector<std::optional<uint32_t>> allItems;
    if (settings) allItems.push_back(data.settingsItem(kit::settingsStream(*settings)));
    allItems.insert(allItems.end(), items.begin(), items.end());
    uint32_t descriptor = data.imageDescriptor(entries, allItems);
    kit::startApplication(code, data, descriptor);
    // Tear-down gave back the engine's objects: asked through the Runtime
    // object the application gets and its ObjectCount member, any object
    // still alive (the Runtime object aside) ends the run with 9000 + their
    // number. No Runtime object at all ends it with 8999.
    kit::Label clean = code.newLabel(), haveRuntime = code.newLabel();
    code.callNamed("RuntimeDebugInstance");
    code.callSite({});
    code.testRegReg(Reg::eax, Reg::eax);
    code.jcc(kit::Cond::ne, haveRuntime);
    code.pushImm(8999);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.bind(haveRuntime);
    code.movFrameReg(-4, Reg::eax);
    code.pushReg(Reg::eax);
    code.callNamed("!MRuntime!ObjectCount");
    code.callSite({});
    code.addEsp(4);
    code.movRegReg(Reg::ebx, Reg::eax);
    code.pushFrame(-4);
    code.callNamed("RuntimeUnlockObject");
    code.callSite({});
    code.addEsp(4);
    code.testRegReg(Reg::ebx, Reg::ebx);
    code.jcc(kit::Cond::e, clean);
    code.addRegImm(Reg::ebx, 9000);
    code.pushReg(Reg::ebx);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.bind(clean);
    code.pushDataWord(counter);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.endFunction({});
    kit::Image image = kit::assemble(code, data);
    if (!resources.empty()) image.resourceTable = kit::resourceTable(resources);
    return image;
  }
};

// A 16 x 16 cursor record: image rows, mask rows, hot spot (8, 8).
kit::Bytes cursorRecord() {
  kit::Bytes cursor(68, 0);
  for (int row = 0; row < 16; ++row) cursor[2 * row] = 0xF0, cursor[32 + 2 * row] = 0xFF;
  cursor[65] = 8, cursor[67] = 8;
  return cursor;
}

EngineRun run(App& app, const std::string& arguments = "", const kova::test::Poll& poll = nullptr) {
  std::string dir = kova::test::makeTempDirectory("startup");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(app.build(), kova::test::enginePath(), exe);
  return kova::test::runEngine(exe, dir, arguments, IDOK, 20000, poll);
}

std::string texts(const EngineRun& r) {
  std::string all;
  for (const auto& d : r.dialogs) all += "[" + d.text + "]";
  return all;
}

}  // namespace

TEST(Startup, DocumentEventsFollowTheCommandLine) {
  struct Case { const char* arguments; DWORD order; };
  // 1 Open, 3 NewDocument, else the length of each document's path
  // (counter * 10 + length, so "unterminated" turns 1 into 22).
  const Case cases[] = {{"", 13}, {"\"a b\" c", 131}, {"  one   \"\"  22", 1302}, {"\"unterminated", 22}};
  for (const Case& c : cases) {
    App app;
    kit::ClassEntry& application = app.subclass("MyApp");
    application.handlers = {{"Open", app.recordDigit(1), 0},
                            {"OpenDocument", app.recordPathLength(), 0},
                            {"NewDocument", app.recordDigit(3), 0}};
    EngineRun result = run(app, c.arguments);
    EXPECT_FALSE(result.timedOut) << c.arguments;
    EXPECT_TRUE(result.dialogs.empty()) << texts(result);
    EXPECT_EQ(result.exitCode, c.order) << "command line: " << c.arguments;
  }
}

TEST(Startup, TheLastApplicationSubclassWinsAndNoneIsFine) {
  App app;
  app.subclass("First").handlers = {{"Open", app.recordDigit(1), 0}};
  app.subclass("Second").handlers = {{"Open", app.recordDigit(2), 0}};
  app.subclass("NotAnApp").superIndex = -1;
  EngineRun result = run(app);
  EXPECT_TRUE(result.dialogs.empty()) << texts(result);
  EXPECT_EQ(result.exitCode, 2u);

  App plain;
  EngineRun none = run(plain);
  EXPECT_TRUE(none.dialogs.empty()) << texts(none);
  EXPECT_EQ(none.exitCode, 0u);
}

TEST(Startup, ClosingTheLastWindowEndsTheLoop) {
  App app;
  app.subclass("MyApp").handlers = {
      {"Open", app.recordDigit(5, [](App& a) { a.openAndCloseWindow(); }), 0}};
  EngineRun result = run(app);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << texts(result);
  EXPECT_EQ(result.exitCode, 5u);
}

TEST(Startup, AFrameWindowKeepsTheApplicationUp) {
  App app;
  app.settings = kit::Settings{};
  app.settings->multipleDocument = true;
  app.settings->title = "My Application";
  app.subclass("MyApp").handlers = {
      {"Open", app.recordDigit(5, [](App& a) { a.openAndCloseWindow(); }), 0},
      {"Activate", app.recordDigit(4), 0}};
  bool upAfterClose = false;
  std::string title;
  EngineRun result = run(app, "", [&](DWORD process, DWORD waited) {
    if (waited < 1500) return;
    HWND frame = kova::test::findProcessWindow(process, "KV_MDIFRAME");
    if (!frame || upAfterClose) return;
    upAfterClose = true;
    char text[64] = "";
    GetWindowTextA(frame, text, sizeof text);
    title = text;
    PostMessageA(frame, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(upAfterClose) << "the application ended with its window";
  EXPECT_EQ(title, "My Application");
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 54u);
}

TEST(Startup, QuittingRunsCloseOnceAndEndsQuietly) {
  // Open quits; Close asks to quit again, which must answer false at once,
  // and exits with 40 + that answer.
  App nested;
  nested.subclass("MyApp").handlers = {
      {"Open", nested.recordDigit(1, [](App& a) { a.code.callNamed("ApplicationQuit"); }), 0},
      {"Close", nested.recordDigit(2, [](App& a) {
         a.code.callNamed("ApplicationQuit");
         a.code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al: only the low byte is the answer
         a.code.addRegImm(Reg::eax, 40);
         a.code.pushReg(Reg::eax);
         a.code.callNamed("!Xkernel32.dll!ExitProcess");
       }), 0}};
  EngineRun inner = run(nested);
  EXPECT_TRUE(inner.dialogs.empty()) << texts(inner);
  EXPECT_EQ(inner.exitCode, 40u);

  // A quit nothing catches ends the process with code 0 and no message.
  App plain;
  plain.subclass("MyApp").handlers = {
      {"Open", plain.recordDigit(1, [](App& a) { a.code.callNamed("ApplicationQuit"); }), 0},
      {"Close", plain.recordDigit(2), 0}};
  EngineRun quiet = run(plain);
  EXPECT_TRUE(quiet.dialogs.empty()) << texts(quiet);
  EXPECT_EQ(quiet.exitCode, 0u);
}

namespace {

// After RuntimeInit, checks one condition after another and exits with the
// number of the first that fails, or 0.
struct Checks {
  kit::CodeEmitter& code;
  int32_t failure = 10;
  // eax holds the value to compare.
  void expectEax(int32_t value) {
    kit::Label ok = code.newLabel();
    code.cmpRegImm(Reg::eax, value);
    code.jcc(kit::Cond::e, ok);
    code.pushImm(++failure);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.bind(ok);
  }
  void projectItem(int32_t number) {
    code.pushImm(number);
    code.callNamed("RuntimeProjectObject");
    code.addEsp(4);
  }
};

}  // namespace

TEST(Startup, ItemsBecomeObjectsInItemOrder) {
  App app;
  app.subclass("Gadget").superIndex = -1;
  uint32_t variable = app.data.word(0);
  std::vector<std::optional<uint32_t>> items = {
      app.data.movieItem(7),
      std::nullopt,
      app.data.valueItem(8, 0x51),
      app.data.automaticInstanceItem(1, variable),
      app.data.databaseItem("hello", 1, 2),
      app.data.valueItem(11, 0),   // no such kind: reported, then skipped
      app.data.valueItem(9, 1),    // a mouse cursor from embedded resource 1
  };
  std::vector<uint32_t> entries;
  for (const kit::ClassEntry& entry : app.classes) entries.push_back(app.data.classEntry(entry));
  uint32_t descriptor = app.data.imageDescriptor(entries, items);
  app.data.setDescriptor(descriptor);
  app.data.setEntryPoint(app.code.offset());
  kit::CodeEmitter& code = app.code;
  code.prologue(0);
  code.pushDataAddress(descriptor);
  code.callNamed("RuntimeInit");
  code.addEsp(4);
  Checks check{code};
  check.projectItem(1);
  code.movRegMem(Reg::eax, Reg::eax, 24);
  check.expectEax(7);                        // 11: the movie's value
  check.projectItem(2);
  check.expectEax(0);                        // 12: a gap makes nothing
  check.projectItem(3);
  code.movRegMem(Reg::eax, Reg::eax, 24);
  check.expectEax(0x51);                     // 13: a kind-8 value
  check.projectItem(4);
  check.expectEax(0);                        // 14: automatic instances fill their variable only
  code.movRegDataWord(Reg::eax, variable);
  code.movRegMem(Reg::eax, Reg::eax, 0);
  check.expectEax(1);                        // 15: ... with a new instance of count 1
  check.projectItem(5);
  code.movRegMem(Reg::edx, Reg::eax, 28);
  code.movRegMem(Reg::eax, Reg::eax, 24);
  code.movRegMem(Reg::eax, Reg::eax, 12);
  check.expectEax(5);                        // 16: the database text
  code.movRegReg(Reg::eax, Reg::edx);
  check.expectEax(1);                        // 17: and its third word
  check.projectItem(0);
  check.expectEax(0);                        // 18: item 0 is nil
  check.projectItem(7);
  code.movRegMem(Reg::eax, Reg::eax, 24);
  code.testRegReg(Reg::eax, Reg::eax);
  code.raw({0x0F, 0x95, 0xC0});              // setne al
  code.raw({0x0F, 0xB6, 0xC0});              // movzx eax, al
  check.expectEax(1);                        // 19: the cursor was made
  code.pushImm(0);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.leaveRet();

  std::string dir = kova::test::makeTempDirectory("items");
  std::string exe = dir + "\\app.exe";
  kit::Image image = kit::assemble(app.code, app.data);
  image.resourceTable = kit::resourceTable({cursorRecord()});
  kit::packageExecutable(image, kova::test::enginePath(), exe);
  EngineRun result = kova::test::runEngine(exe, dir);
  ASSERT_EQ(result.dialogs.size(), 1u) << texts(result);
  EXPECT_EQ(result.dialogs[0].text.rfind("Failed Assertion: 3\n", 0), 0u) << result.dialogs[0].text;
  EXPECT_EQ(result.exitCode, 0u);
}

TEST(Startup, TheApplicationsPropertiesAreReachedThroughMemberLinks) {
  // Open sets the application's MouseCursor to the cursor item through the
  // "S" link, reads it back through the "G" link (the stored-object getter,
  // given the field offset), reads the inert ResourceFork and gives back its
  // own references; tear-down must then free the cursor with the
  // application. A failed check exits with 71 to 74; success records 7.
  App app;
  app.resources = {cursorRecord()};
  app.items = {app.data.valueItem(9, 1)};
  app.subclass("MyApp").handlers = {{"Open", app.recordDigit(7, [](App& a) {
    kit::CodeEmitter& code = a.code;
    int32_t failure = 70;
    auto require = [&](kit::Cond cond) {
      kit::Label ok = code.newLabel();
      code.jcc(cond, ok);
      code.pushImm(++failure);
      code.callNamed("!Xkernel32.dll!ExitProcess");
      code.bind(ok);
    };
    code.pushImm(1);
    code.callNamed("RuntimeProjectObject");
    code.addEsp(4);
    code.movFrameReg(-4, Reg::eax);              // the cursor: the item's reference and ours
    code.pushReg(Reg::eax);
    code.pushFrame(8);
    code.callNamed("!SApplication!MouseCursor");
    code.addEsp(8);
    code.movRegFrame(Reg::eax, -4);
    code.movRegMem(Reg::eax, Reg::eax, 0);
    code.cmpRegImm(Reg::eax, 3);
    require(kit::Cond::e);                       // 71: the application holds a reference
    code.pushImm(24);
    code.pushFrame(8);
    code.callNamed("!GApplication!MouseCursor");
    code.addEsp(8);
    code.movRegFrame(Reg::edx, -4);
    code.cmpRegReg(Reg::eax, Reg::edx);
    require(kit::Cond::e);                       // 72: the getter gives the cursor back ...
    code.pushReg(Reg::eax);
    code.callNamed("RuntimeUnlockObject");
    code.addEsp(4);
    code.pushFrame(8);
    code.callNamed("!GApplication!ResourceFork");
    code.addEsp(4);
    code.testRegReg(Reg::eax, Reg::eax);
    require(kit::Cond::e);                       // 73: ResourceFork is nil
    code.pushFrame(-4);
    code.callNamed("RuntimeUnlockObject");
    code.addEsp(4);
    code.movRegFrame(Reg::eax, -4);
    code.movRegMem(Reg::eax, Reg::eax, 0);
    code.cmpRegImm(Reg::eax, 2);
    require(kit::Cond::e);                       // 74: ... with a reference for the caller
  }), 0}};
  // The members of every class the engine has built so far link as well
  // (a function that is never called: a missing one refuses the start).
  const char* members[] = {
      "!MRuntime!ObjectCount", "!MRuntime!ObjectID", "!MRuntime!ObjectClass", "!MRuntime!ObjectRefs",
      "!MRuntime!MemoryUsed", "!MThread!Run", "!MThread!ThreadID", "!MSemaphore!Signal", "!MSemaphore!Release",
      "!MCriticalSection!Enter", "!MCriticalSection!Leave", "!GTimer!Mode", "!STimer!Mode", "!GTimer!Period",
      "!STimer!Period", "!MenablingBinder!bind", "!MenablingBinder!dataChanged", "!MstringBinder!bind",
      "!MstringBinder!dataChanged", "!MactionBinder!bind", "!MlistBinder!bind",
      "!GWindow!Title", "!SWindow!Title", "!GWindow!Left", "!SWindow!Visible", "!GWindow!MouseCursor",
      "!GControl!Name", "!SControl!Index", "!SRectControl!Enabled", "!GRectControl!LockLeft",
      "!GDate!Year", "!SDate!Second", "!GDate!WeekOfYear", "!GDate!AbbreviatedDate", "!GDate!TotalSeconds",
      "!SDate!TotalSeconds",
      "!GMemoryBlock!Size", "!SMemoryBlock!Long", "!GMemoryBlock!CString", "!GTextEncoding!base",
      "!MTextConverter!convert", "!MTextConverter!clear",
  };
  app.code.prologue(0);
  for (const char* member : members) app.code.callNamed(member);
  app.code.leaveRet();
  EngineRun result = run(app);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << texts(result);
  EXPECT_EQ(result.exitCode, 7u);

  // A property without a setter cannot be linked as one: refused at start-up.
  App readOnly;
  readOnly.subclass("MyApp").handlers = {{"Open", readOnly.recordDigit(1, [](App& a) {
    a.code.callNamed("!SApplication!ResourceFork");
  }), 0}};
  EngineRun refused = run(readOnly);
  ASSERT_EQ(refused.dialogs.size(), 1u) << texts(refused);
  EXPECT_EQ(refused.dialogs[0].text,
            "The application could not be loaded because these members could not be found: "
            "SApplication!ResourceFork.");
  EXPECT_EQ(refused.exitCode, 0u);
}

TEST(Exceptions, AnUnhandledExceptionShowsTheApplicationsMessage) {
  App app;
  app.settings = kit::Settings{};
  app.settings->messages = {"", "", "", "", "An exception of class %1 was not handled.\rThe application must shut down."};
  app.subclass("MyApp").handlers = {{"Open", app.recordDigit(1, [](App& a) {
                                       a.code.callNamed("RuntimeNilObject");
                                       a.code.callSite({});
                                     }), 0}};
  EngineRun result = run(app);
  ASSERT_EQ(result.dialogs.size(), 1u) << texts(result);
  EXPECT_EQ(result.dialogs[0].text,
            "An exception of class NilObjectException was not handled.\rThe application must shut down.");
  EXPECT_EQ(result.dialogs[0].caption, "Message");
  EXPECT_EQ(result.exitCode, 0u);
}

TEST(Exceptions, OnlyEndExceptionItselfEndsQuietly) {
  // Open raises a new instance of class 1 and nothing catches it.
  struct Case { bool subclass; const char* message; };
  const Case cases[] = {
      {false, nullptr},
      {true, "An exception of class LeavingNow was not handled.\rThe application must shut down."},
  };
  for (const Case& c : cases) {
    App app;
    app.settings = kit::Settings{};
    app.settings->messages = {"", "", "", "", "An exception of class %1 was not handled.\rThe application must shut down."};
    app.classes.push_back(kit::ClassEntry::reference("EndException"));   // class 1
    if (c.subclass) {
      kit::ClassEntry& leaving = app.subclass("LeavingNow");
      leaving.superIndex = 1;
      leaving.instanceSize = 24;
    }
    int32_t raised = c.subclass ? 2 : 1;
    app.subclass("MyApp").handlers = {{"Open", app.code.offset(), 0}};
    app.code.prologue(4);
    app.code.pushImm(raised);
    app.code.callNamed("RuntimeNewObject");
    app.code.addEsp(4);
    app.code.pushReg(Reg::eax);
    app.code.callNamed("RuntimeRaiseException");
    app.code.callSite({});
    app.code.endFunction({});
    EngineRun result = run(app);
    EXPECT_FALSE(result.timedOut);
    if (c.message) {
      ASSERT_EQ(result.dialogs.size(), 1u) << texts(result);
      EXPECT_EQ(result.dialogs[0].text, c.message);
    } else {
      EXPECT_TRUE(result.dialogs.empty()) << texts(result);
    }
    EXPECT_EQ(result.exitCode, 0u);
  }
}

TEST(Exceptions, DeepRecursionRaisesStackOverflowAndTheApplicationCatchesIt) {
  App app;
  app.classes.push_back(kit::ClassEntry::reference("stackOverflowException"));   // class 1
  // recurse(): checks the stack, then calls itself, for ever.
  kit::Label recurse = app.code.newLabel();
  app.code.bind(recurse);
  app.code.prologue(4);
  app.code.callNamed("RuntimeStackCheck");
  app.code.callSite({});
  app.code.callLabel(recurse);
  app.code.callSite({});
  app.code.endFunction({});
  // Open: calls recurse() under a catch clause; the clause exits with 42.
  uint32_t open = app.code.offset();
  kit::Label caught = app.code.newLabel();
  app.code.prologue(4);
  app.code.callLabel(recurse);
  app.code.callSite({});
  app.code.pushImm(7);
  app.code.callNamed("!Xkernel32.dll!ExitProcess");
  app.code.bind(caught);
  app.code.pushImm(42);
  app.code.callNamed("!Xkernel32.dll!ExitProcess");
  app.code.endFunction({{4, 1, caught}});
  app.subclass("MyApp").handlers = {{"Open", open, 0}};
  EngineRun result = run(app);
  EXPECT_TRUE(result.dialogs.empty()) << texts(result);
  EXPECT_EQ(result.exitCode, 42u);
}
