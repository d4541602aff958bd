// End to end: images built with the kit run in the real engine executable,
// appended to it (overlay) or beside it (side files). Message boxes are read
// from the real dialogs and dismissed by the driver.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/support/driver.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::EngineRun;

namespace {

// Every refusal of a damaged image starts with this text; the checks below match it as a prefix
// through rfind(..., 0) == 0 and look for the reason further on.
const char damagedText[] = "The application could not be loaded because its image is damaged: ";

// An entry point that exits through ExitProcess with the word a relocated
// data pointer points at. `extra` adds code after the exit (never reached)
// whose call sites are linked all the same.
kit::Image exitImage(uint32_t exitValue, void (*extra)(kit::CodeEmitter&) = nullptr) {
  kit::DataBuilder data;
  // The exit value sits in one data word and a second word points at it, so the process only exits
  // with exitValue if the engine relocated that pointer to the loaded data block.
  uint32_t value = data.word(exitValue);
  uint32_t pointer = data.dataPointer(value);
  // An empty descriptor: no class entries and no items.
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  // The entry point is recorded before the prologue, so execution starts at the frame setup.
  data.setEntryPoint(code.offset());
  code.prologue(0);
  // Load the relocated pointer word into eax, then read the word it points at.
  code.movRegDataWord(Reg::eax, pointer);
  code.movRegMem(Reg::eax, Reg::eax, 0);
  code.pushReg(Reg::eax);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  // Anything emitted here follows the call to ExitProcess, so it never executes, yet its named
  // calls still have to link before the entry runs.
  if (extra) extra(code);
  code.leaveRet();
  return kit::assemble(code, data);
}

// Each call gets a fresh temporary directory, so runs cannot see each other's files.
std::string packaged(const kit::Image& image, const std::string& tag) {
  std::string dir = kova::test::makeTempDirectory(tag);
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(image, kova::test::enginePath(), exe);
  return exe;
}

EngineRun runOverlay(const kit::Image& image, const std::string& tag) {
  std::string exe = packaged(image, tag);
  // The working directory is the executable's own directory, cut at the last backslash.
  return kova::test::runEngine(exe, exe.substr(0, exe.find_last_of('\\')));
}

EngineRun runSideFiles(const kit::Image& image, const std::string& tag) {
  std::string dir = kova::test::makeTempDirectory(tag);
  // A plain copy of the engine with nothing appended, so the image has to come from the side files
  // written next to it.
  kova::test::copyFile(kova::test::enginePath(), dir + "\\kova.exe");
  kit::writeSideFiles(image, dir);
  return kova::test::runEngine(dir + "\\kova.exe", dir);
}

// Brackets keep the boundaries between several dialog texts visible in a failure message.
std::string dialogTexts(const EngineRun& run) {
  std::string all;
  for (const auto& dialog : run.dialogs) all += "[" + dialog.text + "]";
  return all;
}

}  // namespace

TEST(Engine, RunsAnAppendedImage) {
  EngineRun run = runOverlay(exitImage(1234), "overlay");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.dialogs.size(), 0u) << dialogTexts(run);
  EXPECT_EQ(run.exitCode, 1234u);
}

TEST(Engine, RunsAnImageFromSideFiles) {
  EngineRun run = runSideFiles(exitImage(4321), "sidefiles");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.dialogs.size(), 0u) << dialogTexts(run);
  EXPECT_EQ(run.exitCode, 4321u);
}

TEST(Engine, APickMarkerSelectsSideFilesWhateverFollowsIt) {
  // The executable carries an image and real offsets, but its locator begins
  // with "PICK": the side files in the current directory are what runs.
  std::string exe = packaged(exitImage(111), "pick");
  std::string dir = exe.substr(0, exe.find_last_of('\\'));
  std::vector<uint8_t> bytes = kova::test::readFile(exe);
  // The locator's offset inside the executable; the first four bytes there are overwritten in
  // place.
  std::optional<uint32_t> locator = kit::findPickleResource(bytes);
  ASSERT_TRUE(locator.has_value());
  std::copy_n("PICK", 4, bytes.begin() + *locator);
  kova::test::writeFile(exe, bytes);
  // The side files exit with 222 and the appended image with 111, so the exit code shows which one
  // ran.
  kit::writeSideFiles(exitImage(222), dir);
  EngineRun run = kova::test::runEngine(exe, dir);
  EXPECT_EQ(run.dialogs.size(), 0u) << dialogTexts(run);
  EXPECT_EQ(run.exitCode, 222u);
}

TEST(Engine, RuntimeNamesLinkInAnyCase) {
  kit::DataBuilder data;
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  data.setEntryPoint(code.offset());
  code.prologue(0);
  // The all-lowercase spelling must still resolve to RuntimeDebugMemoryUsed.
  code.callNamed("runtimedebugmemoryused");
  code.addRegImm(Reg::eax, 1000);
  code.pushReg(Reg::eax);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.leaveRet();
  EngineRun run = runOverlay(kit::assemble(code, data), "case");
  EXPECT_EQ(run.dialogs.size(), 0u) << dialogTexts(run);
  // With 1000 added to the returned value, these bounds require that value to lie below 0x10000.
  EXPECT_GE(run.exitCode, 1000u);
  EXPECT_LT(run.exitCode, 1000u + 0x10000u);
}

TEST(Engine, ALibraryNamedTwiceInDifferentCaseLoadsOnce) {
  // The entry calls the library's routine, then releases the library once:
  // if that unloads it, the engine loaded it once. Exit code 42 says so.
  kit::DataBuilder data;
  // Null-terminated module name for GetModuleHandleA; align4 keeps the following data
  // word-aligned.
  uint32_t libraryName = data.bytes({'k', 'o', 'v', 'a', '_', 't', 'e', 's', 't', 'l', 'i', 'b', '.', 'd', 'l', 'l', 0});
  data.align4();
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  kit::Label twice = code.newLabel();
  data.setEntryPoint(code.offset());
  // Reserves one four-byte frame slot to keep the routine's result across the calls below.
  code.prologue(4);
  code.callNamed("!Xkova_testlib.dll!kovaTestAnswer");
  code.movFrameReg(-4, Reg::eax);
  code.pushDataAddress(libraryName);
  code.callNamed("!Xkernel32.dll!GetModuleHandleA");
  code.pushReg(Reg::eax);
  // Drops one reference to the library; if the engine loaded it only once, it unloads here.
  code.callNamed("!Xkernel32.dll!FreeLibrary");
  code.pushDataAddress(libraryName);
  code.callNamed("!Xkernel32.dll!GetModuleHandleA");
  // A nonzero handle means the library is still loaded, i.e. it holds more than one reference, and
  // the run exits with 2.
  code.testRegReg(Reg::eax, Reg::eax);
  code.jcc(kit::Cond::ne, twice);
  // Exits with the saved result of kovaTestAnswer, which the test expects to be 42.
  code.pushFrame(-4);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.bind(twice);
  code.pushImm(2);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  // The upper-case library name gives the image a second, differently cased reference to the same
  // library.
  code.callNamed("!XKOVA_TESTLIB.DLL!kovaTestAnswer");   // linked, never run
  code.leaveRet();
  std::string exe = packaged(kit::assemble(code, data), "library");
  std::string dir = exe.substr(0, exe.find_last_of('\\'));
  // The test library has to sit beside the executable for the engine to load it.
  kova::test::copyFile(kova::test::programDirectory() + "\\kova_testlib.dll", dir + "\\kova_testlib.dll");
  EngineRun run = kova::test::runEngine(exe, dir);
  EXPECT_EQ(run.dialogs.size(), 0u) << dialogTexts(run);
  EXPECT_EQ(run.exitCode, 42u);
}

TEST(Engine, MissingLinksShowTheirMessageAndStartNothing) {
  struct Case { const char* name; const char* message; };
  const Case cases[] = {
      {"!Xkova-no-such-library.dll!Anything",
       "The application could not be loaded because a necessary shared library kova-no-such-library.dll "
       "could not be found."},
      {"!Xkernel32.dll!exitprocess",
       "The application could not be loaded because the routine exitprocess could not be found in the "
       "shared library kernel32.dll."},
      {"RuntimeNoSuchEntry",
       "The application could not be loaded because the runtime entry RuntimeNoSuchEntry could not be found."},
  };
  // Static because a capture-free lambda is needed to convert to the function pointer; it is reset
  // before each run.
  static const char* missing;
  for (const Case& c : cases) {
    missing = c.name;
    // Were the entry point called, the process would end with 77.
    EngineRun run = runOverlay(exitImage(77, [](kit::CodeEmitter& code) { code.callNamed(missing); }), "missing");
    EXPECT_FALSE(run.timedOut) << c.name;
    ASSERT_EQ(run.dialogs.size(), 1u) << c.name << dialogTexts(run);
    EXPECT_EQ(run.dialogs[0].text, c.message);
    // Exit code 0, not 77, shows the failed link stopped the process before the entry point ran.
    EXPECT_EQ(run.exitCode, 0u) << c.name;
  }
}

TEST(Engine, DamagedImagesAreRefusedWithAClearMessage) {
  struct Case { const char* what; void (*damage)(kit::Image&); const char* reason; };
  const Case cases[] = {
      {"call site outside the code",
       [](kit::Image& image) {
         // The call site is placed 100 bytes past the end of the code block.
         kit::Bytes record = kit::callLinkRecord(uint32_t(image.code.size()) + 100, "RuntimeDebugMemoryUsed");
         image.linkTable.insert(image.linkTable.end(), record.begin(), record.end());
       },
       "a call site of RuntimeDebugMemoryUsed lies outside the code block"},
      {"data reference outside the code",
       [](kit::Image& image) {
         kit::Bytes record = kit::dataReferenceRecord(0x7FFFFFFF);
         image.linkTable.insert(image.linkTable.end(), record.begin(), record.end());
       },
       "a data reference lies outside the code block"},
      {"relocation run past the end",
       [](kit::Image& image) {
         // Skips 4096 bytes, then claims a run of 512 data words, which passes the end of this
         // small data block.
         kit::Bytes entries = kit::relocEntries({kit::relocSkip(4096), kit::relocDataRun(512)});
         image.relocations.insert(image.relocations.end(), entries.begin(), entries.end());
       },
       "a relocation run passes the end of the data block"},
      {"descriptor outside the data",
       [](kit::Image& image) { image.data[4] = 0xF0; image.data[5] = 0xFF; },
       "the image descriptor lies outside the data block"},
      {"entry point outside the code",
       [](kit::Image& image) { image.data[2] = 0x10; },
       "the entry point lies outside the code block"},
  };
  for (const Case& c : cases) {
    // A fresh image for each case, so only one kind of damage is present at a time.
    kit::Image image = exitImage(77);
    c.damage(image);
    EngineRun run = runOverlay(image, "damaged");
    ASSERT_EQ(run.dialogs.size(), 1u) << c.what << dialogTexts(run);
    EXPECT_EQ(run.dialogs[0].text.rfind(damagedText, 0), 0u) << run.dialogs[0].text;
    EXPECT_NE(run.dialogs[0].text.find(c.reason), std::string::npos) << c.what << ": " << run.dialogs[0].text;
    // Exit code 1 comes from the refusal; 77 would mean the damaged image had run.
    EXPECT_EQ(run.exitCode, 1u) << c.what;
  }
}

TEST(Engine, TruncatedOrAbsentImagesAreRefused) {
  std::string exe = packaged(exitImage(77), "truncated");
  std::vector<uint8_t> bytes = kova::test::readFile(exe);
  // Cutting off the last three bytes leaves the appended image shorter than it declares.
  bytes.resize(bytes.size() - 3);
  kova::test::writeFile(exe, bytes);
  EngineRun truncated = kova::test::runEngine(exe, exe.substr(0, exe.find_last_of('\\')));
  ASSERT_EQ(truncated.dialogs.size(), 1u) << dialogTexts(truncated);
  EXPECT_EQ(truncated.dialogs[0].text,
            std::string(damagedText) + "the image appended to the executable is missing or truncated.");
  EXPECT_EQ(truncated.exitCode, 1u);

  // A bare engine reads side files; without them it refuses to start.
  std::string dir = kova::test::makeTempDirectory("bare");
  kova::test::copyFile(kova::test::enginePath(), dir + "\\kova.exe");
  EngineRun bare = kova::test::runEngine(dir + "\\kova.exe", dir);
  ASSERT_EQ(bare.dialogs.size(), 1u) << dialogTexts(bare);
  // Without an appended image the engine looks for code1.dat first and refuses when it cannot open
  // it.
  EXPECT_EQ(bare.dialogs[0].text, std::string(damagedText) + "the image file code1.dat could not be opened.");
  EXPECT_EQ(bare.exitCode, 1u);
}
