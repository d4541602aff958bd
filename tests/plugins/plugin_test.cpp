// Plug-ins as applications carry them: kit-built images embed the test
// plug-in libraries (built as DLLs of their own), hand them to the engine
// through Win32InstallPlugins and call what they registered through
// deferred links. The plug-ins write a transcript ("plugins.log" in the
// application's folder) of what they see and of the values the
// application passes to their Note method, which the tests compare whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/driver.h"
#include "tests/support/input.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::EngineRun;
using kova::test::dialogTexts;

namespace {

// Class indexes of the test images.
enum : int32_t { applicationClass, counterClass, timerClass, derivedClass, laterBaseClass, myCounterClass,
                 windowClass, gaugeClass, myWindowClass, stringProviderClass };

const char* const noteMethod = "!MNote(n As Integer)";

kit::Bytes library(const char* name) { return kova::test::readFile(kova::test::programDirectory() + "\\" + name); }

struct App {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t windowVariable = data.word(0);

  void noteEax() {
    code.pushReg(Reg::eax);
    code.callNamed(noteMethod);
    code.addEsp(4);
  }
  void newObject(int32_t classIndex, int32_t local) {
    code.pushImm(classIndex);
    code.callNamed("RuntimeNewObject");
    code.callSite({});
    code.addEsp(4);
    code.movFrameReg(local, Reg::eax);
  }

  // The entry: install the plug-ins, start, run `body`, then the main loop
  // when a window was opened, and exit with code 0.
  kit::Image build(const std::vector<kit::DataBuilder::PluginFile>& plugins, const std::function<void(App&)>& body,
                   std::optional<kit::Bytes> window = std::nullopt) {
    // MyCounter handles the plug-in's Bumped event: it notes total + 1000.
    uint32_t bumped = code.offset();
    code.prologue(0);
    code.movRegFrame(Reg::eax, 12);
    code.addRegImm(Reg::eax, 1000);
    noteEax();
    code.endFunction({});

    kit::ClassEntry myCounter;
    myCounter.name = "MyCounter";
    myCounter.superIndex = counterClass;
    myCounter.instanceSize = 32;
    myCounter.handlers = {{"Bumped", bumped, 0}};
    kit::ClassEntry myWindow;
    myWindow.name = "MyWindow";
    myWindow.superIndex = windowClass;
    myWindow.instanceSize = 120;
    std::vector<uint32_t> entries = {
        data.classEntry(kit::ClassEntry::reference("Application")),
        data.classEntry(kit::ClassEntry::reference("Counter")),
        data.classEntry(kit::ClassEntry::reference("Timer")),
        data.classEntry(kit::ClassEntry::reference("Derived")),
        data.classEntry(kit::ClassEntry::reference("LaterBase")),
        data.classEntry(myCounter),
        data.classEntry(kit::ClassEntry::reference("Window")),
        data.classEntry(kit::ClassEntry::reference("gauge")),
        data.classEntry(myWindow),
        data.classEntry(kit::ClassEntry::reference("StringProvider"))};
    uint32_t descriptor = data.imageDescriptor(entries, {});
    uint32_t pluginList = data.pluginList(plugins);
    std::optional<uint32_t> windowAt;
    if (window) {
      data.align4();
      windowAt = data.bytes(*window);
      data.align4();
    }
    data.setDescriptor(descriptor);
    data.setEntryPoint(code.offset());
    code.prologue(32);
    if (pluginList) code.pushDataAddress(pluginList); else code.pushImm(0);
    code.callNamed("Win32InstallPlugins");
    code.addEsp(4);
    code.pushDataAddress(descriptor);
    code.callNamed("RuntimeInit");
    code.callSite({});
    code.addEsp(4);
    body(*this);
    if (windowAt) {
      code.pushDataAddress(windowVariable);
      code.pushDataAddress(*windowAt);
      code.callNamed("RuntimeCreateWindow");
      code.callSite({});
      code.addEsp(8);
      code.callNamed("RuntimeRun");
      code.callSite({});
    }
    code.pushImm(0);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.endFunction({});
    return kit::assemble(code, data);
  }
};

// Calls every kind of member the plug-ins registered and notes the results.
void useEverything(App& app) {
  kit::CodeEmitter& code = app.code;
  code.pushImm(21);
  code.callNamed("!MAlphaTwice(n As Integer) As Integer");
  code.addEsp(4);
  app.noteEax();
  code.callNamed("!Mbetaanswer() as integer");
  app.noteEax();
  code.callNamed("!MOffsets As Integer");
  app.noteEax();
  // A MyCounter: its Count starts at 5 (the plug-in's constructor), Bump
  // raises Bumped, Doubled is an accessor; Count is stored at byte 24.
  app.newObject(myCounterClass, -4);
  for (int step = 0; step < 4; ++step) {
    if (step == 0) {
      code.pushImm(24);
      code.pushFrame(-4);
      code.callNamed("!GCounter!Count");
      code.addEsp(8);
    } else if (step == 1) {
      code.pushImm(3);
      code.pushFrame(-4);
      code.callNamed("!Mcounter!bump");
      code.addEsp(8);
    } else if (step == 2) {
      code.pushFrame(-4);
      code.callNamed("!GCounter!Doubled");
      code.addEsp(4);
    } else {
      code.pushImm(77);
      code.pushImm(24);
      code.pushFrame(-4);
      code.callNamed("!SCounter!Count");
      code.addEsp(12);
      code.pushImm(24);
      code.pushFrame(-4);
      code.callNamed("!GCounter!Count");
      code.addEsp(8);
    }
    app.noteEax();
  }
  // Counter implements StringProvider with its own getString.
  code.pushImm(stringProviderClass);
  code.pushImm(1);
  code.pushFrame(-4);
  code.callNamed("FindInterfaceVTableCode");
  code.addEsp(12);
  code.pushFrame(-4);
  code.callReg(Reg::eax);
  code.addEsp(4);
  code.pushReg(Reg::eax);
  code.callNamed("!MNoteText(s As String)");
  code.addEsp(4);
  // The extension of the built-in Timer.
  app.newObject(timerClass, -8);
  code.pushImm(4);
  code.pushFrame(-8);
  code.callNamed("!MTimer!Tripled");
  code.addEsp(8);
  app.noteEax();
  // Derived, registered before its superclass, is a LaterBase.
  app.newObject(derivedClass, -12);
  code.pushImm(laterBaseClass);
  code.pushFrame(-12);
  code.callNamed("RuntimeObjectIsa");
  code.addEsp(8);
  code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
  app.noteEax();
  // A picture the plug-in builds from a bitmap: its width and second pixel;
  // an unusable bitmap gives nil.
  code.pushImm(1);
  code.callNamed("!MDIBPicture(usable As Boolean) As Picture");
  code.addEsp(4);
  code.movFrameReg(-16, Reg::eax);
  code.pushFrame(-16);
  code.callNamed("pictureWidthGetter");
  code.addEsp(4);
  app.noteEax();
  code.pushFrame(-16);
  code.callNamed("pictureRGBSurfaceGetter");
  code.addEsp(4);
  code.pushImm(0);
  code.pushImm(1);
  code.pushReg(Reg::eax);
  code.callNamed("rgbSurfaceGetPixel");
  code.addEsp(12);
  app.noteEax();
  code.pushImm(0);
  code.callNamed("!MDIBPicture(usable As Boolean) As Picture");
  code.addEsp(4);
  app.noteEax();
}

struct Sandbox {
  std::string dir = kova::test::makeTempDirectory("plugins");
  std::string appData = dir + "\\appdata";
  Sandbox() {
    CreateDirectoryA(appData.c_str(), nullptr);
    SetEnvironmentVariableA("LOCALAPPDATA", appData.c_str());
  }
  ~Sandbox() { SetEnvironmentVariableA("LOCALAPPDATA", nullptr); }
  EngineRun run(const kit::Image& image, const kova::test::Poll& poll = nullptr) {
    DeleteFileA((dir + "\\plugins.log").c_str());
    std::string exe = dir + "\\app.exe";
    kit::packageExecutable(image, kova::test::enginePath(), exe);
    return kova::test::runEngine(exe, dir, "", IDOK, 20000, poll);
  }
  std::string transcript() const {
    std::ifstream in(dir + "\\plugins.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The files under the plug-in folder, as paths below it.
  std::vector<std::string> pluginFiles() const {
    std::vector<std::string> found;
    std::string root = appData + "\\kova\\plugins";
    WIN32_FIND_DATAA entry;
    HANDLE folders = FindFirstFileA((root + "\\*").c_str(), &entry);
    if (folders == INVALID_HANDLE_VALUE) return found;
    do {
      std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        found.push_back(name);
        continue;
      }
      WIN32_FIND_DATAA inner;
      HANDLE files = FindFirstFileA((root + "\\" + name + "\\*").c_str(), &inner);
      if (files == INVALID_HANDLE_VALUE) continue;
      do {
        if (inner.cFileName[0] != '.') found.push_back(name + "\\" + inner.cFileName);
      } while (FindNextFileA(files, &inner));
      FindClose(files);
    } while (FindNextFileA(folders, &entry));
    FindClose(folders);
    return found;
  }
};

const char* const installedTranscript =
    "beta main 0\n"
    "beta sees BetaThing 0\n"
    "beta sees Counter 0\n"
    "alpha main, engine 31\n"
    "alpha database engine 22\n"   // the second plug-in installed: id 2, also in slot 1
    "alpha sees BetaThing 0\n"
    "alpha makes a Counter 0\n";

const char* const usedTranscript =
    "note 42\n"       // AlphaTwice(21); 1000 more for a class registered outside KOVAPluginMain,
                      // 100 more when the Counter it makes is not built right
    "note 7\n"        // BetaAnswer, registered in the first form
    "note 322500\n"   // data offsets: Derived 32, LaterBase 24, Gauge 100
    "note 5\n"        // Count after the constructor
    "bump to 8, handled\n"
    "note 1008\n"     // MyCounter's Bumped handler
    "note 8\n"
    "note 16\n"       // Doubled
    "note 77\n"       // Count after its stored setter
    "text count 77\n"    // getString through the StringProvider interface
    "note 12\n"       // Timer.Tripled(4)
    "note 1\n"        // Derived isa LaterBase
    "note 2\n"        // the picture's width
    "note 65280\n"    // its second pixel, green
    "note 0\n";       // no picture from a bitmap of depth 7

std::vector<kit::DataBuilder::PluginFile> bothPlugins() {
  return {{"plugin_alpha.dll", library("plugin_alpha.dll"), {}}, {"plugin_beta.dll", library("plugin_beta.dll"), {}}};
}

}  // namespace

TEST(Plugins, InstallLastListedFirstAndServeTheApplication) {
  Sandbox sandbox;
  App app;
  EngineRun result = sandbox.run(app.build(bothPlugins(), useEverything));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(sandbox.transcript(), std::string(installedTranscript) + usedTranscript);
}

// Runs the application under the test as its debugger and returns the
// engine's debug output about plug-in classes, one string per output.
std::vector<std::string> debugOutput(const std::string& exe, const std::string& directory) {
  std::vector<std::string> lines;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + exe + "\"";
  if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                      directory.c_str(), &startup, &process))
    return lines;
  for (DEBUG_EVENT event; WaitForDebugEvent(&event, 20000);) {
    DWORD status = DBG_CONTINUE;
    if (event.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT && !event.u.DebugString.fUnicode) {
      std::string text(event.u.DebugString.nDebugStringLength, '\0');
      SIZE_T got = 0;
      ReadProcessMemory(process.hProcess, event.u.DebugString.lpDebugStringData, text.data(), text.size(), &got);
      text.resize(got && text[got - 1] == 0 ? got - 1 : got);
      for (const char* prefix : {"class ", "Couldn't", "Recursively", "declaration", "forSystemUse", "objectSize"})
        if (text.rfind(prefix, 0) == 0) lines.push_back(text);
    } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
      if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
    } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
      if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
    } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
               event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
      status = DBG_EXCEPTION_NOT_HANDLED;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return lines;
}

TEST(Plugins, ClassesAreFinishedNewestFirstWithTheirSuperclassesBeforeThem) {
  Sandbox sandbox;
  App app;
  std::string exe = sandbox.dir + "\\app.exe";
  kit::packageExecutable(app.build(bothPlugins(), [](App&) {}), kova::test::enginePath(), exe);
  std::vector<std::string> expected = {
      // Leaf, registered last, finishes Counter first.
      "Recursively calling Finalize\n", "class Counter has no super\n", "Couldn't find interface: NoSuchInterface\n",
      "class Leaf has super Counter\n", "declaration dataSize = 0", "forSystemUse = 32", "objectSize = 32",
      "Couldn't find superclass: NoSuchClass\n", "class Orphan has no super\n",
      "class LaterBase has no super\n",
      "class Derived has super LaterBase\n", "declaration dataSize = 4", "forSystemUse = 32", "objectSize = 36"};
  EXPECT_EQ(debugOutput(exe, sandbox.dir), expected);
}

TEST(Plugins, LibrariesGoToThePerUserFolderAreReusedAndDamagedCopiesReplaced) {
  Sandbox sandbox;
  App app;
  kit::Image image = app.build(bothPlugins(), [](App&) {});
  kit::Bytes alpha = library("plugin_alpha.dll");

  EngineRun first = sandbox.run(image);
  EXPECT_TRUE(first.dialogs.empty()) << dialogTexts(first);
  EXPECT_EQ(sandbox.transcript(), installedTranscript);
  std::vector<std::string> files = sandbox.pluginFiles();
  ASSERT_EQ(files.size(), 2u);
  std::string alphaPath;
  for (const std::string& file : files)
    if (file.size() > 16 && file.substr(file.size() - 16) == "plugin_alpha.dll") alphaPath = sandbox.appData + "\\kova\\plugins\\" + file;
  ASSERT_FALSE(alphaPath.empty()) << files[0] << " " << files[1];
  EXPECT_EQ(kova::test::readFile(alphaPath), alpha);

  // The same bytes: the file is used as it is.
  EngineRun second = sandbox.run(image);
  EXPECT_EQ(sandbox.transcript(), installedTranscript);
  EXPECT_EQ(sandbox.pluginFiles(), files);

  // A damaged file in its place that another program holds open: this run
  // loads its own copy beside it; the next one, with the file free, puts
  // the library back in place.
  kova::test::writeFile(alphaPath, kit::Bytes(alpha.begin(), alpha.begin() + 100));
  HANDLE held = CreateFileA(alphaPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EngineRun whileHeld = sandbox.run(image);
  CloseHandle(held);
  EXPECT_TRUE(whileHeld.dialogs.empty()) << dialogTexts(whileHeld);
  EXPECT_EQ(sandbox.transcript(), installedTranscript);
  EXPECT_EQ(kova::test::readFile(alphaPath).size(), 100u);

  EngineRun afterwards = sandbox.run(image);
  EXPECT_EQ(sandbox.transcript(), installedTranscript);
  EXPECT_EQ(kova::test::readFile(alphaPath), alpha);
}

TEST(Plugins, DamagedLibrariesAndBlobsAreSkippedAndTheApplicationGoesOn) {
  Sandbox sandbox;
  App app;
  kit::Bytes alpha = library("plugin_alpha.dll");
  kit::Bytes garbage(4096, 0x5A);
  garbage[0] = 'M', garbage[1] = 'Z';
  EngineRun result = sandbox.run(app.build(
      {{"plugin_alpha.dll", alpha, {}},
       {"broken.dll", garbage, {}},
       {"..\\escape.dll", alpha, {}},              // not a plain file name
       {"short.dll", alpha, 3u},                   // its length leaves no room for its name
       {"after.dll", alpha, {}}},                   // past the damage: never read
      [](App& a) {
        a.code.pushImm(21);
        a.code.callNamed("!MAlphaTwice(n As Integer) As Integer");
        a.code.addEsp(4);
        a.noteEax();
      }));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(sandbox.transcript(), "alpha main, engine 31\nalpha database engine 11\nalpha sees BetaThing 0\nalpha makes a Counter 0\nnote 42\n");
  for (const std::string& file : sandbox.pluginFiles()) EXPECT_EQ(file.find("escape"), std::string::npos) << file;
  EXPECT_EQ(GetFileAttributesA((sandbox.appData + "\\kova\\escape.dll").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Plugins, MembersWhoseDeclarationsDoNotParseAreNotThere) {
  Sandbox sandbox;
  App app;
  EngineRun result = sandbox.run(app.build(bothPlugins(), [](App& a) {
    a.code.callNamed("!MTimer!Broken");
    a.code.callNamed("!MTimer!Worse");
    a.code.callNamed("!MTimer!Unknown");
    a.code.callNamed("!GCounter!Outside");
  }));
  ASSERT_EQ(result.dialogs.size(), 1u) << dialogTexts(result);
  std::string text = result.dialogs[0].text;
  for (const char* name : {"MTimer!Broken", "MTimer!Worse", "MTimer!Unknown", "GCounter!Outside"})
    EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
  EXPECT_EQ(text.find("Tripled"), std::string::npos) << text;
}

TEST(Plugins, AControlFromAPluginTakesItsPlaceInAWindow) {
  Sandbox sandbox;
  App app;
  kit::Bytes window = kit::windowDescription(
      myWindowClass, {{"Title", "Plug-in control"}, {"Width", "200"}, {"Height", "100"}, {"Visible", "True"}},
      {{gaugeClass, {{"Name", "G"}, {"Left", "10"}, {"Top", "10"}, {"Width", "50"}, {"Height", "20"},
                     {"Level", "7"}, {"Caption", "hi"}, {"Visible", "True"}}}});
  bool closed = false;
  EngineRun result = sandbox.run(app.build(bothPlugins(), [](App&) {}, window), [&](DWORD process, DWORD) {
    HWND shown = kova::test::findProcessWindow(process, "KVWindow");
    if (!shown || closed) return;
    closed = true;
    PostMessageA(shown, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(closed) << "no window was shown";
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(sandbox.transcript(), std::string(installedTranscript) + "gauge pane 7\ngauge open level 7 caption hi\n");
}
