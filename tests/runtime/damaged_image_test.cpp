// Damage inside the data block, found while RuntimeInit reads the class
// entries and items: each damaged image runs in the real engine and must end
// with the damaged-image message naming the fault and exit code 1, never run
// on, crash or write past an object. One sound image is patched per case.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/driver.h"
#include "tools/kit/kit.h"

using kova::test::EngineRun;

namespace {

const char damagedText[] = "The application could not be loaded because its image is damaged: ";
constexpr uint32_t soundExit = 77;
constexpr uint32_t outside = 64;   // bytes past the end of a block

// Word offsets inside the class entries below, as the kit lays them out.
constexpr uint32_t referenceName = 4, entryName = 8, entrySize = 4, entrySuper = 12;
constexpr uint32_t tickerConstructor = 20, tickerMethodName = 40, tickerMethodCode = 44;
constexpr uint32_t tickerHandlerName = 52, tickerHandlerCode = 56, tickerFirstSlot = 80;
constexpr uint32_t shapeInterfaceCount = 24;
constexpr uint32_t stringText = 4;        // a String record's text pointer
constexpr uint32_t itemFirstWord = 4;     // automatic instance: class index
constexpr uint32_t itemSecondWord = 8;    // settings length, variable, database text

// Classes: 0 Application, 1 a built-in base, 2 "Ticker" (a subclass of the
// base with a constructor, a method, a handler, a constant and two virtual
// slots, one empty), 3 "Shape" (no superclass). Items: 1 settings, 2 and 3
// automatic instances of Shape and Ticker, 4 a database. The entry calls
// RuntimeInit and exits with soundExit.
struct Sound {
  kit::Image image;
  uint32_t entries[4] = {};
  uint32_t items[4] = {};
  uint32_t descriptorOperand = 0;   // code offset of the pushed descriptor address
  uint32_t otherDescriptor = 0;     // data offset of a word that could pass for one

  uint32_t word(uint32_t at) const {
    const uint8_t* p = image.data.data() + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  void setWord(kit::Bytes& block, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[at + i] = uint8_t(value >> (8 * i));
  }
  void setData(uint32_t at, uint32_t value) { setWord(image.data, at, value); }
  // Relocated words get the block's address added: an offset past the end
  // of the block stays outside it.
  void pointPastData(uint32_t at) { setData(at, uint32_t(image.data.size()) + outside); }
  void pointPastCode(uint32_t at) { setData(at, uint32_t(image.code.size()) + outside); }
  // The String a class-entry word points at.
  uint32_t stringAt(uint32_t entry, uint32_t field) const { return word(entries[entry] + field); }
};

Sound soundImage(const char* base, uint32_t tickerSize) {
  Sound sound;
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t doNothing = code.offset();
  code.ret();

  kit::ClassEntry ticker;
  ticker.name = "Ticker";
  ticker.superIndex = 1;
  ticker.instanceSize = tickerSize;
  ticker.constructor = doNothing;
  ticker.destructor = doNothing;
  ticker.methods = {{"Tick", doNothing}};
  ticker.handlers = {{"Action", doNothing, 1}};
  ticker.constants = {{"Rate", 5}};
  ticker.vtable = {doNothing, std::nullopt};
  kit::ClassEntry shape;
  shape.name = "Shape";
  shape.instanceSize = 28;
  const kit::ClassEntry classes[] = {kit::ClassEntry::reference("Application"), kit::ClassEntry::reference(base),
                                     ticker, shape};
  for (int i = 0; i < 4; ++i) sound.entries[i] = data.classEntry(classes[i]);

  kit::Settings settings;
  settings.messages = {"", "", "", "", "unhandled"};
  settings.title = "Sound";
  uint32_t shapeVariable = data.word(0), tickerVariable = data.word(0);
  sound.otherDescriptor = data.word(0x7FFFFFFF);
  sound.items[0] = data.settingsItem(kit::settingsStream(settings));
  sound.items[1] = data.automaticInstanceItem(3, shapeVariable);
  sound.items[2] = data.automaticInstanceItem(2, tickerVariable);
  sound.items[3] = data.databaseItem("notes.db", 1, 2);
  uint32_t descriptor = data.imageDescriptor({sound.entries, sound.entries + 4},
                                             {sound.items[0], sound.items[1], sound.items[2], sound.items[3]});
  data.setDescriptor(descriptor);

  data.setEntryPoint(code.offset());
  code.prologue(0);
  sound.descriptorOperand = code.offset() + 1;   // after the push opcode
  code.pushDataAddress(descriptor);
  code.callNamed("RuntimeInit");
  code.callSite({});
  code.addEsp(4);
  code.pushImm(soundExit);
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.leaveRet();
  sound.image = kit::assemble(code, data);
  return sound;
}

EngineRun runImage(const kit::Image& image) {
  std::string dir = kova::test::makeTempDirectory("damaged");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(image, kova::test::enginePath(), exe);
  return kova::test::runEngine(exe, dir, "", IDOK, 20000);
}

std::string texts(const EngineRun& run) {
  std::string all;
  for (const auto& dialog : run.dialogs) all += "[" + dialog.text + "]";
  return all;
}

struct Case {
  const char* what;
  const char* base;       // Ticker's superclass
  uint32_t tickerSize;
  void (*damage)(Sound&);
  const char* reason;     // what the message must name
};

void noDamage(Sound&) {}

const Case cases[] = {
    // Classes smaller than their built-in superclass.
    {"Timer subclass of 36 bytes", "Timer", 36, noDamage,
     "class entry 2 (Ticker) declares 36 bytes, fewer than the 52 of its superclass Timer"},
    {"CriticalSection subclass of 24 bytes", "CriticalSection", 24, noDamage,
     "class entry 2 (Ticker) declares 24 bytes, fewer than the 48 of its superclass CriticalSection"},
    {"Semaphore subclass of 24 bytes", "Semaphore", 24, noDamage,
     "class entry 2 (Ticker) declares 24 bytes, fewer than the 28 of its superclass Semaphore"},
    // Sizes whose rounding would wrap.
    {"instance size near 2^31", "Timer", 56, [](Sound& s) { s.setData(s.entries[3] + entrySize, 0x7FFFFFFD); },
     "class entry 3 declares an instance size of 2147483645 bytes"},
    {"negative instance size", "Timer", 56, [](Sound& s) { s.setData(s.entries[3] + entrySize, 0xFFFFFFF0); },
     "class entry 3 declares an instance size of 4294967280 bytes"},
    // Name texts outside the data block.
    {"class reference name", "Timer", 56, [](Sound& s) { s.pointPastData(s.stringAt(1, referenceName) + stringText); },
     "the text of the name of class entry 1 lies outside the data block"},
    {"class name", "Timer", 56, [](Sound& s) { s.pointPastData(s.stringAt(3, entryName) + stringText); },
     "the text of the name of class entry 3 lies outside the data block"},
    {"method name", "Timer", 56, [](Sound& s) { s.pointPastData(s.stringAt(2, tickerMethodName) + stringText); },
     "the text of a method name of class entry 2 lies outside the data block"},
    {"handler name", "Timer", 56, [](Sound& s) { s.pointPastData(s.stringAt(2, tickerHandlerName) + stringText); },
     "the text of a handler name of class entry 2 lies outside the data block"},
    // Code pointers outside the code block.
    {"constructor", "Timer", 56, [](Sound& s) { s.pointPastCode(s.entries[2] + tickerConstructor); },
     "the constructor of class entry 2 lies outside the code block"},
    {"method code", "Timer", 56, [](Sound& s) { s.pointPastCode(s.entries[2] + tickerMethodCode); },
     "a method of class entry 2 lies outside the code block"},
    {"handler code", "Timer", 56, [](Sound& s) { s.pointPastCode(s.entries[2] + tickerHandlerCode); },
     "a handler of class entry 2 lies outside the code block"},
    {"virtual slot", "Timer", 56, [](Sound& s) { s.pointPastCode(s.entries[2] + tickerFirstSlot); },
     "a virtual method of class entry 2 lies outside the code block"},
    // Counts and indexes outside the entry or the class list.
    {"interface count", "Timer", 56, [](Sound& s) { s.setData(s.entries[3] + shapeInterfaceCount, 0x10000000); },
     "class entry 3 runs past the end of the data block"},
    {"superclass index", "Timer", 56, [](Sound& s) { s.setData(s.entries[3] + entrySuper, 9); },
     "the superclass of class entry 3, class 9, is not in the class list"},
    {"superclass cycle", "Timer", 56, [](Sound& s) { s.setData(s.entries[3] + entrySuper, 3); },
     "class entry 3 descends from itself"},
    // Items.
    {"settings length", "Timer", 56, [](Sound& s) { s.setData(s.items[0] + itemSecondWord, 0x00100000); },
     "item 1: its settings run past the end of the data block"},
    {"automatic instance variable", "Timer", 56, [](Sound& s) { s.pointPastData(s.items[1] + itemSecondWord); },
     "item 2: its variable lies outside the data block"},
    {"automatic instance class", "Timer", 56, [](Sound& s) { s.setData(s.items[1] + itemFirstWord, 40); },
     "item 2: its class 40 is not in the class list"},
    {"database text", "Timer", 56, [](Sound& s) { s.pointPastData(s.items[3] + itemSecondWord); },
     "item 4: its text lies outside the data block"},
    // The descriptor the entry code hands over.
    {"another descriptor", "Timer", 56,
     [](Sound& s) { s.setWord(s.image.code, s.descriptorOperand, s.otherDescriptor); },
     "the entry code passed RuntimeInit another descriptor than the image's"},
};

}  // namespace

TEST(DamagedImage, TheSoundImageRuns) {
  for (const char* base : {"Timer", "CriticalSection", "Semaphore"}) {
    EngineRun run = runImage(soundImage(base, 56).image);
    EXPECT_FALSE(run.timedOut) << base;
    EXPECT_TRUE(run.dialogs.empty()) << base << texts(run);
    EXPECT_EQ(run.exitCode, soundExit) << base;
  }
}

TEST(DamagedImage, DamageInsideTheDataBlockIsRefusedByName) {
  for (const Case& c : cases) {
    Sound sound = soundImage(c.base, c.tickerSize);
    c.damage(sound);
    EngineRun run = runImage(sound.image);
    EXPECT_FALSE(run.timedOut) << c.what;
    EXPECT_EQ(run.exitCode, 1u) << c.what;
    if (run.dialogs.size() != 1) {
      ADD_FAILURE() << c.what << ": " << run.dialogs.size() << " dialogs " << texts(run);
      continue;
    }
    const std::string& text = run.dialogs[0].text;
    EXPECT_EQ(text.rfind(damagedText, 0), 0u) << c.what << ": " << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
  }
}

TEST(DamagedImage, AnUnknownClassNameKeepsItsReportAndRunsOn) {
  // A sound reference to a class nobody defines is not damage: the report
  // for it, then the application goes on without the class.
  Sound sound = soundImage("NoSuchBase", 56);
  EngineRun run = runImage(sound.image);
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.dialogs.size(), 1u) << texts(run);
  EXPECT_EQ(run.dialogs[0].text.rfind("Failed Assertion: 2\n", 0), 0u) << run.dialogs[0].text;
  EXPECT_EQ(run.exitCode, soundExit);
}
