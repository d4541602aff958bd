// The clipboard shared with another program on the X display: text and
// pictures placed by the engine read by xclip, and placed by xclip read by
// the engine; typed data under registered formats, cut at a zero byte; the
// emptying rule of one Clipboard object and the next. Engine calls go
// through linked call sites of a kit-built image; xclip runs as a Unix
// program started through the shell.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "devices/clipboard_entries.h"
#include "objects/builtin_classes.h"
#include "tests/support/input.h"
#include "tests/support/linked_calls.h"
#include "ui/bitmap_file.h"
#include "ui/graphics_entries.h"

using kova::objects::Object;
using kova::values::String;

namespace {

const kova::test::LinkedCalls& calls() {
  static const kova::test::LinkedCalls instance({
      {"clipboardTextGetter", 1},    {"clipboardTextAvailable", 1}, {"clipboardSetText", 2},
      {"clipboardPictureGetter", 1}, {"clipboardPictureAvailable", 1}, {"clipboardPictureSetter", 2},
      {"clipboardMacData", 2},       {"clipboardMacDataAvailable", 2}, {"clipboardAddMacData", 3},
      {"clipboardClose", 1},         {"newPicture", 3},             {"RuntimeUnlockObject", 1},
  });
  return instance;
}

std::string take(uint32_t word) {
  auto* s = reinterpret_cast<String*>(uintptr_t(word));
  std::string bytes(reinterpret_cast<const char*>(kova::values::stringBytes(s)), size_t(kova::values::stringLength(s)));
  kova::values::unlockString(s);
  return bytes;
}

String* text(const std::string& bytes) { return kova::values::makeString(bytes.data(), int32_t(bytes.size())); }

std::string unixTemp(const char* name) { return "/tmp/kova-clip-" + std::to_string(GetCurrentProcessId()) + "-" + name; }
std::string windowsPath(const std::string& unix) {
  std::string path = "Z:" + unix;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string readFile(const std::string& unix) {
  std::ifstream in(windowsPath(unix), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

using kova::test::runOnHost;

// The system hands the clipboard to the X display a moment after it
// changes: waits until X offers the target (an earlier owner may still
// hold the selection until then).
bool offeredOnX(const std::string& target) {
  std::string targets = unixTemp("targets");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool offered = false;
  while (!offered && std::chrono::steady_clock::now() < until) {
    if (!runOnHost("xclip -o -selection clipboard -t TARGETS > " + targets + " 2>/dev/null")) break;
    offered = readFile(targets).find(target) != std::string::npos;
  }
  DeleteFileA(windowsPath(targets).c_str());
  return offered;
}

Object* newClipboard() { return kova::objects::createObject(kova::objects::findBuiltinClass("Clipboard")); }
void done(Object* clipboard) {
  calls().word("clipboardClose", clipboard);
  calls().word("RuntimeUnlockObject", clipboard);
}

class ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kova::objects::registerBuiltinClasses();
    kova::devices::registerClipboardClass();
    calls();
  }
};

TEST_F(ClipboardTest, TextTravelsToAndFromAnotherProgram) {
  Object* clipboard = newClipboard();
  calls().word("clipboardSetText", clipboard, text("from the engine, with 'quotes' & more"));
  done(clipboard);
  std::string out = unixTemp("out"), read;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read != "from the engine, with 'quotes' & more" && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(runOnHost("xclip -o -selection clipboard > " + out + " 2>/dev/null"));
    read = readFile(out);
  }
  EXPECT_EQ(read, "from the engine, with 'quotes' & more");

  ASSERT_TRUE(runOnHost("printf 'typed elsewhere' | xclip -i -selection clipboard"));
  std::string seen;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Until the system has taken the new owner's text, it may offer the old,
  // or for a moment no text at all.
  bool available = false;
  while (!(available && seen == "typed elsewhere") && std::chrono::steady_clock::now() < until) {
    clipboard = newClipboard();
    available = calls().word("clipboardTextAvailable", clipboard) & 0xFF;
    seen = take(calls().word("clipboardTextGetter", clipboard));
    done(clipboard);
    if (!(available && seen == "typed elsewhere")) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  EXPECT_EQ(seen, "typed elsewhere");
  EXPECT_TRUE(available);
  DeleteFileA(windowsPath(out).c_str());
}

TEST_F(ClipboardTest, PicturesTravelAsBitmaps) {
  Object* picture = calls().object("newPicture", 7, 5, 32);
  ASSERT_TRUE(picture);
  // Writing a picture never empties the clipboard: a text first makes this
  // object the owner, so the display is offered both.
  Object* clipboard = newClipboard();
  calls().word("clipboardSetText", clipboard, text("a picture follows"));
  calls().word("clipboardPictureSetter", clipboard, picture);
  EXPECT_TRUE(calls().word("clipboardPictureAvailable", clipboard) & 0xFF);
  Object* back = calls().object("clipboardPictureGetter", clipboard);
  done(clipboard);
  ASSERT_TRUE(back);
  kova::ui::PictureSurface* surface = kova::ui::pictureSurfaceOf(back);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->width(), 7);
  EXPECT_EQ(surface->height(), 5);
  calls().word("RuntimeUnlockObject", back);

  ASSERT_TRUE(offeredOnX("image/bmp"));
  std::string out = unixTemp("picture.bmp");
  ASSERT_TRUE(runOnHost("xclip -o -selection clipboard -t image/bmp > " + out));
  std::string bmp = readFile(out);
  ASSERT_GE(bmp.size(), 54u) << "another program reads the picture as a bitmap file";
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  int32_t width = 0, height = 0;
  std::memcpy(&width, bmp.data() + 18, 4);
  std::memcpy(&height, bmp.data() + 22, 4);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(std::abs(height), 5);
  calls().word("RuntimeUnlockObject", picture);
  DeleteFileA(windowsPath(out).c_str());
}

TEST_F(ClipboardTest, TypedDataTravelsUnderItsTypeName) {
  Object* clipboard = newClipboard();
  calls().word("clipboardAddMacData", clipboard, text("typed bytes"), text("KVDT"));
  done(clipboard);
  ASSERT_TRUE(offeredOnX("KVDT"));
  std::string out = unixTemp("typed");
  ASSERT_TRUE(runOnHost("xclip -o -selection clipboard -t KVDT > " + out));
  EXPECT_EQ(readFile(out).substr(0, 11), "typed bytes");
  DeleteFileA(windowsPath(out).c_str());
}

TEST_F(ClipboardTest, TypedDataAndTheEmptyingRule) {
  Object* first = newClipboard();
  calls().word("clipboardSetText", first, text("words"));
  calls().word("clipboardAddMacData", first, text(std::string("ab\0cd", 5)), text("KVDT"));
  EXPECT_TRUE(calls().word("clipboardMacDataAvailable", first, text("KVDT")) & 0xFF);
  EXPECT_EQ(take(calls().word("clipboardMacData", first, text("KVDT"))), "ab") << "cut at the zero byte";
  EXPECT_EQ(take(calls().word("clipboardTextGetter", first)), "words") << "one object's writes add up";
  done(first);
  Object* second = newClipboard();
  calls().word("clipboardAddMacData", second, text("new"), text("KVDU"));
  EXPECT_FALSE(calls().word("clipboardTextAvailable", second) & 0xFF) << "another object's first write empties";
  EXPECT_FALSE(calls().word("clipboardMacDataAvailable", second, text("KVDT")) & 0xFF);
  EXPECT_EQ(take(calls().word("clipboardMacData", second, text("KVDU"))), "new");
  EXPECT_EQ(take(calls().word("clipboardMacData", second, text(""))), "") << "no type, no data";
  done(second);
}

}  // namespace
