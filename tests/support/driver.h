// Test driver: runs an engine executable as a separate process, reads every
// message box it raises and dismisses it the way a person would, and
// reports the exit code. Also small file helpers for test directories.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kova::test {

struct Dialog {
  std::string caption;
  std::string text;
};

struct EngineRun {
  DWORD exitCode = 0;
  bool timedOut = false;
  std::vector<Dialog> dialogs;
};

// Runs `exe` with `arguments` in `directory`; each message box is answered
// with `button` (IDOK, IDCANCEL, ...). A run past the time limit is killed.
// `poll`, when given, is called every few milliseconds with the process id
// and the time waited so far, to drive the application from outside.
using Poll = std::function<void(DWORD processId, DWORD waitedMs)>;
EngineRun runEngine(const std::string& exe, const std::string& directory,
                    const std::string& arguments = "", int button = IDOK, DWORD timeoutMs = 30000,
                    const Poll& poll = nullptr);
// A visible top-level window of the process with that class, or null.
HWND findProcessWindow(DWORD processId, const char* className);

// The directory of the running test program (where the engine is built).
std::string programDirectory();
std::string enginePath();
// A new empty directory under the temporary folder, deleted with what it
// holds when the program ends (unless KOVA_KEEP_TEMP is set).
std::string makeTempDirectory(const std::string& tag);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);
void copyFile(const std::string& from, const std::string& to);

}  // namespace kova::test
