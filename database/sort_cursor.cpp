// The sort cursor. The rows in memory are put in order only when they go
// out: a stable sort of them latest first places each row before every
// earlier equal one, exactly where inserting each row before the first row
// not below it would have put it. The merge with the previous run takes the
// memory row on a tie, as those rows were read later. Every run written is
// complete and ordered; the previous one is freed once the next is written.
#include "database/sort_cursor.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "runtime/main_loop.h"

namespace kova::database {

namespace {

const ColumnValue& columnOf(const Row& row, int32_t column) {
  static const ColumnValue missing;
  return column >= 0 && size_t(column) < row.size() ? row[size_t(column)] : missing;
}

size_t valueBytes(const Row& row) {
  size_t bytes = 0;
  for (const ColumnValue& value : row) bytes += value.bytes.size();
  return bytes;
}

}  // namespace

SortCursor::SortCursor(CursorRef source, std::vector<SortKey> keys, int32_t hiddenCount) : keys_(std::move(keys)) {
  int32_t visible = std::max(source.columnCount(), 0);
  int32_t hidden = std::clamp(hiddenCount, 0, INT32_MAX - visible);
  for (int32_t column = 0; column < visible; ++column) names_.push_back(source.columnName(column));
  size_t width = size_t(visible) + size_t(hidden);

  while (source.next()) {
    Row row(width);
    for (size_t column = 0; column < width; ++column) source.value(int32_t(column), row[column]);
    RuntimeBackgroundTask();
    size_t bytes = valueBytes(row);
    if (!list_.empty() && (heldBytes_ + bytes > memoryBudget || list_.size() >= listRowLimit) && !spill()) break;
    list_.push_back(std::move(row));
    heldBytes_ += bytes;
  }
  source.close();
  if (!failed_ && !list_.empty()) spill();
  std::vector<Row>().swap(list_);
  if (failed_) run_.reset();
}

int32_t SortCursor::compareRows(const Row& a, const Row& b) const {
  for (const SortKey& key : keys_) {
    int32_t order = sortOrder(columnOf(a, key.column), columnOf(b, key.column));
    if (order != 0) return key.descending ? -order : order;
  }
  size_t width = std::max(a.size(), b.size());
  for (size_t column = 0; column < width; ++column) {
    int32_t order = sortOrder(columnOf(a, int32_t(column)), columnOf(b, int32_t(column)));
    if (order != 0) return order;
  }
  return 0;
}

bool SortCursor::spill() {
  std::vector<size_t> order(list_.size());
  std::iota(order.rbegin(), order.rend(), size_t(0));   // latest first
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return compareRows(list_[a], list_[b]) < 0; });

  auto merged = std::make_unique<SortRun>();
  bool written = merged->open();
  int32_t runRows = run_ ? run_->rowCount() : 0;
  int32_t next = 0;
  Row runRow;
  bool haveRunRow = written && runRows > 0 && run_->read(next, runRow);
  written = written && (runRows == 0 || haveRunRow);
  for (size_t i = 0; written && (i < order.size() || haveRunRow);) {
    if (i < order.size() && (!haveRunRow || compareRows(list_[order[i]], runRow) <= 0)) {
      written = merged->append(list_[order[i++]]);
    } else {
      written = merged->append(runRow);
      haveRunRow = ++next < runRows && run_->read(next, runRow);
      written = written && (next >= runRows || haveRunRow);
    }
  }
  if (!written) {
    failed_ = true;
    return false;
  }
  run_ = std::move(merged);   // frees the previous run and its files
  list_.clear();
  heldBytes_ = 0;
  ++spillCount_;
  return true;
}

std::string SortCursor::columnName(int32_t column) {
  return column >= 0 && size_t(column) < names_.size() ? names_[size_t(column)] : std::string();
}

void SortCursor::columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) {
  const ColumnValue& value = columnOf(current_, column);   // empty off a row
  bytes = value.bytes.data();
  type = value.type;
  length = int32_t(value.bytes.size());
}

bool SortCursor::next() {
  onRow_ = false;
  current_.clear();
  if (!run_) return false;
  if (position_ < run_->rowCount() && run_->read(position_, current_)) {
    ++position_;
    onRow_ = true;
    return true;
  }
  if (position_ < run_->rowCount()) failed_ = true;
  run_.reset();   // the end: the files go now rather than with the cursor
  return false;
}

}  // namespace kova::database
