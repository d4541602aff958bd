// Pictures of representative windows: kit-built applications open an MDI
// frame with two children, a modal window over its owner, and a document
// window whose menu is pulled down; this program captures the screen (a
// BitBlt of the screen into a DIB), keeps each picture as a BMP under
// artefacts/ in the build tree, and checks that the pixels show what the
// window handles say: each window's back colour inside its client area,
// where Win32 says the window is, in front of what it covers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver.h"
#include "tests/support/input.h"
#include "tools/kit/kit.h"

using kit::Reg;
using kova::test::EngineRun;
using kova::test::clickAt;
using kova::test::clientOnScreen;
using kova::test::dialogTexts;
using kova::test::typeChord;

namespace {

constexpr uint32_t endedByTheLoop = 7;
enum : uint32_t { applicationClass, windowClass, menuItemClass, quitItemClass, autoItemClass, myWindowClass, myAppClass };

// Back colours as the descriptions give them (0x00RRGGBB) and as the screen shows them.
constexpr uint32_t rose = 0xF0C8C8, mint = 0xC8F0C8, sand = 0xF4EEDC, sky = 0xCFE0F4;
COLORREF onScreen(uint32_t rgb) { return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

kit::Bytes window(const char* title, int left, int top, int width, int height, int frame, uint32_t backColour) {
  return kit::windowDescription(myWindowClass, {{"Title", title}, {"Left", std::to_string(left)},
                                                {"Top", std::to_string(top)}, {"Width", std::to_string(width)},
                                                {"Height", std::to_string(height)}, {"Frame", std::to_string(frame)},
                                                {"CloseBox", "True"}, {"HasBackColor", "True"},
                                                {"BackColor", std::to_string(backColour)}, {"Visible", "True"}});
}

// An application whose Open creates the windows described, in order; it
// exits with `endedByTheLoop` once its loop ends.
kit::Image application(const std::vector<kit::Bytes>& windows, bool multipleDocument,
                       const std::vector<kit::MenuEntry>& menus = {}) {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  std::vector<uint32_t> variables, descriptions;
  for (const kit::Bytes& description : windows) {
    variables.push_back(data.word(0));
    descriptions.push_back(data.bytes(description));
    data.align4();
  }
  uint32_t open = code.offset();
  code.prologue(4);
  for (size_t i = 0; i < windows.size(); ++i) {
    code.pushDataAddress(variables[i]);
    code.pushDataAddress(descriptions[i]);
    code.callNamed("RuntimeCreateWindow");
    code.callSite({});
    code.addEsp(8);
  }
  code.endFunction({});
  uint32_t enableSelf = code.offset();
  code.prologue(4);
  code.pushFrame(8);
  code.callNamed("RuntimeEnableMenu");
  code.addEsp(4);
  code.endFunction({});

  auto subclass = [](const char* name, uint32_t super, uint32_t size) {
    kit::ClassEntry entry;
    entry.name = name;
    entry.superIndex = int32_t(super);
    entry.instanceSize = size;
    return entry;
  };
  std::vector<kit::ClassEntry> classes = {
      kit::ClassEntry::reference("Application"), kit::ClassEntry::reference("Window"),
      kit::ClassEntry::reference("MenuItem"), kit::ClassEntry::reference("QuitMenuItem"),
      subclass("AutoItem", menuItemClass, 76), subclass("MyWindow", windowClass, 120),
      subclass("MyApp", applicationClass, 28)};
  classes[autoItemClass].handlers = {{"EnableMenu", enableSelf, 0}};
  classes[myAppClass].handlers = {{"Open", open, 0}};
  kit::Settings settings;
  settings.multipleDocument = multipleDocument;
  settings.title = "Screenshot Test";
  std::vector<std::optional<uint32_t>> items = {data.settingsItem(kit::settingsStream(settings))};
  if (!menus.empty()) items.push_back(data.menuBarItem(kit::menuDescription(menus)));
  std::vector<uint32_t> entries;
  for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
  uint32_t descriptor = data.imageDescriptor(entries, items);
  kit::startApplication(code, data, descriptor);
  code.pushImm(int32_t(endedByTheLoop));
  code.callNamed("!Xkernel32.dll!ExitProcess");
  code.endFunction({});
  return kit::assemble(code, data);
}

EngineRun run(const kit::Image& image, const kova::test::Poll& poll) {
  std::string dir = kova::test::makeTempDirectory("screenshot");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(image, kova::test::enginePath(), exe);
  return kova::test::runEngine(exe, dir, "", IDOK, 30000, poll);
}

// ---------------------------------------------------------------- pictures

// The whole screen, 24-bit, top row first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;
  COLORREF at(POINT point) const {
    if (point.x < 0 || point.y < 0 || point.x >= width || point.y >= height) return CLR_INVALID;
    const uint8_t* pixel = &bgr[size_t(point.y * rowBytes() + point.x * 3)];
    return RGB(pixel[2], pixel[1], pixel[0]);
  }
  int rowBytes() const { return (width * 3 + 3) & ~3; }
};

Picture captureScreen() {
  Picture picture;
  picture.width = GetSystemMetrics(SM_CXSCREEN);
  picture.height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), picture.width, -picture.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  SelectObject(memory, old);
  auto* first = static_cast<uint8_t*>(bits);
  picture.bgr.assign(first, first + size_t(picture.rowBytes()) * size_t(picture.height));
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

// Keeps the picture as artefacts/<name>.bmp in the build tree; returns the path.
std::string keep(const Picture& picture, const std::string& name) {
  std::string dir = kova::test::programDirectory() + "\\..\\artefacts";
  CreateDirectoryA(dir.c_str(), nullptr);
  BITMAPINFOHEADER header{sizeof header, picture.width, -picture.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  DWORD pixelBytes = DWORD(picture.bgr.size()), headers = sizeof(BITMAPFILEHEADER) + sizeof header;
  BITMAPFILEHEADER file{0x4D42, headers + pixelBytes, 0, 0, headers};
  std::vector<uint8_t> bytes(headers + pixelBytes);
  memcpy(bytes.data(), &file, sizeof file);
  memcpy(bytes.data() + sizeof file, &header, sizeof header);
  memcpy(bytes.data() + headers, picture.bgr.data(), pixelBytes);
  std::string path = dir + "\\" + name + ".bmp";
  kova::test::writeFile(path, bytes);
  return path;
}

// ---------------------------------------------------------------- windows

RECT windowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

POINT centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

struct TitledSearch {
  DWORD processId;
  std::map<std::string, HWND> found;
};

BOOL CALLBACK collectTitled(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TitledSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char title[128] = "";
  GetWindowTextA(window, title, sizeof title);
  if ((!search->processId || owner == search->processId) && IsWindowVisible(window) && title[0])
    search->found[title] = window;
  return TRUE;
}

// The visible windows of the process (or, with a parent, its visible
// children) that have a title, by title.
std::map<std::string, HWND> titledWindows(DWORD process, HWND parent = nullptr) {
  TitledSearch search{parent ? 0 : process, {}};
  if (parent) EnumChildWindows(parent, collectTitled, LPARAM(&search));
  else EnumWindows(collectTitled, LPARAM(&search));
  return search.found;
}

// Captures the screen on every poll until `shows` finds in it what the
// windows should show (they may still be painting), then keeps the last
// picture. Returns whether it was ever shown.
struct Capture {
  explicit Capture(std::string pictureName) : name(std::move(pictureName)) {}
  std::string name;
  Picture picture;
  bool shown = false, kept = false;
  void attempt(const std::function<bool(const Picture&)>& shows) {
    picture = captureScreen();
    shown = shows(picture);
  }
  void keepLast() {
    if (!kept && !picture.bgr.empty()) keep(picture, name);
    kept = true;
  }
};

}  // namespace

TEST(Screenshots, AnMdiFrameWithTwoChildren) {
  // Two document windows in MDI mode become children of the frame's client,
  // cascaded; the second covers part of the first.
  kit::Image image = application({window("First child", 0, 0, 260, 170, 0, rose),
                                  window("Second child", 0, 0, 260, 170, 0, mint)},
                                 true);
  Capture capture{"mdi_frame_two_children"};
  HWND frame = nullptr, first = nullptr, second = nullptr, client = nullptr, firstParent = nullptr;
  RECT firstRect{}, secondRect{}, workspace{};
  EngineRun result = run(image, [&](DWORD process, DWORD) {
    if (capture.kept) return;
    frame = kova::test::findProcessWindow(process, "KV_MDIFRAME");
    client = frame ? FindWindowExA(frame, nullptr, "MDICLIENT", nullptr) : nullptr;
    if (!client || !IsWindowVisible(frame)) return;
    auto children = titledWindows(process, client);
    first = children["First child"], second = children["Second child"];
    if (!first || !second) return;
    firstRect = windowRect(first), secondRect = windowRect(second), workspace = clientOnScreen(client);
    firstParent = GetParent(first);
    capture.attempt([&](const Picture& picture) {
      RECT firstClient = clientOnScreen(first), secondClient = clientOnScreen(second);
      POINT firstUncovered{firstClient.left + 2, firstClient.bottom - 3};
      POINT emptyWorkspace{workspace.right - 5, workspace.bottom - 5};
      return picture.at(centre(secondClient)) == onScreen(mint) && picture.at(firstUncovered) == onScreen(rose) &&
             picture.at(emptyWorkspace) == GetSysColor(COLOR_APPWORKSPACE);
    });
    if (!capture.shown && IsWindow(frame)) return;
    capture.keepLast();
    PostMessageA(frame, WM_CLOSE, 0, 0);
  });
  capture.keepLast();
  EXPECT_TRUE(capture.shown) << "frame " << frame << ", children " << first << " " << second;
  // Where Win32 says the children are: inside the frame's client area, the
  // second one below and right of the first, and in front of it.
  EXPECT_EQ(firstParent, client);
  EXPECT_TRUE(firstRect.left >= workspace.left && firstRect.top >= workspace.top);
  EXPECT_GT(secondRect.left, firstRect.left);
  EXPECT_GT(secondRect.top, firstRect.top);
  RECT overlap;
  EXPECT_TRUE(IntersectRect(&overlap, &firstRect, &secondRect));
  POINT covered = centre(overlap);
  EXPECT_NE(capture.picture.at(covered), onScreen(rose)) << "the first child shows through the second";
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, endedByTheLoop);
}

TEST(Screenshots, AModalWindowOverItsOwner) {
  // A document window, then a modal window (Frame 1: centred across, a
  // quarter of the free height down) that lies over it.
  kit::Image image = application({window("Owner document", 100, 40, 560, 400, 0, sand),
                                  window("Modal dialog", 0, 0, 280, 130, 1, sky)},
                                 false);
  Capture capture{"modal_over_owner"};
  HWND owner = nullptr, modal = nullptr;
  RECT ownerRect{}, modalRect{}, modalClient{};
  EngineRun result = run(image, [&](DWORD process, DWORD) {
    if (capture.kept) return;
    auto windows = titledWindows(process);
    owner = windows["Owner document"], modal = windows["Modal dialog"];
    if (!owner || !modal) return;
    ownerRect = windowRect(owner), modalRect = windowRect(modal), modalClient = clientOnScreen(modal);
    capture.attempt([&](const Picture& picture) {
      RECT ownerClient = clientOnScreen(owner);
      return picture.at(centre(modalClient)) == onScreen(sky) &&
             picture.at({ownerClient.left + 3, ownerClient.bottom - 3}) == onScreen(sand);
    });
    if (!capture.shown && IsWindow(modal)) return;
    capture.keepLast();
    PostMessageA(modal, WM_CLOSE, 0, 0);
    PostMessageA(owner, WM_CLOSE, 0, 0);
  });
  capture.keepLast();
  EXPECT_TRUE(capture.shown) << "owner " << owner << " at " << ownerRect.left << "," << ownerRect.top << ", modal "
                             << modal << " at " << modalRect.left << "," << modalRect.top << "-" << modalRect.right
                             << "," << modalRect.bottom;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(modalClient.left, (screenWidth - 280) / 2);
  EXPECT_EQ(modalClient.top, (screenHeight - 130) / 4);
  // Wholly over the owner, and its whole client area shows its own colour.
  RECT inside;
  IntersectRect(&inside, &ownerRect, &modalRect);
  EXPECT_TRUE(EqualRect(&inside, &modalRect));
  for (POINT corner : {POINT{modalClient.left + 1, modalClient.top + 1}, POINT{modalClient.right - 2, modalClient.bottom - 2}})
    EXPECT_EQ(capture.picture.at(corner), onScreen(sky)) << corner.x << "," << corner.y;
  EXPECT_EQ(capture.picture.at({modalRect.left + 10, modalRect.top - 3}), onScreen(sand));
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, endedByTheLoop);
}

TEST(Screenshots, ADocumentWindowWithItsMenuOpen) {
  // The document window holds the menu bar; Alt+F pulls the File menu down
  // under its title. Escape closes it and Ctrl+Q quits.
  auto item = [](const char* text, const char* name, uint32_t itemClass, const char* key = "") {
    kit::MenuEntry entry;
    entry.text = text, entry.name = name, entry.classNumber = itemClass, entry.commandKey = key;
    return entry;
  };
  kit::MenuEntry file = item("&File", "", 0), edit = item("&Edit", "", 0);
  file.items = {item("&Open...", "FileOpen", autoItemClass, "O"), item("&Save", "FileSave", menuItemClass, "S"),
                item("-", "FileSeparator", menuItemClass), item("&Quit", "FileQuit", quitItemClass, "Q")};
  edit.items = {item("&Copy", "EditCopy", menuItemClass, "C")};
  kit::Image image = application({window("Menu document", 60, 40, 480, 300, 0, sand)}, false, {file, edit});
  Capture capture{"document_menu_open"};
  HWND document = nullptr, popup = nullptr;
  RECT client{}, popupRect{};
  int step = 0;
  EngineRun result = run(image, [&](DWORD process, DWORD) {
    document = kova::test::findProcessWindow(process, "KVWindow");
    popup = kova::test::findProcessWindow(process, "#32768");
    if (!document || !IsWindowVisible(document)) return;
    switch (step) {
      case 0:
        if (GetForegroundWindow() != document) SetForegroundWindow(document);
        if (GetForegroundWindow() == document) typeChord({VK_MENU, 'F'}), ++step;
        break;
      case 1:
        if (!popup || !IsWindowVisible(popup)) break;
        client = clientOnScreen(document), popupRect = windowRect(popup);
        capture.attempt([&](const Picture& picture) {
          return picture.at(centre(popupRect)) != onScreen(sand) &&
                 picture.at({client.right - 3, client.bottom - 3}) == onScreen(sand);
        });
        if (!capture.shown) break;
        capture.keepLast();
        typeChord({VK_ESCAPE});
        typeChord({VK_ESCAPE});
        ++step;
        break;
      case 2:
        if (popup && IsWindowVisible(popup)) break;
        typeChord({VK_CONTROL, 'Q'});
        ++step;
        break;
    }
  });
  capture.keepLast();
  EXPECT_EQ(step, 3);
  EXPECT_TRUE(capture.shown);
  // The menu hangs from the menu bar, at the window's left, over the client area.
  EXPECT_GE(popupRect.left, client.left - 4);
  EXPECT_LT(popupRect.left, client.left + 40);
  EXPECT_LE(std::abs(popupRect.top - client.top), 4) << popupRect.top << " " << client.top;
  EXPECT_GT(popupRect.bottom, client.top + 40);
  // The menu bar is drawn above the client area in the menu colour, and the
  // open menu is not the document's colour anywhere across its middle row.
  EXPECT_EQ(capture.picture.at({client.right - 20, client.top - 4}), GetSysColor(COLOR_MENU));
  int middle = (popupRect.top + popupRect.bottom) / 2, documentPixels = 0;
  for (int x = popupRect.left; x < popupRect.right; ++x)
    documentPixels += capture.picture.at({x, middle}) == onScreen(sand);
  EXPECT_EQ(documentPixels, 0);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
  EXPECT_EQ(result.exitCode, endedByTheLoop);
}
