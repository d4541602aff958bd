// SQL on the built-in engine as compiled code reaches it: every call goes
// through a linked call site of a kit-built image to the Database, cursor
// and field entries. Statements, their errors through ErrorCode and
// ErrorMessage, WHERE rules, joins, sorting, grouping, changes through SQL
// and through cursor edits, and lookups by key that must find exactly the
// rows a full walk finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/binding.h"
#include "database/database_entries.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "tests/database/database_fixture.h"
#include "tests/support/linked_calls.h"
#include "values/date.h"

using kova::objects::Object;
using kova::values::String;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// One shared table of linked entry points, built on first use. Each entry is named with the number
// of arguments the tests pass it. cursorFieldDoubleValueGetter is the only entry marked true, and
// it is the only one read back through real() below. Because the table is a function-local static,
// SetUpTestSuite and every test share the same instance.
const kova::test::LinkedCalls& calls() {
  static const kova::test::LinkedCalls instance({
      {"newKOVADatabase", 1},
      {"openKOVADatabase", 1},
      {"databaseSQLExecute", 2},
      {"databaseSQLSelect", 2},
      {"databaseErrorGetter", 1},
      {"databaseErrorCodeGetter", 1},
      {"databaseErrorStringGetter", 1},
      {"databaseFieldSchema", 2},
      {"databaseTableSchema", 1},
      {"databaseClose", 1},
      {"databaseCommit", 1},
      {"databaseRollback", 1},
      {"cursorBOFGetter", 1},
      {"cursorEOFGetter", 1},
      {"cursorFieldCount", 1},
      {"cursorMoveNext", 1},
      {"cursorGetFieldByIndex", 2},
      {"cursorGetFieldByName", 2},
      {"cursorEdit", 1},
      {"cursorUpdate", 1},
      {"cursorDeleteRecord", 1},
      {"cursorClose", 1},
      {"cursorFieldNameGetter", 1},
      {"cursorFieldStringValueGetter", 1},
      {"cursorFieldStringValueSetter", 2},
      {"cursorFieldIntegerValueGetter", 1},
      {"cursorFieldDoubleValueGetter", 1, true},
      {"RuntimeUnlockObject", 1},
      {"newScrollableCursor", 1},
      {"scrollableCursorGetCount", 1},
      {"scrollableCursorGetRow", 2},
      {"databaseRecordGetIndString", 2},
      {"databaseQueryRunQuery", 1},
      {"databaseQuerySetParameter", 2},
      {"databaseQueryGetCount", 1},
      {"databaseQueryGetRow", 2},
  });
  return instance;
}

// Turns a returned word into a std::string. The word is read as a String pointer and its bytes are
// copied by length, so embedded zero bytes survive. The String is then unlocked, so each string
// handed back is unlocked once here and the word must not be used again.
std::string take(uint32_t word) {
  auto* s = reinterpret_cast<String*>(uintptr_t(word));
  std::string text(reinterpret_cast<const char*>(kova::values::stringBytes(s)), size_t(kova::values::stringLength(s)));
  kova::values::unlockString(s);
  return text;
}

// Objects go back through the linked RuntimeUnlockObject entry rather than a direct call, so
// releasing takes the same call-site path as every other entry in the table.
void release(Object* object) { calls().word("RuntimeUnlockObject", object); }

// Each test gets a fresh scratch file and a new database made on it in SetUp, and TearDown
// releases whatever db holds at the end. A test that swaps db for another object must release the
// old one itself, as the transaction test does.
struct SqlFixture : ::testing::Test {
  dbtest::ScratchFile file{"sql"};
  Object* db = nullptr;

  // Registers the classes once per suite, before any entry is called. The trailing calls() builds
  // the linked table here, so its construction does not happen inside the first test.
  static void SetUpTestSuite() {
    kova::objects::registerBuiltinClasses();
    kova::binding::registerBindingClasses();
    kova::devices::registerFolderItemClass();
    kova::values::registerDateClass();
    kova::database::registerDatabaseClasses();
    calls();
  }
  // The folder item is only needed to create the database and is released straight away. An ASSERT
  // failure here stops the test before its body runs.
  void SetUp() override {
    Object* item = kova::devices::newFolderItemAt(file.path);
    db = calls().object("newKOVADatabase", item);
    release(item);
    ASSERT_TRUE(db);
  }
  void TearDown() override {
    if (db) release(db);
  }

  // Only the low byte of the returned word is read as the result. The SQL is wrapped in a fresh
  // String that is unlocked once the call returns.
  bool run(const std::string& sql) {
    String* text = kova::values::makeString(sql.data(), int32_t(sql.size()));
    bool done = (calls().word("databaseSQLExecute", db, text) & 0xFF) != 0;
    kova::values::unlockString(text);
    return done;
  }
  // Checks the error code, not run's return value, so a statement that returns false with code 0
  // still passes. Because ASSERT_EQ only returns from this helper, a failure here stops the
  // remaining statements but not the calling test.
  void runAll(std::initializer_list<const char*> statements) {
    for (const char* sql : statements) {
      run(sql);
      ASSERT_EQ(code(), 0) << sql << ": " << message();
    }
  }
  // Returns the cursor, or nullptr when the select fails. A non-null cursor belongs to the caller,
  // who must release it.
  Object* select(const std::string& sql) {
    String* text = kova::values::makeString(sql.data(), int32_t(sql.size()));
    Object* cursor = calls().object("databaseSQLSelect", db, text);
    kova::values::unlockString(text);
    return cursor;
  }
  // The error getters read the database's state at the time of the call, so they must be read
  // before the next statement replaces that state.
  int32_t code() { return int32_t(calls().word("databaseErrorCodeGetter", db)); }
  std::string message() { return take(calls().word("databaseErrorStringGetter", db)); }

  // Field indexes run from 1 to the field count; index 0 gives no field, as CursorsAndFields
  // checks. A missing field becomes the text "<nil>" rather than a null dereference.
  std::string fieldText(Object* cursor, int32_t index) {
    Object* field = calls().object("cursorGetFieldByIndex", cursor, index);
    if (!field) return "<nil>";
    std::string text = take(calls().word("cursorFieldStringValueGetter", field));
    release(field);
    return text;
  }
  // Every row of a select as the StringValue of each field; one row holding
  // "<nil>" when the select gave no cursor.
  Rows rows(const std::string& sql) {
    // A select with no rows gives an empty Rows, which differs from the single "<nil>" row of a
    // failed select. The field count is read again on each row before the walk reaches EOF.
    Object* cursor = select(sql);
    if (!cursor) return {{"<nil>"}};
    Rows result;
    while (!(calls().word("cursorEOFGetter", cursor) & 0xFF)) {
      int32_t count = int32_t(calls().word("cursorFieldCount", cursor));
      result.emplace_back();
      for (int32_t i = 1; i <= count; ++i) result.back().push_back(fieldText(cursor, i));
      calls().word("cursorMoveNext", cursor);
    }
    release(cursor);
    return result;
  }
  // Keeps the first field of each row. A failed select therefore gives {"<nil>"}, and a row with
  // no fields gives an empty string.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    for (const auto& row : rows(sql)) values.push_back(row.empty() ? "" : row[0]);
    return values;
  }
  // Reads only the field names, never the rows. A failed select gives an empty vector.
  std::vector<std::string> names(const std::string& sql) {
    Object* cursor = select(sql);
    std::vector<std::string> result;
    if (!cursor) return result;
    int32_t count = int32_t(calls().word("cursorFieldCount", cursor));
    for (int32_t i = 1; i <= count; ++i) {
      Object* field = calls().object("cursorGetFieldByIndex", cursor, i);
      result.push_back(take(calls().word("cursorFieldNameGetter", field)));
      release(field);
    }
    release(cursor);
    return result;
  }

  // People(id integer key, name varchar, age smallint, score double, born date)
  void people() {
    // Row 3 has no score or born, and row 5 has no name or born. These NULLs drive many
    // expectations below, for example name IS NULL finding only 5 and AVG counting row 3.
    runAll({"create table People (id integer not null, name varchar(20), age smallint, score double, born date, "
            "primary key (id))",
            "insert into People (id, name, age, score, born) values (1, 'Ann', 31, 2.5, '1990-05-01')",
            "insert into People (id, name, age, score, born) values (2, 'bob', 25, 7.25, '1999-12-31')",
            "insert into People (id, name, age) values (3, 'Cyd', 31)",
            "insert into People (id, name, age, score, born) values (4, 'O''Neil', 40, -1, '1985-01-15')",
            "insert into People (id, age, score) values (5, 25, 7.25)"});
  }
};

using Sql = SqlFixture;

// Each failing statement must set the code, the message and the Error flag together. Parser errors
// in the 200s and engine errors in the 2000s are read through the same getters.
TEST_F(Sql, ErrorsReachErrorCodeAndMessage) {
  people();
  struct Case {
    const char* sql;
    bool select;
    int32_t code;
    const char* message;
  } cases[] = {
      {"SELEC id FROM People", true, 200, "Expected 'SELECT'"},
      {"SELECT id People", true, 200, "Expecting ','"},
      {"SELECT count(id) FROM People", true, 201, "Only COUNT(*) supported"},
      {"SELECT median(id) FROM People", true, 201, "Unsupported SELECT function"},
      {"SELECT id FROM People GROUP BY id, name", true, 201, "Only single GROUP BY columns currently supported"},
      {"SELECT id FROM People ORDER BY id GROUP BY id", true, 201,
       "ORDER BY can't be used in conjunction with GROUP BY"},
      {"SELECT id FROM Nobody", true, 202, "Invalid table Nobody"},
      {"SELECT id FROM People a, People b", true, 205, "Ambiguous column reference: id"},
      {"SELECT id FROM People WHERE height > 3", true, 206, "Unknown column: height"},
      {"SELECT id FROM People ORDER BY 9", true, 201, "Invalid ORDER BY column"},
      {"insert into People (id, name) values (6)", false, 208, "Mismatched INSERT columns"},
      {"update People set height = 3", false, 208, "Mismatched update fields"},
      {"create table Empty ()", false, 206, "CREATE TABLE requires at least one column defined"},
      {"alter table People add flag boolean", false, 200, "Expecting field type"},
      // Errors of the engine come through the same properties.
      {"insert into Nobody (a) values (1)", false, 2003, "Unknown table Nobody"},
      {"insert into People (id, name) values (1, 'again')", false, 2005, "Insert failed: primary key violation"},
  };
  // A select case must give no cursor, and an execute case must return false, before its error is
  // read.
  for (const Case& c : cases) {
    if (c.select) {
      EXPECT_EQ(select(c.sql), nullptr) << c.sql;
    } else {
      EXPECT_FALSE(run(c.sql)) << c.sql;
    }
    EXPECT_EQ(code(), c.code) << c.sql;
    EXPECT_EQ(message(), c.message) << c.sql;
    // The Error flag, read as a low byte, must be set in every case, since each case has a
    // non-zero code.
    EXPECT_TRUE(calls().word("databaseErrorGetter", db) & 0xFF) << c.sql;
  }
  // A good statement clears the error; an unknown first word does nothing and sets none.
  EXPECT_TRUE(run("insert into People (id) values (6)"));
  EXPECT_EQ(code(), 0);
  // An unrecognised first word is refused without touching the error state, so the code stays at
  // the 0 left by the good insert just before it.
  EXPECT_FALSE(run("vacuum People"));
  EXPECT_EQ(code(), 0);
  // The ORDER BY gets 33 entries, id followed by 32 more ", id", which exceeds the sort-entry
  // limit and gives 201.
  std::string many = "SELECT id FROM People ORDER BY id";
  for (int i = 0; i < 32; ++i) many += ", id";
  EXPECT_EQ(select(many), nullptr);
  EXPECT_EQ(code(), 201);
  EXPECT_EQ(message(), "Too many sort entries");
}

// Each clause is appended to "SELECT id FROM People WHERE ", and the ids are compared in the order
// the walk returns them, not as a set.
TEST_F(Sql, WhereFollowsTheTypeRulesOfEachColumn) {
  people();
  struct Case {
    const char* where;
    std::vector<std::string> ids;
  } cases[] = {
      {"name = 'ANN'", {"1"}},                          // equality ignores letter case
      {"name LIKE 'ANN'", {}},                          // LIKE does not
      {"name LIKE '%n%'", {"1"}},                       // anywhere, case-sensitive: not O'Neil
      {"name LIKE '_'", {}},
      {"name LIKE '___'", {"1", "2", "3"}},
      {"name NOT LIKE 'b%'", {"1", "3", "4"}},          // NULL names are in neither
      {"age LIKE '3%'", {}},                            // LIKE on a number matches nothing
      {"name = 'O''Neil'", {"4"}},                      // a doubled quote is one quote
      {"name <> 'Ann'", {"2", "3", "4"}},               // NULL is not unequal either
      {"name IS NULL", {"5"}},
      {"score IS NOT NULL", {"1", "2", "4", "5"}},
      {"score > 2.5", {"2", "5"}},
      {"score <= -1", {"4"}},
      {"born < '1991-01-01'", {"1", "4"}},
      {"born >= '1999-12-31'", {"2"}},
      {"name > 'b'", {"2", "3", "4"}},                  // folded: B < C < O
      {"age = 31 AND name = 'cyd' OR id = 1", {"1", "3"}},   // a AND (b OR c)
      {"name = 'cyd' OR id = 1 AND age = 40", {"3"}},        // b OR (c AND a)
      {"id = 1 OR age = 31 AND name = 'cyd'", {"1", "3"}},
      {"age = 25 AND id <> 2", {"5"}},
      {"age = id", {}},                                 // two columns of one table
      {"score = age", {}},
      {"id < age AND name LIKE '%o%'", {"2"}},
  };
  // The clause text is shown on failure, so a mismatch points at the rule that broke.
  for (const Case& c : cases) EXPECT_EQ(column(std::string("SELECT id FROM People WHERE ") + c.where), c.ids) << c.where;
}

// Every table has a primary key. byKey pins every key column with "=", the form a key lookup can
// serve, while byWalk reaches the same rows through ranges or LIKE. Both forms must return
// identical rows.
TEST_F(Sql, KeyLookupsFindWhatAFullWalkFinds) {
  // Codes is keyed on (code, n), so 'abc' and 'ABC' with n = 1 are two distinct keys, even though
  // equality on code ignores letter case.
  runAll({"create table Codes (code varchar, n integer, label varchar, primary key (code, n))",
          "insert into Codes (code, n, label) values ('abc', 1, 'lower')",
          "insert into Codes (code, n, label) values ('ABC', 1, 'upper')",
          "insert into Codes (code, n, label) values ('Abc', 2, 'mixed')",
          "insert into Codes (code, n, label) values ('abd', 1, 'other')",
          "insert into Codes (code, n, label) values ('ab', 1, 'short')",
          "create table Nums (id smallint, label varchar, primary key (id))",
          "insert into Nums (id, label) values (-3, 'minus three')",
          "insert into Nums (id, label) values (7, 'seven')",
          "create table Ints (id integer, label varchar, primary key (id))",
          "insert into Ints (id, label) values (-5, 'minus five')",
          "insert into Ints (id, label) values (5, 'five')",
          "create table Days (day date, label varchar, primary key (day))",
          "insert into Days (day, label) values ('2020-05-01', 'may')",
          "insert into Days (day, label) values ('2020-06-01', 'june')",
          "create table Clock (at time, label varchar, primary key (at))",
          "insert into Clock (at, label) values ('10:30', 'morning')",
          "insert into Clock (at, label) values ('18:00:05', 'evening')"});
  struct Case {
    const char* table;
    const char* byKey;
    const char* byWalk;   // the same rows without an "=" on every key column
  } cases[] = {
      {"Codes", "code = 'aBc' AND n = 1", "code >= 'abc' AND code <= 'abc' AND n >= 1 AND n <= 1"},
      {"Codes", "n = 2 AND code = 'ABC'", "code LIKE '%' AND code >= 'abc' AND code <= 'abc' AND n > 1"},
      {"Codes", "code = 'ab' AND n = 1", "code <= 'ab' AND code >= 'ab' AND n < 2"},
      {"Codes", "code = 'x' AND n = 1", "code <= 'x' AND code >= 'x' AND n < 2"},
      {"Nums", "id = -3", "id < 0"},
      {"Nums", "id = 70000", "id > 100"},   // beyond a smallint: nothing can be equal
      {"Ints", "id = -5", "id < 0"},
      {"Ints", "id = 6", "id > 5"},
      {"Days", "day = '2020-6-1'", "day > '2020-05-01'"},
      {"Days", "day = 'June'", "day > '2021-01-01'"},   // not a date: nothing can be equal
      {"Clock", "at = '10:30:00'", "at < '12:00'"},
      {"Clock", "at = '18:00'", "at > '23:00'"},
  };
  // Whole rows are compared, not just the count. The first case must therefore return both the
  // 'abc' row and the 'ABC' row from either form.
  for (const Case& c : cases) {
    std::string head = std::string("SELECT * FROM ") + c.table + " WHERE ";
    EXPECT_EQ(rows(head + c.byKey), rows(head + c.byWalk)) << c.byKey;
  }
  // The case-folded equality matches both rows, and the lookup yields 'upper' before 'lower'.
  EXPECT_EQ(column("SELECT label FROM Codes WHERE code = 'abc' AND n = 1"),
            (std::vector<std::string>{"upper", "lower"}));
}

// Pets has no primary key. The owner 9 row has no matching person, so 'yak' never appears in a
// join.
TEST_F(Sql, JoinsSortsAndGroups) {
  people();
  runAll({"create table Pets (owner integer, pet varchar)",
          "insert into Pets (owner, pet) values (2, 'cat')", "insert into Pets (owner, pet) values (1, 'dog')",
          "insert into Pets (owner, pet) values (2, 'Ant')", "insert into Pets (owner, pet) values (9, 'yak')"});
  // ORDER BY 2 sorts on pet with letter case folded, giving Ant before cat before dog.
  EXPECT_EQ(rows("SELECT p.name, pet FROM People p, Pets WHERE owner = p.id ORDER BY 2"),
            (Rows{{"bob", "Ant"}, {"bob", "cat"}, {"Ann", "dog"}}));
  // Field names keep the qualifier exactly as written in the select list.
  EXPECT_EQ(names("SELECT p.name, pet FROM People p, Pets WHERE owner = p.id"),
            (std::vector<std::string>{"p.name", "pet"}));
  // The inner table's column compared with the outer's, written either way round.
  EXPECT_EQ(rows("SELECT pet FROM Pets, People WHERE id = owner AND age > 30"), (Rows{{"dog"}}));
  // OR across two tables holds for every joined row.
  EXPECT_EQ(rows("SELECT name, pet FROM People, Pets WHERE owner = id AND pet = 'dog' OR pet = 'Ant' AND owner = id"),
            (Rows{{"Ann", "dog"}, {"bob", "Ant"}}));
  // Sorting by a column that is not shown; equal keys ordered by the others.
  EXPECT_EQ(rows("SELECT name FROM People ORDER BY age DESC, name"),
            (Rows{{"O'Neil"}, {"Ann"}, {"Cyd"}, {"bob"}, {""}})) << "NULL sorts last";
  EXPECT_EQ(names("SELECT name FROM People ORDER BY age"), (std::vector<std::string>{"name"}));
  EXPECT_EQ(rows("SELECT age, name FROM People ORDER BY age"),
            (Rows{{"25", "bob"}, {"25", ""}, {"31", "Ann"}, {"31", "Cyd"}, {"40", "O'Neil"}}));
  // For age 25, rows 2 and 5 both score 7.25, giving AVG 7.25 and SUM 14.5. For age 31, row 1
  // scores 2.5 and row 3 has no score, giving SUM 2.5 and AVG 1.25, so the average divides by both
  // rows of the group.
  EXPECT_EQ(rows("SELECT age, COUNT(*), AVG(score), SUM(score), MIN(id), MAX(id) FROM People GROUP BY age"),
            (Rows{{"25", "2", "7.25", "14.5", "2", "5"}, {"31", "2", "1.25", "2.5", "1", "3"},
                  {"40", "1", "-1", "-1", "4", "4"}}));
  // Ages above 30 are 31, 31 and 40, so COUNT is 3 and AVG is 102 / 3 = 34.
  EXPECT_EQ(rows("SELECT COUNT(*), AVG(age) FROM People WHERE age > 30"), (Rows{{"3", "34"}}));
  // No rows: no group at all, not a row with a count of 0.
  Object* none = select("SELECT COUNT(*) FROM People WHERE id > 100");
  // The cursor exists but stands both at BOF and at EOF, with no group row in it.
  ASSERT_TRUE(none);
  EXPECT_TRUE(calls().word("cursorEOFGetter", none) & 0xFF);
  EXPECT_TRUE(calls().word("cursorBOFGetter", none) & 0xFF);
  release(none);
  // A select item that matches no column gives no cursor and no error.
  EXPECT_EQ(select("SELECT height FROM People"), nullptr);
  EXPECT_EQ(code(), 0);
}

// Every inner table is walked again for each row before it, by key or in
// full, with a filter made from that row: each walk finds what a new one
// would.
TEST_F(Sql, InnerTablesAreWalkedAfreshForEachOuterRow) {
  runAll({"create table A (id integer, primary key (id))", "insert into A (id) values (3)",
          "insert into A (id) values (1)", "insert into A (id) values (2)",
          "create table B (a integer, k integer)", "insert into B (a, k) values (1, 10)",
          "insert into B (a, k) values (1, 11)", "insert into B (a, k) values (2, 10)",
          "insert into B (a, k) values (3, 12)", "insert into B (a, k) values (3, 99)",
          "create table C (k integer, name varchar, primary key (k))",
          "insert into C (k, name) values (12, 'twelve')", "insert into C (k, name) values (10, 'ten')",
          "insert into C (k, name) values (11, 'eleven')"});
  // A is read in id order 1, 2, 3 even though it was filled as 3, 1, 2. For A.id 3, the B row with
  // k = 99 has no C row, so only 'twelve' is returned.
  EXPECT_EQ(rows("SELECT A.id, C.name FROM A, B, C WHERE B.a = A.id AND C.k = B.k"),
            (Rows{{"1", "ten"}, {"1", "eleven"}, {"2", "ten"}, {"3", "twelve"}}));
  // C rows come in key order for each joined A and B row. The B row (1, 10) yields ten (first
  // disjunct) and twelve (second). The B rows (3, 12) and (3, 99) each yield twelve once, so a row
  // where both sides of the OR hold appears only once per outer pair.
  EXPECT_EQ(rows("SELECT A.id, C.name FROM A, B, C WHERE B.a = A.id AND C.k = B.k OR B.a = A.id AND C.k = 12"),
            (Rows{{"1", "ten"}, {"1", "twelve"}, {"1", "eleven"}, {"1", "twelve"}, {"2", "ten"}, {"2", "twelve"},
                  {"3", "twelve"}, {"3", "twelve"}}));
  // A non-key comparison on C: B.k 10 finds C keys 11 and 12, and B.k 11 finds only 12.
  EXPECT_EQ(rows("SELECT B.k, C.name FROM B, C WHERE C.k > B.k AND B.a = 1"),
            (Rows{{"10", "eleven"}, {"10", "twelve"}, {"11", "twelve"}}));
}

// Four thousand rows of roughly 36 bytes each are sorted by word. The result must match std::sort
// over the same words, and the count of kvt*.tmp files in the temp folder must be the same
// afterwards.
TEST_F(Sql, SortingBeyondTheMemoryBudgetMatchesAnInMemorySortAndLeavesNoFiles) {
  runAll({"create table Words (id integer, word varchar, primary key (id))"});
  std::vector<std::string> words;
  uint32_t seed = 7;
  for (int i = 0; i < 4000; ++i) {
    // A fixed-seed linear congruential step; uint32_t arithmetic wraps modulo 2^32, so every run
    // builds the same word list.
    seed = seed * 1103515245 + 12345;
    // Each word is "w", a number below 100000, then 30 copies of one letter, so words can repeat
    // and the sort must keep duplicates.
    std::string word = "w" + std::to_string(seed % 100000) + std::string(30, char('a' + seed % 26));
    words.push_back(word);
    ASSERT_TRUE(run("insert into Words (id, word) values (" + std::to_string(i) + ", '" + word + "')"));
  }
  // Counts files matching kvt*.tmp in the Win32 temp folder, and returns 0 when none match.
  auto temporaryFiles = [] {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(folder) + "kvt*.tmp").c_str(), &found);
    int count = 0;
    if (search != INVALID_HANDLE_VALUE) {
      do ++count;
      while (FindNextFileA(search, &found));
      FindClose(search);
    }
    return count;
  };
  int before = temporaryFiles();
  std::vector<std::string> sorted = column("SELECT word FROM Words ORDER BY word");
  std::sort(words.begin(), words.end());   // digits and lower-case letters: byte order is the collation order
  EXPECT_EQ(sorted, words);
  EXPECT_EQ(temporaryFiles(), before);
}

TEST_F(Sql, ChangesThroughStatementsAndThroughCursorEdits) {
  people();
  EXPECT_TRUE(run("update People set age = 32, name = 'Anne' where id = 1"));
  EXPECT_EQ(rows("SELECT name, age FROM People WHERE id = 1"), (Rows{{"Anne", "32"}}));
  // A key that changes moves the row without the walk meeting it again.
  EXPECT_TRUE(run("update People set id = 10 where id < 2"));
  EXPECT_EQ(column("SELECT id FROM People"), (std::vector<std::string>{"2", "3", "4", "5", "10"}));
  // A set on an unknown column fails and changes nothing, so row 3 keeps age 31.
  EXPECT_FALSE(run("update People set height = 1 where id = 3"));
  EXPECT_EQ(rows("SELECT age FROM People WHERE id = 3"), (Rows{{"31"}}));

  // Edit, set and Update on a cursor replace the row it stands on.
  Object* cursor = select("SELECT name, age FROM People WHERE id = 3");
  ASSERT_TRUE(cursor);
  calls().word("cursorEdit", cursor);
  // The name "AGE" finds the column "age", so field lookup by name ignores letter case.
  Object* age = calls().object("cursorGetFieldByName", cursor, kova::values::makeCString("AGE"));
  ASSERT_TRUE(age);
  calls().word("cursorFieldStringValueSetter", age, kova::values::makeCString("33"));
  EXPECT_EQ(take(calls().word("cursorFieldStringValueGetter", age)), "33") << "the pending edit reads back";
  // Update writes the pending value back; the next select reads 33 from the table.
  calls().word("cursorUpdate", cursor);
  release(age);
  release(cursor);
  EXPECT_EQ(rows("SELECT age FROM People WHERE id = 3"), (Rows{{"33"}}));

  // MoveNext after Edit without Update drops the edit.
  cursor = select("SELECT age FROM People WHERE id >= 3 ORDER BY 1");
  ASSERT_TRUE(cursor);
  calls().word("cursorEdit", cursor);
  Object* field = calls().object("cursorGetFieldByIndex", cursor, 1);
  calls().word("cursorFieldStringValueSetter", field, kova::values::makeCString("99"));
  calls().word("cursorMoveNext", cursor);
  calls().word("cursorUpdate", cursor);
  release(field);
  release(cursor);
  EXPECT_EQ(column("SELECT age FROM People WHERE age = 99"), std::vector<std::string>{});

  // Deleting through the cursor and through SQL; a missing table deletes nothing.
  cursor = select("SELECT * FROM People WHERE id = 4");
  calls().word("cursorDeleteRecord", cursor);
  release(cursor);
  EXPECT_TRUE(run("delete from People where name is null"));
  EXPECT_TRUE(run("delete from Nobody"));
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(column("SELECT id FROM People ORDER BY 1").size(), 3u);
  EXPECT_EQ(column("SELECT id FROM People WHERE id = 4"), std::vector<std::string>{});
}

TEST_F(Sql, CursorsAndFieldsReadEveryForm) {
  people();
  Object* cursor = select("SELECT id, name, score, born FROM People WHERE id = 2");
  ASSERT_TRUE(cursor);
  EXPECT_FALSE(calls().word("cursorBOFGetter", cursor) & 0xFF);
  EXPECT_EQ(calls().word("cursorFieldCount", cursor), 4u);
  // Indexes 0 and 5 fall outside 1 to 4, and an unknown name gives no field either.
  EXPECT_EQ(calls().object("cursorGetFieldByIndex", cursor, 0), nullptr);
  EXPECT_EQ(calls().object("cursorGetFieldByIndex", cursor, 5), nullptr);
  EXPECT_EQ(calls().object("cursorGetFieldByName", cursor, kova::values::makeCString("nothing")), nullptr);
  Object* score = calls().object("cursorGetFieldByName", cursor, kova::values::makeCString("SCORE"));
  // The score 7.25 reads as 7.25 through the double getter and as 7 through the integer getter.
  EXPECT_DOUBLE_EQ(calls().real("cursorFieldDoubleValueGetter", score), 7.25);
  EXPECT_EQ(int32_t(calls().word("cursorFieldIntegerValueGetter", score)), 7);
  Object* name = calls().object("cursorGetFieldByIndex", cursor, 2);
  EXPECT_EQ(take(calls().word("cursorFieldStringValueGetter", name)), "bob");
  // The text "bob" read as a double gives 0.
  EXPECT_DOUBLE_EQ(calls().real("cursorFieldDoubleValueGetter", name), 0);
  calls().word("cursorMoveNext", cursor);
  EXPECT_TRUE(calls().word("cursorEOFGetter", cursor) & 0xFF);
  // The name field was taken before MoveNext and reads an empty string once the cursor is at EOF.
  EXPECT_EQ(take(calls().word("cursorFieldStringValueGetter", name)), "") << "nothing at EOF";
  release(score);
  release(name);
  release(cursor);

  // The lower-case "people" finds the table People. One row per column comes back, ordered by name
  // rather than by declaration, with four fields each; id is the only row with True in both of the
  // last two.
  Object* schema = calls().object("databaseFieldSchema", db, kova::values::makeCString("people"));
  ASSERT_TRUE(schema);
  Rows fields;
  while (!(calls().word("cursorEOFGetter", schema) & 0xFF)) {
    fields.push_back({fieldText(schema, 1), fieldText(schema, 2), fieldText(schema, 3), fieldText(schema, 4)});
    calls().word("cursorMoveNext", schema);
  }
  release(schema);
  EXPECT_EQ(fields, (Rows{{"age", "2", "False", "False"}, {"born", "8", "False", "False"},
                          {"id", "3", "True", "True"}, {"name", "5", "False", "False"},
                          {"score", "7", "False", "False"}}));
  // An unknown table gives no schema cursor at all, not an empty one.
  EXPECT_EQ(calls().object("databaseFieldSchema", db, kova::values::makeCString("nobody")), nullptr);
}

TEST_F(Sql, HostileStatementsGiveAnErrorOrAResultNeverACrash) {
  people();
  std::string chain = "SELECT id FROM People WHERE id = 1";
  // The 100000 added ORs compare id with 0 to 6, so together with id = 1 they match ids 1 to 5 and
  // nothing more.
  for (int i = 0; i < 100000; ++i) chain += " OR id = " + std::to_string(i % 7);
  EXPECT_EQ(column(chain), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // The length 41 keeps the zero byte inside the literal, so 'A\0nn' is compared whole and matches
  // no name.
  std::string zero("SELECT id FROM People WHERE name = 'A\0nn'", 41);
  EXPECT_EQ(column(zero), std::vector<std::string>{});
  const std::string statements[] = {
      std::string(1 << 20, '('),
      "SELECT 'unterminated FROM People",
      "insert into People (id, name) values (7, 'no end",
      "SELECT [id FROM People",
      std::string("SELECT\0id FROM People", 21),
      "SELECT * FROM People WHERE " + std::string(200000, 'x'),
  };
  // Each text is tried both as a select and as an execute, and the results are ignored. The only
  // check is that the table still holds its 5 rows afterwards.
  for (const std::string& sql : statements) {
    if (Object* cursor = select(sql)) release(cursor);
    run(sql);
  }
  EXPECT_EQ(column("SELECT COUNT(*) FROM People"), (std::vector<std::string>{"5"}));
}

TEST_F(Sql, TransactionsAndClosingTheDatabaseCloseItsCursors) {
  people();
  // After the commit, the SQL "rollback" returns false with code 0 yet undoes the delete, bringing
  // the count back to 5.
  calls().word("databaseCommit", db);
  EXPECT_TRUE(run("delete from People where id > 1"));
  EXPECT_FALSE(run("rollback")) << "rollback reports false";
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(column("SELECT COUNT(*) FROM People"), (std::vector<std::string>{"5"}));
  EXPECT_TRUE(run("delete from People where id > 1"));
  // The SQL "commit" also returns false, but it keeps the delete: the databaseRollback that
  // follows leaves a single row.
  EXPECT_FALSE(run("commit"));
  calls().word("databaseRollback", db);
  EXPECT_EQ(column("SELECT COUNT(*) FROM People"), (std::vector<std::string>{"1"}));

  Object* cursor = select("SELECT * FROM People");
  ASSERT_TRUE(cursor);
  EXPECT_FALSE(calls().word("cursorEOFGetter", cursor) & 0xFF);
  // Closing the database also closes the open cursor, which then reads EOF and reports 0 fields.
  calls().word("databaseClose", db);
  EXPECT_TRUE(calls().word("cursorEOFGetter", cursor) & 0xFF) << "closed with its database";
  EXPECT_EQ(calls().word("cursorFieldCount", cursor), 0u);
  release(cursor);
  // Made by newKOVADatabase, it has no connection data to reopen from.
  EXPECT_EQ(select("SELECT * FROM People"), nullptr);
  Object* item = kova::devices::newFolderItemAt(file.path);
  Object* again = calls().object("openKOVADatabase", item);
  release(item);
  ASSERT_TRUE(again);
  // The old database is released before it is replaced, so TearDown releases only the reopened
  // one.
  release(db);
  db = again;
  EXPECT_EQ(column("SELECT name FROM People"), (std::vector<std::string>{"Ann"})) << "committed rows survive";
}

TEST_F(Sql, ScrollableCursorsAndQueriesHoldEveryRowAsText) {
  people();
  Object* source = select("SELECT id, born FROM People ORDER BY 1");
  // The source cursor is released as soon as the scrollable cursor is made, and the scrollable
  // cursor still counts all 5 rows.
  Object* scrollable = calls().object("newScrollableCursor", source);
  release(source);
  ASSERT_TRUE(scrollable);
  EXPECT_EQ(calls().word("scrollableCursorGetCount", scrollable), 5u);
  // Rows are numbered from 1 to the count, so rows 0 and 6 give nothing.
  EXPECT_EQ(calls().object("scrollableCursorGetRow", scrollable, 0), nullptr);
  EXPECT_EQ(calls().object("scrollableCursorGetRow", scrollable, 6), nullptr);
  // Sorted by id, row 4 is the person with id 4.
  Object* row = calls().object("scrollableCursorGetRow", scrollable, 4);
  ASSERT_TRUE(row);
  EXPECT_EQ(take(calls().word("databaseRecordGetIndString", row, 1)), "4");
  EXPECT_FALSE(take(calls().word("databaseRecordGetIndString", row, 2)).empty()) << "a date in the user's format";
  release(row);
  release(scrollable);

  // The query object is built directly with its fields set by hand. db is locked before it is
  // stored in the query, since TearDown also releases db.
  Object* query = kova::objects::createObject(kova::objects::findBuiltinClass("DatabaseQuery"));
  kova::objects::lockObject(db);
  kova::objects::field<Object*>(query, kova::database::queryDatabaseField) = db;
  kova::objects::field<String*>(query, kova::database::querySQLField) =
      kova::values::makeCString("SELECT name FROM People WHERE age = %1 ORDER BY 1");
  // The parameter "31" stands in for %1, which matches Ann and Cyd sorted by name, so row 2 is
  // Cyd.
  calls().word("databaseQuerySetParameter", query, kova::values::makeCString("31"));
  EXPECT_EQ(calls().word("databaseQueryGetCount", query), 2u);
  row = calls().object("databaseQueryGetRow", query, 2);
  ASSERT_TRUE(row);
  EXPECT_EQ(take(calls().word("databaseRecordGetIndString", row, 1)), "Cyd");
  release(row);
  // Changing the parameter to "99" makes the query match no rows, so the count drops to 0.
  calls().word("databaseQuerySetParameter", query, kova::values::makeCString("99"));
  EXPECT_EQ(calls().word("databaseQueryGetCount", query), 0u);
  release(query);
}

}  // namespace
