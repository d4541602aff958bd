// The table layer: tables and columns stored as rows of sys$tables and
// sys$fields and loaded again on open, inserts with every conversion from
// text, NOT NULL and primary-key checks, long values, and each error code
// with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "database/long_values.h"
#include "database/table_cursor.h"
#include "database/tables.h"
#include "database/value_conversion.h"
#include "tests/database/database_fixture.h"
#include "values/number_text.h"

using namespace dbtest;

namespace {

// Tests the table layer through a fixture that, before each test, makes a new database file
// holding one table, People, with Name varchar NOT NULL, Age smallint and Id integer, keyed on Id.
// The helpers reopen the file, read a table's rows straight from its tree, compare the error code
// and message, and list column names in the order the loaded definition holds them. The tests
// cover definitions that come back after a reopen, the code and exact message of each failing
// create, add-column and insert, conversion from text for each column type, replacing rows through
// a TableCursor, and how commit and rollback keep tables and their trees apart. Lookups by table
// or column name ignore case throughout.
struct TableFixture : ::testing::Test {
  ScratchFile file{"tables"};
  std::unique_ptr<EngineDatabase> db;
  void SetUp() override {
    // Each test starts from an empty file at the scratch path; a null result stops the test before
    // anything uses the database.
    db.reset(EngineDatabase::create(file.path.c_str()));
    ASSERT_TRUE(db);
    // People: Name varchar NOT NULL, Age smallint, Id integer primary key.
    std::vector<NewColumn> columns{{"Name", typeVarchar, 0}, {"Age", typeSmallint, 1}, {"Id", typeInteger, 1}};
    // The key names column 2 by definition order, so it is Id, the third column given above.
    int32_t key[] = {2};
    ASSERT_TRUE(db->createTable("People", columns, key, 1)) << db->errorMessage();
  }
  // The old object is destroyed before the file is opened again, so only one database object is
  // alive on the file at a time; whatever a test has not committed goes with it.
  void reopen() {
    db.reset();
    db.reset(EngineDatabase::open(file.path.c_str()));
    ASSERT_TRUE(db);
  }
  // The tree is opened with the table's own key columns, so the rows come back in key order. An
  // unknown table fails the expectation and yields no rows instead of dereferencing null.
  std::vector<Bytes> rowsOf(const std::string& table) {
    TableDefinition* definition = db->findTable(table);
    EXPECT_TRUE(definition);
    if (!definition) return {};
    TreeCursor cursor(db->store());
    // A table's tree is named by its numeric id written as decimal text.
    EXPECT_EQ(cursor.open(std::to_string(definition->id).c_str(), {definition->keyColumns, definition->keyCount}), Status::ok);
    return scan(cursor);
  }
  void expectError(int32_t code, const std::string& message) {
    EXPECT_EQ(db->errorCode(), code);
    EXPECT_EQ(db->errorMessage(), message);
  }
  // The tests show that this order is alphabetical by name, not the order in which the columns
  // were defined.
  std::vector<std::string> columnNames(const std::string& table) {
    std::vector<std::string> names;
    for (const ColumnDefinition& column : db->findTable(table)->columns) names.push_back(column.name);
    return names;
  }
};

// Pets has no key columns, and tables() counts only user tables, so it holds two entries after the
// reopen.
TEST_F(TableFixture, DefinitionsComeBackFromTheSystemTrees) {
  ASSERT_TRUE(db->createTable("Pets", {{"Kind", typeVarchar, 1}}, nullptr, 0));
  reopen();
  ASSERT_EQ(db->tables().size(), 2u);
  // The lookup ignores case, while the stored name keeps the case it was created with.
  TableDefinition* people = db->findTable("PEOPLE");
  ASSERT_TRUE(people);
  EXPECT_EQ(people->name, "People");
  EXPECT_EQ(columnNames("People"), (std::vector<std::string>{"Age", "Id", "Name"})) << "name order";
  EXPECT_EQ(people->keyCount, 1);
  // keyColumns keeps the definition index 2 even though Id sits at position 1 in the name-ordered
  // column list.
  EXPECT_EQ(people->keyColumns[0], 2) << "Id was defined third";
  EXPECT_EQ(people->columns[2].nullable, 0);
  EXPECT_EQ(people->columns[0].type, typeSmallint);
  EXPECT_EQ(db->findTable("Pets")->keyCount, 0);

  std::vector<std::string> names;
  // tableSchema lists table names alphabetically.
  ASSERT_TRUE(db->tableSchema(names));
  EXPECT_EQ(names, (std::vector<std::string>{"People", "Pets"}));
  std::vector<FieldSchemaRow> fields;
  // fieldSchema also takes the table name in any case and returns fields in name order: Age, Id,
  // Name.
  ASSERT_TRUE(db->fieldSchema("people", fields));
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].columnName, "Id");
  EXPECT_EQ(fields[1].fieldType, typeInteger);
  EXPECT_TRUE(fields[1].isPrimary);
  // Id was declared nullable, and being in the key does not make it NOT NULL.
  EXPECT_FALSE(fields[1].notNull);
  EXPECT_TRUE(fields[2].notNull);
  EXPECT_FALSE(fields[2].isPrimary);
  // A table that does not exist makes fieldSchema return false.
  EXPECT_FALSE(db->fieldSchema("nobody", fields));
}

// Each case is a lambda that must fail and leave exactly the given code and message. The messages
// are compared byte for byte, including their spacing.
TEST_F(TableFixture, CreateAndAddColumnErrors) {
  struct Case {
    const char* what;
    std::function<bool()> run;
    int32_t code;
    std::string message;
  } cases[] = {
      {"same name in other case", [&] { return db->createTable("PEOPLE", {{"X", typeInteger, 1}}, nullptr, 0); }, 2000,
       "Unable to create PEOPLE because it already exists"},
      {"timestamp column", [&] { return db->createTable("Times", {{"T", typeTimestamp, 1}}, nullptr, 0); }, 2002,
       "Unable to create Times because an unsupported column type was used"},
      {"add to a missing table", [&] { return db->addColumn("Nobody", {"X", typeInteger, 1}); }, 2003,
       "Unable to add column X because table 'Nobody' doesn't exist"},
      {"add of an unsupported type", [&] { return db->addColumn("People", {"X", 13, 1}); }, 2002,
       "Unable to add X because an unsupported  type was used"},
      {"add of an existing name", [&] { return db->addColumn("People", {"Age", typeInteger, 1}); }, 2005,
       "Insert failed: primary key violation"},
      {"create with a column twice", [&] {
         // The second A is refused with the key-violation message, yet the table remains with only
         // the first A, as the checks further down show.
         return db->createTable("Twice", {{"A", typeInteger, 1}, {"A", typeVarchar, 1}}, nullptr, 0);
       }, 2005, "Insert failed: primary key violation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.run());
    expectError(c.code, c.message);
  }
  // The timestamp table's tree stays in the catalog with no row anywhere.
  TreeCursor catalog(db->store());
  catalog.openCatalog();
  // 3 system trees + People + the tree made for Times + Twice = 6 catalog records.
  EXPECT_EQ(scan(catalog).size(), 3u + 3u) << "system trees, People, the timestamp tree, Twice";
  // Times has a tree but no loaded definition, so it cannot be found by name.
  EXPECT_FALSE(db->findTable("Times"));
  EXPECT_EQ(columnNames("Twice"), (std::vector<std::string>{"A"}));
  EXPECT_EQ(db->findTable("Twice")->columns[0].type, typeInteger) << "the first of the two";
  EXPECT_EQ(columnNames("People"), (std::vector<std::string>{"Age", "Id", "Name"}));
  // A name that differs only in case is a new column; success clears the error.
  EXPECT_TRUE(db->addColumn("People", {"age", typeInteger, 1}));
  EXPECT_EQ(db->errorCode(), 0);
  EXPECT_EQ(db->errorMessage(), "");
  // The new column age sorts right after Age, and the comparison is case-insensitive when placing
  // it before Id.
  EXPECT_EQ(columnNames("People"), (std::vector<std::string>{"Age", "age", "Id", "Name"}));
  // Indices follow creation order: Name 0, Age 1, Id 2, so the added column gets 3.
  EXPECT_EQ(db->findTable("People")->columns[1].index, 3);
}

// When an insert has both a missing NOT NULL value and an unknown column, the NOT NULL message is
// the one reported. Column names in an insert match regardless of case, so name and ID still
// collide with the first row.
TEST_F(TableFixture, InsertErrors) {
  struct Case {
    const char* what;
    std::string table;
    ColumnValues values;
    int32_t code;
    std::string message;
  } cases[] = {
      {"unknown table", "Nobody", {{"Name", "x"}}, 2003, "Unknown table Nobody"},
      {"NOT NULL before unknown column", "People", {{"Id", "1"}, {"Colour", "red"}}, 2003, "NotNull column violation"},
      {"unknown column", "People", {{"Name", "x"}, {"Colour", "red"}}, 2003, "Unknown column"},
      {"duplicate key", "People", {{"name", "again"}, {"ID", "1"}}, 2005, "Insert failed: primary key violation"},
      {"row too long", "People", {{"Name", std::string(8175 - 10 - 6 - 6, 'x')}, {"Id", "2"}}, 2006,
       "Insert failed: data too long"},
  };
  // This row, with Id 1, is the one the duplicate-key case collides with.
  ASSERT_TRUE(db->insert("People", {{"Name", "first"}, {"Id", "1"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(db->insert(c.table, c.values));
    expectError(c.code, c.message);
  }
  // One byte shorter fits exactly.
  EXPECT_TRUE(db->insert("People", {{"Name", std::string(8174 - 10 - 6 - 6, 'x')}, {"Id", "2"}})) << db->errorMessage();
  // The first row and the long row are there; none of the failed inserts left a row behind.
  EXPECT_EQ(rowsOf("People").size(), 2u);
  // A table without a primary key takes identical rows.
  ASSERT_TRUE(db->createTable("Log", {{"Line", typeVarchar, 1}}, nullptr, 0));
  EXPECT_TRUE(db->insert("Log", {{"Line", "same"}}));
  EXPECT_TRUE(db->insert("Log", {{"Line", "same"}}));
  EXPECT_EQ(rowsOf("Log").size(), 2u);
}

// Kinds has no key, and each insert below fills one column. The stored row is therefore dataFields
// header bytes, then the column index byte, the type byte and the value bytes. Values are
// big-endian: 70000 is 0x11170, whose low 16 bits give 0x1170. Leading blanks are skipped and
// trailing text is ignored. Only a case-insensitive true becomes boolean 1. The Raw column's bytes
// are laid out like textValue.
TEST_F(TableFixture, ValuesAreConvertedByColumnType) {
  std::vector<NewColumn> columns{{"S", typeSmallint, 1}, {"I", typeInteger, 1}, {"F", typeFloat, 1}, {"D", typeDouble, 1},
                                 {"Day", typeDate, 1},   {"T", typeTime, 1},    {"B", typeBoolean, 1}, {"L", typeLongVarchar, 1},
                                 {"Raw", typeBytes, 1}};
  ASSERT_TRUE(db->createTable("Kinds", columns, nullptr, 0));
  struct Case {
    const char* column;
    std::string text;
    Bytes stored;   // the value bytes after the field's column and type
  } cases[] = {
      {"S", "70000", {0x11, 0x70}},            // truncated to 16 bits
      {"S", " -2x", {0xFF, 0xFE}},
      {"I", "-123456", intValue(-123456)},
      {"F", "1.5", {0x3F, 0xC0, 0, 0}},
      {"D", "-2", {0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {"Day", "  2024-02-30 10:11:12", {0x07, 0xE8, 0, 2, 0, 30}},
      {"Day", "2024-13-45", {0x07, 0xE8, 0, 13, 0, 45}},   // no range check
      {"T", "10:11", {0, 10, 0, 11, 0, 0}},
      {"T", "23:59:58", {0, 23, 0, 59, 0, 58}},
      {"B", "TrUe", {1}},
      {"B", "1", {0}},
      {"B", "yes", {0}},
      {"Raw", "ab", textValue("ab")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.text);
    // The lowercase table name still finds Kinds. The test relies on a table without a key
    // returning its newest row last.
    ASSERT_TRUE(db->insert("kinds", {{c.column, c.text}})) << db->errorMessage();
    Bytes row = rowsOf("Kinds").back();
    ASSERT_EQ(row.size(), size_t(dataFields) + 2 + c.stored.size());
    // The column is looked up by name because its position in the name-ordered list is not its
    // index.
    const ColumnDefinition* column = nullptr;
    for (const ColumnDefinition& candidate : db->findTable("Kinds")->columns)
      if (candidate.name == c.column) column = &candidate;
    EXPECT_EQ(row[dataFields], column->index);
    EXPECT_EQ(row[dataFields + 1], column->type);
    EXPECT_EQ(Bytes(row.begin() + dataFields + 2, row.end()), c.stored);
  }
  // A slash separator, a missing day and empty text all fail with code 2003 and no row is added.
  for (const char* bad : {"2024/02/03", "2024-02", ""}) {
    EXPECT_FALSE(db->insert("Kinds", {{"Day", bad}}));
    expectError(2003, "Invalid date format");
  }
  // A time needs two or three parts separated by colons, so a single number or four parts both
  // fail.
  for (const char* bad : {"10", "1:2:3:4"}) {
    EXPECT_FALSE(db->insert("Kinds", {{"T", bad}}));
    expectError(2003, "Invalid time format");
  }
  // A long value of any size: only its id is in the row.
  std::string text(100000, 'q');
  ASSERT_TRUE(db->insert("Kinds", {{"L", text}, {"I", "7"}}));
  Bytes row = rowsOf("Kinds").back();
  Field field;
  // In name order B, D, Day, F, I, L, so L is at position 5.
  EXPECT_EQ(db->findTable("Kinds")->columns[5].name, "L");
  ASSERT_EQ(findField(row.data(), uint32_t(row.size()), db->findTable("Kinds")->columns[5].index, field), Status::ok);
  ASSERT_EQ(field.type, typeLongVarchar);
  std::vector<uint8_t> back;
  // The row keeps only a 4-byte id, and readLongValue turns that id back into the full 100000
  // characters.
  ASSERT_EQ(readLongValue(db->store(), load32(field.value), back), Status::ok);
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

// Numbers read from text go to the same bits as the language's general
// reading of a number, whether or not they are exactly a double.
TEST(ValueConversion, NumbersMatchTheGeneralReadingBitForBit) {
  // Fixed edge texts: signs and zeros, empty or partial numbers, bad exponents, &H prefixes, long
  // digit strings, values at the limits of double including overflow and subnormals, and values
  // halfway between doubles.
  std::vector<std::string> texts = {
      "0", "-0", "+0", "0.0", "-0.0", "0e5", "", "-", ".", "-.5", "+.25", "  \t\n7", "12abc", "1.5.5", "1e", "1e+",
      "1e-", "2E3", "2e+3", "2.5e-1", "3e-1", "0.1", "0.125", "150000.125", "-150000.125", "9007199254740991",
      "9007199254740992", "9007199254740993", "18446744073709551615", "18446744073709551616",
      "12345678901234567890123", "0.00000000000000000000000000745", "1e22", "1e23", "1e308", "1e309", "1e-320",
      "4.9406564584124654e-324", "1.7976931348623157e308", "0.1000000000000000055511151231257827",
      "00000000000000000000000001.5", "1.50000000000000000000000000", "7.450580596923828125e-9",
      "7.4505805969238281e-9", "1e0000000000000000000000000000003", "&H10", "&", " &H10", "5e-27", "5e-28",
      "19.99", "0.3", "-0.7e-3", "123.456e5", "1.5e-22", "1.5e-23", "9007199254740991e-5", "9007199254740991e22",
      "9007199254740991e23", "8.98846567431158e307", "2.2250738585072014e-308", "0.1e-21", "3.141592653589793"};
  // A fixed seed produces the same generated texts on every run.
  uint32_t seed = 99;
  // The state advances as seed * 1664525 + 1013904223 modulo 2^32, and the low 4 bits are dropped
  // from each result.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 4;
  };
  char buffer[64];
  for (int32_t i = 0; i < 3000; ++i) {
    // An integer in [-1000000, 1000000] divided by 2^k with k from 0 to 11 is exactly a double. It
    // is printed with 17 significant digits on odd rounds and 6 decimals on even ones.
    double value = double(int32_t(next() % 2000001) - 1000000) / double(1u << (next() % 12));
    std::snprintf(buffer, sizeof buffer, i % 2 ? "%.17g" : "%.6f", value);
    texts.push_back(buffer);
    // A mantissa below 100000 with an exponent from -20 to 20.
    std::snprintf(buffer, sizeof buffer, "%ue%d", next() % 100000, int32_t(next() % 41) - 20);
    texts.push_back(buffer);
    // Texts that are not exactly a double: prices, and up to 17 digits
    // with powers of ten inside and just outside the range read directly.
    std::snprintf(buffer, sizeof buffer, "%u.%02u", next() % 100000, next() % 100);
    texts.push_back(buffer);
    // The magnitude is spread by 10^-30 to 10^30 and then printed with 6 to 17 significant digits.
    double scaled = double(next()) * double(next()) / double(next() + 1) * std::pow(10.0, int32_t(next() % 61) - 30);
    std::snprintf(buffer, sizeof buffer, "%.*g", 6 + int32_t(next() % 12), scaled);
    texts.push_back(buffer);
    // A mantissa below 2^53 with an exponent from -25 to 25; the product of two 28-bit results
    // fits in 64 bits before the modulo.
    std::snprintf(buffer, sizeof buffer, "%llue%d", (unsigned long long)next() * next() % 9007199254740992ull,
                  int32_t(next() % 51) - 25);
    texts.push_back(buffer);
  }
  for (const std::string& text : texts) {
    double expected = kova::values::numberFromText(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
    double got = numericValue(text);
    // Comparing the bit patterns tells -0 from 0 and one NaN from another, which comparing doubles
    // for equality would not.
    uint64_t expectedBits, gotBits;
    std::memcpy(&expectedBits, &expected, 8);
    std::memcpy(&gotBits, &got, 8);
    EXPECT_EQ(gotBits, expectedBits) << "'" << text << "' " << got << " " << expected;
  }
}

// The columns of an insert are matched again whenever they may match
// differently: another table, another definition, after a failure.
TEST_F(TableFixture, RepeatedInsertsSeeDefinitionChanges) {
  ColumnValues row{{"Name", "a"}, {"Id", "1"}};
  ASSERT_TRUE(db->insert("People", row));
  // The same row object is reused with a new Id, so the only change between inserts is the table's
  // state.
  row[1].second = "2";
  EXPECT_FALSE(db->insert("People", {{"Name", "b"}, {"Colour", "red"}}));
  expectError(2003, "Unknown column");
  // The failed insert with an unknown column does not break the next insert with the original
  // columns.
  ASSERT_TRUE(db->insert("People", row)) << db->errorMessage();

  // A NOT NULL column added: the same columns no longer make a valid row.
  ASSERT_TRUE(db->addColumn("People", {"Born", typeDate, 0}));
  row[1].second = "3";
  EXPECT_FALSE(db->insert("People", row));
  expectError(2003, "NotNull column violation");
  row.push_back({"Born", "2001-02-03"});
  ASSERT_TRUE(db->insert("People", row)) << db->errorMessage();

  // The commit keeps People's three rows and Born, so the rollback below takes back only what
  // follows.
  ASSERT_TRUE(db->commit());

  // Same column names in another table: its own indices and types.
  ASSERT_TRUE(db->createTable("Pets", {{"Id", typeVarchar, 1}, {"Name", typeInteger, 1}}, nullptr, 0));
  ASSERT_TRUE(db->insert("Pets", {{"Name", "41"}, {"Id", "rex"}}));
  ASSERT_TRUE(db->insert("Pets", {{"Name", "42"}, {"Id", "tom"}}));
  std::vector<Bytes> pets = rowsOf("Pets");
  ASSERT_EQ(pets.size(), 2u);
  const TableDefinition* definition = db->findTable("Pets");
  // Position 1 in name order is Name, whose index is 1 because it was defined second.
  uint8_t name = uint8_t(definition->columns[1].index);
  Field field;
  // pets[1] is the second row inserted, since Pets has no key.
  ASSERT_EQ(findField(pets[1].data(), uint32_t(pets[1].size()), name, field), Status::ok);
  EXPECT_EQ(field.type, typeInteger);
  EXPECT_EQ(load32(field.value), 42u);

  // Gone with the rollback: the table and what the last insert matched.
  ASSERT_TRUE(db->rollback());
  EXPECT_FALSE(db->insert("Pets", {{"Name", "43"}, {"Id", "kit"}}));
  expectError(2003, "Unknown table Pets");
  row[1].second = "4";
  // After the rollback the People insert still works; rows 1 to 3 were committed, so there are 4
  // with this one.
  EXPECT_TRUE(db->insert("People", row)) << db->errorMessage();
  EXPECT_EQ(rowsOf("People").size(), 4u);
}

TEST_F(TableFixture, AddedColumnIsAbsentFromOlderRows) {
  ASSERT_TRUE(db->insert("People", {{"Name", "old"}, {"Id", "1"}}));
  ASSERT_TRUE(db->addColumn("People", {"Born", typeDate, 1}));
  ASSERT_TRUE(db->insert("People", {{"Name", "new"}, {"Id", "2"}, {"Born", "2000-01-02"}}));
  reopen();
  // Born sorts between Age and Id and, being added last, gets index 3.
  EXPECT_EQ(columnNames("People"), (std::vector<std::string>{"Age", "Born", "Id", "Name"}));
  uint8_t born = db->findTable("People")->columns[1].index;
  EXPECT_EQ(born, 3);
  std::vector<Bytes> rows = rowsOf("People");
  ASSERT_EQ(rows.size(), 2u);
  Field field;
  // Rows are in Id order. Row 1 was written before Born existed, so it has no Born field, which
  // findField reports as notFound.
  EXPECT_EQ(findField(rows[0].data(), uint32_t(rows[0].size()), born, field), Status::notFound);
  EXPECT_EQ(findField(rows[1].data(), uint32_t(rows[1].size()), born, field), Status::ok);
}

TEST_F(TableFixture, RollbackForgetsTablesAndRows) {
  ASSERT_TRUE(db->insert("People", {{"Name", "kept"}, {"Id", "1"}}));
  ASSERT_TRUE(db->commit());
  ASSERT_TRUE(db->createTable("Later", {{"X", typeInteger, 1}}, nullptr, 0));
  ASSERT_TRUE(db->insert("People", {{"Name", "dropped"}, {"Id", "2"}}));
  ASSERT_TRUE(db->rollback());
  // The table made after the commit is gone, both from memory and, after the reopen, from the
  // file.
  EXPECT_FALSE(db->findTable("Later"));
  EXPECT_EQ(rowsOf("People").size(), 1u);
  reopen();
  EXPECT_FALSE(db->findTable("Later"));
  EXPECT_EQ(rowsOf("People").size(), 1u);
}

}  // namespace

namespace {

// Returns the column's raw value bytes as text, or "<null>" when the row has no field for that
// column index.
std::string textField(const Bytes& row, uint8_t column) {
  Field field;
  if (findField(row.data(), uint32_t(row.size()), column, field) != Status::ok) return "<null>";
  return std::string(reinterpret_cast<const char*>(field.value), field.size);
}

// People's columns in name order: Age (0), Id (1), Name (2); Name has index 0, Id index 2.
TEST_F(TableFixture, ReplacingRowsDuringAWalk) {
  // Five rows with Ids 1 to 5 and Names n1 to n5.
  for (int id = 1; id <= 5; ++id) ASSERT_TRUE(db->insert("People", {{"Name", "n" + std::to_string(id)}, {"Id", std::to_string(id)}}));
  struct Case {
    const char* what;
    int32_t column;   // position in the definition's column list
    std::function<std::string(int)> value;
    std::vector<int32_t> ids;
    std::vector<std::string> names;
  } cases[] = {
      {"same key: in place", 2, [](int id) { return "x" + std::to_string(id); }, {1, 2, 3, 4, 5}, {"x1", "x2", "x3", "x4", "x5"}},
      {"new key: deferred to the close", 1, [](int id) { return std::to_string(id + 2); }, {3, 4, 5, 6, 7}, {"x1", "x2", "x3", "x4", "x5"}},
  };
  // Both cases walk the same table, so the second starts from the names x1 to x5 the first one
  // wrote. In the second, rows 1 to 3 get Ids 3 to 5 while rows with those Ids have not been
  // visited yet. The expected result has no key violation, and each row is met only once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int visited = 0;
    {
      // The cursor lives in its own block, so it is gone before rowsOf reads the tree again.
      TableCursor cursor(*db, *db->findTable("People"));
      ASSERT_EQ(cursor.first(), Status::ok);
      while (!cursor.atEnd()) {
        Bytes row;
        ASSERT_EQ(cursor.current(row), Status::ok);
        Field idField;
        // findField takes the column index (2 is Id), while replaceCurrent takes the position in
        // the name-ordered list.
        ASSERT_EQ(findField(row.data(), uint32_t(row.size()), 2, idField), Status::ok);
        ASSERT_TRUE(cursor.replaceCurrent({{c.column, c.value(int32_t(load32(idField.value)))}})) << db->errorMessage();
        ++visited;
        ASSERT_EQ(cursor.next(), Status::ok);
      }
      // close is where replacements that changed the key are completed.
      ASSERT_TRUE(cursor.close());
    }
    EXPECT_EQ(visited, 5) << "each row met once";
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    for (const Bytes& row : rowsOf("People")) {
      Field idField;
      ASSERT_EQ(findField(row.data(), uint32_t(row.size()), 2, idField), Status::ok);
      ids.push_back(int32_t(load32(idField.value)));
      // Column index 0 is Name.
      names.push_back(textField(row, 0));
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(TableFixture, ReplacingALongValueDeletesTheOldOne) {
  ASSERT_TRUE(db->createTable("Docs", {{"Body", typeLongVarchar, 1}}, nullptr, 0));
  // 9000 characters in a long varchar column are stored as a long value, and the row holds only
  // its 4-byte id.
  ASSERT_TRUE(db->insert("Docs", {{"Body", std::string(9000, 'a')}}));
  Field field;
  Bytes row = rowsOf("Docs")[0];
  ASSERT_EQ(findField(row.data(), uint32_t(row.size()), 0, field), Status::ok);
  uint32_t oldId = load32(field.value);
  {
    TableCursor cursor(*db, *db->findTable("Docs"));
    ASSERT_EQ(cursor.first(), Status::ok);
    // The cursor is destroyed at the end of this block without close; the key did not change, so
    // the replacement is already in the tree.
    ASSERT_TRUE(cursor.replaceCurrent({{0, "short"}}));
  }
  std::vector<Bytes> rows = rowsOf("Docs");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(findField(rows[0].data(), uint32_t(rows[0].size()), 0, field), Status::ok);
  std::vector<uint8_t> value;
  // The old id is no longer readable, and even the short new text is kept under a new long-value
  // id.
  EXPECT_EQ(readLongValue(db->store(), oldId, value), Status::notFound);
  ASSERT_EQ(readLongValue(db->store(), load32(field.value), value), Status::ok);
  EXPECT_EQ(std::string(value.begin(), value.end()), "short");

  // Too long a row leaves the current one as it was.
  ASSERT_TRUE(db->insert("People", {{"Name", "n"}, {"Id", "1"}}));
  TableCursor cursor(*db, *db->findTable("People"));
  ASSERT_EQ(cursor.first(), Status::ok);
  // Position 2 is Name, and 8200 characters make the row longer than a page can hold.
  EXPECT_FALSE(cursor.replaceCurrent({{2, std::string(8200, 'z')}}));
  EXPECT_EQ(db->errorCode(), 2006);
  Bytes current;
  EXPECT_EQ(cursor.current(current), Status::ok) << "the row is still there";
  EXPECT_EQ(textField(current, 0), "n");
}

}  // namespace

namespace {

// Reads Id by its column index 2, or returns -1 when the row has no Id field.
int32_t idOf(const Bytes& row) {
  Field field;
  if (findField(row.data(), uint32_t(row.size()), 2, field) != Status::ok) return -1;
  return int32_t(load32(field.value));
}

// Runs of inserts into two tables in turn, each growing new roots under the
// other, then a table made and rolled back and another made in its place:
// every insert must land in its own table's current tree.
TEST_F(TableFixture, InterleavedInsertsSplitsAndRollbackKeepTreesApart) {
  // Other is keyed on K, the first column defined, at index 0.
  int32_t otherKey[] = {0};
  ASSERT_TRUE(db->createTable("Other", {{"K", typeInteger, 1}, {"Pad", typeVarchar, 1}}, otherKey, 1));
  std::string pad(60, 'p');
  constexpr int rows = 2000;
  for (int i = 0; i < rows; ++i) {
    // Descending keys in People land at the front of its leaves.
    ASSERT_TRUE(db->insert("People", {{"Name", pad}, {"Id", std::to_string(2 * rows - i)}})) << db->errorMessage();
    ASSERT_TRUE(db->insert("Other", {{"K", std::to_string(i)}, {"Pad", pad}})) << db->errorMessage();
  }
  // Both trees still enforce their own keys after all the splits: 4000 exists in People and 0 in
  // Other.
  ASSERT_FALSE(db->insert("People", {{"Name", "again"}, {"Id", std::to_string(2 * rows)}}));
  EXPECT_EQ(db->errorCode(), errorPrimaryKey);
  // Pad is nullable, so only the duplicate K makes this insert fail.
  ASSERT_FALSE(db->insert("Other", {{"K", "0"}}));
  EXPECT_EQ(db->errorCode(), errorPrimaryKey);
  ASSERT_TRUE(db->commit());

  ASSERT_TRUE(db->createTable("Gone", {{"V", typeVarchar, 1}}, nullptr, 0));
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(db->insert("Gone", {{"V", pad}}));
  ASSERT_TRUE(db->rollback());
  int32_t key[] = {0};
  ASSERT_TRUE(db->createTable("Made", {{"K", typeInteger, 1}}, key, 1));
  ASSERT_TRUE(db->insert("Made", {{"K", "1"}}));
  // The new table's tree has a key check of its own from its first row on.
  ASSERT_FALSE(db->insert("Made", {{"K", "1"}}));
  EXPECT_EQ(db->errorCode(), errorPrimaryKey);
  ASSERT_TRUE(db->insert("People", {{"Name", "last"}, {"Id", "1"}}));
  ASSERT_TRUE(db->commit());

  // The same checks run on the open database and then after a reopen; the reopen at the end of the
  // last pass only closes and opens the file once more.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "reopened" : "open");
    std::vector<Bytes> people = rowsOf("People");
    ASSERT_EQ(people.size(), size_t(rows + 1));
    EXPECT_EQ(idOf(people.front()), 1);
    // After Id 1 come 2001 to 4000: position i holds 2000 + i.
    for (size_t i = 1; i < people.size(); ++i) ASSERT_EQ(idOf(people[i]), int32_t(rows + i)) << i;
    EXPECT_EQ(rowsOf("Other").size(), size_t(rows));
    EXPECT_EQ(rowsOf("Made").size(), 1u);
    EXPECT_FALSE(db->findTable("Gone"));
    reopen();
  }
}

}  // namespace
