// Standard controls in the engine against plain Win32 under the same Wine,
// as a ratio from one run: a kit-built application's Open handler opens a
// hidden window with 50 native controls from its description and closes it,
// N times; controls_program.exe creates the same window and controls with
// CreateWindowExA and destroys them, N times. Each program times its own
// loop with the performance counter and exits with the ticks.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/driver.h"
#include "tools/kit/kit.h"

using kit::Reg;

namespace {

constexpr int windowCount = 40;
constexpr int perKind = 10;
constexpr const char* exitProcess = "!Xkernel32.dll!ExitProcess";
constexpr const char* queryCounter = "!Xkernel32.dll!QueryPerformanceCounter";
// These indices follow the order in which the class entries are appended below (Application,
// Window, BenchWindow, BenchApp, then the controls). superIndex and the control descriptions refer
// to classes by these numbers.
enum : uint32_t { applicationClass, windowClass, benchWindowClass, benchAppClass, firstControlClass };
// A control's kind index picks both its column and its class index, firstControlClass + kind.
constexpr const char* controlClasses[] = {"PushButton", "CheckBox", "PopupMenu", "Slider", "ScrollBar"};

kit::Bytes benchWindow() {
  std::vector<kit::ControlDescription> controls;
  for (uint32_t kind = 0; kind < 5; ++kind)
    for (int i = 0; i < perKind; ++i) {
      // The kind sets the column and i sets the row. For example, kind 2 with i = 3 gives the name
      // C23 at Left 230, Top 100. The last column ends at 450 + 100 = 550, inside the 600-wide
      // window.
      kit::PropertyList pairs = {{"Name", std::string("C") + std::to_string(kind * perKind + i)},
                                 {"Left", std::to_string(10 + 110 * kind)}, {"Top", std::to_string(10 + 30 * i)},
                                 {"Width", "100"}, {"Height", "24"}, {"Visible", "True"}, {"Enabled", "True"}};
      // Push buttons and check boxes get a caption. The popup menu gets two lines separated by \r
      // with the first one selected. The slider and scroll bar get the range 0 to 10 set at 5.
      if (kind < 2) pairs.push_back({"Caption", "Caption"});
      if (kind == 2) pairs.insert(pairs.end(), {{"InitialValue", "One\rTwo"}, {"ListIndex", "0"}});
      if (kind >= 3) pairs.insert(pairs.end(), {{"Minimum", "0"}, {"Maximum", "10"}, {"Value", "5"}});
      controls.push_back({firstControlClass + kind, pairs});
    }
  // The window is created with Visible False, so the loop opens and closes it without showing it.
  return kit::windowDescription(benchWindowClass, {{"Title", "Bench window"}, {"Left", "100"}, {"Top", "100"},
                                                   {"Width", "600"}, {"Height", "360"}, {"Visible", "False"}},
                                controls);
}

// Open opens and closes the window `windowCount` times and exits with the
// counter ticks the loop took (-1 if a window did not open).
kit::Image openCloseImage() {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  // The loop counter lives in the data block and counts down from windowCount.
  uint32_t remaining = data.word(windowCount);
  // Each counter reserves two words because QueryPerformanceCounter writes a 64-bit value.
  uint32_t start = data.reserve(2), end = data.reserve(2);
  uint32_t description = data.bytes(benchWindow());
  data.align4();
  kit::Label top = code.newLabel(), failed = code.newLabel();
  uint32_t open = code.offset();
  code.prologue(4);
  // QueryPerformanceCounter is stdcall and removes its own argument, so no addEsp follows it,
  // unlike the engine calls below.
  code.pushDataAddress(start);
  code.callNamed(queryCounter);
  code.bind(top);
  code.pushImm(0);
  code.pushDataAddress(description);
  code.callNamed("RuntimeCreateWindow");
  code.callSite({});
  // Removes the two pushed arguments, 0 and the description address.
  code.addEsp(8);
  code.testRegReg(Reg::eax, Reg::eax);
  // A zero handle means the window did not open, so the code jumps to the exit with -1.
  code.jcc(kit::Cond::e, failed);
  code.pushReg(Reg::eax);
  code.callNamed("RuntimeCloseWindow");
  code.callSite({});
  code.addEsp(4);
  code.movRegDataWord(Reg::eax, remaining);
  // The decrement sets the zero flag that the jne tests, so the loop runs until remaining reaches
  // 0, which is windowCount passes.
  code.decReg(Reg::eax);
  code.movDataWordReg(remaining, Reg::eax);
  code.jcc(kit::Cond::ne, top);
  code.pushDataAddress(end);
  code.callNamed(queryCounter);
  // Only the low words are subtracted. The 32-bit difference stays correct across a wrap as long
  // as the elapsed ticks fit in 32 bits, and it becomes the exit code.
  code.movRegDataWord(Reg::eax, end);
  code.movRegDataWord(Reg::ecx, start);
  code.subRegReg(Reg::eax, Reg::ecx);
  code.pushReg(Reg::eax);
  code.callNamed(exitProcess);
  code.bind(failed);
  code.pushImm(-1);
  code.callNamed(exitProcess);
  code.endFunction({});

  kit::ClassEntry benchWindowEntry;
  benchWindowEntry.name = "BenchWindow";
  benchWindowEntry.superIndex = windowClass;
  benchWindowEntry.instanceSize = 120;
  kit::ClassEntry benchApp;
  benchApp.name = "BenchApp";
  benchApp.superIndex = applicationClass;
  benchApp.instanceSize = 28;
  benchApp.handlers = {{"Open", open, 0}};
  std::vector<uint32_t> entries = {data.classEntry(kit::ClassEntry::reference("Application")),
                                   data.classEntry(kit::ClassEntry::reference("Window")),
                                   data.classEntry(benchWindowEntry), data.classEntry(benchApp)};
  for (const char* name : controlClasses) entries.push_back(data.classEntry(kit::ClassEntry::reference(name)));
  uint32_t descriptor = data.imageDescriptor(entries, {});
  // If starting the application returns, the program exits with -2, which main treats as a
  // failure.
  kit::startApplication(code, data, descriptor);
  code.pushImm(-2);
  code.callNamed(exitProcess);
  code.endFunction({});
  return kit::assemble(code, data);
}

// Converts the tick count that a program returned as its exit code into seconds, using this
// process's counter frequency.
double counterSeconds(DWORD ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(ticks) / double(frequency.QuadPart);
}

}  // namespace

int main() {
  std::string dir = kova::test::makeTempDirectory("controls-bench");
  std::string exe = dir + "\\controls.exe";
  kit::packageExecutable(openCloseImage(), kova::test::enginePath(), exe);
  std::string plainExe = kova::test::programDirectory() + "\\controls_program.exe";
  kova::test::EngineRun engineRun = kova::test::runEngine(exe, dir);
  // The plain program takes the number of open/close rounds as its argument.
  kova::test::EngineRun plainRun = kova::test::runEngine(plainExe, dir, std::to_string(windowCount));
  // Exit codes read as signed: -1 means no window opened, -2 means the start returned, so any
  // value of zero or less counts as a failure.
  if (engineRun.timedOut || !engineRun.dialogs.empty() || int32_t(engineRun.exitCode) <= 0 ||
      int32_t(plainRun.exitCode) <= 0) {
    std::printf("  open and close failed: engine exit %ld (%zu dialogs), plain exit %ld\n",
                long(engineRun.exitCode), engineRun.dialogs.size(), long(plainRun.exitCode));
    return 1;
  }
  // Both results are divided by windowCount to give milliseconds per window.
  double engineMs = counterSeconds(engineRun.exitCode) * 1e3 / windowCount;
  double plainMs = counterSeconds(plainRun.exitCode) * 1e3 / windowCount;
  std::printf("open and close a window with %d native controls, %d times:\n", 5 * perKind, windowCount);
  std::printf("  engine, from its description: %.3f ms per window\n", engineMs);
  std::printf("  plain CreateWindowExA and DestroyWindow: %.3f ms per window\n", plainMs);
  std::printf("  engine cost ratio %.2f\n", engineMs / plainMs);
  return 0;
}
