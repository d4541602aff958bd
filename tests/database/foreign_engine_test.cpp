// An engine of the test's own, driven only through its function tables the
// way a plug-in's is: SQL parsing, joins, sorting, grouping, updates and
// deletes all come from the engine's generic layer over the table-level
// operations the foreign engine offers. A second engine with its own SQL
// shows cursor edits turned into UPDATE statements. Every call goes through
// a linked call site of a kit-built image.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "binding/binding.h"
#include "database/database_entries.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "tests/support/linked_calls.h"
#include "values/case_folding.h"
#include "values/date.h"

using namespace kova::database;
using kova::objects::Object;
using kova::values::String;

namespace {

// Builds the linked call table once, on first use, naming each runtime entry point the tests reach
// with the number of arguments it is called with (databaseSQLExecute takes the database and the
// text, so 2); SetUpTestSuite calls it so linking happens before any test.
const kova::test::LinkedCalls& calls() {
  static const kova::test::LinkedCalls instance({
      {"KOVAdbDatabaseFromDBDatabase", 2}, {"KOVAdbCursorFromDBCursor", 2},
      {"databaseSQLExecute", 2},          {"databaseSQLSelect", 2},
      {"databaseErrorCodeGetter", 1},     {"databaseErrorStringGetter", 1},
      {"databaseInsertRecord", 3},        {"cursorEOFGetter", 1},
      {"cursorFieldCount", 1},            {"cursorMoveNext", 1},
      {"cursorGetFieldByIndex", 2},       {"cursorEdit", 1},
      {"cursorUpdate", 1},                {"cursorFieldStringValueGetter", 1},
      {"cursorFieldStringValueSetter", 2}, {"setDatabaseRecordColumn", 3},
      {"RuntimeUnlockObject", 1},
  });
  return instance;
}

// Copies by the string's stored length rather than looking for a terminator, so the result holds
// exactly the bytes the runtime reports.
std::string textOf(const String* s) {
  return std::string(reinterpret_cast<const char*>(kova::values::stringBytes(s)), size_t(kova::values::stringLength(s)));
}
// Builds a runtime string with an explicit length; run and rows unlock the strings they make once
// the call returns.
String* counted(const std::string& text) { return kova::values::makeString(text.data(), int32_t(text.size())); }
// Column names match through case folding, so a column written "NAME" in SQL finds the engine's
// column "name".
bool sameName(const std::string& a, const std::string& b) {
  return kova::values::foldCompare(a.c_str(), b.c_str()) == 0;
}

// ---- the foreign engine: tables of texts in memory

struct ForeignTable {
  // Column names in creation order; each row keeps one text per column at the same index.
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // Parallel to rows: a delete only marks its row, so row indices held by open cursors stay valid.
  std::vector<bool> deleted;
};
// Tables of both engines, looked up by exact name (the map is case-sensitive, unlike column
// matching); SetUp empties it before each test.
std::map<std::string, ForeignTable> tables;
// Every SQL text the remote engine is asked to run, in order; the second test compares it whole.
std::vector<std::string> statementsSeen;

struct ForeignCursor {
  ForeignTable* table;
  // Indices into table->rows, taken once when the cursor is made; rows inserted later are not
  // seen.
  std::vector<size_t> rows;   // the rows that passed the filter
  // With next == k the current row is rows[k-1]; past the end next is rows.size() + 1.
  size_t next = 0;            // 1-based current row
};

// Walks the filter tree: and/or nodes recurse on both sides, a null filter accepts every row. A
// leaf compares the named column: equality by exact text, greater-than as numbers with "0"
// prefixed so empty text counts as 0 ("12" becomes "012", i.e. 12). Any other operator on a known
// column accepts; a column the table lacks rejects.
bool passes(const DbFilter* filter, const ForeignTable& table, const std::vector<std::string>& row) {
  if (!filter) return true;
  if (filter->op == opAnd) return passes(filter->left, table, row) && passes(filter->right, table, row);
  if (filter->op == opOr) return passes(filter->left, table, row) || passes(filter->right, table, row);
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (sameName(table.columns[i], textOf(filter->column))) {
      if (filter->op == opEqual) return row[i] == textOf(filter->literal);
      if (filter->op == opGreater) return std::stoi("0" + row[i]) > std::stoi("0" + textOf(filter->literal));
      return true;
    }
  return false;
}

// The handle is the ForeignCursor pointer wrap passes to KOVAdbCursorFromDBCursor.
ForeignCursor* cursorOf(void* handle) { return static_cast<ForeignCursor*>(handle); }
// Frees the cursor made in wrap; the handle is dead afterwards.
void cursorClose(void* handle) { delete cursorOf(handle); }
int32_t cursorCount(void* handle) { return int32_t(cursorOf(handle)->table->columns.size()); }
// Column numbers reaching the table functions index columns directly, starting at 0.
String* cursorName(void* handle, int32_t column) { return counted(cursorOf(handle)->table->columns[size_t(column)]); }
// Reports the current row's text as varchar by pointing into the table's own string, so the bytes
// stay valid only until that row's text changes; needs next >= 1, i.e. one move made.
void cursorValue(void* handle, int32_t column, const void** bytes, uint8_t* type, int32_t* length) {
  ForeignCursor* c = cursorOf(handle);
  const std::string& value = c->table->rows[c->rows[c->next - 1]][size_t(column)];
  *bytes = value.data(), *type = typeVarchar, *length = int32_t(value.size());
}
// First skips rows deleted since the cursor opened, then steps on. Trace with rows {0, 2} and row
// 0 deleted: next 0 skips to 1, steps to 2, current row 2, returns 1; the next call finds next ==
// 2 == size, sets 3 and returns 0.
uint8_t cursorNext(void* handle) {
  ForeignCursor* c = cursorOf(handle);
  while (c->next < c->rows.size() && c->table->deleted[c->rows[c->next]]) ++c->next;   // skip deleted
  if (c->next < c->rows.size()) ++c->next;
  else c->next = c->rows.size() + 1;
  return c->next <= c->rows.size();
}
// Only marks the current row; wrap and cursorNext pass over it afterwards.
void cursorDelete(void* handle) {
  ForeignCursor* c = cursorOf(handle);
  c->table->deleted[c->rows[c->next - 1]] = true;
}
// Writes each edit of the linked list into the current row in place, by 0-based column.
void cursorReplace(void* handle, DbEdit* edits) {
  ForeignCursor* c = cursorOf(handle);
  for (DbEdit* edit = edits; edit; edit = edit->next) c->table->rows[c->rows[c->next - 1]][size_t(edit->column)] = textOf(edit->text);
}
// Hands back two texts for a column: a target "Remote!" plus the column name, and a WHERE clause
// built from the current row's first column. The static strings keep both texts alive after
// return; each call overwrites them.
void cursorUpdateInfo(void* handle, int32_t column, const char** text1, int32_t* length1, const char** text2,
                      int32_t* length2) {
  static std::string target, where;
  ForeignCursor* c = cursorOf(handle);
  target = "Remote!" + c->table->columns[size_t(column)];
  where = "key = '" + c->table->rows[c->rows[c->next - 1]][0] + "'";
  *text1 = target.c_str(), *length1 = int32_t(target.size());
  *text2 = where.c_str(), *length2 = int32_t(where.size());
}

template <typename F>
uint32_t word(F* function) {
  // Tables hold 32-bit words, so each function address is cut down to one.
  return uint32_t(reinterpret_cast<uintptr_t>(function));
}
// The zero words are slots this engine leaves empty; remoteCursorTable also zeroes the delete and
// replace slots.
const uint32_t cursorTable[cursorTableWords] = {4, 0, word(cursorClose), word(cursorCount), word(cursorName), 0,
                                                word(cursorValue), 0, word(cursorNext), word(cursorDelete), 0,
                                                word(cursorUpdateInfo), word(cursorReplace), 0};
// The remote engine's cursors cannot replace rows: edits become SQL.
const uint32_t remoteCursorTable[cursorTableWords] = {4, 0, word(cursorClose), word(cursorCount), word(cursorName), 0,
                                                      word(cursorValue), 0, word(cursorNext), 0, 0,
                                                      word(cursorUpdateInfo), 0, 0};

// Keeps rows not deleted and passing the filter, in table order; the new cursor passes to the
// runtime object, which reaches cursorClose through the table.
Object* wrap(ForeignTable& table, const DbFilter* filter, const uint32_t* cursors) {
  auto* cursor = new ForeignCursor{&table, {}, 0};
  for (size_t i = 0; i < table.rows.size(); ++i)
    if (!table.deleted[i] && passes(filter, table, table.rows[i])) cursor->rows.push_back(i);
  return calls().object("KOVAdbCursorFromDBCursor", cursor, cursors);
}

// Answers with a one-column cursor "ColumnName" listing the table's columns, or null for an
// unknown table. The table is static because the cursor keeps a pointer to it; each call rebuilds
// it under any schema cursor still open.
Object* engineFieldSchema(void*, String* name) {
  auto found = tables.find(textOf(name));
  if (found == tables.end()) return nullptr;
  static ForeignTable schema;
  schema = {{"ColumnName"}, {}, {}};
  for (const std::string& column : found->second.columns) schema.rows.push_back({column}), schema.deleted.push_back(false);
  return wrap(schema, nullptr, cursorTable);
}
// Column types and the trailing arguments are ignored; every column is kept as text. Creating an
// existing name appends to its columns.
void engineCreate(void*, String* name, DbColumn* columns, const uint8_t*, int32_t) {
  ForeignTable& table = tables[textOf(name)];
  for (DbColumn* column = columns; column; column = column->next) table.columns.push_back(textOf(column->name));
}
// tables[] makes an empty table for an unknown name. Values for columns the table lacks are
// dropped, and columns not given stay empty text.
void engineInsert(void*, String* name, DbValue* values) {
  ForeignTable& table = tables[textOf(name)];
  std::vector<std::string> row(table.columns.size());
  for (DbValue* value = values; value; value = value->next)
    for (size_t i = 0; i < table.columns.size(); ++i)
      if (sameName(table.columns[i], textOf(value->column))) row[i] = textOf(value->value);
  table.rows.push_back(row);
  table.deleted.push_back(false);
}
// Ignores the requested column list and returns every column; the generic layer picks columns,
// joins and sorts. Null for an unknown table is what the first test sees as "<nil>".
Object* engineSelect(void*, String* name, DbName*, DbFilter* filter) {
  auto found = tables.find(textOf(name));
  return found == tables.end() ? nullptr : wrap(found->second, filter, cursorTable);
}
// Always 0, so any nonzero code the database reports (202 in the first test) comes from the
// generic layer.
int32_t engineErrorCode(void*) { return 0; }
// Ignores the SQL text entirely and always opens the "Remote" table with the table lacking delete
// and replace.
Object* remoteSelect(void*, String*) { return wrap(tables["Remote"], nullptr, remoteCursorTable); }
// Records the statement and reports success without running it.
uint8_t remoteExecute(void*, String* text) {
  statementsSeen.push_back(textOf(text));
  return 1;
}

// The foreign engine fills table-level slots only; remoteEngine fills just a select and an execute
// taking SQL text.
const uint32_t foreignEngine[engineTableWords] = {
    4, 0, 0, 0, word(engineFieldSchema), 0, 0, word(engineCreate), word(engineInsert), word(engineSelect), 0, 0, 0,
    word(engineErrorCode)};
const uint32_t remoteEngine[engineTableWords] = {4, 0, 0, 0, 0, word(remoteSelect), word(remoteExecute)};

struct ForeignEngine : ::testing::Test {
  // Classes are registered before calls() links the image, which then happens once for the suite.
  static void SetUpTestSuite() {
    kova::objects::registerBuiltinClasses();
    kova::binding::registerBindingClasses();
    kova::devices::registerFolderItemClass();
    kova::values::registerDateClass();
    registerDatabaseClasses();
    calls();
  }
  Object* db = nullptr;
  void SetUp() override {
    // tables and statementsSeen are globals shared by every test, so each test starts them empty.
    tables.clear();
    statementsSeen.clear();
    // Engine functions ignore the handle; the static gives it a lifetime beyond SetUp.
    static int handle;
    db = calls().object("KOVAdbDatabaseFromDBDatabase", &handle, foreignEngine);
    ASSERT_TRUE(db);
  }
  void TearDown() override { calls().word("RuntimeUnlockObject", db); }

  bool run(const std::string& sql) {
    String* text = counted(sql);
    // Only the low byte of the returned word carries the result.
    bool done = calls().word("databaseSQLExecute", db, text) & 0xFF;
    kova::values::unlockString(text);
    return done;
  }
  // Reads every field of every row as a string until EOF, fields numbered from 1, unlocking each
  // string and field object once copied. A null cursor gives {{"<nil>"}}, so a failed select
  // differs from an empty result.
  std::vector<std::vector<std::string>> rows(Object* database, const std::string& sql) {
    String* text = counted(sql);
    Object* cursor = calls().object("databaseSQLSelect", database, text);
    kova::values::unlockString(text);
    std::vector<std::vector<std::string>> result;
    if (!cursor) return {{"<nil>"}};
    while (!(calls().word("cursorEOFGetter", cursor) & 0xFF)) {
      result.emplace_back();
      for (int32_t i = 1; i <= int32_t(calls().word("cursorFieldCount", cursor)); ++i) {
        Object* field = calls().object("cursorGetFieldByIndex", cursor, i);
        String* value = reinterpret_cast<String*>(calls().word("cursorFieldStringValueGetter", field));
        result.back().push_back(textOf(value));
        kova::values::unlockString(value);
        calls().word("RuntimeUnlockObject", field);
      }
      calls().word("cursorMoveNext", cursor);
    }
    calls().word("RuntimeUnlockObject", cursor);
    return result;
  }
};

TEST_F(ForeignEngine, SqlJoinsSortsGroupsAndChangesRowsThroughTheTablesAlone) {
  ASSERT_TRUE(run("create table Owners (id integer, name varchar)"));
  ASSERT_TRUE(run("create table Pets (owner integer, pet varchar)"));
  for (const char* sql : {"insert into Owners (id, name) values (1, 'Ann')", "insert into Owners (id, name) values (2, 'Bob')",
                          "insert into Pets (owner, pet) values (2, 'cat')", "insert into Pets (owner, pet) values (1, 'dog')",
                          "insert into Pets (owner, pet) values (2, 'eel')"})
    ASSERT_TRUE(run(sql)) << sql;
  // A record goes straight to the engine's insert.
  Object* record = kova::objects::createObject(kova::objects::findBuiltinClass("DatabaseRecord"));
  // Columns are set out of table order; engineInsert matches them by name.
  calls().word("setDatabaseRecordColumn", record, counted("pet"), counted("fox"));
  calls().word("setDatabaseRecordColumn", record, counted("owner"), counted("1"));
  calls().word("databaseInsertRecord", db, counted("Pets"), record);
  calls().word("RuntimeUnlockObject", record);

  using Rows = std::vector<std::vector<std::string>>;
  // Pets by pet descending: fox (owner 1, Ann), eel (2, Bob), dog (1, Ann), cat (2, Bob).
  EXPECT_EQ(rows(db, "SELECT name, pet FROM Owners, Pets WHERE owner = id ORDER BY pet DESC"),
            (Rows{{"Ann", "fox"}, {"Bob", "eel"}, {"Ann", "dog"}, {"Bob", "cat"}}));
  // Owner 1 has dog and fox, owner 2 cat and eel: two each.
  EXPECT_EQ(rows(db, "SELECT owner, COUNT(*) FROM Pets GROUP BY owner"), (Rows{{"1", "2"}, {"2", "2"}}));
  EXPECT_TRUE(run("update Pets set pet = 'owl' where pet = 'cat'"));
  EXPECT_TRUE(run("delete from Pets where owner = 1"));
  // cat became owl and owner 1's dog and fox are gone, leaving owl, eel in insertion order.
  EXPECT_EQ(rows(db, "SELECT pet FROM Pets"), (Rows{{"owl"}, {"eel"}}));
  EXPECT_EQ(rows(db, "SELECT pet FROM Nowhere"), (Rows{{"<nil>"}}));
  EXPECT_EQ(calls().word("databaseErrorCodeGetter", db), 202u);
}

TEST_F(ForeignEngine, EditsOfACursorWithoutReplaceBecomeOneUpdatePerRow) {
  static int handle;
  // Handle unused, as in SetUp; this database is unlocked at the end of the test.
  Object* remote = calls().object("KOVAdbDatabaseFromDBDatabase", &handle, remoteEngine);
  // Filled after the database is made and read by remoteSelect only when the select runs; the key
  // holds a quote.
  tables["Remote"] = {{"key", "label", "note"}, {{"k'1", "a", "b"}}, {false}};
  String* text = counted("anything at all: the engine reads its own SQL");
  Object* cursor = calls().object("databaseSQLSelect", remote, text);
  ASSERT_TRUE(cursor);
  // Edit must come before the field setters; the two changes reach the engine only at
  // cursorUpdate.
  calls().word("cursorEdit", cursor);
  Object* label = calls().object("cursorGetFieldByIndex", cursor, 2);
  Object* note = calls().object("cursorGetFieldByIndex", cursor, 3);
  calls().word("cursorFieldStringValueSetter", label, counted("it's"));
  calls().word("cursorFieldStringValueSetter", note, counted("n"));
  calls().word("cursorUpdate", cursor);
  // Both fields go into one statement. The new text's quote is doubled, while the WHERE clause
  // from cursorUpdateInfo appears unchanged.
  EXPECT_EQ(statementsSeen, (std::vector<std::string>{
                                "UPDATE [Remote] SET [label] = 'it''s', [note] = 'n' WHERE key = 'k'1'"}));
  calls().word("RuntimeUnlockObject", label);
  calls().word("RuntimeUnlockObject", note);
  calls().word("RuntimeUnlockObject", cursor);
  calls().word("RuntimeUnlockObject", remote);
}

}  // namespace
