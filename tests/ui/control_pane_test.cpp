// Control panes in a real window: which window a new control's window is
// made in (the window, a group box it lies in, or the group box's parent for
// the classes that never live inside one), where it lands, and how the pane
// is found from its window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "objects/class_record.h"
#include "ui/control_pane.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"
#include "tests/support/input.h"

using namespace kova;

namespace {

struct OpenWindow {
  objects::Object* window = nullptr;
  ui::WindowPane* pane = nullptr;
  OpenWindow() {
    objects::registerBuiltinClasses();
    ui::registerWindowClasses();
    ui::registerWindowClassMembers();
    window = objects::createObject(objects::findBuiltinClass("Window"));
    ui::windowBounds(window) = ui::PaneRect{100, 100, 400, 500};
    pane = new ui::WindowPane(window, 8, nullptr);
    if (!pane->create()) pane = nullptr;
  }
  ~OpenWindow() {
    if (pane) pane->close();
    objects::unlockObject(window);
  }
};

RECT inWindow(HWND control, HWND window) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

TEST(ControlPanes, NativeParentsPlacementAndThePaneBehindEachWindow) {
  OpenWindow open;
  ASSERT_NE(open.pane, nullptr);
  HWND window = open.pane->handle;
  // A group box from (20, 20) to (220, 180), on page 0.
  ui::ControlPane* group = ui::createControlPane(open.pane, 0, ui::PaneRect{20, 20, 180, 220}, "Group", "Button",
                                                 BS_GROUPBOX, 0);
  ASSERT_NE(group, nullptr);
  struct Case {
    const char* what;
    const char* className;
    ui::PaneRect bounds;
    int32_t pageKey;
    HWND expectedParent;
    int32_t extraHeight;
  };
  const Case cases[] = {
      {"a button inside the group", "Button", {40, 30, 60, 130}, 0, group->handle, 0},
      {"a static text touching the group's edges", "Static", {20, 20, 40, 100}, 0, group->handle, 0},
      {"a button outside the group", "Button", {200, 30, 220, 130}, 0, window, 0},
      {"a button inside the group on another page", "Button", {70, 30, 90, 130}, 1, window, 0},
      {"a combo box inside the group lives beside it", "COMBOBOX", {100, 30, 120, 130}, 0, window, 200},
      {"a scroll bar inside the group lives beside it", "SCROLLBAR", {130, 30, 150, 130}, 0, window, 0},
  };
  for (const Case& c : cases) {
    ui::ControlPane* pane = ui::createControlPane(open.pane, c.pageKey, c.bounds, "x", c.className, 0, 0);
    ASSERT_NE(pane, nullptr) << c.what;
    EXPECT_EQ(GetParent(pane->handle), c.expectedParent) << c.what;
    EXPECT_EQ(ui::paneOfControl(pane->handle), pane) << c.what;
    EXPECT_EQ(pane->parent, open.pane) << c.what << ": the pane tree is the engine's, not Windows'";
    RECT rect = inWindow(pane->handle, window);
    EXPECT_EQ(rect.left, c.bounds.left) << c.what;
    EXPECT_EQ(rect.top, c.bounds.top) << c.what;
    EXPECT_EQ(rect.bottom - rect.top, c.bounds.height() + c.extraHeight) << c.what;
  }
  // A pane of the engine's own class keeps itself in the window's extra bytes.
  ui::ControlPane* drawn = ui::createControlPane(open.pane, 0, ui::PaneRect{300, 300, 350, 390}, nullptr,
                                                 ui::paneClassName, 0, 0);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(ui::paneOfWindow(drawn->handle), drawn);
  // A clone is searched with bounds one pixel larger at the top and left:
  // lying on the group's edge, it no longer counts as inside.
  ui::ControlPane* clone = ui::createControlPane(open.pane, 0, ui::PaneRect{20, 20, 40, 100}, "c", "Static", 0, 0,
                                                 true);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(GetParent(clone->handle), window);
  // Destroying a pane destroys its window.
  HWND gone = drawn->handle;
  delete drawn;
  EXPECT_FALSE(IsWindow(gone));
}

namespace {

struct Click {
  bool seen = false;
  int32_t x = 0, y = 0;
} click;

extern "C" uint32_t recordMouseDown(objects::Object*, int32_t x, int32_t y) {
  click = Click{true, x, y};
  return 0;
}

}  // namespace

TEST(ControlPanes, AClickOnAnEngineDrawnPaneReachesTheWindowInWindowCoordinates) {
  objects::registerBuiltinClasses();
  ui::registerWindowClasses();
  ui::registerWindowClassMembers();
  // A Window class whose MouseDown records where it was told the click was.
  objects::ClassRecord* clicking = objects::newClassRecord("ClickingWindow");
  clicking->superclass = objects::findBuiltinClass("Window");
  clicking->instanceSize = clicking->superclass->instanceSize;
  objects::addHandler(clicking, kova::values::makeCString("MouseDown"), 0, reinterpret_cast<const void*>(&recordMouseDown));
  objects::Object* window = objects::createObject(clicking);
  ui::windowBounds(window) = ui::PaneRect{100, 100, 300, 400};
  auto* pane = new ui::WindowPane(window, 8, nullptr);
  ASSERT_TRUE(pane->create());
  ShowWindow(pane->handle, SW_SHOW);
  SetForegroundWindow(pane->handle);
  ui::ControlPane* drawn = ui::createControlPane(pane, 0, ui::PaneRect{40, 60, 90, 160}, nullptr, ui::paneClassName, 0, 0);
  ASSERT_NE(drawn, nullptr);
  POINT at{15, 10};   // inside the drawn pane, in its own coordinates
  ClientToScreen(drawn->handle, &at);
  kova::test::clickAt(at.x, at.y);
  DWORD start = GetTickCount();
  MSG message;
  while (!click.seen && GetTickCount() - start < 5000) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    else MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  ASSERT_TRUE(click.seen);
  EXPECT_EQ(click.x, 60 + 15);
  EXPECT_EQ(click.y, 40 + 10);
  pane->close();
}
