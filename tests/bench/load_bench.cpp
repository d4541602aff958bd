// Load-and-link cost of a large image: thousands of call links (engine
// entries and real kernel32 routines), hundreds of thousands of call sites
// and data relocations. Reports the in-process link and relocation time, and
// the whole start-to-exit time of the engine running the image (start-up, an
// empty loop, tear-down) against two baselines: an empty Win32 program, and
// one that also loads the system libraries the engine loads and makes the
// same common-controls and OLE set-up calls. Process starts are interleaved
// and their medians compared, so a slow spell of the machine touches every
// figure alike.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/allocator.h"
#include "runtime/linker.h"
#include "runtime/relocation.h"
#include "tests/support/driver.h"
#include "tools/kit/kit.h"

namespace {

constexpr int callSites = 300000;
constexpr int dataWords = 300000;
constexpr int runtimeLinks = 1000;   // spellings of one engine entry

// Names of kernel32's exported routines, read from its export directory.
// A routine forwarded into a module that is not loaded yet is left out: its
// link would time the loading of that module (under Wine, a dozen
// milliseconds for the 16-bit subsystem), which any program calling it pays.
std::vector<std::string> kernel32Routines() {
  auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA("kernel32.dll"));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  std::vector<std::string> routines;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    DWORD at = functions[ordinals[i]];
    if (at >= dir.VirtualAddress && at - dir.VirtualAddress < dir.Size) {   // "module.routine"
      std::string target(reinterpret_cast<const char*>(base + at));
      if (!GetModuleHandleA(target.substr(0, target.find('.')).c_str())) continue;
    }
    FARPROC address = GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
    if (address) routines.push_back(name);   // forwarded names that do not resolve are left out
  }
  return routines;
}

kit::Image largeImage(int& linkCount) {
  std::vector<std::string> links;
  for (const std::string& routine : kernel32Routines()) links.push_back("!Xkernel32.dll!" + routine);
  std::string entry = "RuntimeDebugMemoryUsed";
  for (int i = 0; i < runtimeLinks; ++i) {
    std::string spelling = entry;
    for (size_t c = 0; c < spelling.size(); ++c)
      if ((i >> (c % 10)) & 1) spelling[c] = char(tolower(spelling[c]));
    links.push_back(spelling);
  }
  linkCount = int(links.size());

  kit::DataBuilder data;
  for (int i = 0; i < dataWords; ++i) {
    if (i % 7 == 0) data.word(uint32_t(i));
    else if (i % 2) data.codePointer(uint32_t(i % 64));
    else data.dataPointer(uint32_t(i % 64) * 4);
  }
  uint32_t descriptor = data.imageDescriptor({}, {});
  data.setDescriptor(descriptor);
  // The whole life of an application without windows: start-up, a loop
  // that finds nothing to wait for, tear-down.
  kit::CodeEmitter code;
  data.setEntryPoint(code.offset());
  code.prologue(0);
  code.pushDataAddress(descriptor);
  code.callNamed("RuntimeInit");
  code.callSite({});
  code.addEsp(4);
  code.callNamed("RuntimeRun");
  code.callSite({});
  code.pushImm(0);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  for (int i = 0; i < callSites; ++i) code.callNamed(links[size_t(i) % links.size()]);
  return kit::assemble(code, data);
}

constexpr int processRuns = 15;

// One start-to-exit time of a program, or a negative time if it failed.
double secondsFor(const std::string& exe, const std::string& dir) {
  auto start = std::chrono::steady_clock::now();
  kova::test::EngineRun run = kova::test::runEngine(exe, dir);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (run.exitCode != 0 || !run.dialogs.empty()) {
    std::printf("  %s failed: exit %lu, %zu dialogs %s\n", exe.c_str(), run.exitCode, run.dialogs.size(),
                run.dialogs.empty() ? "" : run.dialogs[0].text.c_str());
    return -1;
  }
  return took;
}

// The median and the best of a program's times: on a busy machine the best
// shows the cost with the least interference.
struct Times {
  double median, best;
};

Times summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

}  // namespace

int main() {
  kova::runtime::initAllocator();
  int linkCount = 0;
  kit::Image image = largeImage(linkCount);
  std::printf("load and link: %d call links, %d call sites, %d data words, code %zu bytes, data %zu bytes\n",
              linkCount, callSites, dataWords, image.code.size(), image.data.size());

  // In process: the link-table walk and the relocation pass alone.
  kit::Image copy = image;
  auto* code = static_cast<uint8_t*>(VirtualAlloc(nullptr, copy.code.size(), MEM_COMMIT | MEM_RESERVE,
                                                  PAGE_EXECUTE_READWRITE));
  memcpy(code, copy.code.data(), copy.code.size());
  std::string message;
  auto start = std::chrono::steady_clock::now();
  auto linked = kova::runtime::linkImage(copy.linkTable.data(), uint32_t(copy.linkTable.size()),
                                         {code, uint32_t(copy.code.size())}, copy.data.data(), message);
  auto mid = std::chrono::steady_clock::now();
  bool relocated = kova::runtime::applyRelocations(copy.relocations.data(), uint32_t(copy.relocations.size()),
                                                   copy.data.data(), uint32_t(copy.data.size()),
                                                   uint32_t(uintptr_t(code)), uint32_t(uintptr_t(copy.data.data())),
                                                   message);
  auto end = std::chrono::steady_clock::now();
  if (linked != kova::runtime::LinkStatus::linked || !relocated) {
    std::printf("  linking failed: %s\n", message.c_str());
    return 1;
  }
  std::printf("  in process: link %.1f ms, relocate %.1f ms\n",
              std::chrono::duration<double, std::milli>(mid - start).count(),
              std::chrono::duration<double, std::milli>(end - mid).count());

  // Whole processes, in turn; the first round warms the file cache and is not counted.
  std::string dir = kova::test::makeTempDirectory("bench");
  std::string exe = dir + "\\large.exe";
  kit::packageExecutable(image, kova::test::enginePath(), exe);
  const std::string programs[] = {exe, kova::test::programDirectory() + "\\empty_program.exe",
                                  kova::test::programDirectory() + "\\libraries_program.exe"};
  std::vector<double> times[3];
  for (int round = 0; round <= processRuns; ++round) {
    for (int p = 0; p < 3; ++p) {
      double took = secondsFor(programs[p], dir);
      if (took < 0) return 1;
      if (round > 0) times[p].push_back(took);
    }
  }
  Times engine = summary(times[0]), empty = summary(times[1]), libraries = summary(times[2]);
  std::printf("  start to exit over %d runs each, median (best):\n", processRuns);
  std::printf("    engine with the large image %.1f ms (%.1f ms)\n", engine.median * 1e3, engine.best * 1e3);
  std::printf("    empty Win32 program %.1f ms (%.1f ms), engine ratio %.2f (%.2f)\n", empty.median * 1e3,
              empty.best * 1e3, engine.median / empty.median, engine.best / empty.best);
  std::printf("    with the engine's libraries, common controls and OLE %.1f ms (%.1f ms), engine ratio %.2f (%.2f)\n",
              libraries.median * 1e3, libraries.best * 1e3, engine.median / libraries.median,
              engine.best / libraries.best);
  return 0;
}
