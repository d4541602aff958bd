// Drag items and OLE drag and drop on real windows: the entries that build
// and read a drag item; a drag from one window of the application to
// another that accepts its text (and one that accepts nothing of it); and
// files dragged in by another program, taken by the file types a window
// accepts. Engine calls go through linked call sites of a kit-built image.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "devices/drag_item.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/settings.h"
#include "tests/support/linked_calls.h"
#include "tools/kit/kit.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"

namespace objects = kova::objects;
namespace values = kova::values;
namespace ui = kova::ui;
using objects::Object;
using values::String;

namespace {

// Builds, once, the table of engine entries this file calls through linked call sites, each paired
// with the number of argument words its calls pass (formNewDragItem takes a window and four
// numbers, so 5); suite set-up calls it so no test pays for building it.
const kova::test::LinkedCalls& calls() {
  static const kova::test::LinkedCalls instance({
      {"formNewDragItem", 5},         {"DragItemAddItem", 5},      {"DragItemNextItem", 1},
      {"dragItemTextGetter", 1},      {"dragItemTextSetter", 2},   {"DragItemTextAvailable", 1},
      {"DragItemPictureAvailable", 1}, {"dragItemFolderItemGetter", 1}, {"DragItemFolderItemAvailable", 1},
      {"DragItemSetMacData", 3},      {"DragItemGetMacData", 1},   {"DragItemMacDataAvailable", 2},
      {"dragItemDropLeft", 1},        {"dragItemDropTop", 1},      {"dragItemDropWidth", 1},
      {"dragItemDropHeight", 1},      {"DragItemDrag", 1},         {"formAcceptTextDrop", 1},
      {"formAcceptFileDrop", 2},      {"RuntimeUnlockObject", 1},
  });
  return instance;
}

// Turns a returned word into the String it points at, copies its bytes by length (so an embedded
// zero survives) and unlocks it, so each returned String may be passed to take only once.
std::string take(uint32_t word) {
  auto* s = reinterpret_cast<String*>(uintptr_t(word));
  std::string text(values::stringCText(s), size_t(values::stringLength(s)));
  values::unlockString(s);
  return text;
}
// A new engine String for use as an argument word; the tests hand it straight to a call and keep
// no reference of their own.
String* text(const char* t) { return values::makeCString(t); }

// What the DropObject handler saw.
struct Dropped {
  // The window object the handler last ran for.
  Object* window = nullptr;
  // One entry for each item of a drop that carries text or a file, in item order.
  std::vector<std::string> texts, files;
  // The drop rectangle of the first item that carried anything; it stays zero when none did.
  int32_t left = 0, top = 0, width = 0, height = 0;
  // How many times DropObject ran; the tests expect each drag to add at most one.
  int calls = 0;
};
// A global because onDropObject is registered as a plain function and has nowhere else to keep
// what it saw; SetUp clears it before each test.
Dropped dropped;

// The DropObject handler of DroppingWindow. The item arrives on its first entry, so the do-while
// reads the current entry before DragItemNextItem moves on, and stops once NextItem answers false
// after the last entry.
void onDropObject(Object* window, Object* item) {
  ++dropped.calls;
  dropped.window = window;
  do {
    // Booleans come back in the low byte of the result word, so only that byte is tested.
    bool text = calls().word("DragItemTextAvailable", item) & 0xFF;
    bool file = calls().word("DragItemFolderItemAvailable", item) & 0xFF;
    if (text) dropped.texts.push_back(take(calls().word("dragItemTextGetter", item)));
    if (file) {
      // The folder item got here is unlocked once its path has been copied out.
      Object* folderItem = calls().object("dragItemFolderItemGetter", item);
      dropped.files.push_back(kova::devices::folderItemPath(folderItem));
      calls().word("RuntimeUnlockObject", folderItem);
    }
    // Where the first item with something in it landed.
    if ((text || file) && dropped.texts.size() + dropped.files.size() == 1) {
      // Cast to signed so a drop left of or above the window keeps its sign.
      dropped.left = int32_t(calls().word("dragItemDropLeft", item));
      dropped.top = int32_t(calls().word("dragItemDropTop", item));
      dropped.width = int32_t(calls().word("dragItemDropWidth", item));
      dropped.height = int32_t(calls().word("dragItemDropHeight", item));
    }
  } while (calls().word("DragItemNextItem", item) & 0xFF);
}

// Made in SetUpTestSuite; TestWindow reads it in a member initialiser, so no TestWindow may be
// built before suite set-up has run.
objects::ClassRecord* droppingWindow = nullptr;

// A window of the application on the display, at the given screen place.
struct TestWindow {
  // Created before the constructor body runs, as a DroppingWindow so its DropObject reaches
  // onDropObject; the destructor unlocks this reference.
  Object* window = objects::createObject(droppingWindow);
  ui::WindowPane* pane = nullptr;
  explicit TestWindow(ui::PaneRect bounds) {
    // The bounds go onto the window object before the pane exists, so they are in place when the
    // pane is created from it.
    ui::windowBounds(window) = bounds;
    pane = new ui::WindowPane(window, 0, nullptr);
    // A pane that fails to create is set to null; the tests ASSERT on it and the destructor then
    // skips close.
    if (!pane->create()) pane = nullptr;
    if (pane) ShowWindow(pane->handle, SW_SHOWNORMAL);
  }
  // The pane is closed while the window object it was made from still holds its reference.
  ~TestWindow() {
    if (pane) pane->close();
    objects::unlockObject(window);
  }
  // The client centre in screen coordinates: a 160 by 200 client area gives (80, 100), to which
  // ClientToScreen adds the window's origin.
  POINT centre() const {
    RECT client;
    GetClientRect(pane->handle, &client);
    POINT point{client.right / 2, client.bottom / 2};
    ClientToScreen(pane->handle, &point);
    return point;
  }
};

// Moves the cursor and waits until the system reports it there.
void cursorTo(POINT point) {
  // SetCursorPos can return before GetCursorPos reports the new place, so this polls for up to two
  // seconds, waiting 10 ms or until input arrives; after that it returns without complaint.
  SetCursorPos(point.x, point.y);
  for (DWORD end = GetTickCount() + 2000; GetTickCount() < end;) {
    POINT now;
    GetCursorPos(&now);
    if (now.x == point.x && now.y == point.y) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Handles this thread's messages (the drop arrives through them) until the
// process ends.
void pumpUntilEnded(HANDLE process) {
  // The drop target lives on this thread, so while the other process drags, this loop must
  // dispatch messages. It waits up to 50 ms at a time for the process or for input, empties the
  // queue every round and checks for the end only afterwards, so messages queued just before the
  // process ended are still handled; it gives up after ten seconds.
  for (DWORD end = GetTickCount() + 10000; GetTickCount() < end;) {
    // With one handle, WAIT_OBJECT_0 means the process ended; WAIT_OBJECT_0 + 1 only means input
    // arrived.
    DWORD waited = MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (waited == WAIT_OBJECT_0) return;
  }
}

class DragDropTest : public ::testing::Test {
 protected:
  // OLE is initialised before any window exists, as drop targets need it. The builtin classes are
  // registered before Window is looked up; DroppingWindow extends it without fields of its own
  // (hence the same instance size) and routes DropObject to onDropObject.
  static void SetUpTestSuite() {
    OleInitialize(nullptr);
    objects::registerBuiltinClasses();
    kova::devices::registerFolderItemClass();
    kova::devices::registerDragItemClass();
    ui::registerWindowClasses();
    ui::registerWindowClassMembers();
    calls();
    droppingWindow = objects::newClassRecord("DroppingWindow");
    droppingWindow->superclass = objects::findBuiltinClass("Window");
    droppingWindow->instanceSize = droppingWindow->superclass->instanceSize;
    objects::addHandler(droppingWindow, values::makeCString("DropObject"), 0,
                        reinterpret_cast<const void*>(&onDropObject));
    kit::Settings settings;
    // One file type named "text" with extension ".txt"; formAcceptFileDrop names it, and the file
    // test expects NOTES.TXT to match it and notes.doc not to.
    settings.fileTypes = {{"text", "ttxt", "TEXT", ".txt"}};
    kit::Bytes stream = kit::settingsStream(settings);
    // The settings stream is read the way an application reads its own, which installs the file
    // type.
    kova::runtime::readSettings(stream.data(), int32_t(stream.size()));
  }
  // Each test starts from an empty record of drops.
  void SetUp() override { dropped = Dropped{}; }
};

TEST_F(DragDropTest, ItemsHoldTheirEntriesAndTypedDataMatchesItsTypeInAnyCase) {
  // A drag item with no window whose first entry is placed at 5, 6, 30, 40.
  Object* item = calls().object("formNewDragItem", nullptr, 5, 6, 30, 40);
  ASSERT_TRUE(item);
  calls().word("dragItemTextSetter", item, text("first"));
  calls().word("DragItemSetMacData", item, text("ABCD"), text("payload"));
  struct Case {
    const char* type;
    bool matches;
  } cases[] = {{"abcd", true}, {"ABCD", true}, {"abce", false}, {"", true}};
  // Matching ignores case, and the empty type matches data of any type.
  for (const Case& c : cases)
    EXPECT_EQ(bool(calls().word("DragItemMacDataAvailable", item, text(c.type)) & 0xFF), c.matches) << c.type;
  EXPECT_EQ(take(calls().word("DragItemGetMacData", item)), "payload");
  // One entry so far, so there is nothing to move on to.
  EXPECT_FALSE(calls().word("DragItemNextItem", item) & 0xFF) << "one item so far";
  // The added entry becomes the current one, so the getters and setters that follow act on it and
  // not on the first.
  calls().word("DragItemAddItem", item, 0, 0, 10, 10);
  EXPECT_FALSE(calls().word("DragItemTextAvailable", item) & 0xFF) << "the new item is current and empty";
  calls().word("dragItemTextSetter", item, text("second"));
  EXPECT_EQ(take(calls().word("dragItemTextGetter", item)), "second");
  EXPECT_FALSE(calls().word("DragItemPictureAvailable", item) & 0xFF);
  // The size given at creation is not a drop size: the width reads 0 until the item has been
  // dropped.
  EXPECT_EQ(calls().word("dragItemDropWidth", item), 0u) << "no drop yet";
  // Releases the reference formNewDragItem returned.
  calls().word("RuntimeUnlockObject", item);
}

TEST_F(DragDropTest, ADragFromOneWindowDropsOnAnotherThatAcceptsIt) {
  // Only `to` will accept text; `refusing` has the same DropObject handler but accepts nothing.
  TestWindow from({100, 40, 260, 240}), to({100, 320, 260, 520}), refusing({300, 40, 460, 240});
  ASSERT_TRUE(from.pane && to.pane && refusing.pane);
  calls().word("formAcceptTextDrop", to.window);
  // The item belongs to `from` and places its entry at 10, 20, 50, 30, the numbers the drop is
  // checked against below.
  Object* item = calls().object("formNewDragItem", from.window, 10, 20, 50, 30);
  calls().word("dragItemTextSetter", item, text("carried over"));

  // The cursor must be over the target before the drag starts, since with no button down the drag
  // drops at once where the cursor is.
  cursorTo(to.centre());
  calls().word("DragItemDrag", item);   // no button is down: it drops where the cursor is
  EXPECT_EQ(dropped.calls, 1);
  EXPECT_EQ(dropped.window, to.window);
  EXPECT_EQ(dropped.texts, std::vector<std::string>{"carried over"});
  // The cursor did not move during the drag: the item lands where it was.
  EXPECT_EQ(dropped.left, 10);
  EXPECT_EQ(dropped.top, 20);
  EXPECT_EQ(dropped.width, 50);
  EXPECT_EQ(dropped.height, 30);

  // Cleared so the second drag is judged on its own.
  dropped = Dropped{};
  cursorTo(refusing.centre());
  calls().word("DragItemDrag", item);
  // As `refusing` has the handler too, zero calls shows that acceptance, not the class, decides
  // whether DropObject runs.
  EXPECT_EQ(dropped.calls, 0) << "a window that accepts nothing gets no DropObject";
  calls().word("RuntimeUnlockObject", item);
}

TEST_F(DragDropTest, FilesDraggedInByAnotherProgramAreTakenByType) {
  TestWindow window({120, 120, 320, 420});
  ASSERT_TRUE(window.pane);
  // The window takes only files of the type "text" declared in suite set-up.
  calls().word("formAcceptFileDrop", window.window, text("text"));
  POINT target = window.centre();
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  // Neither file is created here; only the paths travel in the drag.
  std::string doc = std::string(folder) + "notes.doc", txt = std::string(folder) + "NOTES.TXT";
  // The dragger is found by the usual CreateProcess search; the paths are quoted as the temporary
  // folder may contain spaces.
  std::string line = "file_dragger.exe " + std::to_string(target.x) + " " + std::to_string(target.y) + " \"" + doc +
                     "\" \"" + txt + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessA may write into its command line, so it gets line's writable buffer rather than
  // a constant string.
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  // The drop reaches this thread's window only through messages dispatched while the dragger runs.
  pumpUntilEnded(process.hProcess);
  // Preset so a failed GetExitCodeProcess does not read as success.
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The dragger exits 0 only when the drop happened and the target chose copy.
  EXPECT_EQ(code, 0u) << "the drag ended in a copy";
  EXPECT_EQ(dropped.calls, 1);
  EXPECT_EQ(dropped.files, std::vector<std::string>{txt}) << "the .doc file is not of the accepted type";
  // The rectangle of a dropped file's item is 32 wide.
  EXPECT_EQ(dropped.width, 32);
}

}  // namespace
