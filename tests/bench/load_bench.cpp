// Load-and-link cost of a large image: thousands of call links (engine
// entries and real kernel32 routines), hundreds of thousands of call sites
// and data relocations. Reports the whole start-to-exit time of the engine
// against an empty Win32 program, and the in-process link and relocation time.
#include <windows.h>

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
std::vector<std::string> kernel32Routines() {
  auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA("kernel32.dll"));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::vector<std::string> routines;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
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
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  data.setEntryPoint(code.offset());
  code.pushImm(0);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  for (int i = 0; i < callSites; ++i) code.callNamed(links[size_t(i) % links.size()]);
  return kit::assemble(code, data);
}

double secondsFor(const std::string& exe, const std::string& dir, int runs) {
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    kova::test::EngineRun run = kova::test::runEngine(exe, dir);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exitCode != 0 || !run.dialogs.empty()) {
      std::printf("  %s failed: exit %lu, %zu dialogs %s\n", exe.c_str(), run.exitCode, run.dialogs.size(),
                  run.dialogs.empty() ? "" : run.dialogs[0].text.c_str());
      return -1;
    }
    if (took < best) best = took;
  }
  return best;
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

  // Whole processes: best of three starts each.
  std::string dir = kova::test::makeTempDirectory("bench");
  std::string exe = dir + "\\large.exe";
  kit::packageExecutable(image, kova::test::enginePath(), exe);
  double engine = secondsFor(exe, dir, 3);
  double empty = secondsFor(kova::test::programDirectory() + "\\empty_program.exe", dir, 3);
  if (engine < 0 || empty < 0) return 1;
  std::printf("  start to exit: engine with the large image %.1f ms, empty Win32 program %.1f ms, ratio %.2f\n",
              engine * 1e3, empty * 1e3, engine / empty);
  return 0;
}
