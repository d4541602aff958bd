// kovakit: command-line front end of the image kit. It writes the sample code
// block that the disassembly test reads, and builds the demo application,
// either packaged onto a copy of the engine or as side files.
#include <cstdio>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kit/kit.h"

namespace {

using namespace kit;

constexpr int kDemoExitCode = 0;   // the loop ends when the application quits
constexpr int32_t kStdOutputHandle = -11;
constexpr const char* kGetStdHandle = "!Xkernel32.dll!GetStdHandle";
constexpr const char* kWriteFile = "!Xkernel32.dll!WriteFile";
constexpr const char* kExitProcess = "!Xkernel32.dll!ExitProcess";

// Every emitter operation, with the operand sizes on both sides of each
// short-form boundary. The disassembly test holds the expected listing.
CodeEmitter sampleCode() {
  CodeEmitter e;
  Label top = e.newLabel(), skip = e.newLabel(), handler = e.newLabel(), helper = e.newLabel();
  e.bind(top);
  e.prologue(0);
  e.prologue(16);
  e.pushImm(127);
  e.pushImm(-128);
  e.pushImm(128);
  e.pushImm(-129);
  e.pushReg(Reg::eax);
  e.pushReg(Reg::edi);
  e.popReg(Reg::ecx);
  e.popReg(Reg::esi);
  e.pushFrame(8);
  e.pushFrame(-128);
  e.pushFrame(-132);
  e.pushDataAddress(0x1234);
  e.pushDataWord(0x20);
  e.addEsp(12);

  e.movRegImm(Reg::edx, -1);
  e.movRegReg(Reg::ebx, Reg::eax);
  e.movRegFrame(Reg::eax, -4);
  e.movRegFrame(Reg::ecx, 200);
  e.movFrameReg(-8, Reg::edx);
  e.movFrameImm(-12, 0x11223344);
  e.movFrameImm(-400, 7);
  e.leaRegFrame(Reg::esi, -16);
  e.movRegMem(Reg::eax, Reg::ecx, 0);
  e.movRegMem(Reg::eax, Reg::ebp, 0);
  e.movRegMem(Reg::edx, Reg::esp, 4);
  e.movRegMem(Reg::edi, Reg::ebx, 0x1000);
  e.movMemReg(Reg::eax, 12, Reg::ecx);
  e.movMemReg(Reg::esp, 0, Reg::eax);
  e.movRegDataWord(Reg::ecx, 0x40);
  e.movRegDataAddress(Reg::edi, 0x44);
  e.movDataWordReg(0x48, Reg::ebx);

  e.addRegImm(Reg::eax, 1);
  e.subRegImm(Reg::ecx, 0x100);
  e.addRegReg(Reg::eax, Reg::ecx);
  e.subRegReg(Reg::edx, Reg::ebx);
  e.cmpRegImm(Reg::esi, -2);
  e.cmpRegReg(Reg::eax, Reg::edx);
  e.testRegReg(Reg::eax, Reg::eax);
  e.incReg(Reg::ecx);
  e.decReg(Reg::edi);
  e.fldFrame(-8);
  e.fstpFrame(-24);
  e.fstpFrame(-256);

  e.callNamed("RuntimeLockObject");
  e.callSite({{2, 0}});
  e.callNamed("RuntimeLockObject");
  e.callSite({{1, 4}, {2, 8}, {7}});
  e.callLabel(helper);
  e.callReg(Reg::eax);
  e.jcc(Cond::e, skip);
  e.jcc(Cond::ne, top);
  e.jcc(Cond::l, skip);
  e.jcc(Cond::ge, skip);
  e.jmp(skip);
  e.nop();
  e.int3();
  e.bind(skip);
  e.raw({0x90, 0x90});
  e.bind(helper);
  e.ret();
  e.leaveRet();
  e.bind(handler);
  e.movRegImm(Reg::eax, 0);
  // Last: the disassembler reads the table that follows as instructions.
  e.endFunction({{5, -8}, {6, -12}, {4, 3, handler}, {9}});
  return e;
}

// The demo application, a small windowed program. Its class hierarchy
// Animal <- Dog <- Puppy has constructors and destructors that write to the
// line trace; the Application subclass's Open makes a Puppy, dumps the live
// objects to "objects.txt" and releases it, and its NewDocument opens the
// document window: a window description with the menu bar (File: New
// Palette, Ctrl+N; Quit, Ctrl+Q; a greyed Edit menu), common controls (the
// default button Hello traces its Action) and a canvas that paints. New Palette opens a
// second window, a floating palette, and retitles the document; Quit ends
// the application. Both windows trace their Close. The entry says on
// standard output that the image was loaded, linked and ran.
Image demoImage() {
  CodeEmitter code;
  DataBuilder data;
  auto text = [&data](const std::string& line) { return data.constString(line); };
  // trace(s): lineTrace with an image constant.
  auto trace = [&code](uint32_t constant) {
    code.pushDataAddress(constant);
    code.callNamed("lineTrace");
    code.callSite({});
    code.addEsp(4);
  };
  // A constructor, destructor or event handler that traces one line.
  auto tracer = [&](const std::string& line) {
    uint32_t constant = text(line);
    uint32_t at = code.offset();
    code.prologue(4);
    trace(constant);
    code.endFunction({});
    return at;
  };

  enum : uint32_t {
    applicationIndex, windowIndex, menuItemIndex, quitItemIndex, animalIndex, dogIndex, puppyIndex,
    documentIndex, paletteIndex, demoItemIndex, demoAppIndex,
    pushButtonIndex, checkBoxIndex, radioButtonIndex, popupMenuIndex, sliderIndex, progressBarIndex,
    staticTextIndex, canvasIndex, helloButtonIndex, sketchIndex, classCount
  };
  std::vector<ClassEntry> classes(classCount);
  classes[applicationIndex] = ClassEntry::reference("Application");
  classes[windowIndex] = ClassEntry::reference("Window");
  classes[menuItemIndex] = ClassEntry::reference("MenuItem");
  classes[quitItemIndex] = ClassEntry::reference("QuitMenuItem");
  const char* controlClasses[] = {"PushButton", "CheckBox", "RadioButton", "PopupMenu",
                                  "Slider",     "ProgressBar", "StaticText", "Canvas"};
  for (uint32_t i = pushButtonIndex; i <= canvasIndex; ++i)
    classes[i] = ClassEntry::reference(controlClasses[i - pushButtonIndex]);
  const char* names[] = {"Animal", "Dog", "Puppy"};
  for (uint32_t i = animalIndex; i <= puppyIndex; ++i) {
    ClassEntry& entry = classes[i];
    entry.name = names[i - animalIndex];
    entry.instanceSize = 24 + 4 * (i - animalIndex + 1);
    entry.superIndex = i == animalIndex ? -1 : int32_t(i - 1);
    entry.constructor = tracer(entry.name + " constructed");
    entry.destructor = tracer(entry.name + " destroyed");
  }

  constexpr int32_t puppy = -8;
  uint32_t dumpPath = text("objects.txt");
  uint32_t opening = text("Open: the application starts");
  uint32_t made = text("Open: a Puppy lives; the object dump is written");
  uint32_t released = text("Open: the Puppy is released");
  uint32_t open = code.offset();
  code.prologue(8);
  trace(opening);
  code.pushImm(puppyIndex);
  code.callNamed("RuntimeNewObject");
  code.callSite({});
  code.addEsp(4);
  code.movFrameReg(puppy, Reg::eax);
  trace(made);
  code.pushDataAddress(dumpPath);
  code.callNamed("debugDumpObjects");
  code.callSite({});
  code.addEsp(4);
  code.pushFrame(puppy);
  code.callNamed("RuntimeUnlockObject");
  code.callSite({});
  code.addEsp(4);
  code.movFrameImm(puppy, 0);
  trace(released);
  code.endFunction({{6, puppy, {}}});

  // The two windows: a document (Frame 0, which holds the menu bar) and a
  // floating palette (Frame 7) to its right; the documents's variable and
  // the palette's.
  // The document carries one of each common control down its left side and
  // a canvas that draws a small picture on the right.
  auto at = [](const char* left, const char* top, const char* width, const char* height) {
    return PropertyList{{"Left", left}, {"Top", top}, {"Width", width}, {"Height", height}};
  };
  auto control = [&](uint32_t classNumber, const char* name, PropertyList bounds, PropertyList more) {
    ControlDescription description{classNumber, {{"Name", name}}};
    for (auto& pair : bounds) description.properties.push_back(pair);
    for (auto& pair : more) description.properties.push_back(pair);
    description.properties.push_back({"Visible", "True"});
    description.properties.push_back({"Enabled", "True"});
    return description;
  };
  const Bytes documentWindow = windowDescription(
      documentIndex,
      {{"Title", "Untitled"}, {"Left", "40"}, {"Top", "20"}, {"Width", "520"}, {"Height", "340"}, {"Frame", "0"},
       {"CloseBox", "True"}, {"GrowIcon", "True"}, {"ZoomIcon", "True"}, {"HasBackColor", "True"},
       {"BackColor", std::to_string(0xF4EEDC)}, {"Visible", "True"}},
      {control(staticTextIndex, "Heading", at("12", "10", "300", "20"), {{"Text", "Controls and drawing"}, {"Bold", "True"}}),
       control(helloButtonIndex, "Hello", at("12", "40", "110", "26"), {{"Caption", "&Hello"}, {"Default", "True"}}),
       control(checkBoxIndex, "Grid", at("12", "76", "150", "20"), {{"Caption", "Show &grid"}, {"Value", "True"}}),
       control(radioButtonIndex, "Small", at("12", "100", "150", "20"), {{"Caption", "&Small"}, {"Value", "True"}}),
       control(radioButtonIndex, "Large", at("12", "122", "150", "20"), {{"Caption", "&Large"}}),
       control(popupMenuIndex, "Colour", at("12", "150", "150", "22"),
               {{"InitialValue", "Red\rGreen\rBlue"}, {"ListIndex", "1"}}),
       control(sliderIndex, "Level", at("12", "186", "160", "26"),
               {{"Minimum", "0"}, {"Maximum", "100"}, {"Value", "40"}}),
       control(progressBarIndex, "Progress", at("12", "222", "160", "16"), {{"Maximum", "100"}, {"Value", "65"}}),
       control(sketchIndex, "Sketch", at("190", "40", "310", "250"), {})});
  const Bytes paletteWindow = windowDescription(
      paletteIndex, {{"Title", "Palette"}, {"Left", "600"}, {"Top", "90"}, {"Width", "160"}, {"Height", "220"},
                     {"Frame", "7"}, {"Placement", "5"}, {"HasBackColor", "True"},
                     {"BackColor", std::to_string(0xCFE0F4)}, {"Visible", "True"}});
  uint32_t document = data.word(0), palette = data.word(0);
  uint32_t documentDescription = data.bytes(documentWindow);
  data.align4();
  uint32_t paletteDescription = data.bytes(paletteWindow);
  data.align4();
  auto createWindow = [&](uint32_t description, uint32_t variable) {
    code.pushDataAddress(variable);
    code.pushDataAddress(description);
    code.callNamed("RuntimeCreateWindow");
    code.callSite({});
    code.addEsp(8);
  };

  uint32_t newDocumentLine = text("NewDocument: the document window opens with the menu bar");
  uint32_t newDocument = code.offset();
  code.prologue(4);
  trace(newDocumentLine);
  createWindow(documentDescription, document);
  code.endFunction({});

  // File > New Palette (Ctrl+N): opens the palette, retitles the document.
  uint32_t paletteLine = text("New Palette: the palette opens and the document is retitled");
  uint32_t newTitle = text("Untitled - with a palette");
  uint32_t newPalette = code.offset();
  code.prologue(4);
  trace(paletteLine);
  createWindow(paletteDescription, palette);
  code.pushDataAddress(newTitle);
  code.pushDataWord(document);
  code.callNamed("windowTitleSetter");
  code.callSite({});
  code.addEsp(8);
  code.movRegImm(Reg::eax, 1);
  code.endFunction({});

  // New Palette enables itself whenever a menu opens; the Edit items,
  // plain MenuItems without handlers, show greyed.
  uint32_t enableSelf = code.offset();
  code.prologue(4);
  code.pushFrame(8);
  code.callNamed("RuntimeEnableMenu");
  code.addEsp(4);
  code.endFunction({});

  // The Hello button's Action traces a line; Alt+H or Return pushes it.
  uint32_t hello = tracer("Action: the Hello button was pushed");

  // The canvas's Paint(g): a filled background, a thick line, ovals, a
  // rounded rectangle and text, all through the Graphics it is given.
  constexpr int32_t graphics = 12;
  auto draw = [&](const char* entry, std::initializer_list<int32_t> words) {
    for (auto word = std::rbegin(words); word != std::rend(words); ++word) code.pushImm(*word);
    code.pushFrame(graphics);
    code.callNamed(entry);
    code.callSite({});
    code.addEsp(int32_t(4 * (words.size() + 1)));
  };
  uint32_t caption = text("Drawn through Graphics");
  uint32_t paint = code.offset();
  code.prologue(4);
  draw("graphicsForeColorSetter", {0xFFFFFF});
  draw("RuntimeGraphicsFillRect", {0, 0, 310, 250});
  draw("graphicsForeColorSetter", {0x1F4E79});
  draw("RuntimeGraphicsDrawRect", {0, 0, 310, 250});
  draw("graphicsForeColorSetter", {0xE07B39});
  draw("RuntimeGraphicsFillOval", {20, 20, 120, 80});
  draw("graphicsForeColorSetter", {0x2E8B57});
  draw("RuntimeGraphicsFillRoundRect", {160, 24, 120, 70, 24, 24});
  draw("graphicsForeColorSetter", {0x1F4E79});
  draw("graphicsPenHeightSetter", {3});
  draw("RuntimeGraphicsDrawLine", {20, 130, 290, 170});
  draw("graphicsPenHeightSetter", {1});
  draw("RuntimeGraphicsDrawOval", {200, 150, 80, 80});
  draw("graphicsTextSizeSetter", {14});
  code.pushImm(0);
  code.pushImm(220);
  code.pushImm(20);
  code.pushDataAddress(caption);
  code.pushFrame(graphics);
  code.callNamed("RuntimeGraphicsDrawString");
  code.callSite({});
  code.addEsp(20);
  code.endFunction({});

  auto subclass = [&classes](uint32_t index, const char* name, uint32_t super, uint32_t size) {
    ClassEntry& entry = classes[index];
    entry.name = name;
    entry.superIndex = int32_t(super);
    entry.instanceSize = size;
    return &entry;
  };
  subclass(documentIndex, "DocumentWindow", windowIndex, 120)->handlers = {
      {"Close", tracer("Close: the document window closes"), 0}};
  subclass(paletteIndex, "PaletteWindow", windowIndex, 120)->handlers = {
      {"Close", tracer("Close: the palette closes"), 0}};
  subclass(demoItemIndex, "DemoItem", menuItemIndex, 76)->handlers = {{"EnableMenu", enableSelf, 0}};
  subclass(helloButtonIndex, "HelloButton", pushButtonIndex, 160)->handlers = {{"Action", hello, 0}};
  subclass(sketchIndex, "Sketch", canvasIndex, 160)->handlers = {{"Paint", paint, 0}};
  ClassEntry& application = *subclass(demoAppIndex, "DemoApp", applicationIndex, 28);
  application.handlers = {{"Open", open, 0}, {"NewDocument", newDocument, 0}};
  application.constants = {{"FileNewPalette", newPalette, true}};

  auto item = [](const char* itemText, const char* name, uint32_t itemClass, const char* commandKey = "") {
    MenuEntry entry;
    entry.text = itemText;
    entry.name = name;
    entry.classNumber = itemClass;
    entry.commandKey = commandKey;
    return entry;
  };
  MenuEntry file = item("&File", "", 0), edit = item("&Edit", "", 0);
  file.items = {item("&New Palette", "FileNewPalette", demoItemIndex, "N"),
                item("-", "FileSeparator", menuItemIndex), item("&Quit", "FileQuit", quitItemIndex, "Q")};
  edit.items = {item("&Undo", "EditUndo", menuItemIndex, "Z"), item("-", "EditSeparator", menuItemIndex),
                item("Cu&t", "EditCut", menuItemIndex, "X"), item("&Copy", "EditCopy", menuItemIndex, "C"),
                item("&Paste", "EditPaste", menuItemIndex, "V")};
  Settings settings;
  settings.title = "kova demo";

  std::vector<uint32_t> entries;
  for (const ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
  std::vector<std::optional<uint32_t>> items = {data.settingsItem(settingsStream(settings)),
                                                data.menuBarItem(menuDescription({file, edit}))};
  const uint32_t descriptor = data.imageDescriptor(entries, items);
  data.setDescriptor(descriptor);
  const std::string banner =
      "kova demo: image loaded, linked and running; its windows are open until it is quit\r\n";
  const uint32_t bannerText = data.bytes(Bytes(banner.begin(), banner.end()));
  data.align4();

  constexpr int32_t written = -8;
  data.setEntryPoint(code.offset());
  code.prologue(8);
  code.pushImm(0);
  code.leaRegFrame(Reg::eax, written);
  code.pushReg(Reg::eax);
  code.pushImm(int32_t(banner.size()));
  code.pushDataAddress(bannerText);
  code.pushImm(kStdOutputHandle);
  code.callNamed(kGetStdHandle);
  code.pushReg(Reg::eax);
  code.callNamed(kWriteFile);
  code.pushDataAddress(descriptor);
  code.callNamed("RuntimeInit");
  code.callSite({});
  code.addEsp(4);
  code.callNamed("RuntimeRun");
  code.callSite({});
  code.pushImm(kDemoExitCode);
  code.callNamed(kExitProcess);
  code.endFunction({});
  return assemble(code, data);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

int usage() {
  std::fputs(
      "usage: kovakit sample-code OUT.bin        raw code block using every emitter operation\n"
      "       kovakit demo OUT.exe ENGINE.exe    demo application packaged onto the engine\n"
      "       kovakit demo-files DIRECTORY       demo application as side files\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "sample-code") {
      writeBytes(std::string(args[1]), sampleCode().code());
    } else if (args.size() == 3 && args[0] == "demo") {
      packageExecutable(demoImage(), std::string(args[2]), std::string(args[1]));
    } else if (args.size() == 2 && args[0] == "demo-files") {
      writeSideFiles(demoImage(), std::string(args[1]));
    } else {
      return usage();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kovakit: %s\n", error.what());
    return 1;
  }
  return 0;
}
