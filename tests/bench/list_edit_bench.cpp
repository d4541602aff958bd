// The list box and the edit field at scale, in one window on the display:
// adding N rows to a list and scrolling through all of them a page at a
// time with each page painted, and typing N characters into an edit field
// (each a key message through the field's window procedure, its events
// and the rich-edit control), timed per row and per character at two
// sizes so their growth shows.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "binding/binding.h"
#include "database/database_entries.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "runtime/allocator.h"
#include "ui/edit_field.h"
#include "ui/listbox.h"
#include "ui/standard_controls.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"
#include "values/date.h"

namespace objects = kova::objects;
namespace values = kova::values;
namespace ui = kova::ui;
using objects::Object;

namespace {

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

struct BenchWindow {
  Object* window = objects::createObject(objects::findBuiltinClass("Window"));
  ui::WindowPane* pane = nullptr;
  BenchWindow() {
    ui::windowBounds(window) = ui::PaneRect{60, 60, 560, 660};
    pane = new ui::WindowPane(window, 8, nullptr);
    if (!pane->create()) pane = nullptr;
    if (pane) ShowWindow(pane->handle, SW_SHOW);
  }
  ~BenchWindow() {
    if (pane) pane->close();
    objects::unlockObject(window);
  }
  Object* control(const char* className, ui::PaneRect bounds) {
    Object* made = objects::createObject(objects::findBuiltinClass(className));
    objects::field<Object*>(made, ui::controlWindowField) = window;
    objects::field<ui::WindowPane*>(made, ui::controlWindowPaneField) = pane;
    ui::controlBounds(made) = bounds;
    return made;
  }
};

// Characters (a return ending every 60th) posted to the control as key
// messages, a few at a time, and handled; milliseconds.
double typeInto(HWND handle, int32_t characters) {
  SetFocus(handle);
  auto start = Clock::now();
  for (int32_t i = 0; i < characters; ++i) {
    char c = (i % 60 == 59) ? '\r' : char('a' + i % 26);
    PostMessageA(handle, WM_CHAR, WPARAM(uint8_t(c)), 1);
    if (i % 64 == 63) pump();
  }
  pump();
  return millisecondsSince(start);
}

// Rows added and the list scrolled through; milliseconds for each.
void listRun(int32_t rows, double& addMs, double& scrollMs) {
  BenchWindow host;
  Object* list = host.control("Listbox", {10, 10, 410, 310});
  listCreatePane(list);
  char text[32];
  auto start = Clock::now();
  auto chunk = Clock::now();
  for (int32_t row = 0; row < rows; ++row) {
    std::snprintf(text, sizeof text, "Row %d", row);
    values::String* s = values::makeCString(text);
    RuntimeListAddRow(list, s);
    values::unlockString(s);
    // KOVA_CHUNKS=1 prints each 10,000 rows' time, to tell growth from noise.
    if (getenv("KOVA_CHUNKS") && row % 10000 == 9999) {
      std::printf("  rows %d: %.1f ms\n", int(row + 1), millisecondsSince(chunk));
      chunk = Clock::now();
    }
  }
  pump();
  addMs = millisecondsSince(start);
  HWND handle = ui::listPaneOf(list) ? ui::listPaneOf(list)->handle : nullptr;
  const int32_t page = 20;
  start = Clock::now();
  for (int32_t top = 0; top < rows; top += page) {
    listScrollPositionSetter(list, top);
    if (handle) {
      InvalidateRect(handle, nullptr, FALSE);
      UpdateWindow(handle);
    }
  }
  pump();
  scrollMs = millisecondsSince(start);
  objects::unlockObject(list);
}

// Characters typed as key messages into a multi-line field; milliseconds.
double typingRun(int32_t characters) {
  BenchWindow host;
  Object* field = host.control("EditField", {10, 10, 410, 310});
  values::String* multiline = values::makeCString("MultiLine");
  values::String* yes = values::makeCString("True");
  ui::applyProperty(field, multiline, yes);
  values::unlockString(multiline);
  values::unlockString(yes);
  editCreatePane(field);
  ui::EditFieldPane* pane = ui::editPaneOf(field);
  HWND handle = pane ? pane->handle : nullptr;
  if (!handle) return -1;
  double ms = typeInto(handle, characters);
  values::String* typed = editTextGetter(field);
  int32_t length = values::stringLength(typed);
  values::unlockString(typed);
  if (length < characters - characters / 60) std::printf("typing: only %d characters arrived\n", int(length));
  objects::unlockObject(field);
  return ms;
}

// The same typing into a bare rich-edit control of the same class and
// styles in the same window: what Wine's control costs by itself.
double bareTypingRun(int32_t characters) {
  BenchWindow host;
  LoadLibraryA("RICHED32.DLL");
  HWND handle = CreateWindowExA(WS_EX_CLIENTEDGE, "RichEdit", "",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_NOHIDESEL | ES_AUTOVSCROLL | ES_MULTILINE,
                                10, 10, 400, 300, host.pane ? host.pane->handle : nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (!handle) return -1;
  SendMessageA(handle, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE);
  double ms = typeInto(handle, characters);
  DestroyWindow(handle);
  return ms;
}

}  // namespace

int main() {
  kova::runtime::initAllocator();
  objects::registerBuiltinClasses();
  kova::binding::registerBindingClasses();
  kova::devices::registerFolderItemClass();
  values::registerDateClass();
  kova::database::registerDatabaseClasses();
  ui::registerWindowClasses();
  ui::registerWindowClassMembers();
  ui::registerStandardControls();

  std::printf("list box and edit field on the display, in ms (per item in microseconds)\n");
  double add[2], scroll[2], warm[2];
  listRun(200, warm[0], warm[1]);   // the first list pays for fonts and classes
  const int32_t sizes[2] = {10000, 100000};
  for (int i = 0; i < 2; ++i) {
    listRun(sizes[i], add[i], scroll[i]);
    std::printf("list %6d rows: add %8.1f (%.2f us/row)  scroll through %8.1f (%.2f us/row)\n", int(sizes[i]), add[i],
                1000 * add[i] / sizes[i], scroll[i], 1000 * scroll[i] / sizes[i]);
  }
  std::printf("list growth 10,000 -> 100,000 rows: add x%.1f, scroll x%.1f\n", add[1] / add[0], scroll[1] / scroll[0]);
  const int32_t typed[2] = {1000, 10000};
  double type[2];
  for (int i = 0; i < 2; ++i) {
    type[i] = typingRun(typed[i]);
    std::printf("edit field %5d characters typed: %8.1f (%.1f us/character)\n", int(typed[i]), type[i],
                1000 * type[i] / typed[i]);
  }
  std::printf("typing growth 1,000 -> 10,000 characters: x%.1f\n", type[1] / type[0]);
  double bare = bareTypingRun(typed[0]);
  std::printf("a bare rich-edit control, %d characters: %.1f (%.1f us/character); the field's share x%.2f\n",
              int(typed[0]), bare, 1000 * bare / typed[0], type[0] / bare);
  return 0;
}
