// Drawing in a running application: a kit-built image opens a window whose
// Paint handler fills a square and a canvas whose Paint handler draws one of
// every kind of drawing, beside the engine-drawn static text, rectangle,
// oval, rounded rectangle and line. The test process reads the screen, keeps
// a picture of the window as an artefact, and clicks the canvas: its
// MouseDown and MouseUp come in canvas coordinates, and drawing through the
// window's Graphics after the window closed is refused with a report.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver.h"
#include "tests/support/input.h"
#include "tests/support/screen.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::EngineRun;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One control of the window: the index of its class among the image's class entries, and its
// properties as name and value texts.
struct ControlRecord {
  int32_t classIndex;
  Pairs properties;
};

// Wraps kit::windowDescription, so that each control can be given with a plain int class index.
kit::Bytes description(int32_t windowClass, const Pairs& properties, const std::vector<ControlRecord>& controls) {
  std::vector<kit::ControlDescription> described;
  for (const ControlRecord& control : controls) described.push_back({uint32_t(control.classIndex), control.properties});
  return kit::windowDescription(uint32_t(windowClass), properties, described);
}

// These indices must follow the order in which build adds class entries: the eight referenced
// builtin classes first, then MyWindow, MyCanvas and MyApp.
enum : int32_t {
  applicationClass, windowClass, canvasClass, staticTextClass, rectangleClass, ovalClass, roundRectangleClass,
  lineClass, myWindowClass, myCanvasClass, myAppClass
};

// Canvas placement in the window, and the colours drawn.
constexpr int32_t canvasLeft = 120, canvasTop = 20;
// All are 0xRRGGBB, the form screenPixel returns.
constexpr uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, black = 0, grey = 0xC0C0C0;
// Passed to canvasScroll in windowOpen; the probes expect the control inside the canvas 40 pixels
// to the right of where it is placed.
constexpr int32_t scrolled = 40;   // the window's Open scrolls the canvas this far right

// A bottom-up 24-bit bitmap file of 8 x 6: the top three rows orange, the
// bottom three cyan on the left half and magenta on the right.
constexpr uint32_t orange = 0xFF8000, cyan = 0x00FFFF, magenta = 0xFF00FF;
// Each row is 8 pixels of 3 bytes, 24 bytes in all, which is already a multiple of 4, so the rows
// need no padding.
kit::Bytes bitmapFile() {
  constexpr int32_t width = 8, height = 6, rowBytes = 24, bitsAt = 54;
  kit::Bytes file(bitsAt + rowBytes * height, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, bitsAt);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  file[26] = 1;
  file[28] = 24;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t colour = y < 3 ? orange : x < 4 ? cyan : magenta;
      // Row y is stored at height-1-y because the file is bottom-up; y 0 is the last row in the
      // file.
      size_t at = bitsAt + size_t(height - 1 - y) * rowBytes + size_t(x) * 3;
      // The bytes go blue, green, red: orange 0xFF8000 is stored as 00, 80, FF.
      file[at] = uint8_t(colour);
      file[at + 1] = uint8_t(colour >> 8);
      file[at + 2] = uint8_t(colour >> 16);
    }
  return file;
}

// One argument to an entry called from a Paint handler: either the handler's Graphics, or a value
// pushed as an immediate.
struct Arg {
  bool graphics;   // the handler's Graphics argument
  int32_t value;
};
// Builders for Arg; the value of g is unused.
Arg g() { return {true, 0}; }
Arg n(int32_t value) { return {false, value}; }

// Writes the code and data of a kit-built image. counter holds the decimal digits recorded by
// handlers and becomes the exit code. variable is where the application's Open stores the window
// it creates, which MouseUp reads. savedGraphics keeps the window's Graphics across its closing.
struct App {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  uint32_t counter = data.word(0);
  uint32_t variable = data.word(0);
  uint32_t savedGraphics = data.word(0);

  // Multiplies counter by ten through additions, with eax going c, 2c, 4c, 5c, 10c, and then adds
  // the digit: 78 becomes 789 with digit 9.
  void appendDigit(int32_t digit) {
    code.movRegDataWord(Reg::eax, counter);
    code.movRegReg(Reg::ecx, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::ecx);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegImm(Reg::eax, digit);
    code.movDataWordReg(counter, Reg::eax);
  }
  // Calls an entry from a Paint handler, whose Graphics is at [ebp+12].
  void call(const char* entry, std::vector<Arg> args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      if (it->graphics) code.pushFrame(12);
      else code.pushImm(it->value);
    }
    code.callNamed(entry);
    code.callSite({});
    code.addEsp(4 * int32_t(args.size()));
  }
  // Pushes, last first, the five words that RuntimeGraphicsDrawString takes: the Graphics, the
  // string, x, y and a wrap width of 0. The string is a constant in the data section.
  void drawString(const char* text, int32_t x, int32_t y) {
    uint32_t at = data.constString(text);
    code.pushImm(0);
    code.pushImm(y);
    code.pushImm(x);
    code.pushDataAddress(at);
    code.pushFrame(12);
    code.callNamed("RuntimeGraphicsDrawString");
    code.callSite({});
    code.addEsp(20);
  }

  // Fills the square (10,10) to (49,49) blue, under the probe at (30,30).
  uint32_t windowPaint() {
    uint32_t at = code.offset();
    code.prologue(4);
    call("graphicsForeColorSetter", {g(), n(int32_t(blue))});
    call("RuntimeGraphicsFillRect", {g(), n(10), n(10), n(40), n(40)});
    code.endFunction({});
    return at;
  }

  uint32_t canvasPaint() {
    uint32_t at = code.offset();
    // The 8-byte frame holds the array pointer at [ebp-4].
    code.prologue(8);
    // Each shape is preceded by its colour, and each canvas probe in the test sits inside one
    // shape.
    call("graphicsForeColorSetter", {g(), n(int32_t(red))});
    call("RuntimeGraphicsFillRect", {g(), n(0), n(0), n(40), n(30)});
    call("graphicsForeColorSetter", {g(), n(int32_t(green))});
    call("RuntimeGraphicsFillOval", {g(), n(50), n(0), n(40), n(30)});
    call("graphicsForeColorSetter", {g(), n(int32_t(blue))});
    call("RuntimeGraphicsFillRoundRect", {g(), n(100), n(0), n(60), n(30), n(16), n(16)});
    call("graphicsForeColorSetter", {g(), n(int32_t(black))});
    // The line is drawn with pen height 3 and the outlines with pen width 2; each is set back to 1
    // afterwards.
    call("graphicsPenHeightSetter", {g(), n(3)});
    call("RuntimeGraphicsDrawLine", {g(), n(0), n(40), n(170), n(55)});
    call("graphicsPenHeightSetter", {g(), n(1)});
    call("graphicsPenWidthSetter", {g(), n(2)});
    call("RuntimeGraphicsDrawRect", {g(), n(5), n(65), n(40), n(25)});
    call("RuntimeGraphicsDrawOval", {g(), n(55), n(65), n(40), n(25)});
    call("RuntimeGraphicsDrawRoundRect", {g(), n(105), n(65), n(50), n(25), n(12), n(12)});
    call("graphicsPenWidthSetter", {g(), n(1)});
    // A filled triangle from an integer array: x1, y1, x2, y2, x3, y3 from element 1.
    code.callNamed("RuntimeCreateArray");
    code.callSite({});
    code.pushImm(6);
    code.pushImm(0);
    code.pushReg(Reg::eax);
    code.callNamed("RuntimeArrayCreateAddIndex");
    code.callSite({});
    code.addEsp(12);
    code.movFrameReg(-4, Reg::eax);
    // The points are (10,150), (50,150) and (30,100); the test's probe at canvas (30,140) lies
    // inside the triangle.
    const int32_t triangle[] = {0, 10, 150, 50, 150, 30, 100};
    // Each write is RuntimeDirectWriteIntArray(array, index, value), with the arguments pushed
    // last first.
    for (int32_t i = 1; i <= 6; ++i) {
      code.pushImm(triangle[i]);
      code.pushImm(i);
      code.pushFrame(-4);
      code.callNamed("RuntimeDirectWriteIntArray");
      code.callSite({});
      code.addEsp(12);
    }
    call("graphicsForeColorSetter", {g(), n(0x8000FF)});
    // graphicsFillPolygon takes the Graphics, then the array.
    code.pushFrame(-4);
    code.pushFrame(12);
    code.callNamed("graphicsFillPolygon");
    code.callSite({});
    code.addEsp(8);
    code.pushFrame(-4);
    // Disposed of once filled, so every Paint makes and frees its own array.
    code.callNamed("RuntimeDisposeIntArray");
    code.callSite({});
    code.addEsp(4);
    call("graphicsForeColorSetter", {g(), n(0x804000)});
    call("graphicsBoldSetter", {g(), n(1)});
    drawString("Canvas text", 60, 115);
    call("graphicsDrawCautionIcon", {g(), n(130), n(110)});
    // The pixel at (175,155) is near the canvas's lower right corner, inside its 180 x 160 size.
    call("graphicsPixelSetter", {g(), n(175), n(155), n(int32_t(red))});
    code.endFunction({});
    return at;
  }

  // Window Open: the canvas gets a grey Backdrop made by drawing into a new
  // picture, then its contents and the controls inside it scroll 40 right.
  uint32_t windowOpen() {
    uint32_t at = code.offset();
    uint32_t name = data.constString("Sketch");
    // Frame slots for the locals, inside the 16-byte frame.
    constexpr int32_t canvas = -4, picture = -8, graphics = -12;
    auto callEntry = [&](const char* entry, int32_t words) {
      code.callNamed(entry);
      code.callSite({});
      code.addEsp(4 * words);
    };
    code.prologue(16);
    code.pushDataAddress(name);
    // [ebp+8] is the window the handler runs for; the control is looked up by the canvas's name.
    code.pushFrame(8);
    callEntry("RuntimeControlFetch", 2);
    code.movFrameReg(canvas, Reg::eax);
    // Pushed last first, so the call is newPicture(180, 160, 32), a picture the size of the
    // canvas.
    for (int32_t word : {32, 160, 180}) code.pushImm(word);
    callEntry("newPicture", 3);
    code.movFrameReg(picture, Reg::eax);
    code.pushReg(Reg::eax);
    callEntry("pictureGraphicsGetter", 1);
    code.movFrameReg(graphics, Reg::eax);
    code.pushImm(int32_t(grey));
    code.pushFrame(graphics);
    callEntry("graphicsForeColorSetter", 2);
    // FillRect(graphics, 0, 0, 180, 160) covers the whole picture in grey.
    for (int32_t word : {160, 180, 0, 0}) code.pushImm(word);
    code.pushFrame(graphics);
    callEntry("RuntimeGraphicsFillRect", 5);
    // The Graphics is released as soon as the picture is filled.
    code.pushFrame(graphics);
    callEntry("RuntimeUnlockObject", 1);
    code.pushFrame(picture);
    code.pushFrame(canvas);
    // canvasBackdropSetter(canvas, picture); afterwards the handler releases its own reference to
    // the picture.
    callEntry("canvasBackdropSetter", 2);
    code.pushFrame(picture);
    callEntry("RuntimeUnlockObject", 1);
    // The call is canvasScroll(canvas, 40, 0, 0, 0, -10000, -10000, 1), eight words with the
    // canvas.
    for (int32_t word : {1, -10000, -10000, 0, 0, 0, scrolled}) code.pushImm(word);
    code.pushFrame(canvas);
    callEntry("canvasScroll", 8);
    code.endFunction({});
    return at;
  }

  // MouseDown (canvas, X, Y): records 7 when the point is (30, 40), and
  // takes the drag (answers True).
  uint32_t mouseDown() {
    uint32_t at = code.offset();
    kit::Label skip = code.newLabel();
    code.prologue(4);
    // [ebp+12] and [ebp+16] hold X and Y. The test clicks at canvasLeft + 30, canvasTop + 40, so
    // this match shows that they arrive relative to the canvas.
    code.movRegFrame(Reg::eax, 12);
    code.cmpRegImm(Reg::eax, 30);
    code.jcc(kit::Cond::ne, skip);
    code.movRegFrame(Reg::eax, 16);
    code.cmpRegImm(Reg::eax, 40);
    code.jcc(kit::Cond::ne, skip);
    appendDigit(7);
    code.bind(skip);
    // eax 1 is the True result, returned whether or not the point matched.
    code.movRegImm(Reg::eax, 1);
    code.endFunction({});
    return at;
  }

  // MouseUp: records 8, keeps the window's Graphics, closes the window and
  // draws through that Graphics again (the report), then records 9.
  uint32_t mouseUp() {
    uint32_t at = code.offset();
    code.prologue(4);
    appendDigit(8);
    // windowGraphicsGetter(window), with the window read from variable.
    code.pushDataWord(variable);
    code.callNamed("windowGraphicsGetter");
    code.callSite({});
    code.addEsp(4);
    code.movDataWordReg(savedGraphics, Reg::eax);
    code.pushDataWord(variable);
    // RuntimeCloseWindow(window).
    code.callNamed("RuntimeCloseWindow");
    code.callSite({});
    code.addEsp(4);
    // DrawLine(saved, 0, 0, 5, 5) on the Graphics of the closed window; the test expects the
    // resulting report as the run's only dialog.
    for (int32_t value : {5, 5, 0, 0}) code.pushImm(value);
    code.pushDataWord(savedGraphics);
    code.callNamed("RuntimeGraphicsDrawLine");
    code.callSite({});
    code.addEsp(20);
    // Digit 9 is recorded only if execution goes on after the report.
    appendDigit(9);
    code.pushDataWord(savedGraphics);
    // The Graphics from windowGraphicsGetter is released last.
    code.callNamed("RuntimeUnlockObject");
    code.callSite({});
    code.addEsp(4);
    code.endFunction({});
    return at;
  }

  kit::Image build(const kit::Bytes& window) {
    // The window description goes into the data section word-aligned. The application's Open below
    // creates the window from it and stores the window in variable.
    data.align4();
    uint32_t descriptionAt = data.bytes(window);
    data.align4();
    uint32_t open = code.offset();
    code.prologue(4);
    code.pushDataAddress(variable);
    code.pushDataAddress(descriptionAt);
    code.callNamed("RuntimeCreateWindow");
    code.callSite({});
    code.addEsp(8);
    code.endFunction({});

    // MyWindow and MyCanvas subclass Window and Canvas by index and carry the handlers built
    // above. Each handler's code is emitted while its entry is filled in.
    kit::ClassEntry myWindow;
    myWindow.name = "MyWindow";
    myWindow.superIndex = windowClass;
    myWindow.instanceSize = 120;
    myWindow.handlers = {{"Paint", windowPaint(), 0}, {"Open", windowOpen(), 0}};
    kit::ClassEntry myCanvas;
    myCanvas.name = "MyCanvas";
    myCanvas.superIndex = canvasClass;
    myCanvas.instanceSize = 108;
    myCanvas.handlers = {{"Paint", canvasPaint(), 0}, {"MouseDown", mouseDown(), 0}, {"MouseUp", mouseUp(), 0}};
    kit::ClassEntry myApp;
    myApp.name = "MyApp";
    myApp.superIndex = applicationClass;
    myApp.instanceSize = 28;
    myApp.handlers = {{"Open", open, 0}};
    std::vector<uint32_t> entries;
    // The referenced builtin classes go first, in the order of the enum.
    for (const char* name : {"Application", "Window", "Canvas", "StaticText", "Rectangle", "Oval", "RoundRectangle",
                             "Line"})
      entries.push_back(data.classEntry(kit::ClassEntry::reference(name)));
    for (const kit::ClassEntry* entry : {&myWindow, &myCanvas, &myApp}) entries.push_back(data.classEntry(*entry));
    // The window's Backdrop property "1" names this item.
    uint32_t picture = data.pictureItem(0, bitmapFile());   // item 1: the window's Backdrop
    uint32_t descriptor = data.imageDescriptor(entries, {picture});
    // When the application finishes, the process exits with counter as its code.
    kit::startApplication(code, data, descriptor);
    code.pushDataWord(counter);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.endFunction({});
    return kit::assemble(code, data);
  }
};

// GetPixel gives a COLORREF with red in the low byte; this reorders it to 0xRRGGBB.
uint32_t screenPixel(int32_t x, int32_t y) {
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
}

using kova::test::keepScreen;

}  // namespace

TEST(GraphicsWindow, PaintHandlersAndEngineDrawnControlsReachTheScreen) {
  App app;
  // The window's Backdrop is item 1, the 8 x 6 bitmap, drawn at the client's corner. Colour
  // properties are decimal 0xRRGGBB values: 65280 green, 255 blue, 16711680 red, 16776960 yellow,
  // 16711935 magenta.
  kit::Bytes window = description(
      myWindowClass,
      {{"Title", "Drawing"}, {"Left", "60"}, {"Top", "40"}, {"Width", "320"}, {"Height", "240"}, {"Visible", "True"},
       {"HasBackColor", "True"}, {"BackColor", "16777215"}, {"Backdrop", "1"}},
      {{myCanvasClass,
        {{"Name", "Sketch"}, {"Left", std::to_string(canvasLeft)}, {"Top", std::to_string(canvasTop)},
         {"Width", "180"}, {"Height", "160"}, {"Visible", "True"}, {"Enabled", "True"}}},
       {rectangleClass,
        {{"Name", "Inner"}, {"Left", "180"}, {"Top", "145"}, {"Width", "16"}, {"Height", "16"}, {"Visible", "True"},
         {"Enabled", "True"}, {"FillColor", "65280"}, {"BorderWidth", "0"}}},
       {staticTextClass,
        {{"Name", "Label"}, {"Left", "10"}, {"Top", "60"}, {"Width", "100"}, {"Height", "20"}, {"Visible", "True"},
         {"Enabled", "True"}, {"Text", "Static text"}, {"TextColor", "16711680"}, {"TextSize", "14"}}},
       {rectangleClass,
        {{"Name", "Box"}, {"Left", "10"}, {"Top", "190"}, {"Width", "30"}, {"Height", "20"}, {"Visible", "True"},
         {"Enabled", "True"}, {"FillColor", "65280"}, {"BorderWidth", "2"}, {"TopLeftColor", "255"},
         {"BottomRightColor", "0"}}},
       {ovalClass,
        {{"Name", "Ring"}, {"Left", "50"}, {"Top", "190"}, {"Width", "30"}, {"Height", "20"}, {"Visible", "True"},
         {"Enabled", "True"}, {"FillColor", "16776960"}, {"BorderColor", "255"}, {"BorderWidth", "2"}}},
       {roundRectangleClass,
        {{"Name", "Pill"}, {"Left", "90"}, {"Top", "190"}, {"Width", "40"}, {"Height", "20"}, {"Visible", "True"},
         {"Enabled", "True"}, {"FillColor", "16711935"}, {"OvalWidth", "16"}, {"OvalHeight", "16"}}},
       {lineClass,
        {{"Name", "Rule"}, {"X1", "10"}, {"Y1", "100"}, {"X2", "100"}, {"Y2", "120"}, {"BorderWidth", "3"},
         {"LineColor", "255"}, {"Visible", "True"}}}});
  struct Probe {
    const char* what;
    int32_t x, y;   // client coordinates
    uint32_t expected;
  };
  // The Inner rectangle at (180,145) lies inside the canvas, which spans x 120 to 300 and y 20 to
  // 180, so it scrolls with the canvas. Its old place at 188 shows the grey canvas backdrop. The
  // canvas Paint probes sit at the drawing's unscrolled places.
  const Probe probes[] = {
      {"window Paint: filled square", 30, 30, blue},
      {"window Backdrop from the image: top rows", 1, 1, orange},
      {"window Backdrop: bottom left", 1, 4, cyan},
      {"window Backdrop: bottom right", 6, 5, magenta},
      {"window Backdrop: its own size only", 9, 1, 0xFFFFFF},
      {"window background", 60, 150, 0xFFFFFF},
      {"canvas Paint: filled rectangle at the canvas's corner", canvasLeft + 1, canvasTop + 1, red},
      {"canvas Paint: filled oval", canvasLeft + 70, canvasTop + 15, green},
      {"canvas Paint: filled round rectangle", canvasLeft + 130, canvasTop + 15, blue},
      {"canvas Paint: pixel", canvasLeft + 175, canvasTop + 155, red},
      {"canvas Paint: polygon", canvasLeft + 30, canvasTop + 140, 0x8000FF},
      {"Rectangle fill", 25, 200, green},
      {"Rectangle top-left border", 25, 190, blue},
      {"Rectangle bottom-right border", 25, 209, black},
      {"Oval fill", 65, 200, 0xFFFF00},
      {"RoundRectangle fill", 110, 200, 0xFF00FF},
      {"Line", 55, 110, blue},
      {"canvas Backdrop", canvasLeft + 150, canvasTop + 150, grey},
      {"a control inside the canvas, scrolled with it", 188 + scrolled, 153, green},
      {"where it was before the scroll", 188, 153, grey},
  };
  RECT client{};
  int step = 0;
  std::vector<std::string> wrong;
  bool staticTextInked = false;
  // A fresh temporary directory holds the packaged executable.
  std::string dir = kova::test::makeTempDirectory("graphics");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(app.build(window), kova::test::enginePath(), exe);
  // The callback is called repeatedly, with the time waited so far. step stays 0 until the window
  // is in front and drawn, so the probes are repeated until they pass or 5 s have gone.
  EngineRun result = kova::test::runEngine(exe, dir, "", IDOK, 30000, [&](DWORD process, DWORD waited) {
        HWND found = kova::test::findProcessWindow(process, "KVWindow");
        if (step == 0 && found && GetForegroundWindow() == found) {
          client = kova::test::clientOnScreen(found);
          // Drawn once every probe shows its colour (or after 5 s, to report).
          wrong.clear();
          for (const Probe& p : probes) {
            uint32_t seen = screenPixel(client.left + p.x, client.top + p.y);
            if (seen != p.expected) wrong.push_back(std::string(p.what) + ": " + std::to_string(seen));
          }
          staticTextInked = false;
          // Any red pixel inside the label's 100 x 20 bounds counts, since the exact glyph pixels
          // are not fixed.
          for (int32_t y = 60; y < 80 && !staticTextInked; ++y)
            for (int32_t x = 10; x < 110 && !staticTextInked; ++x)
              staticTextInked = screenPixel(client.left + x, client.top + y) == red;
          if ((wrong.empty() && staticTextInked) || waited > 5000) {
            // The screen is kept before the click, so the picture shows the window as it was
            // drawn.
            keepScreen(client, "graphics_canvas");
            // These are the client coordinates of canvas point (30,40), which MouseDown checks;
            // setting step to 1 makes this happen only once.
            kova::test::clickAt(client.left + canvasLeft + 30, client.top + canvasTop + 40);
            step = 1;
          }
        }
      });
  EXPECT_EQ(step, 1) << "the window never became the active one";
  EXPECT_TRUE(wrong.empty()) << [&] {
    std::string all;
    for (const std::string& w : wrong) all += w + "\n";
    return all;
  }();
  EXPECT_TRUE(staticTextInked) << "no red text in the static text's bounds";
  EXPECT_FALSE(result.timedOut);
  // The only dialog is the report from drawing after the window closed.
  ASSERT_EQ(result.dialogs.size(), 1u) << kova::test::dialogTexts(result);
  EXPECT_NE(result.dialogs[0].text.find("Failed Assertion"), std::string::npos);
  EXPECT_NE(result.dialogs[0].text.find("Graphics"), std::string::npos);
  EXPECT_EQ(result.exitCode, 789u) << "7: MouseDown at canvas (30, 40); 8: MouseUp; 9: after the refused drawing";
}

namespace {

// An application without windows whose Open asks for a colour starting from
// 0x123456 (digit 2 when chosen, 1 when cancelled; 3 when the colour is
// 0x123456 afterwards) and then opens the print dialog (4 when that gives
// nil, 5 otherwise). It ends when Open returns: it has no window.
kit::Image dialogApplication() {
  App app;
  // The colour variable starts at 0x123456; selectColor gets its address, so the dialog can change
  // it.
  uint32_t colour = app.data.word(0x123456);
  uint32_t open = app.code.offset();
  kit::Label unchanged = app.code.newLabel(), nothing = app.code.newLabel(), done = app.code.newLabel();
  app.code.prologue(4);
  // selectColor(&colour, 0), pushed last first.
  app.code.pushImm(0);
  app.code.pushDataAddress(colour);
  app.code.callNamed("selectColor");
  app.code.callSite({});
  app.code.addEsp(8);
  app.code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al: the Boolean result
  // True, 1, becomes digit 2 and False, 0, becomes digit 1; counter is 0 here, so adding the digit
  // sets it.
  app.code.addRegImm(Reg::eax, 1);
  app.code.movRegReg(Reg::edx, Reg::eax);
  app.code.movRegDataWord(Reg::eax, app.counter);
  app.code.addRegReg(Reg::eax, Reg::edx);
  app.code.movDataWordReg(app.counter, Reg::eax);
  // Digit 3 is added only when the colour still equals its starting value.
  app.code.movRegDataWord(Reg::eax, colour);
  app.code.cmpRegImm(Reg::eax, 0x123456);
  app.code.jcc(kit::Cond::ne, unchanged);
  app.appendDigit(3);
  app.code.bind(unchanged);
  app.code.pushImm(0);
  app.code.callNamed("RuntimeOpenPrinterDialog");
  app.code.callSite({});
  app.code.addEsp(4);
  // A nil Graphics from the print dialog records 4; any other is unlocked and records 5.
  app.code.testRegReg(Reg::eax, Reg::eax);
  app.code.jcc(kit::Cond::e, nothing);
  app.code.pushReg(Reg::eax);
  app.code.callNamed("RuntimeUnlockObject");
  app.code.callSite({});
  app.code.addEsp(4);
  app.appendDigit(5);
  app.code.jmp(done);
  app.code.bind(nothing);
  app.appendDigit(4);
  app.code.bind(done);
  app.code.endFunction({});

  kit::ClassEntry myApp;
  myApp.name = "MyApp";
  // Index 0 is the Application entry, placed first in entries below.
  myApp.superIndex = 0;
  myApp.instanceSize = 28;
  myApp.handlers = {{"Open", open, 0}};
  std::vector<uint32_t> entries = {app.data.classEntry(kit::ClassEntry::reference("Application")),
                                   app.data.classEntry(myApp)};
  uint32_t descriptor = app.data.imageDescriptor(entries, {});
  // Here the descriptor and entry point are set by hand: the entry runs RuntimeInit with the
  // descriptor, then RuntimeRun, then exits with counter as its code.
  app.data.setDescriptor(descriptor);
  app.data.setEntryPoint(app.code.offset());
  app.code.prologue(4);
  app.code.pushDataAddress(descriptor);
  app.code.callNamed("RuntimeInit");
  app.code.callSite({});
  app.code.addEsp(4);
  // RuntimeRun takes no arguments, so nothing is removed after it.
  app.code.callNamed("RuntimeRun");
  app.code.callSite({});
  app.code.pushDataWord(app.counter);
  app.code.callNamed("!Xkernel32.dll!ExitProcess");
  app.code.endFunction({});
  return kit::assemble(app.code, app.data);
}

}  // namespace

TEST(GraphicsWindow, TheColourAndPrintDialogsAnswerAsTheUserDoes) {
  struct Case {
    int button;
    uint32_t exitCode;
    const char* what;
  };
  // Cancel gives 1, 3 and 4, so 134. OK gives 2, 3 and 4, so 234, with the colour still 0x123456
  // and the print dialog still nil.
  for (const Case& c : {Case{IDCANCEL, 134, "cancelled: false, colour kept, no printer"},
                        Case{IDOK, 234, "chosen: true, the colour it started from"}}) {
    // Each case gets a fresh directory and executable.
    std::string dir = kova::test::makeTempDirectory("dialogs");
    std::string exe = dir + "\\app.exe";
    kit::packageExecutable(dialogApplication(), kova::test::enginePath(), exe);
    EngineRun result = kova::test::runEngine(exe, dir, "", c.button, 30000);
    EXPECT_FALSE(result.timedOut) << c.what;
    ASSERT_FALSE(result.dialogs.empty()) << c.what;
    // The colour dialog is the first one shown.
    EXPECT_EQ(result.dialogs[0].caption, "Color") << c.what;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "; dialogs " << kova::test::dialogTexts(result);
  }
}
