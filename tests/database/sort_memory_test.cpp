// Sorts that fit their memory budget: read back in order from memory with
// no temporary file ever made, and in exactly the order of the same sort
// forced through run files by the small default budget (equal rows latest
// first, NULLs and values that compare equal but differ in bytes included).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/row_list_cursor.h"
#include "database/sort_cursor.h"

using namespace kova::database;

namespace {

ColumnValue in(int32_t v) { return {typeInteger, std::string(reinterpret_cast<const char*>(&v), 4)}; }
ColumnValue db(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(char(uint8_t(bits >> shift)));
  return {typeDouble, bytes};
}
ColumnValue vc(const std::string& text) { return {typeVarchar, text}; }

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

std::vector<Row> drain(SortCursor* sort, size_t width) {
  CursorRef ref = sort->ref();
  std::vector<Row> rows;
  while (ref.next()) {
    rows.emplace_back(width);
    for (size_t column = 0; column < width; ++column) ref.value(int32_t(column), rows.back()[column]);
  }
  ref.close();
  return rows;
}

TEST(SortInMemory, SameOrderAsThroughRunFilesAndNoFile) {
  std::mt19937 random(99);
  std::vector<Row> rows;
  // Keys equal as numbers but not as bytes (integer k, double k), texts
  // equal under the collation but not as bytes, NULLs, and a hidden column.
  const char* texts[] = {"abc", "ABC", "abd", "", "zz", "Zz"};
  for (int i = 0; i < 6000; ++i) {
    int k = int(random() % 5);
    ColumnValue key = random() % 7 == 0 ? ColumnValue{} : random() % 2 ? in(k) : db(k);
    rows.push_back({key, vc(texts[random() % 6] + std::string(20, 'x')), in(int32_t(random() % 3))});
  }
  std::vector<SortKey> keys{{0, true}, {2, false}};
  const std::vector<std::string> names{"K", "T"};

  auto* spilled = new SortCursor((new RowListCursor(names, rows))->ref(), keys, 1);
  ASSERT_GE(spilled->spillCount(), 2) << "the default budget sends these rows through run files";
  std::vector<Row> expected = drain(spilled, 3);

  int before = temporaryFiles();
  auto* held = new SortCursor((new RowListCursor(names, rows))->ref(), keys, 1, SortCursor::statementBudget);
  EXPECT_EQ(held->spillCount(), 0);
  EXPECT_FALSE(held->failed());
  EXPECT_EQ(held->columnCount(), 2) << "the hidden column is served but not counted";
  EXPECT_EQ(temporaryFiles(), before) << "rows that fit are never written";
  std::vector<Row> sorted = drain(held, 3);
  ASSERT_EQ(sorted.size(), expected.size());
  for (size_t i = 0; i < sorted.size(); ++i)
    for (size_t column = 0; column < 3; ++column) {
      ASSERT_EQ(sorted[i][column].type, expected[i][column].type) << "row " << i << " column " << column;
      ASSERT_EQ(sorted[i][column].bytes, expected[i][column].bytes) << "row " << i << " column " << column;
    }
}

// Rows compared as numbers first: integers that are equal as singles but
// not as integers, doubles with -0 and 0, a descending key, a column of
// NULLs only, then texts that settle what the numbers leave equal. The
// order must be the stable sort, latest row first among equals, of the
// value order.
TEST(SortInMemory, NumberColumnsCompareAsTheValueOrderSays) {
  std::mt19937 random(5);
  const int32_t integers[] = {16777216, 16777217, -3, 0, 7, 7};
  const double doubles[] = {0.0, -0.0, 2.5, -1e300, 2.5};
  std::vector<Row> rows;
  for (int i = 0; i < 3000; ++i)
    rows.push_back({in(integers[random() % 6]), db(doubles[random() % 5]), ColumnValue{},
                    vc(std::string(1, char('a' + random() % 3)))});
  for (const std::vector<SortKey>& keys : {std::vector<SortKey>{{1, true}}, std::vector<SortKey>{{0, false}, {1, true}},
                                           std::vector<SortKey>{{2, false}, {3, true}}}) {
    auto compareRows = [&](const Row& a, const Row& b) {
      for (const SortKey& key : keys)
        if (int32_t order = sortOrder(a[size_t(key.column)], b[size_t(key.column)]))
          return key.descending ? -order : order;
      for (size_t column = 0; column < a.size(); ++column)
        if (int32_t order = sortOrder(a[column], b[column])) return order;
      return 0;
    };
    std::vector<Row> expected(rows.rbegin(), rows.rend());
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Row& a, const Row& b) { return compareRows(a, b) < 0; });
    auto* sort = new SortCursor((new RowListCursor({"I", "D", "N", "T"}, rows))->ref(), keys, 0,
                                SortCursor::statementBudget);
    std::vector<Row> sorted = drain(sort, 4);
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t i = 0; i < sorted.size(); ++i)
      for (size_t column = 0; column < 4; ++column)
        ASSERT_EQ(sorted[i][column].bytes, expected[i][column].bytes) << "row " << i << " column " << column;
  }
}

TEST(SortInMemory, EmptyAndSingleRowSources) {
  auto* empty = new SortCursor((new RowListCursor({"A"}, {}))->ref(), {{0, false}}, 0, SortCursor::statementBudget);
  EXPECT_TRUE(drain(empty, 1).empty());
  auto* one = new SortCursor((new RowListCursor({"A"}, {{vc("only")}}))->ref(), {{0, false}}, 0,
                             SortCursor::statementBudget);
  std::vector<Row> rows = drain(one, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].bytes, "only");
}

}  // namespace
