// The sort and group cursors over a source cursor held in memory, read back
// through their cursor tables as the cursor class reads them: the value
// order of sorting, equal keys and descending entries, hidden columns, a
// sort far past the memory budget against an in-memory sort (temporary
// files gone afterwards), the run files on their own, and grouping with
// every aggregate, NULLs and empty sources.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "database/group_cursor.h"
#include "database/query_cursor.h"
#include "database/sort_cursor.h"
#include "database/sort_run.h"

using namespace kova::database;

namespace {

// ---- values as they cross the cursor table

ColumnValue nul() { return {}; }
// Copies size bytes as they are under the given type tag, so a test can build values whose length
// does not fit their type, such as a two-byte integer.
ColumnValue raw(uint8_t type, const void* bytes, size_t size) {
  return {type, std::string(static_cast<const char*>(bytes), size)};
}
// Smallints, integers and floats keep their machine byte order, 2, 4 and 4 bytes, which is what
// integerOf reads back.
ColumnValue sm(int16_t v) { return raw(typeSmallint, &v, 2); }
ColumnValue in(int32_t v) { return raw(typeInteger, &v, 4); }
ColumnValue fl(float v) { return raw(typeFloat, &v, 4); }
// Doubles go out most significant byte first: the shift runs 56, 48, …, 0, so 1.0 (bits
// 0x3FF0000000000000) starts with the byte 0x3F.
ColumnValue db(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(char(uint8_t(bits >> shift)));
  return {typeDouble, bytes};
}
ColumnValue vc(const std::string& text) { return {typeVarchar, text}; }
ColumnValue lv(const std::string& text) { return {typeLongVarchar, text}; }
// Each part becomes two bytes, high byte first, so year 2001 (0x07D1) gives 0x07 then 0xD1; dates
// and times are 6 bytes and timestamps 12.
ColumnValue parts(uint8_t type, std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += {char(v >> 8), char(v & 0xFF)};
  return {type, bytes};
}
ColumnValue date(int y, int m, int d) { return parts(typeDate, {y, m, d}); }
ColumnValue time(int h, int m, int s) { return parts(typeTime, {h, m, s}); }
ColumnValue stamp(int y, int mo, int d, int h, int mi, int s) { return parts(typeTimestamp, {y, mo, d, h, mi, s}); }
// One byte holding 0 or 1.
ColumnValue boolean(bool v) { return {typeBoolean, std::string(1, char(v))}; }

// Decoded independently of the engine: integers in machine order, doubles big-endian.
int32_t integerOf(const ColumnValue& value) {
  // Any length but 4 decodes as 0 instead of reading past the bytes.
  int32_t v = 0;
  if (value.bytes.size() == 4) std::memcpy(&v, value.bytes.data(), 4);
  return v;
}
double doubleOf(const ColumnValue& value) {
  uint64_t bits = 0;
  // Shifting each byte in at the low end undoes db's order; anything not exactly 8 bytes comes
  // back as NaN, whatever bits it gathered.
  for (char byte : value.bytes) bits = bits << 8 | uint8_t(byte);
  double v;
  std::memcpy(&v, &bits, 8);
  return value.bytes.size() == 8 ? v : std::nan("");
}

// The short text the expectations compare against: i for integers, d for doubles, quoted varchars,
// NULL, and for every other type its number and byte length, which is how the smallint ages appear
// in the sort cases.
std::string show(const ColumnValue& value) {
  switch (value.type) {
    case typeNull: return "NULL";
    case typeInteger: return "i" + std::to_string(integerOf(value));
    case typeDouble: return "d" + std::to_string(doubleOf(value));
    case typeVarchar: return "'" + value.bytes + "'";
    default: return "t" + std::to_string(value.type) + ":" + std::to_string(value.bytes.size());
  }
}
// Values are joined by commas with no spaces.
std::string show(const Row& row) {
  std::string text;
  for (const ColumnValue& value : row) text += (text.empty() ? "" : ",") + show(value);
  return text;
}
// Types and bytes must match exactly, so integer 2 and double 2.0 differ here even though
// compareValues calls them equal; the spill test relies on this to see which of two equal rows
// came first.
bool same(const Row& a, const Row& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].type != b[i].type || a[i].bytes != b[i].bytes) return false;
  return true;
}

// ---- a source cursor over rows in memory: reports names.size() columns and
// serves every column its rows have (hidden ones behind the reported ones).
class RowsCursor final : public QueryCursor {
 public:
  // closes, when given, is bumped by the destructor, so tests count how often a consumer has
  // destroyed its source.
  RowsCursor(std::vector<std::string> names, std::vector<Row> rows, int* closes = nullptr)
      : names_(std::move(names)), rows_(std::move(rows)), closes_(closes) {}
  ~RowsCursor() override {
    if (closes_) ++*closes_;
  }
  // Only the named columns are reported; columnValue below still serves any further column a row
  // holds.
  int32_t columnCount() override { return int32_t(names_.size()); }
  std::string columnName(int32_t column) override { return names_.at(size_t(column)); }
  // Before the first row, after the last, or for a column the row lacks, the static default value
  // is served, the same as nul().
  void columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) override {
    static const ColumnValue none;
    // at_ is one-based: row n of the cursor is rows_[n - 1].
    const Row* row = at_ >= 1 && at_ <= rows_.size() ? &rows_[at_ - 1] : nullptr;
    const ColumnValue& value = row && column >= 0 && size_t(column) < row->size() ? (*row)[size_t(column)] : none;
    bytes = value.bytes.data();
    type = value.type;
    length = int32_t(value.bytes.size());
  }
  // at_ stops one past the end, so calls after the last row keep returning false and never move
  // further.
  bool next() override {
    if (at_ <= rows_.size()) ++at_;
    return at_ <= rows_.size();
  }

 private:
  std::vector<std::string> names_;
  std::vector<Row> rows_;
  size_t at_ = 0;   // 0 before the first row
  int* closes_;
};

// The cursor is created with new and reached only through its ref from here on; the close counts
// the tests expect come from its destructor.
CursorRef source(std::vector<std::string> names, std::vector<Row> rows, int* closes = nullptr) {
  return (new RowsCursor(std::move(names), std::move(rows), closes))->ref();
}

// Every row through the cursor table, width columns each (hidden ones
// included when asked for); the cursor is closed afterwards.
std::vector<Row> drain(CursorRef cursor, int32_t width = -1) {
  // A negative width means the reported columns; a larger width also reads the hidden ones behind
  // them.
  if (width < 0) width = cursor.columnCount();
  std::vector<Row> rows;
  while (cursor.next()) {
    // The row is sized first with default values, then each column is filled through the cursor
    // table.
    Row& row = rows.emplace_back(size_t(width));
    for (int32_t column = 0; column < width; ++column) cursor.value(column, row[size_t(column)]);
  }
  // The ref is closed here, so callers must not use it after draining.
  cursor.close();
  return rows;
}

std::vector<std::string> shown(const std::vector<Row>& rows) {
  std::vector<std::string> texts;
  for (const Row& row : rows) texts.push_back(show(row));
  return texts;
}

// Run files of this process's temporary folder.
int temporaryFiles() {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(folder) + "kvt*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do ++count;
  while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

// ---- the value order

TEST(CompareValues, OrdersEachPairOfTypes) {
  // compareValues answers 1 for every pair it cannot order (NULL on either side, text against
  // integer, booleans, short lengths), so 1 is not always symmetric. "integers as singles" expects
  // 0 because 16777217 (2^24 + 1) has no exact float and rounds to 16777216, while a double holds
  // it exactly and ranks above.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    ColumnValue a, b;
    int32_t expected;
  } cases[] = {
      {"smallint below integer", sm(1), in(2), -1},
      {"integer above smallint", in(2), sm(1), 1},
      {"negative integers", in(-5), in(-3), -1},
      {"negative smallint", sm(-3), sm(2), -1},
      {"float above integer", fl(1.5f), in(1), 1},
      {"negative floats", fl(-1.5f), fl(-1.25f), -1},
      {"integers as singles", in(16777217), in(16777216), 0},
      {"integer and double as doubles", db(16777217.0), in(16777216), 1},
      {"double equal to integer", db(2.0), in(2), 0},
      {"double below float", db(-0.5), fl(0.25f), -1},
      {"large negative doubles", db(-1e300), db(-1e299), -1},
      {"NaN", db(nan), db(1.0), 1},
      {"equal texts", vc("abc"), vc("abc"), 0},
      {"upper case just before lower", vc("A"), vc("a"), -1},
      {"lower a below upper B", vc("a"), vc("B"), -1},
      {"lower b above upper B", vc("b"), vc("B"), 1},
      {"accented e between e and f", vc("\x8E"), vc("f"), -1},
      {"accented e above e", vc("\x8E"), vc("e"), 1},
      {"accented capital E below e", vc("\x83"), vc("e"), -1},
      {"prefix first", vc("ab"), vc("abc"), -1},
      {"longer after prefix", vc("abc"), vc("ab"), 1},
      {"empty text first", vc(""), vc("a"), -1},
      {"varchar and long varchar", vc("b"), lv("a"), 1},
      {"long varchar and varchar", lv("a"), vc("b"), -1},
      {"dates", date(2001, 2, 3), date(2001, 1, 31), 1},
      {"dates by year", date(1999, 12, 31), date(2000, 1, 1), -1},
      {"time on 1 January 2000", time(23, 0, 0), date(2000, 1, 2), -1},
      {"midnight equals its date", time(0, 0, 0), date(2000, 1, 1), 0},
      {"date before the time's day", date(1999, 12, 31), time(0, 0, 0), -1},
      {"timestamp against time", stamp(2000, 1, 1, 12, 0, 0), time(11, 59, 59), 1},
      {"timestamps by second", stamp(2010, 5, 6, 7, 8, 9), stamp(2010, 5, 6, 7, 8, 10), -1},
      {"NULL first", nul(), in(1), 1},
      {"NULL second", in(1), nul(), 1},
      {"two NULLs", nul(), nul(), 1},
      {"text against integer", vc("1"), in(1), 1},
      {"integer against text", in(1), vc("1"), 1},
      {"booleans", boolean(false), boolean(true), 1},
      {"date against integer", date(2000, 1, 1), in(1), 1},
      {"integer with a short length", raw(typeInteger, "\1\0", 2), in(1), 1},
      {"date with a short length", raw(typeDate, "\0\1", 2), date(2000, 1, 1), 1},
  };
  // The case name in the message tells which pair failed.
  for (const Case& c : cases) EXPECT_EQ(compareValues(c.a, c.b), c.expected) << c.what;
}

// sortOrder keeps compareValues' answer for pairs it can order but puts everything else last:
// NULL, booleans and NaN after ordered values, two NULLs equal, numbers before texts.
TEST(CompareValues, SortingRanksValuesItCannotOrderLast) {
  struct Case {
    const char* what;
    ColumnValue a, b;
    int32_t expected;
  } cases[] = {
      {"NULL after a number", nul(), in(1), 1},
      {"number before NULL", in(1), nul(), -1},
      {"NULL after a text", nul(), vc(""), 1},
      {"two NULLs are equal", nul(), nul(), 0},
      {"boolean after a date", boolean(true), date(2000, 1, 1), 1},
      {"NaN after a number", db(std::nan("")), db(-1e300), 1},
      {"numbers before texts", in(5), vc("1"), -1},
      {"orderable pairs as compareValues", vc("ab"), vc("abc"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(sortOrder(c.a, c.b), c.expected) << c.what;
}

// ---- sorting

struct Person {
  const char* name;
  int age;
};
// A negative age stands for a NULL age.
std::vector<Row> peopleRows(std::initializer_list<Person> people) {
  std::vector<Row> rows;
  for (const Person& p : people) rows.push_back({vc(p.name), p.age < 0 ? nul() : sm(int16_t(p.age))});
  return rows;
}

TEST(SortCursor, OrdersBySortEntriesThenByEveryColumn) {
  // Rows are built afresh for each case because source takes its rows by value.
  auto people = [] {
    return peopleRows({{"Nora", 30}, {"bob", 25}, {"Al", 30}, {"Zed", -1}, {"al", 30}, {"Bea", 25}});
  };
  struct Case {
    const char* what;
    std::vector<SortKey> keys;
    std::vector<std::string> expected;
  } cases[] = {
      {"age ascending, equal ages by name",
       {{1, false}},
       {"'Bea',t2:2", "'bob',t2:2", "'Al',t2:2", "'al',t2:2", "'Nora',t2:2", "'Zed',NULL"}},
      {"age descending, equal ages still by name ascending",
       {{1, true}},
       {"'Zed',NULL", "'Al',t2:2", "'al',t2:2", "'Nora',t2:2", "'Bea',t2:2", "'bob',t2:2"}},
      {"name by collation",
       {{0, false}},
       {"'Al',t2:2", "'al',t2:2", "'Bea',t2:2", "'bob',t2:2", "'Nora',t2:2", "'Zed',NULL"}},
      {"no entries: every column", {}, {"'Al',t2:2", "'al',t2:2", "'Bea',t2:2", "'bob',t2:2", "'Nora',t2:2", "'Zed',NULL"}},
  };
  for (const Case& c : cases) {
    int closes = 0;
    // The source is read to the end inside the constructor, so it is already closed once before
    // any row is asked for.
    auto* sort = new SortCursor(source({"Name", "Age"}, people(), &closes), c.keys, 0);
    EXPECT_EQ(closes, 1) << c.what << ": the source is closed once read";
    EXPECT_EQ(shown(drain(sort->ref())), c.expected) << c.what;
  }
}

// Descending on A gives 2, 2, 1; the two 2s are then ordered by B ascending, x before y, rather
// than by source order.
TEST(SortCursor, EqualKeysComeOutByTheirOtherColumns) {
  // Ages equal, names decide; the values of the descending key keep their order.
  auto* sort = new SortCursor(source({"A", "B"}, {{in(2), vc("y")}, {in(1), vc("z")}, {in(2), vc("x")}}), {{0, true}}, 0);
  EXPECT_EQ(shown(drain(sort->ref())), (std::vector<std::string>{"i2,'x'", "i2,'y'", "i1,'z'"}));
}

TEST(SortCursor, HiddenColumnsSortButAreNotReported) {
  // The source reports Name and serves the hidden Age behind it.
  auto* sort = new SortCursor(source({"Name"}, peopleRows({{"a", 3}, {"b", 1}, {"c", 2}})), {{1, false}}, 1);
  CursorRef ref = sort->ref();
  EXPECT_EQ(ref.columnCount(), 1);
  EXPECT_EQ(ref.columnName(0), "Name");
  ASSERT_TRUE(ref.next());
  ColumnValue hidden;
  ref.value(1, hidden);
  EXPECT_EQ(hidden.type, typeSmallint) << "a hidden column is still served";
  EXPECT_EQ(shown(drain(ref, 1)), (std::vector<std::string>{"'c'", "'a'"})) << "after 'b'";
}

// With no rows the sort has nothing to spill, so the temporary file count must not move.
TEST(SortCursor, IsReadOnlyAndAnEmptySourceGivesNoRow) {
  int before = temporaryFiles();
  int closes = 0;
  auto* sort = new SortCursor(source({"A"}, {}, &closes), {{0, false}}, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(temporaryFiles(), before) << "nothing to write, no run";
  CursorRef ref = sort->ref();
  // The sort's cursor table offers no delete or replace slot.
  EXPECT_FALSE(ref.has(cursorDeleteSlot));
  EXPECT_FALSE(ref.has(cursorReplaceSlot));
  // next() keeps returning false after the end.
  EXPECT_FALSE(ref.next());
  EXPECT_FALSE(ref.next());
  ref.close();
}

// Far past the memory budget: 50,000 rows of 40-byte texts from a pool with
// repeats, and a key whose values are equal as numbers but not as bytes
// (integer k or double k), so rows that compare equal can still be told
// apart. The result must be the in-memory stable sort of the rows read
// latest first (a later row goes before an earlier equal one).
TEST(SortCursor, SpillsToRunsAndMatchesAnInMemorySort) {
  // A fixed seed keeps the 50,000 rows the same on every run; the letters include two non-ASCII
  // bytes so the collation, not byte order, decides.
  std::mt19937 random(20241213);
  const std::string letters = "abcdeABCDE\x8E\x83xyz";
  std::vector<std::string> pool(600);
  for (std::string& text : pool)
    for (int i = 0; i < 40; ++i) text.push_back(letters[random() % letters.size()]);
  std::vector<Row> rows;
  for (int i = 0; i < 50000; ++i) {
    // k is 0 to 3, stored half the time as an integer and half as a double, so many rows tie on K
    // while their bytes differ.
    int k = int(random() % 4);
    rows.push_back({vc(pool[random() % pool.size()]), random() % 2 ? in(k) : db(k)});
  }
  std::vector<SortKey> keys{{1, true}, {0, false}};

  // The same ordering the cursor is expected to use: each key, negated when descending, then every
  // column ascending.
  auto compareRows = [&](const Row& a, const Row& b) {
    for (const SortKey& key : keys) {
      int32_t order = sortOrder(a[size_t(key.column)], b[size_t(key.column)]);
      if (order) return key.descending ? -order : order;
    }
    for (size_t column = 0; column < a.size(); ++column)
      if (int32_t order = sortOrder(a[column], b[column])) return order;
    return 0;
  };
  // Reversing before a stable sort puts a later row ahead of an earlier equal one among ties.
  std::vector<Row> expected(rows.rbegin(), rows.rend());
  std::stable_sort(expected.begin(), expected.end(), [&](const Row& a, const Row& b) { return compareRows(a, b) < 0; });

  int before = temporaryFiles();
  auto* sort = new SortCursor(source({"Text", "K"}, rows), keys, 0);
  EXPECT_FALSE(sort->failed());
  // 44 to 48 value bytes a row: about 1,400 rows in memory at a time, so
  // some 36 runs: more than are kept apart before being merged into one.
  EXPECT_GT(sort->spillCount(), int32_t(SortCursor::maxOpenRuns));
  // Before any row is read, two temporary files (data and index) are left.
  EXPECT_EQ(temporaryFiles(), before + 2) << "only the final run's data and index files are left";

  std::vector<Row> sorted = drain(sort->ref());
  // Draining closes the cursor, which must remove the last two files.
  EXPECT_EQ(temporaryFiles(), before) << "every run file is deleted";
  ASSERT_EQ(sorted.size(), expected.size());
  // Only the first mismatching row is reported, instead of one failure per row; gtest builds the
  // message only when the check fails, so indexing at firstDifference never goes past the end.
  size_t firstDifference = 0;
  while (firstDifference < sorted.size() && same(sorted[firstDifference], expected[firstDifference])) ++firstDifference;
  EXPECT_EQ(firstDifference, sorted.size()) << "row " << firstDifference << ": " << show(sorted[firstDifference])
                                            << " instead of " << show(expected[firstDifference]);
}

TEST(SortCursor, RowsLargerThanTheBudgetAndTheReadWindow) {
  // One row alone above the budget, one above the run's read window.
  std::vector<Row> rows{{vc("m"), vc(std::string(70000, 'q'))},
                        {vc("z"), vc("short")},
                        {vc("a"), vc(std::string(9000, 'w'))},
                        {vc("b"), nul()}};
  // Descending on Key gives z, m, b, a, that is source rows 1, 0, 3, 2; the 70,000-byte row alone
  // is over the budget, so at least two spills occur.
  auto* sort = new SortCursor(source({"Key", "Value"}, rows), {{0, true}}, 0);
  EXPECT_GE(sort->spillCount(), 2);
  std::vector<Row> sorted = drain(sort->ref());
  ASSERT_EQ(sorted.size(), 4u);
  const int order[] = {1, 0, 3, 2};
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(same(sorted[i], rows[size_t(order[i])])) << i << ": " << show(sorted[i]);
}

// ---- runs on their own

TEST(SortRun, ReadsRowsBackInAnyOrderAndDeletesItsFiles) {
  int before = temporaryFiles();
  // An empty row, a 20,000-byte long varchar and bytes containing a zero byte all need to survive
  // a round trip.
  std::vector<Row> rows{
      {in(7), vc("seven"), nul()},
      {},
      {db(-2.5), lv(std::string(20000, 'L')), date(2020, 2, 29)},
      {vc(""), raw(typeBytes, "\0\1\2", 3)},
  };
  // Text lengths cycle 0 to 49, so row sizes in the run vary.
  for (int i = 0; i < 3000; ++i) rows.push_back({in(i), vc(std::string(size_t(i % 50), 'x'))});
  {
    SortRun run;
    ASSERT_TRUE(run.open());
    // Opening creates both files at once, before any row is appended.
    EXPECT_EQ(temporaryFiles(), before + 2);
    for (const Row& row : rows) ASSERT_TRUE(run.append(row));
    ASSERT_EQ(run.rowCount(), int32_t(rows.size()));

    Row row;
    // Reads jump around, including the last row, 3003 (4 + 3000 - 1), to show rows are found by
    // number, not read in sequence.
    for (int32_t n : {2, 0, 1, 3, 3003, 1500, 4}) {
      ASSERT_TRUE(run.read(n, row)) << n;
      EXPECT_TRUE(same(row, rows[size_t(n)])) << n << ": " << show(row);
    }
    for (int32_t n = 0; n < run.rowCount(); ++n) {
      ASSERT_TRUE(run.read(n, row)) << n;
      ASSERT_TRUE(same(row, rows[size_t(n)])) << n;
    }
    // Reading before the first or past the last row fails and leaves the row empty.
    EXPECT_FALSE(run.read(-1, row));
    EXPECT_FALSE(run.read(run.rowCount(), row));
    EXPECT_TRUE(row.empty());

    // Appending after reading keeps both in place.
    ASSERT_TRUE(run.append({vc("last")}));
    ASSERT_TRUE(run.read(run.rowCount() - 1, row));
    EXPECT_EQ(show(row), "'last'");
    ASSERT_TRUE(run.read(0, row));
    EXPECT_TRUE(same(row, rows[0]));
    EXPECT_FALSE(run.failed());
  }
  // Leaving the scope destroys the run, which deletes both files.
  EXPECT_EQ(temporaryFiles(), before);

  // A run never opened refuses both append and read.
  SortRun closed;
  Row row;
  EXPECT_FALSE(closed.append({in(1)})) << "not open";
  EXPECT_FALSE(closed.read(0, row));
}

// A restarted run keeps its files and gives back only the rows appended
// since, even where the longer old rows are still in the files.
TEST(SortRun, RestartWritesOverItsFiles) {
  int before = temporaryFiles();
  {
    SortRun run;
    // restart on a run that was never opened opens it.
    ASSERT_TRUE(run.restart()) << "a closed run opens";
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(run.append({in(i), vc(std::string(40, 'o'))}));
    Row row;
    // Reading before restarting checks that restart works after reads as well as after appends.
    ASSERT_TRUE(run.read(4999, row));
    ASSERT_TRUE(run.restart());
    // After restart the count is 0 and the same two files are kept.
    EXPECT_EQ(run.rowCount(), 0);
    EXPECT_EQ(temporaryFiles(), before + 2);
    EXPECT_FALSE(run.read(0, row));
    // The new rows are 0 to 2 characters, far shorter than the 40-character rows still in the
    // files, so a stale tail would show up in the reads below.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.append({vc(std::string(size_t(i), 'n'))}));
    for (int32_t n = 0; n < 3; ++n) {
      ASSERT_TRUE(run.read(n, row)) << n;
      EXPECT_EQ(show(row), "'" + std::string(size_t(n), 'n') + "'") << n;
    }
    EXPECT_FALSE(run.read(3, row));
    EXPECT_FALSE(run.failed());
  }
  EXPECT_EQ(temporaryFiles(), before);
}

// ---- grouping

GroupColumn plain(int32_t column, const char* name) { return {selectColumn, column, name}; }
// Every aggregate is given the same name "agg".
GroupColumn aggregate(uint8_t kind, int32_t column) { return {kind, column, "agg"}; }

// COUNT(*), AVG, SUM, MIN and MAX of column 1.
std::vector<GroupColumn> everyAggregate() {
  // COUNT uses column -1, counting every row of the group whatever its values.
  return {aggregate(selectCount, -1), aggregate(selectAvg, 1), aggregate(selectSum, 1), aggregate(selectMin, 1),
          aggregate(selectMax, 1)};
}

struct Totals {
  int32_t count;
  double avg, sum, min, max;
};
// first is the index of COUNT; the count must be a 4-byte integer and the other four doubles in
// the order AVG, SUM, MIN, MAX.
void expectTotals(const Row& row, size_t first, const Totals& totals, const std::string& what) {
  ASSERT_GE(row.size(), first + 5) << what;
  EXPECT_EQ(row[first].type, typeInteger) << what;
  EXPECT_EQ(row[first].bytes.size(), 4u) << what;
  EXPECT_EQ(integerOf(row[first]), totals.count) << what;
  const double values[] = {totals.avg, totals.sum, totals.min, totals.max};
  const char* names[] = {"AVG", "SUM", "MIN", "MAX"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(row[first + 1 + i].type, typeDouble) << what << " " << names[i];
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so -2.5 / 3 need not match to the
    // bit.
    EXPECT_DOUBLE_EQ(doubleOf(row[first + 1 + i]), values[i]) << what << " " << names[i];
  }
}

TEST(GroupCursor, AggregatesOverTheWholeSource) {
  struct Case {
    const char* what;
    std::vector<ColumnValue> values;
    Totals totals;
  } cases[] = {
      // A NULL counts as a row but adds nothing, whatever the order of the rows.
      {"NULL then 4", {nul(), in(4)}, {2, 2, 4, 4, 4}},
      {"4 then NULL", {in(4), nul()}, {2, 2, 4, 4, 4}},
      {"every numeric type", {sm(-2), in(10), fl(0.5f), db(4.5)}, {4, 3.25, 13, -2, 10}},
      {"texts and dates count only", {vc("9"), date(2000, 1, 1), in(3), boolean(true)}, {4, 0.75, 3, 3, 3}},
      {"no numeric value", {nul(), vc("x")}, {2, 0, 0, 0, 0}},
      {"negative minimum after positive", {db(1.5), db(-7), db(3)}, {3, -2.5 / 3, -2.5, -7, 3}},
  };
  // AVG divides the numeric sum by every row counted: {NULL, 4} gives 4 / 2 = 2; -2 + 10 + 0.5 +
  // 4.5 = 13 over 4 rows gives 3.25; only the 3 among texts gives 3 / 4 = 0.75.
  for (const Case& c : cases) {
    std::vector<Row> rows;
    for (const ColumnValue& value : c.values) rows.push_back({vc("first"), value});
    std::vector<GroupColumn> columns = everyAggregate();
    columns.insert(columns.begin(), plain(0, "Name"));
    int closes = 0;
    // Group column -1 puts the whole source into a single group.
    auto* group = new GroupCursor(source({"Name", "V"}, rows, &closes), columns, -1, 0);
    std::vector<Row> result = drain(group->ref());
    ASSERT_EQ(result.size(), 1u) << c.what;
    EXPECT_EQ(show(result[0][0]), "'first'") << c.what;
    expectTotals(result[0], 1, c.totals, c.what);
    EXPECT_EQ(closes, 1) << c.what;
  }
}

TEST(GroupCursor, GroupsConsecutiveRowsWithTheSameBytes) {
  // Groups break where the Dept bytes change, so A's two rows merge while a stays apart from A;
  // C's NULL pay gives a count of 1 with zero totals.
  std::vector<Row> rows{{vc("A"), in(10), vc("x")}, {vc("A"), in(20), vc("y")}, {vc("B"), in(5), vc("z")},
                        {vc("C"), nul(), vc("w")},  {vc("a"), in(1), vc("v")}};
  std::vector<GroupColumn> columns = everyAggregate();
  columns.insert(columns.begin(), plain(0, "Dept"));
  columns.push_back(plain(2, "Note"));
  // Grouping on column 0 with the last column hidden: Dept plus five aggregates are reported and
  // Note is served behind them.
  auto* group = new GroupCursor(source({"Dept", "Pay", "Note"}, rows), columns, 0, 1);
  CursorRef ref = group->ref();
  EXPECT_EQ(ref.columnCount(), 6) << "the trailing Note is hidden";
  EXPECT_EQ(ref.columnName(0), "Dept");
  // A width of 7 also reads the hidden Note at index 6.
  std::vector<Row> result = drain(ref, 7);
  ASSERT_EQ(result.size(), 4u) << "A, B, C and a (bytes differ from A)";
  const char* depts[] = {"'A'", "'B'", "'C'", "'a'"};
  const char* notes[] = {"'x'", "'z'", "'w'", "'v'"};
  const Totals totals[] = {{2, 15, 30, 10, 20}, {1, 5, 5, 5, 5}, {1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(show(result[i][0]), depts[i]);
    // A's note is x, from its first row, not y from its second.
    EXPECT_EQ(show(result[i][6]), notes[i]) << "plain columns come from the group's first row";
    expectTotals(result[i], 1, totals[i], depts[i]);
  }
}

TEST(GroupCursor, EmptySourceGivesNoRow) {
  // Both with one group over everything and with a group column, an empty source yields no row at
  // all.
  for (int32_t groupColumn : {-1, 0}) {
    int closes = 0;
    auto* group = new GroupCursor(source({"Dept", "Pay"}, {}, &closes), everyAggregate(), groupColumn, 0);
    CursorRef ref = group->ref();
    EXPECT_FALSE(ref.next()) << "not a row with a count of 0";
    EXPECT_FALSE(ref.next());
    // The source is already closed once the end is reached, before ref.close().
    EXPECT_EQ(closes, 1) << "closed at the end";
    ref.close();
  }
  int closes = 0;
  // A group cursor closed without reading any row still closes its source.
  auto* unread = new GroupCursor(source({"Dept"}, {{vc("A")}}, &closes), {plain(0, "Dept")}, 0, 0);
  unread->ref().close();
  EXPECT_EQ(closes, 1) << "closed with the group cursor";
}

TEST(GroupCursor, GroupsTheOutputOfASortByTheGroupColumn) {
  // The plan of GROUP BY: sort by the group column, then group.
  std::vector<Row> rows;
  // Three departments of 30 repeated letters p, q and r, 3000 rows, with counts and sums tallied
  // here as the expected answers.
  std::mt19937 random(7);
  int sums[3] = {};
  int counts[3] = {};
  for (int i = 0; i < 3000; ++i) {
    int dept = int(random() % 3), pay = int(random() % 100);
    rows.push_back({vc(std::string(30, char('p' + dept))), in(pay)});
    sums[dept] += pay;
    ++counts[dept];
  }
  auto* sort = new SortCursor(source({"Dept", "Pay"}, rows), {{0, false}}, 0);
  // The sort spills at least twice, so grouping reads rows merged back from runs.
  EXPECT_GE(sort->spillCount(), 2);
  auto* group = new GroupCursor(sort->ref(), {plain(0, "Dept"), aggregate(selectCount, -1), aggregate(selectSum, 1)}, 0, 0);
  std::vector<Row> result = drain(group->ref());
  ASSERT_EQ(result.size(), 3u);
  for (int dept = 0; dept < 3; ++dept) {
    EXPECT_EQ(result[size_t(dept)][0].bytes, std::string(30, char('p' + dept)));
    EXPECT_EQ(integerOf(result[size_t(dept)][1]), counts[dept]);
    // SUM comes back as a double; these integer sums are small enough to compare exactly.
    EXPECT_EQ(doubleOf(result[size_t(dept)][2]), sums[dept]);
  }
}

}  // namespace
