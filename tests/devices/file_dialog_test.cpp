// The open and save dialogs as an application shows them: a kit-built
// application declares its file types, asks for a file to save (writing a
// line into the one it gets) and then for a file to open (ending with that
// file's length as its exit code, 99999 when it got nil). The test process
// acts as the user: it waits for each dialog of the engine process, types a
// name into it and presses Return, or presses Escape. Launching a file
// (which may open windows) is here too.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/driver.h"
#include "tests/support/input.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::typeChord;

namespace {

constexpr DWORD nilExitCode = 99999;
constexpr DWORD waitLimitMs = 20000;
constexpr DWORD stepMs = 20;

kit::Image dialogApplication() {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  kit::Settings settings;
  settings.fileTypes = {{"Text", "", "TEXT", ".txt;.text"}, {"Data", "", "????", ""}};
  uint32_t saveTypes = data.constString("Text"), openTypes = data.constString("Data;Text");
  uint32_t defaultName = data.constString("report"), line = data.constString("saved");
  uint32_t descriptor = data.imageDescriptor({}, {data.settingsItem(kit::settingsStream(settings))});
  data.setDescriptor(descriptor);
  data.setEntryPoint(code.offset());

  auto callEngine = [&](const char* name, int32_t words) {
    code.callNamed(name);
    code.callSite({});
    if (words) code.addEsp(4 * words);
  };
  constexpr int32_t item = -4, stream = -8;
  kit::Label skipSave = code.newLabel(), cancelled = code.newLabel();
  code.prologue(8);
  code.pushDataAddress(descriptor);
  callEngine("RuntimeInit", 1);
  code.pushDataAddress(defaultName);
  code.pushDataAddress(saveTypes);
  callEngine("RuntimeGetSaveFolderItem", 2);
  code.testRegReg(Reg::eax, Reg::eax);
  code.jcc(kit::Cond::e, skipSave);
  code.movFrameReg(item, Reg::eax);
  code.pushReg(Reg::eax);
  callEngine("!MFolderItem!CreateTextFile", 1);
  code.movFrameReg(stream, Reg::eax);
  code.pushDataAddress(line);
  code.pushReg(Reg::eax);
  callEngine("!MTextOutputStream!WriteLine", 2);
  code.pushFrame(stream);   // the last reference: finalising closes the file
  callEngine("RuntimeUnlockObject", 1);
  code.pushFrame(item);
  callEngine("RuntimeUnlockObject", 1);
  code.bind(skipSave);
  code.pushDataAddress(openTypes);
  callEngine("RuntimeGetOpenFolderItem", 1);
  code.testRegReg(Reg::eax, Reg::eax);
  code.jcc(kit::Cond::e, cancelled);
  code.pushReg(Reg::eax);
  callEngine("!GFolderItem!Length", 1);
  code.pushReg(Reg::eax);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.bind(cancelled);
  code.pushImm(int32_t(nilExitCode));
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.endFunction({});
  return kit::assemble(code, data);
}

// An application that launches "launch.bat" from its own folder; exit code
// 1, or 99999 when the folder item was nil.
kit::Image launchingApplication() {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t name = data.constString("launch.bat");
  uint32_t descriptor = data.imageDescriptor({}, {});
  data.setDescriptor(descriptor);
  data.setEntryPoint(code.offset());
  kit::Label nil = code.newLabel();
  code.prologue(4);
  code.pushDataAddress(descriptor);
  code.callNamed("RuntimeInit");
  code.callSite({});
  code.addEsp(4);
  code.pushDataAddress(name);
  code.callNamed("RuntimeGetFolderItem");
  code.callSite({});
  code.addEsp(4);
  code.testRegReg(Reg::eax, Reg::eax);
  code.jcc(kit::Cond::e, nil);
  code.pushReg(Reg::eax);
  code.callNamed("!MFolderItem!Launch");
  code.callSite({});
  code.addEsp(4);
  code.pushImm(1);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.bind(nil);
  code.pushImm(int32_t(nilExitCode));
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.endFunction({});
  return kit::assemble(code, data);
}

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK findDialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (owner != search->processId || !IsWindowVisible(window) || std::string(name) != "#32770") return TRUE;
  search->found = window;
  return FALSE;
}

template <typename Condition>
bool waitFor(Condition condition) {
  for (DWORD waited = 0; waited < waitLimitMs; waited += stepMs) {
    if (condition()) return true;
    Sleep(stepMs);
  }
  return false;
}

void typeText(const std::string& text) {
  for (char c : text) {
    SHORT key = VkKeyScanA(c);
    if (key & 0x100)
      typeChord({VK_SHIFT, WORD(key & 0xFF)});
    else
      typeChord({WORD(key & 0xFF)});
  }
}

// An answer to one dialog: the name to type and Return, or Escape when empty.
struct Answer {
  std::string typed;
  std::string caption;   // filled in with the dialog's caption
};

// Runs the application and answers its dialogs in order; the exit code, or
// 0xDEAD when it had to be stopped.
DWORD runAnswering(const kit::Image& image, const std::string& dir, std::vector<Answer>& answers) {
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(image, kova::test::enginePath(), exe);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + exe + "\"";
  if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup,
                      &process))
    return 0xDEAD;
  for (Answer& answer : answers) {
    Search search{process.dwProcessId, nullptr};
    bool shown = waitFor([&] {
      search.found = nullptr;
      EnumWindows(findDialog, LPARAM(&search));
      return search.found != nullptr;
    });
    if (!shown) break;
    HWND dialog = search.found;
    char caption[256] = "";
    GetWindowTextA(dialog, caption, sizeof caption);
    answer.caption = caption;
    // Keys go to the active window: type only once the dialog is the one.
    waitFor([&] {
      if (GetForegroundWindow() == dialog) return true;
      SetForegroundWindow(dialog);
      return false;
    });
    if (answer.typed.empty()) {
      typeChord({VK_ESCAPE});
    } else {
      GUITHREADINFO focus{};
      focus.cbSize = sizeof focus;
      GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &focus);
      if (focus.hwndFocus) SendMessageA(focus.hwndFocus, EM_SETSEL, 0, -1);   // typing replaces the name shown
      typeText(answer.typed);
      typeChord({VK_RETURN});
    }
    waitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
  }
  DWORD exitCode = 0xDEAD;
  if (WaitForSingleObject(process.hProcess, waitLimitMs) == WAIT_TIMEOUT)
    TerminateProcess(process.hProcess, 0xDEAD);
  else
    GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

}  // namespace

TEST(FileDialogs, TypedNamesBecomeTheFolderItemsTheApplicationGets) {
  std::string dir = kova::test::makeTempDirectory("dialogs");
  kova::test::writeFile(dir + "\\input.dat", std::vector<uint8_t>(1234, 'i'));
  // The save dialog adds the first declared extension to a name without one.
  std::vector<Answer> answers = {{dir + "\\picked", ""}, {dir + "\\input.dat", ""}};
  DWORD exitCode = runAnswering(dialogApplication(), dir, answers);
  EXPECT_EQ(exitCode, 1234u);
  std::vector<uint8_t> saved;
  EXPECT_NO_THROW(saved = kova::test::readFile(dir + "\\picked.txt"));
  EXPECT_EQ(std::string(saved.begin(), saved.end()), "saved\r\n");
  EXPECT_NE(answers[0].caption, answers[1].caption);
}

TEST(FileDialogs, CancellingGivesNil) {
  std::string dir = kova::test::makeTempDirectory("dialogs");
  std::vector<Answer> answers = {{"", ""}, {"", ""}};
  EXPECT_EQ(runAnswering(dialogApplication(), dir, answers), nilExitCode);
  EXPECT_EQ(GetFileAttributesA((dir + "\\report.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(answers[1].caption.empty()) << "the open dialog was not shown";
}

TEST(FileLaunch, LaunchOpensTheFileItNames) {
  std::string dir = kova::test::makeTempDirectory("launch");
  std::string marker = dir + "\\marker.txt";
  std::string script = "@echo launched> \"" + marker + "\"\r\n";
  kova::test::writeFile(dir + "\\launch.bat", std::vector<uint8_t>(script.begin(), script.end()));
  std::vector<Answer> none;
  EXPECT_EQ(runAnswering(launchingApplication(), dir, none), 1u);
  EXPECT_TRUE(waitFor([&] { return GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }))
      << "the launched script did not run";
}
