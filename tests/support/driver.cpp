// Drives engine processes from outside: message boxes are found among the
// child's top-level windows (class "#32770"), read and dismissed.
#include "tests/support/driver.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace kova::test {
namespace {

struct Search {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK collectDialogs(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  if (owner == search->processId && IsWindowVisible(window) && std::string(className) == "#32770")
    search->found.push_back(window);
  return TRUE;
}

BOOL CALLBACK findMessageText(HWND child, LPARAM context) {
  auto* text = reinterpret_cast<std::string*>(context);
  char className[64] = "";
  GetClassNameA(child, className, sizeof className);
  if (std::string(className) == "Static") {
    char buffer[4096] = "";
    GetWindowTextA(child, buffer, sizeof buffer);
    if (buffer[0] && text->empty()) *text = buffer;
  }
  return TRUE;
}

}  // namespace

namespace {
struct FindWindow {
  DWORD processId;
  const char* className;
  HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
  auto* find = reinterpret_cast<FindWindow*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (owner != find->processId || std::string(name) != find->className) return TRUE;
  find->found = window;
  return FALSE;
}
}  // namespace

HWND findProcessWindow(DWORD processId, const char* className) {
  FindWindow find{processId, className, nullptr};
  EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

EngineRun runEngine(const std::string& exe, const std::string& directory, const std::string& arguments,
                    int button, DWORD timeoutMs, const Poll& poll) {
  // The path is quoted so that one with spaces stays a single argument. CreateProcessA may write
  // into the command line, so it gets the string's writable buffer.
  std::string commandLine = "\"" + exe + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.c_str(), &startup, &process))
    throw std::runtime_error("cannot start " + exe);
  EngineRun run;
  std::set<HWND> answered;
  DWORD waited = 0;
  const DWORD step = 50;
  // The loop waits in 50 ms steps and ends when the process exits. waited counts only those steps,
  // not time spent in poll or in the window search. With timeoutMs 30000, waited must pass the
  // limit, so the kill comes on step 601 (30050 > 30000).
  while (WaitForSingleObject(process.hProcess, step) == WAIT_TIMEOUT) {
    waited += step;
    if (poll) poll(process.dwProcessId, waited);
    if (waited > timeoutMs) {
      // After the kill it waits up to five seconds for the process to end, so the exit code read
      // below is not that of a running process.
      TerminateProcess(process.hProcess, 0xDEAD);
      WaitForSingleObject(process.hProcess, 5000);
      run.timedOut = true;
      break;
    }
    // A fresh search on each pass lists every visible dialog the child has at that moment.
    Search search{process.dwProcessId, {}};
    EnumWindows(collectDialogs, reinterpret_cast<LPARAM>(&search));
    for (HWND dialog : search.found) {
      // A posted click can take longer than one step to close its box. Without this set, the same
      // box would be recorded and clicked again on each pass.
      if (answered.count(dialog)) continue;
      Dialog seen;
      char caption[512] = "";
      GetWindowTextA(dialog, caption, sizeof caption);
      seen.caption = caption;
      // The text comes from the first non-empty Static child, which findMessageText picks out.
      EnumChildWindows(dialog, findMessageText, reinterpret_cast<LPARAM>(&seen.text));
      run.dialogs.push_back(seen);
      answered.insert(dialog);
      // The click is posted, not sent, so the driver never blocks on the child's message loop. The
      // box gets the command of the chosen button id.
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    }
  }
  // This is reached both when the process ended by itself and when it was killed.
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

// With a null module, GetModuleFileNameA names the running executable. Cutting at the last slash
// or backslash drops the file name, and the result has no trailing separator.
std::string programDirectory() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string text(path, length);
  return text.substr(0, text.find_last_of("\\/"));
}

std::string enginePath() { return programDirectory() + "\\kova.exe"; }

namespace {

// Deletes a directory and everything under it; what cannot be deleted (a
// file another process still holds) stays.
void removeTree(const std::string& directory) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      // Skipping "." and ".." keeps the recursion from climbing back into the same or the parent
      // directory.
      if (name == "." || name == "..") continue;
      const std::string path = directory + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(path);
      } else {
        // A read-only attribute would make DeleteFileA fail, so all attributes are cleared first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // The directory is removed only after its contents. If anything inside stayed, this fails and
  // the directory stays too.
  RemoveDirectoryA(directory.c_str());
}

// The directories this program made, deleted when it ends (each engine run
// leaves a packaged executable the size of the engine there), unless
// KOVA_KEEP_TEMP is set to look at them.
struct TemporaryDirectories {
  // The paths are listed in the order makeTempDirectory created them.
  std::vector<std::string> made;
  // This runs when the program ends normally. Asking for the variable with a zero-size buffer
  // returns nonzero whenever it exists, so any value keeps the directories.
  ~TemporaryDirectories() {
    if (GetEnvironmentVariableA("KOVA_KEEP_TEMP", nullptr, 0) != 0) return;
    for (const std::string& directory : made) removeTree(directory);
  }
};
TemporaryDirectories temporaryDirectories;

}  // namespace

// Each name joins the temporary folder, the tag, the process id and a counter. Tag "printer" in
// process 1234 gives "<temp>kova-printer-1234-0" first. When that name already exists, the counter
// moves on and the next name is tried. Any other failure throws.
std::string makeTempDirectory(const std::string& tag) {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  static unsigned counter = 0;
  for (;;) {
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%skova-%s-%lu-%u", base, tag.c_str(), GetCurrentProcessId(), counter++);
    if (CreateDirectoryA(name, nullptr)) {
      temporaryDirectories.made.push_back(name);
      return name;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create " + std::string(name));
  }
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Opening with trunc replaces what the file held. A failure to open or to write both show up in
  // the single stream check after the write.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The file is read as bytes up to its end; an empty file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void copyFile(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite an existing target.
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) throw std::runtime_error("cannot copy " + from);
}

}  // namespace kova::test
