// Clicks and key chords through SendInput; see input.h.
#include "input.h"

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

namespace kova::test {

void clickAt(int x, int y) {
  INPUT inputs[3] = {};
  const DWORD flags[3] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 3; ++i) {
    inputs[i].type = INPUT_MOUSE;
    // Absolute mouse positions span 0 to 65535 across the primary screen. On a 1280-wide screen, x
    // = 640 gives 640 × 65536 / 1280 + 1 = 32769.
    inputs[i].mi.dx = x * 65536 / GetSystemMetrics(SM_CXSCREEN) + 1;
    inputs[i].mi.dy = y * 65536 / GetSystemMetrics(SM_CYSCREEN) + 1;
    // The first event only moves the pointer. The press and the release also carry MOVE and the
    // same point.
    inputs[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  SendInput(3, inputs, sizeof(INPUT));
}

void typeChord(std::initializer_list<WORD> keys) { typeChord(std::vector<WORD>(keys)); }

void typeChord(const std::vector<WORD>& keys) {
  std::vector<INPUT> inputs;
  auto add = [&](WORD key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // Map type 0 turns the virtual key into its scan code, which is sent along with it.
    input.ki.wScan = WORD(MapVirtualKeyA(key, 0));
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  for (WORD key : keys) add(key, 0);
  // For {VK_CONTROL, 'S'} this sends Ctrl down, S down, S up, Ctrl up. A single SendInput call
  // keeps other input from being interleaved with the chord.
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) add(*it, KEYEVENTF_KEYUP);
  SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool runOnHost(const std::string& command) {
  // The command's shell writes a mark file last; the process handle of a
  // program of the display's system says nothing about when it ends.
  std::string mark = "/tmp/kova-host-" + std::to_string(GetCurrentProcessId()) + "-done";
  // This is the same /tmp file seen through drive Z:, with slashes turned into backslashes:
  // Z:\tmp\kova-host-1234-done.
  std::string markPath = "Z:" + mark;
  for (char& c : markPath)
    if (c == '/') c = '\\';
  // An old mark is deleted first so that a mark from an earlier call is not taken for this
  // command's end.
  DeleteFileA(markPath.c_str());
  // The ";" makes the mark get written after the command whatever its exit status, so a failing
  // command still counts as finished.
  std::string line = "/bin/sh -c \"" + command + "; echo x > " + mark + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // The handles are closed at once, since only the mark file tells when the command is done.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (GetFileAttributesA(markPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (std::chrono::steady_clock::now() > until) return false;
    // It waits at most 10 ms or until a message arrives, then dispatches everything pending, so
    // this thread's windows keep responding during the wait.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  DeleteFileA(markPath.c_str());
  return true;
}

bool clickHoldingKey(int x, int y, const char* key) {
  std::string k = key;
  // The key goes down before the move and comes up only after the click, so it is held for the
  // whole click.
  return runOnHost("xdotool keydown " + k + " mousemove " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1 keyup " + k);
}

namespace {
struct ChildSearch {
  const char* className;
  const char* caption;
  HWND found;
};
// The class is compared ignoring case, and the caption exactly, and only when one is given.
// Returning FALSE at the first match stops EnumChildWindows, which also visits deeper descendants.
BOOL CALLBACK matchChild(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ChildSearch*>(context);
  char name[64] = "", text[128] = "";
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, text, sizeof text);
  if (lstrcmpiA(name, search->className) == 0 && (!search->caption || std::string(text) == search->caption)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND findChild(HWND top, const char* className, const char* caption) {
  ChildSearch search{className, caption, nullptr};
  EnumChildWindows(top, matchChild, LPARAM(&search));
  return search.found;
}

std::string windowText(HWND window) {
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

RECT clientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // The rectangle's two corners are mapped as two points, so left and top become the client origin
  // on screen.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

std::string dialogTexts(const EngineRun& run) {
  std::string all;
  // Two boxes with texts "A" and "B" give "[A][B]"; a run without boxes gives an empty string.
  for (const auto& dialog : run.dialogs) all += "[" + dialog.text + "]";
  return all;
}

}  // namespace kova::test
