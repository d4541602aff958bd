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
#include "database/database_entries.h"
#include "database/database_registry.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/compiled_call.h"
#include "tests/support/driver.h"
#include "tests/support/guarded_calls.h"
#include "tests/support/input.h"
#include "tests/support/screen.h"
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

using kova::test::windowText;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Registers every builtin, binding, folder item, date, database and window class on the first
// call, and only then builds the table of entries. Each pair names an entry and how many 32-bit
// argument words it takes. The set is made once; every later call returns the same one. Each test
// calls this before looking up a class, so the classes are known before `findBuiltinClass` runs.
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
         {"databaseSQLExecute", 2}, {"databaseQuerySetParameter", 2}, {"newKOVADatabase", 1},
         {"listSetRowPicture", 3}, {"listGetRowPicture", 2}, {"listEnableDragSetter", 3}, {"listBindList", 2},
         {"listAddLSNR", 2}, {"listColumnWidthsGetter", 1}, {"listHeadingIndexSetter", 2},
         {"listScrollPositionSetter", 2}, {"listCreatePane", 1}},
        {"OutOfBoundsException"});
  }();
  return *calls;
}

// Owns one String made from a std::string and unlocks it when destroyed. Copying is deleted so
// each made string is unlocked exactly once. A temporary such as `Text("A")` in an argument list
// lives to the end of the full expression, so the String stays valid through the call that
// receives it.
struct Text {
  String* s;
  explicit Text(const std::string& t) : s(values::makeString(t.data(), int32_t(t.size()))) {}
  ~Text() { values::unlockString(s); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator String*() const { return s; }
};

// Turns one argument into the 32-bit word an entry takes. A Text passes its String pointer. Any
// other value goes through `uintptr_t` first, so an `int32_t` of -1 arrives as 0xFFFFFFFF.
template <typename T>
uint32_t asWord(const T& value) {
  if constexpr (std::is_same_v<T, Text>) return uint32_t(uintptr_t(value.s));
  else return uint32_t(uintptr_t(value));
}

// Calls the named entry with every argument converted by `asWord`, in the order given. The
// exception, if any, is left in the outcome for the caller to inspect.
template <typename... Words>
GuardedOutcome call(const char* name, const Words&... words) {
  return entries().call(name, asWord(words)...);
}
// For calls that must succeed: flags a raised exception as a test failure, then returns the
// entry's result word either way.
template <typename... Words>
uint32_t word(const char* name, const Words&... words) {
  GuardedOutcome outcome = call(name, words...);
  EXPECT_EQ(outcome.exception, nullptr) << name << " raised";
  return outcome.word();
}
// A String result taken over: its text, "(nil)" for nil.
std::string take(uint32_t result) {
  // The result word is a String reference the caller now holds. It is copied by length, not up to
  // a terminator, and then unlocked. A nil result reads as "(nil)", which is how the tests see
  // empty rows, cells and headings.
  auto* s = reinterpret_cast<String*>(uintptr_t(result));
  if (!s) return "(nil)";
  std::string text(values::stringCText(s), size_t(values::stringLength(s)));
  values::unlockString(s);
  return text;
}
// True only for an exception whose class record is OutOfBoundsException. The exception is unlocked
// whether it matches or not, so the caller must not touch `outcome.exception` after this call.
bool raisesOutOfBounds(const GuardedOutcome& outcome) {
  if (!outcome.exception) return false;
  bool right = outcome.exception->classRecord == objects::findBuiltinClass("OutOfBoundsException");
  objects::unlockObject(outcome.exception);
  return right;
}

// A window with one list made from description pairs, as the window reader
// makes it: the pairs applied through the class's setters, then CreatePane.
struct ListWindow {
  // All three are left null when the pane cannot be created. The tests check `pane` before using
  // the others.
  Object* window = nullptr;
  ui::WindowPane* pane = nullptr;
  Object* list = nullptr;

  // `entries()` runs first so that "Window" and "Listbox" are registered before they are looked
  // up. The window's bounds are set before its pane is created. The list is then linked to the
  // window and pane, and given its own bounds. Pairs are applied in the order given, so a test
  // lists "ColumnCount" before "ColumnWidths" when the widths depend on it. `listCreatePane` is
  // called directly here, not through the guarded entries.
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
  // The pane is closed only if it was created. A test that closes it itself sets `pane` to null
  // first, so it is not closed twice.
  ~ListWindow() {
    if (pane) pane->close();
    objects::unlockObject(list);
    objects::unlockObject(window);
  }
  // Reads the count once, then each row's text through "RuntimeGetRow". A nil row comes back as
  // "(nil)", so an empty row is visible in the compared vector.
  std::vector<std::string> rows() {
    std::vector<std::string> texts;
    int32_t count = int32_t(word("listCountGetter", list));
    for (int32_t row = 0; row < count; ++row) texts.push_back(take(word("RuntimeGetRow", list, row)));
    return texts;
  }
  // The column widths sit as consecutive 32-bit ints starting at `listWidthsField`, so column n is
  // 4 * n bytes past it.
  int32_t width(int32_t column) { return objects::field<int32_t>(list, ui::listWidthsField + 4 * column); }
};

using Rows = std::vector<std::string>;

}  // namespace

// Each case gives the widths text, the column count, the width to share, and the widths expected.
// Traced from the cases: an entry with no value gets available / columns, and the last column,
// when it has no value, takes what is left. So ",30" on 3 columns of 300 gives 100, then 30, then
// 300 - 130 = 170. Percentages are of the available width.
TEST(Listbox, ColumnWidthsShareTheWidthAsTheirTextSays) {
  struct Case {
    const char* text;
    int32_t columns, available;
    std::vector<int32_t> widths;
  };
  // More traces: "10,,,,,,,," on 2 columns gives 10 and 90, because entries past the column count
  // are dropped and the empty second entry is the last column. "%" gives 0 because it is a value
  // without digits. The twenty-digit entry stops at 1000000.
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
    // Prefilled with -1, so any column the function leaves unwritten shows up as -1 and fails the
    // comparison.
    std::vector<int32_t> widths(size_t(c.columns), -1);
    // The length is passed explicitly, because the function takes a pointer and a length rather
    // than relying on a terminator.
    ui::computeColumnWidths(c.text, int32_t(strlen(c.text)), c.columns, c.available, widths.data());
    EXPECT_EQ(widths, c.widths) << '"' << c.text << "\" on " << c.columns << " columns of " << c.available;
  }
}

TEST(Listbox, AListTakesItsWidthsColumnCountAndRowsFromItsDescription) {
  // 300 pixels wide, the vertical scroll bar taking 15: 285 to share.
  ListWindow open(Pairs{{"ColumnCount", "3"}, {"ColumnWidths", "100,50%"}, {"HasHeading", "True"},
                   {"InitialValue", "Name\t\tKind\rAnn\t31\tcat\rBob\r\rCy\t\t\tignored"}});
  // With HasHeading, the first "\r"-separated row of InitialValue becomes the headings, and "\t"
  // separates cells. The widths trace as 100, then 50% of 285 = 142 (142.5 truncated), then 285 -
  // 242 = 43. The empty row between Bob and Cy is kept as a row.
  ASSERT_NE(open.pane, nullptr);
  EXPECT_EQ(open.width(0), 100);
  EXPECT_EQ(open.width(1), 142);
  EXPECT_EQ(open.width(2), 43);
  EXPECT_EQ(open.rows(), (Rows{"Ann", "Bob", "(nil)", "Cy"})) << "null is the empty string";
  EXPECT_EQ(take(word("listGetCell", open.list, 0, 2)), "cat");
  EXPECT_EQ(take(word("listGetCell", open.list, 1, 1)), "(nil)") << "a cell never written is empty";
  EXPECT_EQ(take(word("listGetCell", open.list, 3, 3)), "ignored") << "cells past ColumnCount are kept";
  EXPECT_EQ(take(word("listGetHeading", open.list, 0)), "Name");
  // The headings are Name, (empty), Kind. Headings 0 to 63 exist; an empty or never-written one
  // reads as its column number, and 64 is past them all.
  EXPECT_EQ(take(word("listGetHeading", open.list, 1)), "1") << "an empty heading shows the column's number";
  EXPECT_EQ(take(word("listGetHeading", open.list, 63)), "63");
  EXPECT_EQ(take(word("listGetHeading", open.list, 64)), "(nil)");
  word("listSetHeading", open.list, 2, Text(""));
  EXPECT_EQ(take(word("listGetHeading", open.list, 2)), "(nil)") << "a heading set empty stays empty";
  // Cy was the last row the description added, at index 3.
  EXPECT_EQ(int32_t(word("listLastIndexGetter", open.list)), 3);

  struct Count { int32_t given, kept; };
  // Each pair is a value given and the count expected to be kept. Counts below 1 become 1 and
  // counts above 63 become 63. The loop ends on 2, which the widths below rely on.
  for (Count c : {Count{0, 1}, Count{100, 63}, Count{-5, 1}, Count{2, 2}}) {
    word("listColumnCountSetter", open.list, c.given);
    EXPECT_EQ(int32_t(word("listColumnCountGetter", open.list)), c.kept) << c.given;
  }
  // Two columns now: the new text is laid out at once.
  word("listColumnWidthsSetter", open.list, Text("50%"));
  // On 285 pixels: 50% gives 142, and the last column takes 285 - 142 = 143.
  EXPECT_EQ(open.width(0), 142);
  EXPECT_EQ(open.width(1), 143);
}

TEST(Listbox, RowsAreAddedInsertedRemovedAndRenamed) {
  ListWindow open(Pairs{{"InitialValue", "B\rD"}});
  ASSERT_NE(open.pane, nullptr);
  // Traced: B,D, then A at 0 gives A,B,D, then C at 2 gives A,B,C,D. E at 99 lands at index 4, and
  // "0" at -7 goes to the front.
  word("RuntimeListInsertRow", open.list, 0, Text("A"));
  EXPECT_EQ(int32_t(word("listLastIndexGetter", open.list)), 0);
  word("RuntimeListInsertRow", open.list, 2, Text("C"));
  word("RuntimeListInsertRow", open.list, 99, Text("E"));
  EXPECT_EQ(int32_t(word("listLastIndexGetter", open.list)), 4) << "an index past the end appends";
  word("RuntimeListInsertRow", open.list, -7, Text("0"));
  EXPECT_EQ(open.rows(), (Rows{"0", "A", "B", "C", "D", "E"}));
  word("RuntimeListAddRow", open.list, Text("F"));
  // F is appended at index 6, after the six rows above.
  EXPECT_EQ(int32_t(word("listLastIndexGetter", open.list)), 6);
  word("RuntimeRemoveRow", open.list, 0);
  // Row 1 is B after A's removal. The later cell write to column 0 replaces the text "b", so the
  // row reads "bee".
  word("RuntimeSetRow", open.list, 1, Text("b"));
  word("listSetCell", open.list, 1, 0, Text("bee"));
  EXPECT_EQ(open.rows(), (Rows{"A", "bee", "C", "D", "E", "F"}));
  word("RuntimeListEmpty", open.list);
  EXPECT_EQ(int32_t(word("listCountGetter", open.list)), 0);
  EXPECT_EQ(open.rows(), Rows{});
}

TEST(Listbox, RowIndexesOutsideTheListRaiseOutOfBounds) {
  // Three rows, so the valid indexes are 0 to 2. The indexes tried are one below, one past the
  // end, and far past it.
  ListWindow open(Pairs{{"InitialValue", "A\rB\rC"}});
  ASSERT_NE(open.pane, nullptr);
  struct Case {
    const char* entry;
    std::vector<uint32_t> words;
  };
  Text x("x");
  // Each entry is called with the list and up to three more words. Slots an entry does not use
  // stay 0.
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
    // -1 is skipped for ListIndex because it is a legal value there: it clears the selection, as
    // the selection test shows.
    if (row != -1) {
      EXPECT_TRUE(raisesOutOfBounds(call("listSelectionSetter", open.list, row))) << "ListIndex = " << row;
    }
  }
  EXPECT_EQ(open.rows(), (Rows{"A", "B", "C"})) << "nothing was changed by a refused call";
}

TEST(Listbox, CellsKeepChecksTypesStylesAndTagsAndReadWithoutCreating) {
  // Three columns, two rows. None of the cells the checks below read has been written yet.
  ListWindow open(Pairs{{"ColumnCount", "3"}, {"InitialValue", "A\rB"}});
  ASSERT_NE(open.pane, nullptr);
  ui::ListboxPane* pane = ui::listPaneOf(open.list);
  // Looks into the pane's row store directly, under the store's enter/leave pair, asking `cellOf`
  // not to create the cell. This tells whether an entry made the cell, which the entry results
  // alone cannot show.
  auto cellExists = [&](int32_t row, int32_t column) {
    pane->store.enter();
    bool found = ui::cellOf(pane->store.rows[size_t(row)], column, false) != nullptr;
    pane->store.leave();
    return found;
  };
  // Boolean answers are read through their low byte only, hence the `& 0xFF` masks.
  EXPECT_EQ(word("listCellCheckGetter", open.list, 0, 2), 0u);
  EXPECT_EQ(word("listCellTypeGetter", open.list, 0, 2), 0u);
  EXPECT_EQ(word("listGetCellBold", open.list, 0, 2) & 0xFF, 0u);
  EXPECT_FALSE(cellExists(0, 2)) << "getters read without creating the cell";
  // Setting a style is what creates cell (0, 2). The getters before it read defaults without
  // creating it.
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
  // A nil cell asks for the column's type alone, which is now type 2.
  EXPECT_EQ(pane->effectiveType(nullptr, 2), ui::checkBoxCell);
  EXPECT_EQ(word("listCellTypeGetter", open.list, 0, 2), 0u) << "the cell's own type is still 0";
  // Columns 64 and -1 are outside 0 to 63, and setting them raises nothing.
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
  // Removing row 1 drops its row tag. Emptying the list drops the cell tag on row 0, which leaves
  // only the test's own reference.
  word("RuntimeRemoveRow", open.list, 1);
  EXPECT_EQ(tag->refCount, 2) << "a removed row lets its tag go";
  word("RuntimeListEmpty", open.list);
  EXPECT_EQ(tag->refCount, 1);
  objects::unlockObject(tag);
}

TEST(Listbox, ListIndexSelectedAndSelCount) {
  // SelectionType 1 allows several selected rows. Until a row is chosen, ListIndex answers -1 and
  // Text answers nil.
  ListWindow open(Pairs{{"SelectionType", "1"}, {"InitialValue", "A\rB\rC\rD"}});
  ASSERT_NE(open.pane, nullptr);
  EXPECT_EQ(int32_t(word("listSelectionGetter", open.list)), -1);
  EXPECT_EQ(take(word("listTextGetter", open.list)), "(nil)");
  word("listSelectionSetter", open.list, 2);
  EXPECT_EQ(int32_t(word("listSelectionGetter", open.list)), 2);
  EXPECT_EQ(take(word("listTextGetter", open.list)), "C");
  // Traced: rows 0, 2 and 3 are now selected, and ListIndex reports the lowest of them.
  // Deselecting row 0 leaves 2 and 3, so ListIndex becomes 2.
  word("listSetSelected", open.list, 0, 1);
  word("listSetSelected", open.list, 3, 1);
  EXPECT_EQ(int32_t(word("listSelCountGetter", open.list)), 3) << "several rows with SelectionType 1";
  EXPECT_EQ(int32_t(word("listSelectionGetter", open.list)), 0) << "ListIndex is the first selected row";
  word("listSetSelected", open.list, 0, 0);
  EXPECT_EQ(int32_t(word("listSelectionGetter", open.list)), 2);
  word("listSelectionSetter", open.list, 1);
  EXPECT_EQ(int32_t(word("listSelCountGetter", open.list)), 1) << "ListIndex selects that row alone";
  // -1 clears every selected row, and Text goes back to nil.
  word("listSelectionSetter", open.list, -1);
  EXPECT_EQ(int32_t(word("listSelCountGetter", open.list)), 0);
  EXPECT_EQ(take(word("listTextGetter", open.list)), "(nil)");

  // The default SelectionType keeps only the last row set as selected.
  ListWindow single(Pairs{{"InitialValue", "A\rB"}});
  word("listSetSelected", single.list, 0, 1);
  word("listSetSelected", single.list, 1, 1);
  EXPECT_EQ(int32_t(word("listSelCountGetter", single.list)), 1) << "SelectionType 0 keeps one row";
  EXPECT_EQ(int32_t(word("listSelectionGetter", single.list)), 1);
}

// A Listbox with no window or pane: reads give the defaults (-1, 0, nil, one column), and writes
// raise nothing and are not kept.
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

TEST(Listbox, NilListsForeignObjectsAndASecondCreatePaneChangeNothing) {
  // Every entry given a nil list answers nothing and raises nothing.
  Text x("x");
  // Each entry is called with list 0, two zero words, and x as a fourth word. Entries that take
  // fewer words use only the leading ones.
  const char* const names[] = {"listCountGetter", "listSelectionGetter", "listSelectionSetter", "listTextGetter",
                               "listColumnCountSetter", "listColumnWidthsSetter", "listColumnWidthsGetter",
                               "RuntimeListEmpty", "RuntimeListAddRow", "RuntimeListAddParent", "RuntimeListInsertRow",
                               "RuntimeRemoveRow", "RuntimeGetRow", "RuntimeSetRow", "listGetCell", "listSetCell",
                               "listCellCheckSetter", "listColumnTypeSetter", "listSetCellBold", "listGetRowTag",
                               "listSetRowTag", "listSetSelected", "listGetHeading", "listSetHeading",
                               "listSetRowPicture", "listEnableDragSetter", "listBindList", "listAddLSNR",
                               "listHeadingIndexSetter", "listScrollPositionSetter", "listCreatePane"};
  for (const char* name : names) {
    GuardedOutcome outcome = entries().call(name, 0, 0, 0, uint32_t(uintptr_t(x.s)));
    EXPECT_EQ(outcome.exception, nullptr) << name;
    // Entries whose names contain "Get" or "Text" give a value back; a nil list makes it 0 or
    // 0xFFFFFFFF.
    if (std::string(name).find("Get") != std::string::npos || std::string(name).find("Text") != std::string::npos) {
      EXPECT_TRUE(outcome.word() == 0 || outcome.word() == 0xFFFFFFFFu) << name;
    }
  }

  ListWindow open(Pairs{{"InitialValue", "A"}});
  ASSERT_NE(open.pane, nullptr);
  // Calling "listCreatePane" again on a list that already has a pane keeps the first pane and its
  // rows.
  ui::Pane* first = ui::controlPane(open.list);
  word("listCreatePane", open.list);
  EXPECT_EQ(ui::controlPane(open.list), first);
  EXPECT_EQ(open.rows(), Rows{"A"}) << "no second pane, no second set of rows";
  // A row picture must be a Picture; any other object leaves the row as it was.
  Object* other = objects::createObject(objects::findBuiltinClass("Object"));
  word("listSetRowPicture", open.list, 0, other);
  EXPECT_EQ(word("listGetRowPicture", open.list, 0), 0u);
  EXPECT_EQ(other->refCount, 1);
  objects::unlockObject(other);
  // A stored Boolean's setter writes its own field whatever offset it is given.
  word("listEnableDragSetter", open.list, 4, 1);
  EXPECT_EQ(objects::field<uint8_t>(open.list, ui::listEnableDragField), 1);
  EXPECT_EQ(open.list->classRecord, objects::findBuiltinClass("Listbox")) << "the class word is untouched";
}

TEST(Listbox, ABoundListShowsTheQueryRowsAndFollowsItsReloads) {
  // The database file is deleted first, so each run starts from an empty database.
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  std::string file = std::string(path) + "listbox_bound.kdb";
  DeleteFileA(file.c_str());
  // "not shown" is replaced by the query's rows once the list is bound.
  ListWindow open(Pairs{{"ColumnCount", "2"}, {"InitialValue", "not shown"}});
  ASSERT_NE(open.pane, nullptr);
  // The folder item is only needed to create the database, so it is unlocked through the entry
  // right after.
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
  // The query's database field holds its own reference, which is taken here and given back by the
  // final unlock of `db`.
  objects::lockObject(db);
  objects::field<Object*>(query, kova::database::queryDatabaseField) = db;
  objects::field<String*>(query, kova::database::querySQLField) =
      values::makeCString("select name, kind from pets where kind = '%1' order by name");
  // Fills "%1" in the SQL with "cat", so the query selects the cats ordered by name.
  word("databaseQuerySetParameter", query, Text("cat"));

  // The binder a window description names connects them.
  Object* binder = objects::createObject(objects::findBuiltinClass("listBinder"));
  // Looks up `bind` on the binder's binding interface and calls it with the binder, the query and
  // the list as words.
  const void* bind = kova::binding::interfaceMethod(binder, kova::binding::Interface::bindingInterface, "bind");
  ASSERT_NE(bind, nullptr);
  kova::runtime::callCompiledWords(bind, binder, query, open.list);
  EXPECT_EQ(open.rows(), (Rows{"Tab", "Tom"}));
  EXPECT_EQ(take(word("listGetCell", open.list, 1, 1)), "cat");
  // Adding, removing and emptying are all ignored on a bound list.
  word("RuntimeListAddRow", open.list, Text("mine"));
  word("RuntimeRemoveRow", open.list, 0);
  word("RuntimeListEmpty", open.list);
  EXPECT_EQ(open.rows(), (Rows{"Tab", "Tom"})) << "a bound list's rows are the source's";
  // The bound list has only two rows, so index 2 is refused.
  EXPECT_TRUE(raisesOutOfBounds(call("RuntimeGetRow", open.list, 2)));

  // A new parameter makes the query reload, and the list follows without another bind call.
  word("databaseQuerySetParameter", query, Text("dog"));
  EXPECT_EQ(open.rows(), (Rows{"Rex"})) << "the query told the list to reload";
  EXPECT_EQ(take(word("listGetCell", open.list, 0, 1)), "dog");

  // Closing the pane must not leave the query with more references than before. `pane` is then set
  // to null so that the ListWindow destructor does not close it again.
  int32_t before = query->refCount;
  open.pane->close();   // the window's close lets go of the source and the list
  EXPECT_LT(query->refCount, before + 1);
  open.pane = nullptr;
  objects::unlockObject(binder);
  objects::unlockObject(query);
  objects::unlockObject(db);
  DeleteFileA(file.c_str());
}

// ---------------------------------------------------------------- applications

namespace {

using kit::Reg;
using kova::test::EngineRun;
using kova::test::clickAt;
using kova::test::dialogTexts;

// Indexes of the class entries in the image. The first six must match the order of `classes` in
// `build`, and classes added by a test follow from `firstTestClass` on.
enum : int32_t { applicationClass, windowClass, myWindowClass, myAppClass, listboxClass, threadClass, firstTestClass };
// Instance size given to every Listbox subclass the tests declare.
constexpr uint32_t listInstanceSize = 544;

// An application with one list (kept in `list`) in a window (kept in
// `window`): the window's Open shows the rows in the title; handlers record
// digits in a counter that becomes the exit code.
struct App {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  // Data words, all starting at 0. `counter` becomes the exit code. `list` and `window` are stored
  // by the Open handlers. `thread` holds the object the list's Open creates: a thread in one test,
  // a watcher in another.
  uint32_t counter = data.word(0), list = data.word(0), window = data.word(0), thread = data.word(0);
  // Constant pieces for the title report. They are never unlocked, because they are constants, not
  // locked strings.
  uint32_t star = data.constString("*"), plus = data.constString("+"), comma = data.constString(",");
  kit::Label report = code.newLabel();
  std::vector<kit::ClassEntry> subclasses;
  kit::Settings settings;

  // The fifth message is the text shown for an unhandled exception, which `expectCleanRun` would
  // catch as a dialog. The report function is emitted here, before any handler that calls it.
  App() {
    settings.messages = {"", "", "", "", "An exception of class %1 was not handled."};
    emitReport();
  }

  // Calls an engine entry and records its call site. The caller then removes the 4 * `words`
  // argument bytes it pushed.
  void callEntry(const char* name, int32_t words) {
    code.callNamed(name);
    code.callSite({});
    code.addEsp(4 * words);
  }
  void pushText(const std::string& text) { code.pushDataAddress(data.constString(text)); }
  // list.entry(words...) with immediate words after the list.
  void onList(const char* entry, std::vector<int32_t> words = {}) {
    for (auto it = words.rbegin(); it != words.rend(); ++it) code.pushImm(*it);
    code.pushDataWord(list);
    callEntry(entry, int32_t(words.size()) + 1);
  }
  // entry(list, text), where the text is a constant string kept in the data.
  void onListText(const char* entry, const std::string& text) {
    pushText(text);
    code.pushDataWord(list);
    callEntry(entry, 2);
  }
  // counter = counter * 10 + digit
  void record(int32_t digit) {
    // Computes counter * 10 + digit with additions. eax = c and ecx = c, then 2c, 4c, 5c (adding
    // ecx), 10c, and finally + digit. For example, a counter of 7 with digit 2 gives 72, so the
    // exit code spells out the events in the order they happened.
    code.movRegImm(Reg::edx, digit);
    code.movRegDataWord(Reg::eax, counter);
    code.movRegReg(Reg::ecx, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::ecx);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::edx);
    code.movDataWordReg(counter, Reg::eax);
  }
  // title = for each row: List(i), "*" if Selected(i), "+" if CellCheck(i, 1), ","
  void emitReport() {
    // The report body is jumped over where it is emitted and is reached only through
    // `callLabel(report)`. The 24-byte frame holds the locals: row, title, cell and joined.
    kit::Label skip = code.newLabel(), top = code.newLabel(), done = code.newLabel();
    code.jmp(skip);
    code.bind(report);
    code.prologue(24);
    constexpr int32_t row = -4, title = -8, cell = -12, joined = -16;
    code.movFrameImm(row, 0);
    code.movFrameImm(title, 0);
    // Calls RuntimeAddString(title, piece). The result is saved in `joined` before the old title
    // is unlocked, and then becomes the title.
    auto appendFrame = [&](int32_t piece) {
      code.pushFrame(piece);
      code.pushFrame(title);
      callEntry("RuntimeAddString", 2);
      code.movFrameReg(joined, Reg::eax);
      code.pushFrame(title);
      callEntry("RuntimeUnlockString", 1);
      code.movRegFrame(Reg::eax, joined);
      code.movFrameReg(title, Reg::eax);
    };
    // Puts a constant string into the `cell` slot and appends it from there. It is not unlocked
    // afterwards.
    auto appendConstant = [&](uint32_t text) {
      code.movRegDataAddress(Reg::eax, text);
      code.movFrameReg(cell, Reg::eax);
      appendFrame(cell);
    };
    // Calls entry(list, row, after...) and tests only the low byte of the Boolean result,
    // zero-extended. The text is appended only when that byte is nonzero.
    auto appendIf = [&](const char* entry, std::vector<int32_t> after, uint32_t text) {
      kit::Label no = code.newLabel();
      for (auto it = after.rbegin(); it != after.rend(); ++it) code.pushImm(*it);
      code.pushFrame(row);
      code.pushDataWord(list);
      callEntry(entry, int32_t(after.size()) + 2);
      code.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
      code.testRegReg(Reg::eax, Reg::eax);
      code.jcc(kit::Cond::e, no);
      appendConstant(text);
      code.bind(no);
    };
    // The count is read again on every pass, so rows added while reporting are counted. The loop
    // ends when row >= count.
    code.bind(top);
    code.pushDataWord(list);
    callEntry("listCountGetter", 1);
    code.movRegFrame(Reg::ecx, row);
    code.cmpRegReg(Reg::ecx, Reg::eax);
    code.jcc(kit::Cond::ge, done);
    code.pushFrame(row);
    code.pushDataWord(list);
    // The row's String is appended to the title, then unlocked, since "RuntimeGetRow" hands over a
    // reference.
    callEntry("RuntimeGetRow", 2);
    code.movFrameReg(cell, Reg::eax);
    appendFrame(cell);
    code.pushFrame(cell);
    callEntry("RuntimeUnlockString", 1);
    appendIf("listGetSelected", {}, star);
    appendIf("listCellCheckGetter", {1}, plus);
    appendConstant(comma);
    code.movRegFrame(Reg::eax, row);
    code.incReg(Reg::eax);
    code.movFrameReg(row, Reg::eax);
    code.jmp(top);
    // Sets the title on the stored window, then unlocks the local title.
    code.bind(done);
    code.pushFrame(title);
    code.pushDataWord(window);
    callEntry("windowTitleSetter", 2);
    code.pushFrame(title);
    callEntry("RuntimeUnlockString", 1);
    code.endFunction({});
    code.bind(skip);
  }

  // A handler: records `digit` (unless negative), runs `more`, reports the
  // rows when asked, and answers `result`.
  uint32_t handler(int32_t digit, const std::function<void(App&)>& more = nullptr, bool reports = true,
                   int32_t result = 0) {
    // Returns the code offset of the handler for a handler record. The value left in eax is the
    // handler's answer.
    uint32_t at = code.offset();
    code.prologue(4);
    if (digit >= 0) record(digit);
    if (more) more(*this);
    if (reports) code.callLabel(report);
    code.movRegImm(Reg::eax, result);
    code.endFunction({});
    return at;
  }
  // The list's Open: keeps the list, then runs `more`.
  uint32_t listOpen(const std::function<void(App&)>& more = nullptr) {
    // Frame offset 8 is the handler's first argument, the list itself. Storing it first is what
    // lets later code and the report reach the list.
    uint32_t at = code.offset();
    code.prologue(4);
    code.movRegFrame(Reg::eax, 8);
    code.movDataWordReg(list, Reg::eax);
    if (more) more(*this);
    code.endFunction({});
    return at;
  }
  // An engine class (an interface) named in the image; its index.
  int32_t reference(const char* name) {
    // Indexes count from `firstTestClass` in the order entries are added, which is also the order
    // `build` appends them in.
    subclasses.push_back(kit::ClassEntry::reference(name));
    return firstTestClass + int32_t(subclasses.size()) - 1;
  }
  int32_t subclass(const char* name, int32_t superIndex, uint32_t size, std::vector<kit::HandlerRecord> handlers) {
    kit::ClassEntry entry;
    entry.name = name;
    entry.superIndex = superIndex;
    entry.instanceSize = size;
    entry.handlers = std::move(handlers);
    subclasses.push_back(entry);
    return firstTestClass + int32_t(subclasses.size()) - 1;
  }

  // Lays out the window description with the given controls. It then emits the application's Open
  // (RuntimeCreateWindow(description, 0)) and the window's Open, which stores the window and
  // reports. Finally it emits the entry point: RuntimeInit, then RuntimeRun, then ExitProcess with
  // the counter as the exit code.
  kit::Image build(const std::vector<std::pair<int32_t, Pairs>>& controls) {
    std::vector<kit::ControlDescription> described;
    for (const auto& [classIndex, pairs] : controls) described.push_back({uint32_t(classIndex), pairs});
    Pairs windowPairs = {{"Title", "Listbox"}, {"Left", "60"}, {"Top", "40"}, {"Width", "440"},
                         {"Height", "300"}, {"Visible", "True"}};
    kit::Bytes description = kit::windowDescription(uint32_t(myWindowClass), windowPairs, described, {});
    data.align4();
    uint32_t descriptionAt = data.bytes(description);
    data.align4();
    uint32_t open = code.offset();
    code.prologue(4);
    code.pushImm(0);
    code.pushDataAddress(descriptionAt);
    callEntry("RuntimeCreateWindow", 2);
    code.endFunction({});
    uint32_t windowOpen = code.offset();
    code.prologue(4);
    code.movRegFrame(Reg::eax, 8);
    code.movDataWordReg(window, Reg::eax);
    code.callLabel(report);
    code.endFunction({});

    auto named = [](const char* name, int32_t superIndex, uint32_t size) {
      kit::ClassEntry entry;
      entry.name = name;
      entry.superIndex = superIndex;
      entry.instanceSize = size;
      return entry;
    };
    // Order must match the enum: Application, Window, MyWindow, MyApp, Listbox, Thread. The test
    // classes are appended after these.
    std::vector<kit::ClassEntry> classes = {kit::ClassEntry::reference("Application"),
                                            kit::ClassEntry::reference("Window"), named("MyWindow", windowClass, 120),
                                            named("MyApp", applicationClass, 28), kit::ClassEntry::reference("Listbox"),
                                            kit::ClassEntry::reference("Thread")};
    classes[myAppClass].handlers = {{"Open", open, 0}};
    classes[myWindowClass].handlers = {{"Open", windowOpen, 0}};
    classes.insert(classes.end(), subclasses.begin(), subclasses.end());
    std::vector<uint32_t> entries;
    for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
    uint32_t descriptor = data.imageDescriptor(entries, {data.settingsItem(kit::settingsStream(settings))});
    data.setDescriptor(descriptor);
    data.setEntryPoint(code.offset());
    code.prologue(4);
    code.pushDataAddress(descriptor);
    callEntry("RuntimeInit", 1);
    // RuntimeRun takes no arguments, so no stack cleanup follows it. The counter read after it
    // returns is the one the handlers wrote.
    code.callNamed("RuntimeRun");
    code.callSite({});
    code.pushDataWord(counter);
    code.callNamed("!Xkernel32.dll!ExitProcess");
    code.endFunction({});
    return kit::assemble(code, data);
  }
};

// The user's side, as in the other control tests: each step runs on the
// engine's window once it is in front, and answers true when done.
using Step = std::function<bool(HWND window)>;


EngineRun run(App& app, const std::vector<std::pair<int32_t, Pairs>>& controls, std::vector<Step> steps) {
  // Packages the built image with the engine into a fresh directory and runs it.
  std::string dir = kova::test::makeTempDirectory("listbox");
  std::string exe = dir + "\\app.exe";
  kit::packageExecutable(app.build(controls), kova::test::enginePath(), exe);
  size_t next = 0;
  std::string lastTitle;
  // On each poll, the callback finds the engine's "KVWindow" and remembers its title for the
  // failure message. It first brings the window to the front and waits for the next poll. It then
  // runs the current step, which moves on only when that step answers true.
  EngineRun result = kova::test::runEngine(exe, dir, "", IDOK, 30000, [&](DWORD process, DWORD) {
    HWND found = kova::test::findProcessWindow(process, "KVWindow");
    if (!found || next >= steps.size()) return;
    lastTitle = windowText(found);
    if (GetForegroundWindow() != found) {
      SetForegroundWindow(found);
      return;
    }
    if (steps[next](found)) ++next;
  });
  // A script that stopped early reports the step it stopped at and the last title seen.
  EXPECT_EQ(next, steps.size()) << "the script stopped at step " << next << " with the title " << lastTitle;
  return result;
}

Step waitForTitle(const std::string& expected) {
  return [expected](HWND top) { return windowText(top) == expected; };
}
Step closeWindow() {
  return [](HWND top) {
    // Posted rather than sent, so the poll does not wait for the engine to handle the close.
    PostMessageA(top, WM_CLOSE, 0, 0);
    return true;
  };
}

// The list is taken to be the first "KV_Pane" child of the window.
HWND listWindow(HWND top) { return FindWindowExA(top, nullptr, "KV_Pane", nullptr); }

// Row geometry as the list lays it out for its font (Arial, 10).
int32_t rowHeight() {
  // Measures Arial at a character height of 10 on the screen DC. The previous font is selected
  // back before the new one is deleted.
  HFONT font = CreateFontA(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  DeleteObject(font);
  // The row height is the font height plus 4, with 18 as the floor. For example, a tmHeight of 12
  // gives 16, which is raised to 18.
  return std::max<int32_t>(18, metrics.tmHeight + 4);
}

// The screen point `dx` pixels into the list at the middle of row `row`
// (row -1: the heading row).
POINT listPoint(HWND top, int32_t dx, int32_t row, bool heading) {
  RECT rect{};
  GetWindowRect(listWindow(top), &rect);
  // The heading row is one row height plus 4 tall, and the rows start below it. With a height of
  // 18 and a heading, row 2 is centred at top + 22 + 36 + 9 = top + 67, and row -1 at top + 11.
  int32_t height = rowHeight(), rowsTop = heading ? height + 4 : 0;
  int32_t y = row < 0 ? rect.top + rowsTop / 2 : rect.top + rowsTop + row * height + height / 2;
  return POINT{rect.left + dx, y};
}
void clickList(HWND top, int32_t dx, int32_t row, bool heading) {
  POINT point = listPoint(top, dx, row, heading);
  kova::test::clickAt(point.x, point.y);
}

// A click with a modifier key held goes through the display as a whole, so
// the list never sees the button without its key.
Step click(int32_t dx, int32_t row, bool heading = false, WORD held = 0) {
  // Answers false until the list pane exists, so the step is tried again on the next poll.
  return [=](HWND top) {
    if (!listWindow(top)) return false;
    if (!held) {
      clickList(top, dx, row, heading);
      return true;
    }
    POINT point = listPoint(top, dx, row, heading);
    EXPECT_TRUE(kova::test::clickHoldingKey(point.x, point.y, held == VK_SHIFT ? "shift" : "ctrl"));
    return true;
  };
}
Step keys(WORD key) {
  // Types a single key, pressed and released.
  return [key](HWND) {
    kova::test::typeChord({key});
    return true;
  };
}

using kova::test::keepScreen;

Pairs listAt(int left, int top, int width, int height, Pairs more) {
  // The font pairs match `rowHeight`'s measurement, which the click geometry relies on. A test's
  // own pairs are appended after these.
  Pairs pairs = {{"Name", "L"}, {"Left", std::to_string(left)}, {"Top", std::to_string(top)},
                 {"Width", std::to_string(width)}, {"Height", std::to_string(height)}, {"Visible", "True"},
                 {"Enabled", "True"}, {"TextFont", "Arial"}, {"TextSize", "10"}};
  pairs.insert(pairs.end(), more.begin(), more.end());
  return pairs;
}

void expectCleanRun(const EngineRun& result) {
  // A dialog means the engine showed a message, such as the unhandled exception text.
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << dialogTexts(result);
}

}  // namespace

TEST(ListboxApp, AHierarchicalListWithHeadingsAndCheckBoxesIsDrawn) {
  // The list's Open: column 1 shows check boxes, two folders, checks and
  // styles, right-aligned notes, the first folder opened (ExpandRow records
  // 1 and adds a row and a folder below it), then ListIndex 1 (Change records 2).
  App app;
  // ExpandRow records 1 and adds two rows below the row being expanded.
  uint32_t expand = app.handler(1, [](App& a) {
    a.onListText("RuntimeListAddRow", "Plan for the spring");
    a.onListText("RuntimeListAddParent", "Drafts");
  });
  uint32_t change = app.handler(2);
  // Traced: Readme and Budget come from InitialValue below the headings, and then Projects and
  // Archive are added. Rows 0 (Readme) and 3 (Archive) get checks. Expanding row 2 puts its two
  // rows below Projects, and Archive's check moves down with it. ListIndex 1 then selects Budget.
  uint32_t open = app.listOpen([](App& a) {
    a.onList("listColumnTypeSetter", {1, 2});
    a.onListText("RuntimeListAddParent", "Projects");
    a.onListText("RuntimeListAddParent", "Archive");
    a.onList("listCellCheckSetter", {0, 1, 1});
    a.onList("listCellCheckSetter", {3, 1, 1});
    a.onList("listSetCellBold", {0, 0, 1});
    a.onList("listSetCellItalic", {1, 2, 1});
    a.onList("listColumnAlignmentSetter", {2, 3});
    a.onList("listSetExpanded", {2, 1});
    a.onList("listSelectionSetter", {1});
  });
  int32_t list = app.subclass("Files", listboxClass, listInstanceSize,
                              {{"Open", open, 0}, {"ExpandRow", expand, 0}, {"Change", change, 0}});
  const std::string rows = "Readme+,Budget*,Projects,Plan for the spring,Drafts,Archive+,";
  EngineRun result = run(
      app,
      {{list, listAt(10, 10, 410, 250, {{"ColumnCount", "3"}, {"ColumnWidths", "180,20%"}, {"HasHeading", "True"},
                                        {"Hierarchical", "True"}, {"TextSize", "13"},
                                        {"InitialValue", "Name\tDone\tNote\rReadme\t\ttext\rBudget\t\tsheet"}})}},
      {waitForTitle(rows),
       [](HWND top) {
         // Forces the whole window, children included, to repaint before returning, so the kept
         // picture shows the finished drawing.
         RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
         return true;
       },
       [](HWND) {
         keepScreen("listbox");
         return true;
       },
       closeWindow()});
  expectCleanRun(result);
  // ExpandRow (1), then Change (2).
  EXPECT_EQ(result.exitCode, 12u);
}

// Off for now: about one run in ten, a Shift or Control click reaches the
// list without its modifier (the button travels through the display and the
// key does not), and the script then stops. Run it with
// --gtest_also_run_disabled_tests.
TEST(ListboxApp, ClicksWithShiftAndControlChooseRowsAndKeysMoveTheSelection) {
  // SelectionType 1. Change shows the rows; DoubleClick records 2 and sets
  // ListIndex 0; KeyDown records 3 and lets the list have the key.
  App app;
  // Records nothing; it only shows the rows.
  uint32_t change = app.handler(-1);
  // Does not report. Setting ListIndex raises Change, which does.
  uint32_t doubleClick = app.handler(2, [](App& a) { a.onList("listSelectionSetter", {0}); }, false);
  uint32_t keyDown = app.handler(3, nullptr, false);
  int32_t list = app.subclass("Letters", listboxClass, listInstanceSize,
                              {{"Open", app.listOpen(), 0}, {"Change", change, 0}, {"DoubleClick", doubleClick, 0},
                               {"KeyDown", keyDown, 0}});
  EngineRun result = run(
      app, {{list, listAt(20, 20, 300, 240, {{"SelectionType", "1"}, {"InitialValue", "A\rB\rC\rD\rE\rF"}})}},
      {waitForTitle("A,B,C,D,E,F,"),
       click(40, 1), waitForTitle("A,B*,C,D,E,F,"),
       click(40, 3, false, VK_SHIFT), waitForTitle("A,B*,C*,D*,E,F,"),
       click(40, 2, false, VK_CONTROL), waitForTitle("A,B*,C,D*,E,F,"),
       // Two rows selected: the anchor is the row clicked last.
       click(40, 5, false, VK_SHIFT), waitForTitle("A,B*,C*,D*,E*,F*,"),
       click(40, 9), waitForTitle("A,B,C,D,E,F,"),
       [](HWND top) {
         clickList(top, 40, 4, false);
         clickList(top, 40, 4, false);
         return true;
       },
       waitForTitle("A*,B,C,D,E,F,"),
       keys(VK_DOWN), waitForTitle("A,B*,C,D,E,F,"),
       keys(VK_DOWN), waitForTitle("A,B,C*,D,E,F,"),
       keys(VK_UP), waitForTitle("A,B*,C,D,E,F,"),
       keys(VK_END), waitForTitle("A,B,C,D,E,F*,"),
       keys(VK_HOME), waitForTitle("A*,B,C,D,E,F,"),
       closeWindow()});
  // One DoubleClick (2), then KeyDown (3) for each of the five keys.
  expectCleanRun(result);
  EXPECT_EQ(result.exitCode, 233333u);
}

// A mouse event `dx`, `dy` pixels into the list: a press, a move with the
// button held, a release, or a wheel turn (`wheel` in WHEEL_DELTA units).
Step mouse(DWORD flag, int32_t dx, int32_t dy, int32_t wheel = 0) {
  // Absolute input is scaled to 0..65535 across the primary screen. For example, x = 500 on a
  // screen 1920 wide gives 500 * 65536 / 1920 + 1 = 17067. Every event also moves the pointer to
  // that point.
  return [=](HWND top) {
    RECT rect{};
    if (!GetWindowRect(listWindow(top), &rect)) return false;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = (rect.left + dx) * 65536 / GetSystemMetrics(SM_CXSCREEN) + 1;
    input.mi.dy = (rect.top + dy) * 65536 / GetSystemMetrics(SM_CYSCREEN) + 1;
    input.mi.mouseData = DWORD(wheel);
    input.mi.dwFlags = flag | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
    return true;
  };
}
// Has no heading offset, so it is only for lists without headings.
int32_t rowMiddle(int32_t row) { return row * rowHeight() + rowHeight() / 2; }
// A click `dx` pixels into the list's horizontal scroll bar.
Step clickHorizontalBar(int32_t dx) {
  return [=](HWND top) {
    RECT rect{};
    if (!GetWindowRect(listWindow(top), &rect)) return false;
    // 7 pixels above the list's bottom edge, inside the horizontal bar.
    kova::test::clickAt(rect.left + dx, rect.bottom - 7);
    return true;
  };
}

TEST(ListboxApp, TheWheelTheHorizontalBarAndDraggingOverRowsMoveTheListAndItsSelection) {
  // Twenty rows A to T, eight shown; column 0 is 350 pixels wide on a
  // 300-pixel list, so column 1's check boxes are reached only by scrolling
  // sideways. A wheel notch scrolls by the system's wheel lines.
  App app;
  uint32_t report = app.handler(-1);
  uint32_t open = app.listOpen([](App& a) { a.onList("listColumnTypeSetter", {1, 2}); });
  int32_t list = app.subclass("Long", listboxClass, listInstanceSize,
                              {{"Open", open, 0}, {"Change", report, 0}, {"CellAction", report, 0}});
  // Defaults to 3 if the query fails. The value is bounded so the letters below stay within A to
  // T.
  UINT lines = 3;
  SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  ASSERT_TRUE(lines >= 1 && lines <= 10) << lines;
  std::string rows;
  for (char c = 'A'; c <= 'T'; ++c) rows += std::string(1, c) + (c < 'T' ? "\r" : "");
  auto title = [](std::string selected, std::string checked) {
    std::string text;
    for (char c = 'A'; c <= 'T'; ++c) {
      text += c;
      if (selected.find(c) != std::string::npos) text += "*";
      if (checked.find(c) != std::string::npos) text += "+";
      text += ",";
    }
    return text;
  };
  // The letter in the visible row `row` after one notch has scrolled by `lines`. With 3 lines, row
  // 0 shows D.
  auto letter = [&](int32_t row) { return std::string(1, char('A' + int32_t(lines) + row)); };
  EngineRun result = run(
      app,
      {{list, listAt(20, 20, 300, 8 * rowHeight() + 15,
                     {{"SelectionType", "1"}, {"ColumnCount", "2"}, {"ColumnWidths", "350,200"},
                      {"ScrollBarHorizontal", "True"}, {"ScrollBarVertical", "False"}, {"InitialValue", rows}})}},
      {waitForTitle(title("", "")),
       mouse(MOUSEEVENTF_WHEEL, 40, rowMiddle(2), -WHEEL_DELTA), click(40, 0), waitForTitle(title(letter(0), "")),
       // Held down on the second row shown and moved to the fourth.
       mouse(MOUSEEVENTF_LEFTDOWN, 40, rowMiddle(1)), mouse(0, 40, rowMiddle(3)),
       waitForTitle(title(letter(1) + letter(2) + letter(3), "")), mouse(MOUSEEVENTF_LEFTUP, 40, rowMiddle(3)),
       // A page to the right brings column 1's boxes under x = 104..117.
       clickHorizontalBar(250), click(110, 5), waitForTitle(title(letter(1) + letter(2) + letter(3), letter(5))),
       // A page back to the left: x = 110 is in column 0 again.
       clickHorizontalBar(60), click(110, 5), waitForTitle(title(letter(5), letter(5))),
       closeWindow()});
  expectCleanRun(result);
}

TEST(ListboxApp, FolderTrianglesExpandAndCollapseAndChildrenComeFromExpandRow) {
  // ExpandRow records 1 and adds Apple and Pear below the folder; CollapseRow
  // records 2. The second folder's children go below it, after the first's;
  // a click on a triangle never changes the selection, one beside it does.
  App app;
  // Each expansion adds Apple and Pear below the expanded row.
  uint32_t expand = app.handler(1, [](App& a) {
    a.onListText("RuntimeListAddRow", "Apple");
    a.onListText("RuntimeListAddRow", "Pear");
  });
  uint32_t collapse = app.handler(2);
  uint32_t open = app.listOpen([](App& a) {
    a.onListText("RuntimeListAddParent", "Fruit");
    a.onListText("RuntimeListAddParent", "Veg");
  });
  uint32_t change = app.handler(-1);
  int32_t list = app.subclass("Tree", listboxClass, listInstanceSize,
                              {{"Open", open, 0}, {"ExpandRow", expand, 0}, {"CollapseRow", collapse, 0},
                               {"Change", change, 0}});
  // Traced: expanding Fruit gives Fruit, Apple, Pear, Veg, and Veg is now row 3. Collapsing Fruit
  // leaves Veg at row 1 with its children.
  EngineRun result = run(app, {{list, listAt(20, 20, 300, 240, {{"Hierarchical", "True"}})}},
                         {waitForTitle("Fruit,Veg,"),
                          click(10, 0), waitForTitle("Fruit,Apple,Pear,Veg,"),
                          click(10, 3), waitForTitle("Fruit,Apple,Pear,Veg,Apple,Pear,"),
                          click(10, 0), waitForTitle("Fruit,Veg,Apple,Pear,"),
                          click(60, 1), waitForTitle("Fruit,Veg*,Apple,Pear,"),
                          closeWindow()});
  expectCleanRun(result);
  // Expand (1), expand (1), collapse (2).
  EXPECT_EQ(result.exitCode, 112u);
}

TEST(ListboxApp, CheckBoxesToggleAndHeadingsSortUnlessSortColumnSaysItDid) {
  // Column 1 holds check boxes: CellAction records 5. SortColumn records 3 +
  // the column and answers True for column 1 (the application sorted).
  App app;
  uint32_t change = app.handler(-1);
  uint32_t cellAction = app.handler(5);
  // Hand-written SortColumn handler. Frame offset 12 is the second argument, the column. It
  // records 3 + column the same way `record` does, then answers 1 for column 1 and 0 for any other
  // column.
  uint32_t sort = app.code.offset();
  {
    kit::CodeEmitter& code = app.code;
    kit::Label other = code.newLabel();
    code.prologue(4);
    code.movRegFrame(Reg::edx, 12);
    code.addRegImm(Reg::edx, 3);
    code.movRegDataWord(Reg::eax, app.counter);
    code.movRegReg(Reg::ecx, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::ecx);
    code.addRegReg(Reg::eax, Reg::eax);
    code.addRegReg(Reg::eax, Reg::edx);
    code.movDataWordReg(app.counter, Reg::eax);
    code.movRegImm(Reg::eax, 0);
    code.movRegFrame(Reg::ecx, 12);
    code.cmpRegImm(Reg::ecx, 1);
    code.jcc(kit::Cond::ne, other);
    code.movRegImm(Reg::eax, 1);
    code.bind(other);
    code.endFunction({});
  }
  uint32_t open = app.listOpen([](App& a) { a.onList("listColumnTypeSetter", {1, 2}); });
  int32_t list = app.subclass("Checks", listboxClass, listInstanceSize,
                              {{"Open", open, 0}, {"Change", change, 0}, {"CellAction", cellAction, 0},
                               {"SortColumn", sort, 0}});
  // 300 wide less the scroll bar: columns of 142 and 143; the box starts 4 into column 1.
  const int32_t box = 142 + 4 + 8;
  // Traced: checking Cherry records 5, and a click 40 pixels past the box only selects. The
  // heading click on column 1 records 4 and, with the handler answering True, leaves the order.
  // Column 0 records 3 and the list sorts by name.
  EngineRun result = run(
      app,
      {{list, listAt(20, 20, 300, 240, {{"ColumnCount", "2"}, {"HasHeading", "True"},
                                        {"InitialValue", "Name\tDone\rCherry\rApple\rBanana"}})}},
      {waitForTitle("Cherry,Apple,Banana,"),
       click(box, 0, true), waitForTitle("Cherry+,Apple,Banana,"),
       click(box + 40, 2, true), waitForTitle("Cherry+,Apple,Banana*,"),
       click(200, -1, true), click(40, 0, true), waitForTitle("Cherry*+,Apple,Banana,"),
       click(40, -1, true), click(40, 1, true), waitForTitle("Apple,Banana*,Cherry+,"),
       closeWindow()});
  expectCleanRun(result);
  // CellAction (5), then SortColumn on column 1 (4), then on column 0 (3).
  EXPECT_EQ(result.exitCode, 543u);
}

TEST(ListboxApp, AThreadAddsRowsWhileTheListIsShownAndScrolled) {
  // The list's Open starts a thread whose Run adds 300 rows, then shows
  // ListCount in hexadecimal as the title; meanwhile the user scrolls.
  App app;
  // The thread's Run uses frame slot -4 as a countdown from 300, adding one row per pass. It then
  // reuses the slot for the hexadecimal count string, shows that string as the title, and unlocks
  // it. The list starts empty, so 300 rows show as "12C".
  uint32_t runRows = app.code.offset();
  {
    kit::CodeEmitter& code = app.code;
    kit::Label top = code.newLabel();
    code.prologue(4);
    code.movFrameImm(-4, 300);
    code.bind(top);
    app.onListText("RuntimeListAddRow", "Row added by a thread");
    code.movRegFrame(Reg::eax, -4);
    code.decReg(Reg::eax);
    code.movFrameReg(-4, Reg::eax);
    code.testRegReg(Reg::eax, Reg::eax);
    code.jcc(kit::Cond::ne, top);
    app.onList("listCountGetter");
    code.pushReg(Reg::eax);
    app.callEntry("RuntimeHex", 1);
    code.movFrameReg(-4, Reg::eax);
    code.pushFrame(-4);
    code.pushDataWord(app.window);
    app.callEntry("windowTitleSetter", 2);
    code.pushFrame(-4);
    app.callEntry("RuntimeUnlockString", 1);
    code.endFunction({});
  }
  int32_t filler = app.subclass("Filler", threadClass, 32, {{"Run", runRows, 0}});
  // Creates the Filler thread, keeps it in the `thread` word, and starts it with threadRun. The
  // list's Open returns while the rows are still being added.
  uint32_t open = app.listOpen([filler](App& a) {
    a.code.pushImm(filler);
    a.callEntry("RuntimeNewObject", 1);
    a.code.movDataWordReg(a.thread, Reg::eax);
    a.code.pushReg(Reg::eax);
    a.callEntry("threadRun", 1);
  });
  int32_t list = app.subclass("Busy", listboxClass, listInstanceSize, {{"Open", open, 0}});
  int32_t scrolls = 0;
  // Clicks near the lower end of the vertical bar once per poll, and answers true on the twentieth
  // click.
  auto scrollDown = [&scrolls](HWND top) {
    RECT rect{};
    GetWindowRect(listWindow(top), &rect);
    clickAt(rect.right - 7, rect.bottom - 7);
    return ++scrolls >= 20;
  };
  EngineRun result = run(app, {{list, listAt(20, 20, 300, 240, {})}},
                         {scrollDown, waitForTitle("12C"), closeWindow()});
  expectCleanRun(result);
}

namespace {

// Stops the enumeration at the first child whose class is "RichEdit", compared case-insensitively,
// and writes its handle through `found`.
BOOL CALLBACK findEditor(HWND window, LPARAM found) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (lstrcmpiA(name, "RichEdit") != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}
HWND editorOf(HWND top) {
  HWND found = nullptr;
  EnumChildWindows(top, findEditor, LPARAM(&found));
  return found;
}
// Sent, not read from the window's caption: a rich edit keeps its own text.
std::string editorText(HWND top) {
  HWND editor = editorOf(top);
  char text[256] = "";
  if (editor) SendMessageA(editor, WM_GETTEXT, sizeof text, LPARAM(text));
  return editor ? text : "(none)";
}
HWND focusedWindow(HWND top) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Asks for the focus of the thread that owns the window, because the window belongs to the
  // engine process, not this one.
  return GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) ? info.hwndFocus : nullptr;
}

}  // namespace

TEST(ListboxApp, AnEditableCellOpensAnEditorWhoseTextTheNextClickKeeps) {
  // Row 0's first cell is editable: a click opens an editor over it with its
  // text and the focus; the user types; a click on row 1 ends the edit
  // (CellAction records 5 and shows the rows) and then selects that row.
  App app;
  uint32_t change = app.handler(-1);
  uint32_t cellAction = app.handler(5);
  // Cell (0, 0) gets type 3, which this test uses as the editable cell.
  uint32_t open = app.listOpen([](App& a) { a.onList("listCellTypeSetter", {0, 0, 3}); });
  int32_t list = app.subclass("Editable", listboxClass, listInstanceSize,
                              {{"Open", open, 0}, {"Change", change, 0}, {"CellAction", cellAction, 0}});
  bool editorInsideRow = false;
  EngineRun result = run(
      app, {{list, listAt(20, 20, 300, 240, {{"InitialValue", "Cherry\rApple"}})}},
      {waitForTitle("Cherry,Apple,"),
       click(60, 0),
       [&](HWND top) {
         HWND editor = editorOf(top);
         // Waits until the editor exists, holds the focus and shows the cell's text. It then
         // checks that the editor sits within row 0, starting at least 4 pixels in.
         if (!editor || focusedWindow(top) != editor || editorText(top) != "Cherry") return false;
         RECT list{}, box{};
         GetWindowRect(listWindow(top), &list);
         GetWindowRect(editor, &box);
         editorInsideRow = box.left >= list.left + 4 && box.top >= list.top && box.bottom <= list.top + rowHeight();
         return true;
       },
       keys('X'), [](HWND top) { return editorText(top) == "xCherry"; },
       click(60, 1), waitForTitle("xCherry,Apple*,"),
       [](HWND top) { return editorOf(top) == nullptr; },
       closeWindow()});
  EXPECT_TRUE(editorInsideRow);
  expectCleanRun(result);
  // Only CellAction records a digit here.
  EXPECT_EQ(result.exitCode, 5u);
}

namespace {


// Lets the double-click interval run out, so the next press is a new click.
Step pastDoubleClickTime() {
  // The start time is shared through the pointer, so every copy of the step uses the same one. The
  // first poll stamps it, and the step answers true once the double-click time plus 120 ms has
  // passed.
  auto since = std::make_shared<DWORD>(0);
  return [since](HWND) {
    if (!*since) *since = GetTickCount();
    return GetTickCount() - *since > GetDoubleClickTime() + 120;
  };
}

}  // namespace

TEST(ListboxApp, DraggingASelectedRowRaisesDragRowOnceWhenDragIsEnabled) {
  // DragRow records 6 + the row and selects row 0 (Change shows the rows).
  // Without EnableDrag the same gesture raises nothing.
  for (bool enabled : {true, false}) {
    App app;
    uint32_t change = app.handler(-1);
    uint32_t drag = app.code.offset();
    app.code.prologue(4);
    // Frame offset 16 is the third argument, the row. Unlike `record`, this adds 6 + row to the
    // counter without multiplying it.
    app.code.movRegFrame(Reg::edx, 16);
    app.code.addRegImm(Reg::edx, 6);
    app.code.movRegDataWord(Reg::eax, app.counter);
    app.code.addRegReg(Reg::eax, Reg::edx);
    app.code.movDataWordReg(app.counter, Reg::eax);
    // Setting ListIndex 0 raises Change, whose report ends the enabled case's wait.
    app.onList("listSelectionSetter", {0});
    app.code.movRegImm(Reg::eax, 0);
    app.code.endFunction({});
    int32_t list = app.subclass("Dragging", listboxClass, listInstanceSize,
                                {{"Open", app.listOpen(), 0}, {"Change", change, 0}, {"DragRow", drag, 0}});
    int32_t middleOfRow2 = 2 * rowHeight() + rowHeight() / 2;
    // The press lands on row 2, already selected, after the double-click time has run out. The
    // pointer moves 30 and then 60 pixels down before the button is released.
    std::vector<Step> steps = {waitForTitle("A,B,C,"), click(40, 2), waitForTitle("A,B,C*,"),
                               pastDoubleClickTime(), mouse(MOUSEEVENTF_LEFTDOWN, 40, middleOfRow2), mouse(0, 60, middleOfRow2 + 30),
                               mouse(0, 80, middleOfRow2 + 60), mouse(MOUSEEVENTF_LEFTUP, 80, middleOfRow2 + 60)};
    if (enabled) steps.push_back(waitForTitle("A*,B,C,"));
    steps.push_back(closeWindow());
    Pairs pairs = {{"InitialValue", "A\rB\rC"}, {"EnableDrag", enabled ? "True" : "False"}};
    EngineRun result = run(app, {{list, listAt(20, 20, 300, 240, pairs)}}, steps);
    expectCleanRun(result);
    // Dragging row 2 adds 6 + 2 = 8. Without EnableDrag, nothing is recorded.
    EXPECT_EQ(result.exitCode, enabled ? 8u : 0u) << (enabled ? "EnableDrag" : "no EnableDrag");
  }
}

TEST(ListboxApp, SelectionAndActionReceiversHearOfTheUsersChoices) {
  // The list's Open registers a selection receiver (selectionChanging records
  // 7, selectionChanged 8) and an action receiver (PerformAction records 9).
  // A click selects a row: 7, then Change (1), then 8. A double click on it
  // raises DoubleClick (2), whose handler clears the selection (7, 1, 8),
  // and then tells the action receiver (9).
  App app;
  int32_t selectionInterface = app.reference("listSelectionNotificationReceiver");
  int32_t actionInterface = app.reference("actionNotificationReceiver");
  kit::ClassEntry watcher;
  watcher.name = "Watcher";
  watcher.instanceSize = 24;
  // Implements both interfaces, whose entries come after the six fixed classes. The methods are
  // handlers that record a digit and do not report.
  watcher.interfaces = {uint32_t(selectionInterface), uint32_t(actionInterface)};
  watcher.methods = {{"selectionChanging", app.handler(7, nullptr, false)},
                     {"selectionChanged", app.handler(8, nullptr, false)},
                     {"PerformAction", app.handler(9, nullptr, false)}};
  app.subclasses.push_back(watcher);
  // The same index `subclass` would have returned, since the watcher was pushed last.
  int32_t watcherClass = firstTestClass + int32_t(app.subclasses.size()) - 1;
  uint32_t open = app.listOpen([watcherClass](App& a) {
    a.code.pushImm(watcherClass);
    a.callEntry("RuntimeNewObject", 1);
    a.code.movDataWordReg(a.thread, Reg::eax);
    // Registers the watcher as the list's selection receiver and as its action receiver.
    for (const char* add : {"listAddLSNR", "lbaAddActionNotificationReceiver"}) {
      a.code.pushDataWord(a.thread);
      a.code.pushDataWord(a.list);
      a.callEntry(add, 2);
    }
    a.code.pushDataWord(a.thread);
    a.callEntry("RuntimeUnlockObject", 1);   // the list holds it now
  });
  uint32_t doubleClick = app.handler(2, [](App& a) { a.onList("listSelectionSetter", {-1}); }, false);
  int32_t list = app.subclass("Watched", listboxClass, listInstanceSize,
                              {{"Open", open, 0}, {"Change", app.handler(1), 0}, {"DoubleClick", doubleClick, 0}});
  EngineRun result = run(app, {{list, listAt(20, 20, 300, 240, {{"InitialValue", "A\rB"}})}},
                         {waitForTitle("A,B,"), pastDoubleClickTime(), click(40, 1), waitForTitle("A,B*,"),
                          pastDoubleClickTime(),
                          [](HWND top) {
                            clickList(top, 40, 1, false);
                            clickList(top, 40, 1, false);
                            return true;
                          },
                          waitForTitle("A,B,"), closeWindow()});
  expectCleanRun(result);
  // The first click of the double click lands on the row already selected, so it adds no digits of
  // its own.
  EXPECT_EQ(result.exitCode, 71827189u);
}
