// Clicks and key chords through SendInput; see input.h.
#include "input.h"

#include <iterator>
#include <vector>

namespace kova::test {

void clickAt(int x, int y) {
  INPUT inputs[3] = {};
  const DWORD flags[3] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 3; ++i) {
    inputs[i].type = INPUT_MOUSE;
    inputs[i].mi.dx = x * 65536 / GetSystemMetrics(SM_CXSCREEN) + 1;
    inputs[i].mi.dy = y * 65536 / GetSystemMetrics(SM_CYSCREEN) + 1;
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
    input.ki.wScan = WORD(MapVirtualKeyA(key, 0));
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  for (WORD key : keys) add(key, 0);
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) add(*it, KEYEVENTF_KEYUP);
  SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

RECT clientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

std::string dialogTexts(const EngineRun& run) {
  std::string all;
  for (const auto& dialog : run.dialogs) all += "[" + dialog.text + "]";
  return all;
}

}  // namespace kova::test
