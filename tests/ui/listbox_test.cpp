// The Listbox control. In this process: lists opened in a real window from
// their description pairs, their rows and cells changed and read through
// linked call sites (bad row indexes caught as OutOfBoundsException), the
// column widths, and a list bound to a database query. In engine processes:
// kit-built applications whose handlers report the rows (text, "*" when
// selected, "+" when column 1 is checked, then ",") in the window's title
// and record their events as digits of the exit code, while this process
// clicks and types as the user and keeps a picture of a drawn list.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/binding.h"
#include "binding/interfaces.h"
#include "database/database_registry.h"
#include "database/database_entries.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/compiled_call.h"
#include "tests/support/driver.h"
#include "tests/support/guarded_calls.h"
#include "tests/support/input.h"
#include "tools/kit/kit.h"
#include "ui/listbox.h"
#include "ui/window_classes.h"
#include "ui/window_entries.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"
#include "values/date.h"
#include "values/string.h"

namespace objects = kova::objects;
namespace values = kova::values;
namespace ui = kova::ui;
using kova::test::GuardedCalls;
using kova::test::GuardedOutcome;
using objects::Object;
using values::String;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const GuardedCalls& entries() {
  static const GuardedCalls* calls = [] {
    objects::registerBuiltinClasses();
    kova::binding::registerBindingClasses();
    kova::devices::registerFolderItemClass();
    values::registerDateClass();
    kova::database::registerDatabaseClasses();
    ui::registerWindowClasses();
    ui::registerWindowClassMembers();
    return new GuardedCalls(
        {{"listCountGetter", 1}, {"listSelectionGetter", 1}, {"listSelectionSetter", 2}, {"listTextGetter", 1},
         {"listColumnCountGetter", 1}, {"listColumnCountSetter", 2}, {"listColumnWidthsSetter", 2},
         {"listLastIndexGetter", 1}, {"listSelCountGetter", 1}, {"RuntimeListEmpty", 1}, {"RuntimeListAddRow", 2},
         {"RuntimeListAddParent", 2}, {"RuntimeListInsertRow", 3}, {"RuntimeRemoveRow", 2}, {"RuntimeGetRow", 2},
         {"RuntimeSetRow", 3}, {"listGetCell", 3}, {"listSetCell", 4}, {"listCellCheckGetter", 3},
         {"listCellCheckSetter", 4}, {"listCellTypeGetter", 3}, {"listCellTypeSetter", 4},
         {"listColumnTypeSetter", 3}, {"listGetCellBold", 3}, {"listSetCellBold", 4}, {"listGetRowTag", 2},
         {"listSetRowTag", 3}, {"listGetCellTag", 3}, {"listSetCellTag", 4}, {"listGetSelected", 2},
         {"listSetSelected", 3}, {"listGetExpanded", 2}, {"listGetHeading", 2}, {"listSetHeading", 3},
         {"listCellAlignmentGetter", 3}, {"RuntimeUnlockObject", 1}, {"RuntimeUnlockString", 1},
         {"databaseSQLExecute", 2}, {"databaseQuerySetParameter", 2}, {"newKOVADatabase", 1}},
        {"OutOfBoundsException"});
  }();
  return *calls;
}

struct Text {
  String* s;
  explicit Text(const std::string& t) : s(values::makeString(t.data(), int32_t(t.size()))) {}
  ~Text() { values::unlockString(s); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator String*() const { return s; }
};

template <typename T>
uint32_t asWord(const T& value) {
  if constexpr (std::is_same_v<T, Text>) return uint32_t(uintptr_t(value.s));
  else return uint32_t(uintptr_t(value));
}

template <typename... Words>
GuardedOutcome call(const char* name, const Words&... words) {
  return entries().call(name, asWord(words)...);
}
template <typename... Words>
uint32_t word(const char* name, const Words&... words) {
  GuardedOutcome outcome = call(name, words...);
  EXPECT_EQ(outcome.exception, nullptr) << name << " raised";
  return outcome.word();
}
// A String result taken over: its text, "(nil)" for nil.
std::string take(uint32_t result) {
  auto* s = reinterpret_cast<String*>(uintptr_t(result));
  if (!s) return "(nil)";
  std::string text(values::stringCText(s), size_t(values::stringLength(s)));
  values::unlockString(s);
  return text;
}
bool raisesOutOfBounds(const GuardedOutcome& outcome) {
  if (!outcome.exception) return false;
  bool right = outcome.exception->classRecord == objects::findBuiltinClass("OutOfBoundsException");
  objects::unlockObject(outcome.exception);
  return right;
}

// A window with one list made from description pairs, as the window reader
// makes it: the pairs applied through the class's setters, then CreatePane.
struct ListWindow {
  Object* window = nullptr;
  ui::WindowPane* pane = nullptr;
  Object* list = nullptr;

  explicit ListWindow(const Pairs& pairs, ui::PaneRect bounds = {20, 20, 220, 320}) {
    entries();
    window = objects::createObject(objects::findBuiltinClass("Window"));
    ui::windowBounds(window) = ui::PaneRect{100, 100, 400, 500};
    pane = new ui::WindowPane(window, 8, nullptr);
    if (!pane->create()) {
      pane = nullptr;
      return;
    }
    list = objects::createObject(objects::findBuiltinClass("Listbox"));
    objects::field<Object*>(list, ui::controlWindowField) = window;
    objects::field<ui::WindowPane*>(list, ui::controlWindowPaneField) = pane;
    ui::controlBounds(list) = bounds;
    for (const auto& [name, value] : pairs) ui::applyProperty(list, Text(name), Text(value));
    listCreatePane(list);
  }
  ~ListWindow() {
    if (pane) pane->close();
    objects::unlockObject(list);
    objects::unlockObject(window);
  }
  std::vector<std::string> rows() {
    std::vector<std::string> texts;
    int32_t count = int32_t(word("listCountGetter", list));
    for (int32_t row = 0; row < count; ++row) texts.push_back(take(word("RuntimeGetRow", list, row)));
    return texts;
  }
  int32_t width(int32_t column) { return objects::field<int32_t>(list, ui::listWidthsField + 4 * column); }
};

using Rows = std::vector<std::string>;

}  // namespace

TEST(Listbox, ColumnWidthsShareTheWidthAsTheirTextSays) {
  struct Case {
    const char* text;
    int32_t columns, available;
    std::vector<int32_t> widths;
  };
  const Case cases[] = {
      {"100,50%", 3, 400, {100, 200, 100}},
      {"", 3, 300, {100, 100, 100}},
      {"50%", 2, 300, {150, 150}},
      {"20,20", 3, 300, {20, 20, 260}},
      {",30", 3, 300, {100, 30, 170}},          // an empty entry keeps the shared width
      {"-40,abc,+25", 3, 300, {0, 0, 25}},     // negative and digit-less entries give 0
      {"200%,10", 3, 100, {200, 10, 0}},        // over-assigned: what is left cannot go below 0
      {" 60 , 40%", 2, 200, {60, 80}},
      {"99999999999999999999,5", 2, 300, {1000000, 5}},
      {"10,,,,,,,,", 2, 100, {10, 90}},
      {"%", 1, 300, {0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> widths(size_t(c.columns), -1);
    ui::computeColumnWidths(c.text, int32_t(strlen(c.text)), c.columns, c.available, widths.data());
    EXPECT_EQ(widths, c.widths) << '"' << c.text << "\" on " << c.columns << " columns of " << c.available;
  }
}

TEST(Listbox, AListTakesItsWidthsColumnCountAndRowsFromItsDescription) {
  // 300 pixels wide, the vertical scroll bar taking 15: 285 to share.
  ListWindow open(Pairs{{"ColumnCount", "3"}, {"ColumnWidths", "100,50%"}, {"HasHeading", "True"},
                   {"InitialValue", "Name\t\tKind\rAnn\t31\tcat\rBob\r\rCy\t\t\tignored"}});
  ASSERT_NE(open.pane, nullptr);
  EXPECT_EQ(open.width(0), 100);
  EXPECT_EQ(open.width(1), 142);
  EXPECT_EQ(open.width(2), 43);
  EXPECT_EQ(open.rows(), (Rows{"Ann", "Bob", "(nil)", "Cy"})) << "null is the empty string";
  EXPECT_EQ(take(word("listGetCell", open.list, 0, 2)), "cat");
  EXPECT_EQ(take(word("listGetCell", open.list, 1, 1)), "(nil)") << "a cell never written is empty";
  EXPECT_EQ(take(word("listGetCell", open.list, 3, 3)), "ignored") << "cells past ColumnCount are kept";
  EXPECT_EQ(take(word("listGetHeading", open.list, 0)), "Name");
  EXPECT_EQ(take(word("listGetHeading", open.list, 1)), "1") << "an empty heading shows the column's number";
  EXPECT_EQ(take(word("listGetHeading", open.list, 63)), "63");
  EXPECT_EQ(take(word("listGetHeading", open.list, 64)), "(nil)");
  EXPECT_EQ(int32_t(word("listLastIndexGetter", open.list)), 3);

  struct Count { int32_t given, kept; };
  for (Count c : {Count{0, 1}, Count{100, 63}, Count{-5, 1}, Count{2, 2}}) {
    word("listColumnCountSetter", open.list, c.given);
    EXPECT_EQ(int32_t(word("listColumnCountGetter", open.list)), c.kept) << c.given;
  }
  // Two columns now: the new text is laid out at once.
  word("listColumnWidthsSetter", open.list, Text("50%"));
  EXPECT_EQ(open.width(0), 142);
  EXPECT_EQ(open.width(1), 143);
}

TEST(Listbox, RowsAreAddedInsertedRemovedAndRenamed) {
  ListWindow open(Pairs{{"InitialValue", "B\rD"}});
  ASSERT_NE(open.pane, nullptr);
  word("RuntimeListInsertRow", open.list, 0, Text("A"));
  EXPECT_EQ(int32_t(word("listLastIndexGetter", open.list)), 0);
  word("RuntimeListInsertRow", open.list, 2, Text("C"));
  word("RuntimeListInsertRow", open.list, 99, Text("E"));
  EXPECT_EQ(int32_t(word("listLastIndexGetter", open.list)), 4) << "an index past the end appends";
  word("RuntimeListInsertRow", open.list, -7, Text("0"));
  EXPECT_EQ(open.rows(), (Rows{"0", "A", "B", "C", "D", "E"}));
  word("RuntimeListAddRow", open.list, Text("F"));
  EXPECT_EQ(int32_t(word("listLastIndexGetter", open.list)), 6);
  word("RuntimeRemoveRow", open.list, 0);
  word("RuntimeSetRow", open.list, 1, Text("b"));
  word("listSetCell", open.list, 1, 0, Text("bee"));
  EXPECT_EQ(open.rows(), (Rows{"A", "bee", "C", "D", "E", "F"}));
  word("RuntimeListEmpty", open.list);
  EXPECT_EQ(int32_t(word("listCountGetter", open.list)), 0);
  EXPECT_EQ(open.rows(), Rows{});
}

TEST(Listbox, RowIndexesOutsideTheListRaiseOutOfBounds) {
  ListWindow open(Pairs{{"InitialValue", "A\rB\rC"}});
  ASSERT_NE(open.pane, nullptr);
  struct Case {
    const char* entry;
    std::vector<uint32_t> words;
  };
  Text x("x");
  for (int32_t row : {-1, 3, 1000}) {
    uint32_t r = uint32_t(row);
    const Case cases[] = {
        {"RuntimeRemoveRow", {r}}, {"RuntimeGetRow", {r}}, {"RuntimeSetRow", {r, uint32_t(uintptr_t(x.s))}},
        {"listGetCell", {r, 1}}, {"listSetCell", {r, 1, uint32_t(uintptr_t(x.s))}},
        {"listCellCheckGetter", {r, 0}}, {"listCellCheckSetter", {r, 0, 1}}, {"listCellTypeSetter", {r, 0, 2}},
        {"listGetCellBold", {r, 0}}, {"listSetCellBold", {r, 0, 1}}, {"listGetRowTag", {r}},
        {"listSetRowTag", {r, 0}}, {"listGetSelected", {r}}, {"listSetSelected", {r, 1}},
        {"listGetExpanded", {r}},
    };
    for (const Case& c : cases) {
      uint32_t w[3] = {};
      for (size_t i = 0; i < c.words.size(); ++i) w[i] = c.words[i];
      EXPECT_TRUE(raisesOutOfBounds(entries().call(c.entry, uint32_t(uintptr_t(open.list)), w[0], w[1], w[2])))
          << c.entry << " with row " << row;
    }
    if (row != -1) {
      EXPECT_TRUE(raisesOutOfBounds(call("listSelectionSetter", open.list, row))) << "ListIndex = " << row;
    }
  }
  EXPECT_EQ(open.rows(), (Rows{"A", "B", "C"})) << "nothing was changed by a refused call";
}

TEST(Listbox, CellsKeepChecksTypesStylesAndTagsAndReadWithoutCreating) {
  ListWindow open(Pairs{{"ColumnCount", "3"}, {"InitialValue", "A\rB"}});
  ASSERT_NE(open.pane, nullptr);
  ui::ListboxPane* pane = ui::listPaneOf(open.list);
  auto cellExists = [&](int32_t row, int32_t column) {
    pane->store.enter();
    bool found = ui::cellOf(pane->store.rows[size_t(row)], column, false) != nullptr;
    pane->store.leave();
    return found;
  };
  EXPECT_EQ(word("listCellCheckGetter", open.list, 0, 2), 0u);
  EXPECT_EQ(word("listCellTypeGetter", open.list, 0, 2), 0u);
  EXPECT_EQ(word("listGetCellBold", open.list, 0, 2) & 0xFF, 0u);
  EXPECT_FALSE(cellExists(0, 2)) << "getters read without creating the cell";
  word("listSetCellBold", open.list, 0, 2, 1);
  EXPECT_TRUE(cellExists(0, 2));
  EXPECT_EQ(word("listGetCellBold", open.list, 0, 2) & 0xFF, 1u);
  EXPECT_EQ(take(word("listGetCell", open.list, 0, 2)), "(nil)") << "a style creates a cell with only that bit";
  word("listCellCheckSetter", open.list, 1, 1, 1);
  word("listCellTypeSetter", open.list, 1, 1, 2);
  EXPECT_EQ(word("listCellCheckGetter", open.list, 1, 1) & 0xFF, 1u);
  EXPECT_EQ(word("listCellTypeGetter", open.list, 1, 1), 2u);
  // A cell of type 0 in a column of type 2 is a check box.
  word("listColumnTypeSetter", open.list, 2, 2);
  EXPECT_EQ(pane->effectiveType(nullptr, 2), ui::checkBoxCell);
  EXPECT_EQ(word("listCellTypeGetter", open.list, 0, 2), 0u) << "the cell's own type is still 0";
  word("listColumnTypeSetter", open.list, 64, 2);   // ignored
  word("listColumnTypeSetter", open.list, -1, 2);

  // Tags hold a reference each and give one to the reader.
  Object* tag = objects::createObject(objects::findBuiltinClass("Object"));
  word("listSetRowTag", open.list, 1, tag);
  word("listSetCellTag", open.list, 0, 1, tag);
  EXPECT_EQ(tag->refCount, 3);
  auto* back = reinterpret_cast<Object*>(uintptr_t(word("listGetRowTag", open.list, 1)));
  EXPECT_EQ(back, tag);
  objects::unlockObject(back);
  back = reinterpret_cast<Object*>(uintptr_t(word("listGetCellTag", open.list, 0, 1)));
  EXPECT_EQ(back, tag);
  objects::unlockObject(back);
  word("RuntimeRemoveRow", open.list, 1);
  EXPECT_EQ(tag->refCount, 2) << "a removed row lets its tag go";
  word("RuntimeListEmpty", open.list);
  EXPECT_EQ(tag->refCount, 1);
  objects::unlockObject(tag);
}

TEST(Listbox, ListIndexSelectedAndSelCount) {
  ListWindow open(Pairs{{"SelectionType", "1"}, {"InitialValue", "A\rB\rC\rD"}});
  ASSERT_NE(open.pane, nullptr);
  EXPECT_EQ(int32_t(word("listSelectionGetter", open.list)), -1);
  EXPECT_EQ(take(word("listTextGetter", open.list)), "(nil)");
  word("listSelectionSetter", open.list, 2);
  EXPECT_EQ(int32_t(word("listSelectionGetter", open.list)), 2);
  EXPECT_EQ(take(word("listTextGetter", open.list)), "C");
  word("listSetSelected", open.list, 0, 1);
  word("listSetSelected", open.list, 3, 1);
  EXPECT_EQ(int32_t(word("listSelCountGetter", open.list)), 3) << "several rows with SelectionType 1";
  EXPECT_EQ(int32_t(word("listSelectionGetter", open.list)), 0) << "ListIndex is the first selected row";
  word("listSetSelected", open.list, 0, 0);
  EXPECT_EQ(int32_t(word("listSelectionGetter", open.list)), 2);
  word("listSelectionSetter", open.list, 1);
  EXPECT_EQ(int32_t(word("listSelCountGetter", open.list)), 1) << "ListIndex selects that row alone";
  word("listSelectionSetter", open.list, -1);
  EXPECT_EQ(int32_t(word("listSelCountGetter", open.list)), 0);
  EXPECT_EQ(take(word("listTextGetter", open.list)), "(nil)");

  ListWindow single(Pairs{{"InitialValue", "A\rB"}});
  word("listSetSelected", single.list, 0, 1);
  word("listSetSelected", single.list, 1, 1);
  EXPECT_EQ(int32_t(word("listSelCountGetter", single.list)), 1) << "SelectionType 0 keeps one row";
  EXPECT_EQ(int32_t(word("listSelectionGetter", single.list)), 1);
}

TEST(Listbox, AListWithoutAPaneAnswersNothingAndKeepsNothing) {
  entries();
  Object* list = objects::createObject(objects::findBuiltinClass("Listbox"));
  EXPECT_EQ(int32_t(word("listSelectionGetter", list)), -1);
  EXPECT_EQ(word("listCountGetter", list), 0u);
  word("RuntimeListAddRow", list, Text("A"));
  EXPECT_EQ(word("listCountGetter", list), 0u);
  EXPECT_EQ(take(word("RuntimeGetRow", list, 0)), "(nil)");
  word("listSetCell", list, 0, 0, Text("A"));
  EXPECT_EQ(int32_t(word("listColumnCountGetter", list)), 1);
  objects::unlockObject(list);
}

TEST(Listbox, ABoundListShowsTheQueryRowsAndFollowsItsReloads) {
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  std::string file = std::string(path) + "listbox_bound.kdb";
  DeleteFileA(file.c_str());
  ListWindow open(Pairs{{"ColumnCount", "2"}, {"InitialValue", "not shown"}});
  ASSERT_NE(open.pane, nullptr);
  Object* item = kova::devices::newFolderItemAt(file);
  Object* db = reinterpret_cast<Object*>(uintptr_t(word("newKOVADatabase", item)));
  word("RuntimeUnlockObject", item);
  ASSERT_NE(db, nullptr);
  for (const char* sql : {"create table pets (name varchar(10), kind varchar(10))",
                          "insert into pets (name, kind) values ('Tom', 'cat')",
                          "insert into pets (name, kind) values ('Rex', 'dog')",
                          "insert into pets (name, kind) values ('Tab', 'cat')"})
    word("databaseSQLExecute", db, Text(sql));
  Object* query = objects::createObject(objects::findBuiltinClass("DatabaseQuery"));
  objects::lockObject(db);
  objects::field<Object*>(query, kova::database::queryDatabaseField) = db;
  objects::field<String*>(query, kova::database::querySQLField) =
      values::makeCString("select name, kind from pets where kind = '%1' order by name");
  word("databaseQuerySetParameter", query, Text("cat"));

  // The binder a window description names connects them.
  Object* binder = objects::createObject(objects::findBuiltinClass("listBinder"));
  const void* bind = kova::binding::interfaceMethod(binder, kova::binding::Interface::bindingInterface, "bind");
  ASSERT_NE(bind, nullptr);
  kova::runtime::callCompiledWords(bind, binder, query, open.list);
  EXPECT_EQ(open.rows(), (Rows{"Tab", "Tom"}));
  EXPECT_EQ(take(word("listGetCell", open.list, 1, 1)), "cat");
  word("RuntimeListAddRow", open.list, Text("mine"));
  word("RuntimeRemoveRow", open.list, 0);
  word("RuntimeListEmpty", open.list);
  EXPECT_EQ(open.rows(), (Rows{"Tab", "Tom"})) << "a bound list's rows are the source's";
  EXPECT_TRUE(raisesOutOfBounds(call("RuntimeGetRow", open.list, 2)));

  word("databaseQuerySetParameter", query, Text("dog"));
  EXPECT_EQ(open.rows(), (Rows{"Rex"})) << "the query told the list to reload";
  EXPECT_EQ(take(word("listGetCell", open.list, 0, 1)), "dog");

  int32_t before = query->refCount;
  open.pane->close();   // the window's close lets go of the source and the list
  EXPECT_LT(query->refCount, before + 1);
  open.pane = nullptr;
  objects::unlockObject(binder);
  objects::unlockObject(query);
  objects::unlockObject(db);
  DeleteFileA(file.c_str());
}
