// The sort cursor of ORDER BY (and of GROUP BY before grouping): an external
// merge sort. Rows are gathered in memory up to a budget of value bytes,
// ordered and written out as a run; the runs are merged into the final
// run, which the cursor reads. Rows that all fit in memory are never
// written: the cursor reads them in order from memory. Rows that compare
// equal come out latest first: a row read later goes before every earlier
// row equal to it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/query_cursor.h"
#include "database/sort_run.h"

namespace kova::database {

struct SortKey {
  int32_t column;   // 0-based result column, hidden columns included
  bool descending;
};

// The order sorting puts two values in: compareValues for a pair of
// numbers, of texts or of dates and times. compareValues answers 1 both ways
// for a pair it cannot order, which would be no order at all; here such a
// value (NULL, another type, a malformed value, NaN) sorts after every value
// it can order, two of them are equal, and numbers, texts and dates of one
// column sort in that order, so NULLs come last ascending and first
// descending.
int32_t sortOrder(const ColumnValue& a, const ColumnValue& b);

// A value read once for sorting: its kind (in the order kinds rank among
// each other; unordered covers NULL, the other types, malformed values and
// NaN) and its number, text or moment. It points at the value's bytes,
// which must outlive it.
struct SortValue {
  using Moment = std::array<uint16_t, 6>;   // year, month, day, hour, minute, second
  enum Kind : uint8_t { numberKind, textKind, momentKind, unordered };
  Kind kind = unordered;
  bool isDouble = false;   // numbers: compared as doubles when either is one, else as singles
  double number = 0;
  float single = 0;        // the number as a single
  Moment moment{};
  const std::string* text = nullptr;

  SortValue() = default;
  explicit SortValue(const ColumnValue& value);
};
// The order of two texts or two moments.
int32_t sortOrderOfSameKind(const SortValue& a, const SortValue& b);
// Numbers here are never NaN (a NaN is unordered), so any two are below,
// above or equal.
inline int32_t sortOrder(const SortValue& a, const SortValue& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind == SortValue::numberKind) {
    if (a.isDouble || b.isDouble) return a.number < b.number ? -1 : b.number < a.number ? 1 : 0;
    return a.single < b.single ? -1 : b.single < a.single ? 1 : 0;
  }
  return a.kind == SortValue::unordered ? 0 : sortOrderOfSameKind(a, b);
}

class SortCursor final : public QueryCursor {
 public:
  // Bytes of values held in memory before the rows go out to a run.
  static constexpr size_t memoryBudget = 64000;
  // Rows held in memory at most, so rows of empty values stay bounded too.
  static constexpr size_t listRowLimit = 64000;
  // The budget of the sorts SQL statements make: a result up to this many
  // value bytes is sorted in memory without a temporary file.
  static constexpr size_t statementBudget = 8000000;
  // Runs kept apart before they are merged into one.
  static constexpr size_t maxOpenRuns = 32;

  // Reads the source to its end and closes it. The source stands before its
  // first row, reports its visible columns and serves hiddenCount more
  // after them; the sort keeps them all, reports the visible ones (with the
  // source's names) and serves the hidden ones behind them.
  // Rows go out to runs past budget bytes of values (or as many rows).
  SortCursor(CursorRef source, std::vector<SortKey> keys, int32_t hiddenCount, size_t budget = memoryBudget);

  int32_t columnCount() override { return int32_t(names_.size()); }
  std::string columnName(int32_t column) override;
  // Any column of the current row, hidden ones included; NULL outside the row.
  void columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) override;
  bool next() override;

  // True when a temporary file could not be made, written or read back: the
  // cursor then gives no further rows.
  bool failed() const { return failed_; }
  // How many times the rows held in memory went out to a new run.
  int32_t spillCount() const { return spillCount_; }

 private:
  int32_t compareDecoded(const SortValue* a, size_t aWidth, const SortValue* b, size_t bWidth) const;
  std::vector<size_t> heldOrder() const;
  bool spill();
  bool mergeRuns(bool withHeldRows);
  std::unique_ptr<SortRun> freshRun();

  std::vector<std::string> names_;
  size_t width_ = 0;   // values a row, hidden ones included
  std::vector<SortKey> keys_;
  // The rows read since the last spill, in reading order, then spare rows:
  // width_ values a row, one row after another.
  std::vector<ColumnValue> cells_;
  size_t listSize_ = 0;     // how many rows of cells_ were read since the last spill
  void heldRow(size_t index, Row& row) const;
  size_t heldBytes_ = 0;
  std::unique_ptr<SortRun> run_;
  // Without any run: the rows' values in sorted order, row after row, each
  // row width_ values long.
  std::vector<ColumnValue> sorted_;
  size_t sortedRows_ = 0;
  bool inMemory_ = false;
  std::vector<std::unique_ptr<SortRun>> runs_;   // one per spill, until merged into run_
  // Runs already merged: their files are written over by later runs, as
  // making temporary files costs far more than writing them.
  std::vector<std::unique_ptr<SortRun>> spare_;
  int32_t position_ = 0;
  Row current_;
  bool onRow_ = false;
  bool failed_ = false;
  int32_t spillCount_ = 0;
};

}  // namespace kova::database
