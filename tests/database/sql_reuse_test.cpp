// SELECT texts of one pattern with other literals each time, as
// applications build them, through a linked call site of a kit-built image:
// each must give exactly the rows, column names and errors of its own text,
// whatever statements of the same shape ran before it, also across a
// change of the table's columns and across databases; INSERT texts of one
// pattern store each its own values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/binding.h"
#include "database/database_entries.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "tests/database/database_fixture.h"
#include "tests/support/linked_calls.h"

using kova::objects::Object;
using kova::values::String;
using Rows = std::vector<std::vector<std::string>>;

namespace {

const kova::test::LinkedCalls& calls() {
  static const kova::test::LinkedCalls instance({
      {"newKOVADatabase", 1},
      {"databaseSQLExecute", 2},
      {"databaseSQLSelect", 2},
      {"databaseErrorCodeGetter", 1},
      {"databaseErrorStringGetter", 1},
      {"cursorEOFGetter", 1},
      {"cursorFieldCount", 1},
      {"cursorMoveNext", 1},
      {"cursorGetFieldByIndex", 2},
      {"cursorFieldNameGetter", 1},
      {"cursorFieldStringValueGetter", 1},
      {"RuntimeUnlockObject", 1},
  });
  return instance;
}

std::string take(uint32_t word) {
  auto* s = reinterpret_cast<String*>(uintptr_t(word));
  std::string text(reinterpret_cast<const char*>(kova::values::stringBytes(s)), size_t(kova::values::stringLength(s)));
  kova::values::unlockString(s);
  return text;
}

void release(Object* object) { calls().word("RuntimeUnlockObject", object); }

struct Database {
  dbtest::ScratchFile file;
  Object* db = nullptr;
  explicit Database(const char* tag) : file(tag) {
    Object* item = kova::devices::newFolderItemAt(file.path);
    db = calls().object("newKOVADatabase", item);
    release(item);
  }
  ~Database() {
    if (db) release(db);
  }
  bool run(const std::string& sql) {
    String* text = kova::values::makeString(sql.data(), int32_t(sql.size()));
    bool done = (calls().word("databaseSQLExecute", db, text) & 0xFF) != 0;
    kova::values::unlockString(text);
    return done;
  }
  // The column names, then every row as StringValues; or the error as
  // "error <code>: <message>" when the select gives no cursor ("nil"
  // without an error).
  Rows select(const std::string& sql) {
    String* text = kova::values::makeString(sql.data(), int32_t(sql.size()));
    Object* cursor = calls().object("databaseSQLSelect", db, text);
    kova::values::unlockString(text);
    if (!cursor) {
      auto code = int32_t(calls().word("databaseErrorCodeGetter", db));
      if (code == 0) return {{"nil"}};
      return {{"error " + std::to_string(int32_t(calls().word("databaseErrorCodeGetter", db))) + ": " +
               take(calls().word("databaseErrorStringGetter", db))}};
    }
    auto count = int32_t(calls().word("cursorFieldCount", cursor));
    Rows result(1);
    for (int32_t i = 1; i <= count; ++i) {
      Object* field = calls().object("cursorGetFieldByIndex", cursor, i);
      result[0].push_back(take(calls().word("cursorFieldNameGetter", field)));
      release(field);
    }
    while (!(calls().word("cursorEOFGetter", cursor) & 0xFF)) {
      result.emplace_back();
      for (int32_t i = 1; i <= count; ++i) {
        Object* field = calls().object("cursorGetFieldByIndex", cursor, i);
        result.back().push_back(take(calls().word("cursorFieldStringValueGetter", field)));
        release(field);
      }
      calls().word("cursorMoveNext", cursor);
    }
    release(cursor);
    return result;
  }
};

struct SqlReuse : ::testing::Test {
  static void SetUpTestSuite() {
    kova::objects::registerBuiltinClasses();
    kova::binding::registerBindingClasses();
    kova::devices::registerFolderItemClass();
    kova::database::registerDatabaseClasses();
    calls();
  }

  // T(id integer key, name varchar, n integer)
  static void fill(Database& d) {
    for (const char* sql : {"create table T (id integer, name varchar(20), n integer, primary key (id))",
                            "insert into T (id, name, n) values (1, 'Ann', 30)",
                            "insert into T (id, name, n) values (2, 'O''Neil', 20)",
                            "insert into T (id, name, n) values (3, 'bob', 10)",
                            "insert into T (id, name, n) values (-4, '7', 7)"})
      ASSERT_TRUE(d.run(sql) || std::string(sql).rfind("create", 0) == 0) << sql;
  }
};

// Run in order, each after all before it: texts of one shape follow each other.
TEST_F(SqlReuse, EachTextGivesItsOwnResult) {
  Database d("reuse");
  ASSERT_TRUE(d.db);
  fill(d);
  struct Case {
    const char* sql;
    Rows expected;
  } cases[] = {
      {"SELECT id, name FROM T WHERE id = 1", {{"id", "name"}, {"1", "Ann"}}},
      {"SELECT id, name FROM T WHERE id = 3", {{"id", "name"}, {"3", "bob"}}},
      {"SELECT id, name FROM T WHERE id = -4", {{"id", "name"}, {"-4", "7"}}},
      {"SELECT id, name FROM T WHERE id = 99", {{"id", "name"}}},
      // A quoted operand in place of the number: compared as a text.
      {"SELECT id, name FROM T WHERE id = '2'", {{"id", "name"}, {"2", "O'Neil"}}},
      {"SELECT id FROM T WHERE name = 'O''Neil'", {{"id"}, {"2"}}},
      {"SELECT id FROM T WHERE name = 'ann'", {{"id"}, {"1"}}},
      {"SELECT id FROM T WHERE name = \"bob\"", {{"id"}, {"3"}}},
      {"SELECT id FROM T WHERE name = 7", {{"id"}, {"-4"}}},
      // Two operands of one shape, each in its place.
      {"SELECT id FROM T WHERE n > 15 AND n < 25 OR id = 1", {{"id"}, {"1"}, {"2"}}},
      {"SELECT id FROM T WHERE n > 5 AND n < 9 OR id = 3", {{"id"}, {"-4"}, {"3"}}},
      // A number that is not an operand decides what the statement is.
      {"SELECT id, n FROM T WHERE n > 0 ORDER BY 2 DESC",
       {{"id", "n"}, {"1", "30"}, {"2", "20"}, {"3", "10"}, {"-4", "7"}}},
      {"SELECT id, n FROM T WHERE n > 0 ORDER BY 1 DESC",
       {{"id", "n"}, {"3", "10"}, {"2", "20"}, {"1", "30"}, {"-4", "7"}}},
      {"SELECT id, n FROM T WHERE n > 15 ORDER BY 1", {{"id", "n"}, {"1", "30"}, {"2", "20"}}},
      {"SELECT id, n FROM T WHERE n > 15 ORDER BY 3", {{"error 201: Invalid ORDER BY column"}}},
      {"SELECT id, n FROM T WHERE n > 15 ORDER BY 0", {{"error 201: Invalid ORDER BY column"}}},
      // Errors are those of each text, also after a good text of the same shape.
      {"SELECT id FROM T WHERE id = 1 AND", {{"error 201: Invalid column/table identifier"}}},
      {"SELECT id FROM T WHERE id = 2 AND", {{"error 201: Invalid column/table identifier"}}},
      {"SELECT id FROM T WHERE 5 = id", {{"error 201: Invalid column/table identifier"}}},
      {"SELECT id FROM T WHERE id = 2 1", {{"id"}, {"2"}}},
      {"SELECT T.id, x.name FROM T x WHERE x.id = 1", {{"T.id", "x.name"}, {"1", "Ann"}}},
      {"SELECT y.id, x.name FROM T x WHERE x.id = 1", {{"nil"}}},
      {"SELECT x.id, x.name FROM T x WHERE x.id = 1", {{"x.id", "x.name"}, {"1", "Ann"}}},
      {"SELECT x.id, x.name FROM T x WHERE x.id = 2", {{"x.id", "x.name"}, {"2", "O'Neil"}}},
      // A column in place of a literal is another statement.
      {"SELECT id FROM T WHERE id = n", {{"id"}}},
      {"SELECT id FROM T WHERE n = 7", {{"id"}, {"-4"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(d.select(c.sql), c.expected) << c.sql;
}

TEST_F(SqlReuse, NamesAreResolvedAtEachUse) {
  Database first("reuse_a"), second("reuse_b");
  ASSERT_TRUE(first.db && second.db);
  fill(first);
  EXPECT_EQ(first.select("SELECT * FROM T WHERE id = 1"), (Rows{{"id", "n", "name"}, {"1", "30", "Ann"}}));
  ASSERT_TRUE(first.run("alter table T add extra integer"));
  EXPECT_EQ(first.select("SELECT * FROM T WHERE id = 2"),
            (Rows{{"extra", "id", "n", "name"}, {"", "2", "20", "O'Neil"}}));
  // The same shape on another database: its own table, or none.
  EXPECT_EQ(second.select("SELECT * FROM T WHERE id = 3"), (Rows{{"error 202: Invalid table T"}}));
  ASSERT_TRUE(second.run("create table T (id integer, v varchar(5), primary key (id))"));
  ASSERT_TRUE(second.run("insert into T (id, v) values (3, 'x')"));
  EXPECT_EQ(second.select("SELECT * FROM T WHERE id = 3"), (Rows{{"id", "v"}, {"3", "x"}}));
  EXPECT_EQ(second.select("SELECT name FROM T WHERE id = 3"), (Rows{{"nil"}})) << "a column the table lacks";
  EXPECT_EQ(first.select("SELECT name FROM T WHERE id = 3"), (Rows{{"name"}, {"bob"}}));
}

TEST_F(SqlReuse, InsertsOfOneShapeStoreTheirOwnValues) {
  Database d("reuse_insert");
  ASSERT_TRUE(d.db);
  ASSERT_TRUE(d.run("create table W (id integer, t varchar(20), primary key (id))"));
  struct Case {
    const char* sql;
    bool done;
  } cases[] = {
      {"insert into W (id, t) values (1, 'one')", true},
      {"insert into W (id, t) values (2, 'it''s')", true},
      {"insert into W (id, t) values (3, \"dq\")", true},   // kept with its quotes
      {"insert into W (id, t) values (4, -5)", true},
      {"insert into W (id, t) values (5, '')", true},
      {"insert into W (id, t) values (1, 'again')", false},   // the engine's key violation
      {"insert into W (t, id) values ('six', 6)", true},
      {"insert into W (id, t) values (7, x)", true},
      {"insert into W (id, t) values (8, y)", true},
      {"insert into W (id, t) values (9)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(d.run(c.sql), c.done) << c.sql;
  EXPECT_EQ(d.select("SELECT id, t FROM W"), (Rows{{"id", "t"},
                                                   {"1", "one"},
                                                   {"2", "it's"},
                                                   {"3", "\"dq\""},
                                                   {"4", "-5"},
                                                   {"5", ""},
                                                   {"6", "six"},
                                                   {"7", "x"},
                                                   {"8", "y"}}));
}

}  // namespace
