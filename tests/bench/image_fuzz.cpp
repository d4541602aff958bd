// Fuzzes the engine's reading of the data block: a sound kit-built image
// with class entries of every shape, constant Strings, items and settings is
// mutated (bytes, words, counts, pointers) and each mutant runs in the real
// engine, driven from outside. Every mutant must end cleanly, with the
// damaged-image message, or with a report the user can dismiss: never with
// a crash, a hang, or a damaged C heap (the entry code validates every heap
// of the process before it exits).
//
//   image_fuzz [seconds] [first seed]   mutants seeded first, first + 1, ...
//                                       until the budget is spent (60 s)
//   image_fuzz --replay <seed>          one mutant, with what was changed,
//                                       its dialogs and its directory kept
//
// Exit status 1 when any mutant crashed, hung or damaged the heap.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/driver.h"
#include "tools/kit/kit.h"

using kit::Reg;

namespace {

constexpr DWORD runTimeoutMs = 15000;
constexpr uint32_t heapsDamagedExit = 3;
constexpr int32_t heapSlots = 64;
constexpr uint32_t headerBytes = 8;   // entry point and descriptor: checked elsewhere
// Handlers, constructors and methods all point into a run of "ret" bytes
// below the entry code, far enough below it that no single-byte change of
// such a pointer reaches the entry code: a mutated pointer that stays in
// the code block calls a harmless "ret".
constexpr uint32_t sledBytes = 0x10000;
constexpr uint32_t sledTarget = 0x1000;

const char damagedText[] = "The application could not be loaded because its image is damaged: ";

struct Fuzzed {
  kit::Image image;
  std::string changes;   // what the mutations did, for a replay
};

kit::Image soundImage() {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  code.raw(kit::Bytes(sledBytes, 0xC3));
  uint32_t next = sledTarget;
  auto sled = [&next] { return next += 0x10; };

  std::vector<kit::ClassEntry> classes = {
      kit::ClassEntry::reference("Application"), kit::ClassEntry::reference("Timer"),
      kit::ClassEntry::reference("Semaphore"), kit::ClassEntry::reference("CriticalSection")};
  kit::ClassEntry app;
  app.name = "FuzzApp", app.superIndex = 0, app.instanceSize = 32;
  app.handlers = {{"Open", sled(), 0}, {"NewDocument", sled(), 0}};
  app.methods = {{"Run", sled()}};
  app.constants = {{"Version", 3}};
  kit::ClassEntry ticker;
  ticker.name = "Ticker", ticker.superIndex = 1, ticker.instanceSize = 60;
  ticker.constructor = sled(), ticker.destructor = sled();
  ticker.handlers = {{"Action", sled(), 1}};
  ticker.methods = {{"Tick", sled()}};
  ticker.constants = {{"Rate", 5}, {"Limit", 100}};
  ticker.vtable = {sled(), std::nullopt, sled()};
  kit::ClassEntry gate;
  gate.name = "Gate", gate.superIndex = 2, gate.instanceSize = 32;
  gate.methods = {{"Pass", sled()}};
  kit::ClassEntry lock;
  lock.name = "Lock", lock.superIndex = 3, lock.instanceSize = 52;
  lock.constructor = sled(), lock.destructor = sled();
  kit::ClassEntry greeter;
  greeter.name = "Greeter", greeter.isInterface = true;
  greeter.methods = {{"Hello", std::nullopt}, {"Bye", std::nullopt}};
  kit::ClassEntry friendly;
  friendly.name = "Friendly", friendly.instanceSize = 28, friendly.interfaces = {8};
  friendly.methods = {{"Hello", sled()}, {"Bye", sled()}};
  friendly.vtable = {sled()};
  kit::ClassEntry shape;
  shape.name = "Shape";
  kit::ClassEntry circle;
  circle.name = "Circle", circle.superIndex = 10, circle.instanceSize = 36;
  circle.constructor = sled(), circle.destructor = sled();
  circle.handlers = {{"Draw", sled(), 2}};
  for (const kit::ClassEntry& entry : {app, ticker, gate, lock, greeter, friendly, shape, circle})
    classes.push_back(entry);
  std::vector<uint32_t> entries;
  for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));

  kit::Settings settings;
  settings.regionCode = 14;
  settings.fileTypes = {{"Text", "KOVA", "TEXT", ".txt"}, {"Notes", "KOVA", "NOTE", ".kn;.note"}};
  settings.messages = {"first", "", "third", "", "An exception of class %1 was not handled."};
  settings.title = "Fuzzed Application";
  uint32_t tickerVariable = data.word(0), gateVariable = data.word(0);
  std::vector<std::optional<uint32_t>> items = {
      data.settingsItem(kit::settingsStream(settings)),
      data.pictureItem(7, {1, 2, 3, 4, 5, 6, 7, 8}),
      data.menuBarItem({0, 1, 4, 'F', 'i', 'l', 'e', 0}),
      std::nullopt,
      data.movieItem(9),
      data.automaticInstanceItem(5, tickerVariable),
      data.automaticInstanceItem(6, gateVariable),
      data.soundItem(11, {9, 8, 7, 6}),
      data.valueItem(7, 0x70),
      data.valueItem(8, 0x80),
      data.valueItem(9, 1),
      data.databaseItem("fuzz.db", 12, 13),
  };
  uint32_t descriptor = data.imageDescriptor(entries, items);
  data.setDescriptor(descriptor);

  // RuntimeInit; an instance of every class made and released; then every
  // heap of the process validated.
  data.setEntryPoint(code.offset());
  kit::Label loop = code.newLabel(), done = code.newLabel(), damaged = code.newLabel();
  code.prologue(heapSlots * 4);
  code.pushDataAddress(descriptor);
  code.callNamed("RuntimeInit");
  code.callSite({});
  code.addEsp(4);
  for (int32_t index = 0; index < int32_t(classes.size()); ++index) {
    code.pushImm(index);
    code.callNamed("RuntimeNewObject");
    code.callSite({});
    code.addEsp(4);
    code.pushReg(Reg::eax);
    code.callNamed("RuntimeUnlockObject");
    code.callSite({});
    code.addEsp(4);
  }
  code.leaRegFrame(Reg::ebx, -heapSlots * 4);
  code.pushReg(Reg::ebx);
  code.pushImm(heapSlots);
  code.callNamed("!Xkernel32.dll!GetProcessHeaps");
  code.movRegReg(Reg::esi, Reg::eax);
  code.cmpRegImm(Reg::esi, heapSlots);
  code.jcc(kit::Cond::be, loop);
  code.movRegImm(Reg::esi, heapSlots);
  code.bind(loop);
  code.testRegReg(Reg::esi, Reg::esi);
  code.jcc(kit::Cond::e, done);
  code.pushImm(0);
  code.pushImm(0);
  code.movRegMem(Reg::eax, Reg::ebx, 0);
  code.pushReg(Reg::eax);
  code.callNamed("!Xkernel32.dll!HeapValidate");
  code.testRegReg(Reg::eax, Reg::eax);
  code.jcc(kit::Cond::e, damaged);
  code.addRegImm(Reg::ebx, 4);
  code.decReg(Reg::esi);
  code.jmp(loop);
  code.bind(damaged);
  code.pushImm(int32_t(heapsDamagedExit));
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.bind(done);
  code.pushImm(0);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.leaveRet();

  kit::Image image = kit::assemble(code, data);
  kit::Bytes cursor(68, 0);
  for (int row = 0; row < 16; ++row) cursor[2 * row] = 0xF0, cursor[32 + 2 * row] = 0xFF;
  cursor[65] = 8, cursor[67] = 8;
  image.resourceTable = kit::resourceTable({cursor});
  return image;
}

uint32_t readWord(const kit::Bytes& block, uint32_t at) {
  return uint32_t(block[at]) | uint32_t(block[at + 1]) << 8 | uint32_t(block[at + 2]) << 16 |
         uint32_t(block[at + 3]) << 24;
}

void writeWord(kit::Bytes& block, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = uint8_t(value >> (8 * i));
}

// One to three changes after the header: a byte, a bit, or a word set to a
// value that readers get wrong (0, -1, sizes near 2^31, the block's length),
// nudged by a little, or set at random.
Fuzzed mutate(const kit::Image& sound, uint32_t seed) {
  Fuzzed fuzzed{sound, ""};
  kit::Bytes& data = fuzzed.image.data;
  std::mt19937 random(seed);
  auto below = [&random](uint32_t n) { return uint32_t(random() % n); };
  const uint32_t length = uint32_t(data.size());
  const uint32_t interesting[] = {0, 1, 2, 4, 0xFF, 0x100, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                  0xFFFFFFFE, 0x7FFFFFFD, 0x7FFFFFFC, 24, 28, 52, sledBytes, length,
                                  length - 4, length + 4, 0x10000000};
  int count = 1 + int(below(3));
  char line[128];
  for (int i = 0; i < count; ++i) {
    uint32_t word = headerBytes + 4 * below((length - headerBytes) / 4);
    uint32_t before = readWord(data, word);
    switch (below(5)) {
      case 0: {
        uint32_t at = headerBytes + below(length - headerBytes);
        uint8_t old = data[at];
        data[at] = uint8_t(random());
        std::snprintf(line, sizeof line, " byte %u: %02X -> %02X;", at, old, data[at]);
        break;
      }
      case 1: {
        uint32_t at = headerBytes + below(length - headerBytes);
        uint8_t old = data[at];
        data[at] ^= uint8_t(1u << below(8));
        std::snprintf(line, sizeof line, " byte %u: %02X -> %02X;", at, old, data[at]);
        break;
      }
      case 2:
        writeWord(data, word, interesting[below(sizeof interesting / sizeof interesting[0])]);
        std::snprintf(line, sizeof line, " word %u: %08X -> %08X;", word, before, readWord(data, word));
        break;
      case 3:
        writeWord(data, word, before + uint32_t(int32_t(below(33)) - 16));
        std::snprintf(line, sizeof line, " word %u: %08X -> %08X;", word, before, readWord(data, word));
        break;
      default:
        writeWord(data, word, uint32_t(random()));
        std::snprintf(line, sizeof line, " word %u: %08X -> %08X;", word, before, readWord(data, word));
        break;
    }
    fuzzed.changes += line;
  }
  return fuzzed;
}

enum class Outcome { clean, damaged, report, heapDamaged, crash };

Outcome classify(const kova::test::EngineRun& run) {
  if (run.timedOut) return Outcome::crash;
  if (run.exitCode == 0) return run.dialogs.empty() ? Outcome::clean : Outcome::report;
  // Reports the user dismissed (an unknown class name) may come first.
  if (run.exitCode == 1 && !run.dialogs.empty() && run.dialogs.back().text.rfind(damagedText, 0) == 0)
    return Outcome::damaged;
  if (run.exitCode == heapsDamagedExit) return Outcome::heapDamaged;
  return Outcome::crash;
}

// A report's first line, or a damaged message's reason with its numbers
// dropped: the kinds of outcome the mutants reached.
std::string kindOf(const kova::test::EngineRun& run, Outcome outcome) {
  if (run.dialogs.empty()) return "";
  std::string text = outcome == Outcome::damaged ? run.dialogs.back().text : run.dialogs[0].text;
  if (outcome == Outcome::damaged) text = text.substr(sizeof damagedText - 1);
  else text = text.substr(0, text.find('\n'));
  std::string kind;
  for (char c : text)
    if (outcome != Outcome::damaged || !((c >= '0' && c <= '9') || c == '-')) kind += c;
  return kind;
}

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::clean: return "clean exit";
    case Outcome::damaged: return "damaged-image message";
    case Outcome::report: return "other report, dismissed";
    case Outcome::heapDamaged: return "heap damaged";
    case Outcome::crash: return "crash or hang";
  }
  return "";
}

kova::test::EngineRun runMutant(const Fuzzed& fuzzed, const std::string& directory) {
  kit::writeSideFiles(fuzzed.image, directory);
  return kova::test::runEngine(directory + "\\kova.exe", directory, "", IDOK, runTimeoutMs);
}

std::string engineDirectory(const char* tag) {
  std::string directory = kova::test::makeTempDirectory(tag);
  kova::test::copyFile(kova::test::enginePath(), directory + "\\kova.exe");
  return directory;
}

int replay(uint32_t seed) {
  Fuzzed fuzzed = mutate(soundImage(), seed);
  std::string directory = engineDirectory("fuzz-replay");
  kova::test::EngineRun run = runMutant(fuzzed, directory);
  Outcome outcome = classify(run);
  std::printf("seed %u:%s\n  %s, exit code 0x%lX%s\n", seed, fuzzed.changes.c_str(), outcomeName(outcome),
              run.exitCode, run.timedOut ? " (timed out)" : "");
  for (const auto& dialog : run.dialogs) std::printf("  dialog: %s\n", dialog.text.c_str());
  std::printf("  side files kept in %s\n", directory.c_str());
  return outcome == Outcome::crash || outcome == Outcome::heapDamaged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--replay") return replay(uint32_t(std::strtoul(argv[2], nullptr, 10)));
  double budget = argc > 1 ? std::atof(argv[1]) : 60.0;
  uint32_t firstSeed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;

  const kit::Image sound = soundImage();
  std::string directory = engineDirectory("fuzz");
  kova::test::EngineRun baseline = runMutant(Fuzzed{sound, ""}, directory);
  if (classify(baseline) != Outcome::clean) {
    std::printf("the sound image does not run cleanly (exit code 0x%lX, %u dialogs)\n", baseline.exitCode,
                unsigned(baseline.dialogs.size()));
    return 1;
  }

  std::map<Outcome, int> counts;
  std::map<std::string, int> kinds;
  std::vector<std::string> failures;
  auto start = std::chrono::steady_clock::now();
  uint32_t seed = firstSeed;
  int runs = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < budget) {
    Fuzzed fuzzed = mutate(sound, seed);
    kova::test::EngineRun run = runMutant(fuzzed, directory);
    Outcome outcome = classify(run);
    ++counts[outcome];
    ++runs;
    if (outcome == Outcome::damaged || outcome == Outcome::report) ++kinds[kindOf(run, outcome)];
    if (outcome == Outcome::crash || outcome == Outcome::heapDamaged) {
      char line[160];
      std::snprintf(line, sizeof line, "seed %u: %s, exit code 0x%lX%s;", seed, outcomeName(outcome), run.exitCode,
                    run.timedOut ? " (timed out)" : "");
      failures.push_back(line + fuzzed.changes);
    }
    ++seed;
  }
  double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("image fuzz: %d mutants of a %u-byte data block in %.0f s, seeds %u to %u\n", runs,
              unsigned(sound.data.size()), spent, firstSeed, seed - 1);
  for (Outcome outcome : {Outcome::clean, Outcome::damaged, Outcome::report, Outcome::heapDamaged, Outcome::crash})
    std::printf("  %-26s %6d\n", outcomeName(outcome), counts[outcome]);
  std::printf("outcomes reached:\n");
  for (const auto& [kind, count] : kinds) std::printf("  %6d  %s\n", count, kind.c_str());
  for (const std::string& failure : failures) std::printf("FAILED %s\n", failure.c_str());
  return failures.empty() ? 0 : 1;
}
