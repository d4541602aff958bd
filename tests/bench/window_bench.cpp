// Windows in the engine against plain Win32 under the same Wine, as ratios
// from one run:
// - creating, showing and closing a window from its description, N times in
//   a kit-built application's Open handler, against CreateWindowEx,
//   ShowWindow and DestroyWindow N times in window_program.exe; each program
//   times its own loop with the performance counter and exits with the ticks;
// - mouse-move events delivered per second: this program moves the pointer
//   over the window with real input for a fixed time, then closes it; the
//   engine application counts its window's MouseMove events, the plain
//   program its window procedure's WM_MOUSEMOVE, and each exits with its count.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/driver.h"
#include "tools/kit/kit.h"

using kit::Reg;

namespace {

constexpr int windowCount = 300;
constexpr DWORD movingMs = 2000;
constexpr const char* exitProcess = "!Xkernel32.dll!ExitProcess";
constexpr const char* queryCounter = "!Xkernel32.dll!QueryPerformanceCounter";
enum : uint32_t { applicationClass, windowClass, benchWindowClass, benchAppClass };

// Both bench windows: a 400 x 300 client area at (110, 150) on the screen
// (Frame 0 places the window 10 right and 50 down of its stored bounds).
kit::Bytes benchWindow(bool visible) {
  return kit::windowDescription(benchWindowClass, {{"Title", "Bench window"}, {"Left", "100"}, {"Top", "100"},
                                                   {"Width", "400"}, {"Height", "300"}, {"Frame", "0"},
                                                   {"CloseBox", "True"}, {"Visible", visible ? "True" : "False"}});
}

// An application of the four classes whose Open runs `open`; after the loop
// it exits with the word at `result`.
kit::Image application(kit::CodeEmitter& code, kit::DataBuilder& data, uint32_t open, uint32_t result,
                       const std::vector<kit::HandlerRecord>& windowHandlers) {
  kit::ClassEntry benchWindowEntry;
  benchWindowEntry.name = "BenchWindow";
  benchWindowEntry.superIndex = windowClass;
  benchWindowEntry.instanceSize = 120;
  benchWindowEntry.handlers = windowHandlers;
  kit::ClassEntry benchApp;
  benchApp.name = "BenchApp";
  benchApp.superIndex = applicationClass;
  benchApp.instanceSize = 28;
  benchApp.handlers = {{"Open", open, 0}};
  std::vector<uint32_t> entries = {data.classEntry(kit::ClassEntry::reference("Application")),
                                   data.classEntry(kit::ClassEntry::reference("Window")),
                                   data.classEntry(benchWindowEntry), data.classEntry(benchApp)};
  uint32_t descriptor = data.imageDescriptor(entries, {});
  kit::startApplication(code, data, descriptor);
  code.pushDataWord(result);
  code.callNamed(exitProcess);
  code.endFunction({});
  return kit::assemble(code, data);
}

// Open creates, shows and closes the window `windowCount` times and exits
// with the counter ticks the loop took (-1 if a window did not open).
kit::Image createShowCloseImage() {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t variable = data.word(0), remaining = data.word(windowCount);
  uint32_t start = data.reserve(2), end = data.reserve(2);
  uint32_t description = data.bytes(benchWindow(false));
  data.align4();
  constexpr int32_t window = -4;
  uint32_t open = code.offset();
  kit::Label top = code.newLabel(), failed = code.newLabel();
  code.prologue(4);
  code.pushDataAddress(start);
  code.callNamed(queryCounter);
  code.bind(top);
  code.pushDataAddress(variable);
  code.pushDataAddress(description);
  code.callNamed("RuntimeCreateWindow");
  code.callSite({});
  code.addEsp(8);
  code.testRegReg(Reg::eax, Reg::eax);
  code.jcc(kit::Cond::e, failed);
  code.movFrameReg(window, Reg::eax);
  code.pushReg(Reg::eax);
  code.callNamed("RuntimeShowWindow");
  code.callSite({});
  code.addEsp(4);
  code.pushFrame(window);
  code.callNamed("RuntimeCloseWindow");
  code.callSite({});
  code.addEsp(4);
  code.movRegDataWord(Reg::eax, remaining);
  code.decReg(Reg::eax);
  code.movDataWordReg(remaining, Reg::eax);
  code.jcc(kit::Cond::ne, top);
  code.pushDataAddress(end);
  code.callNamed(queryCounter);
  code.movRegDataWord(Reg::eax, end);
  code.movRegDataWord(Reg::ecx, start);
  code.subRegReg(Reg::eax, Reg::ecx);
  code.pushReg(Reg::eax);
  code.callNamed(exitProcess);
  code.bind(failed);
  code.pushImm(-1);
  code.callNamed(exitProcess);
  code.endFunction({});
  return application(code, data, open, remaining, {});
}

// Open shows the window; its MouseMove counts; the application exits with
// the count once the window is closed.
kit::Image mouseMoveImage() {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t variable = data.word(0), moves = data.word(0);
  uint32_t description = data.bytes(benchWindow(true));
  data.align4();
  uint32_t mouseMove = code.offset();
  code.prologue(4);
  code.movRegDataWord(Reg::eax, moves);
  code.incReg(Reg::eax);
  code.movDataWordReg(moves, Reg::eax);
  code.endFunction({});
  uint32_t open = code.offset();
  code.prologue(4);
  code.pushDataAddress(variable);
  code.pushDataAddress(description);
  code.callNamed("RuntimeCreateWindow");
  code.callSite({});
  code.addEsp(8);
  code.endFunction({});
  return application(code, data, open, moves, {{"MouseMove", mouseMove, 0}});
}

double counterSeconds(DWORD ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(ticks) / double(frequency.QuadPart);
}

// Moves the pointer over the client area of `window` with absolute mouse
// input, as fast as the system takes it, for `movingMs`; then closes it.
void movePointerOver(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const int width = client.right - client.left - 40, height = client.bottom - client.top - 40;
  DWORD started = GetTickCount();
  for (int step = 0; GetTickCount() - started < movingMs; ++step) {
    int x = client.left + 20 + step % width, y = client.top + 20 + (step / width * 7) % height;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = (x * 65536 + screenWidth / 2) / screenWidth;
    input.mi.dy = (y * 65536 + screenHeight / 2) / screenHeight;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
  }
  PostMessageA(window, WM_CLOSE, 0, 0);
}

// Runs a program that shows one window of `windowClass` and reports its
// mouse-move count as its exit code; negative when the run failed.
double mouseMovesPerSecond(const std::string& exe, const std::string& arguments, const char* windowClass) {
  bool moved = false;
  kova::test::EngineRun run =
      kova::test::runEngine(exe, kova::test::programDirectory(), arguments, IDOK, 30000, [&](DWORD process, DWORD) {
        HWND window = kova::test::findProcessWindow(process, windowClass);
        if (moved || !window || !IsWindowVisible(window)) return;
        moved = true;
        movePointerOver(window);
      });
  if (!moved || run.timedOut || !run.dialogs.empty()) {
    std::printf("  %s %s failed: moved %d, timed out %d, %zu dialogs\n", exe.c_str(), arguments.c_str(), moved,
                run.timedOut, run.dialogs.size());
    return -1;
  }
  return run.exitCode * 1000.0 / movingMs;
}

}  // namespace

int main() {
  std::string dir = kova::test::makeTempDirectory("window-bench");
  std::string createExe = dir + "\\create.exe", mouseExe = dir + "\\mouse.exe";
  kit::packageExecutable(createShowCloseImage(), kova::test::enginePath(), createExe);
  kit::packageExecutable(mouseMoveImage(), kova::test::enginePath(), mouseExe);
  std::string plainExe = kova::test::programDirectory() + "\\window_program.exe";

  kova::test::EngineRun engineRun = kova::test::runEngine(createExe, dir);
  kova::test::EngineRun plainRun =
      kova::test::runEngine(plainExe, dir, "create " + std::to_string(windowCount));
  if (engineRun.timedOut || !engineRun.dialogs.empty() || int32_t(engineRun.exitCode) <= 0 ||
      int32_t(plainRun.exitCode) <= 0) {
    std::printf("  create, show, close failed: engine exit %ld (%zu dialogs), plain exit %ld\n",
                long(engineRun.exitCode), engineRun.dialogs.size(), long(plainRun.exitCode));
    return 1;
  }
  double engineMs = counterSeconds(engineRun.exitCode) * 1e3 / windowCount;
  double plainMs = counterSeconds(plainRun.exitCode) * 1e3 / windowCount;
  std::printf("create, show and close a window, %d times:\n", windowCount);
  std::printf("  engine, from its description: %.3f ms per window\n", engineMs);
  std::printf("  plain CreateWindowEx, ShowWindow, DestroyWindow: %.3f ms per window\n", plainMs);
  std::printf("  engine cost ratio %.2f\n", engineMs / plainMs);

  double engineRate = mouseMovesPerSecond(mouseExe, "", "KVWindow");
  double plainRate = mouseMovesPerSecond(plainExe, "mouse", "PlainWindow");
  if (engineRate < 0 || plainRate <= 0) return 1;
  std::printf("mouse moves delivered while the pointer moves for %lu ms:\n", movingMs);
  std::printf("  engine, the window's MouseMove event: %.0f per second\n", engineRate);
  std::printf("  plain window procedure, WM_MOUSEMOVE: %.0f per second\n", plainRate);
  std::printf("  engine rate ratio %.2f\n", engineRate / plainRate);
  return 0;
}
