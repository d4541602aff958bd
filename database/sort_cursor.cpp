// The sort cursor. The rows in memory are put in order only when they go
// out (or, when no run was ever written, once at the end, and then read
// from memory): a stable sort of them latest first places each row before every
// earlier equal one, exactly where inserting each row before the first row
// not below it would have put it. Each spill writes its rows as a run of
// their own; once the source is read, one pass merges every run, and the
// rows still held, into the final run, a later run's row first on a tie, as
// it was read later. Runs merged early, when too many are open, write their
// rows once more.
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

size_t valueBytes(const ColumnValue* row, size_t width) {
  size_t bytes = 0;
  for (size_t column = 0; column < width; ++column) bytes += row[column].bytes.size();
  return bytes;
}

}  // namespace

SortCursor::SortCursor(CursorRef source, std::vector<SortKey> keys, int32_t hiddenCount, size_t budget)
    : keys_(std::move(keys)) {
  size_t rowLimit = std::max(listRowLimit, budget / 32);
  int32_t visible = std::max(source.columnCount(), 0);
  int32_t hidden = std::clamp(hiddenCount, 0, INT32_MAX - visible);
  for (int32_t column = 0; column < visible; ++column) names_.push_back(source.columnName(column));
  size_t width = size_t(visible) + size_t(hidden);
  width_ = width;

  while (source.next()) {
    // Rows that went out to a run leave their storage for the rows after them.
    size_t incoming = listSize_;
    if (cells_.size() < (incoming + 1) * width) cells_.resize((incoming + 1) * width);
    ColumnValue* row = cells_.data() + incoming * width;
    for (size_t column = 0; column < width; ++column) source.value(int32_t(column), row[column]);
    RuntimeBackgroundTask();
    size_t bytes = valueBytes(row, width);
    if (listSize_ > 0 && (heldBytes_ + bytes > budget || listSize_ >= rowLimit)) {
      if (!spill()) break;
      for (size_t column = 0; column < width; ++column) std::swap(cells_[column], cells_[incoming * width + column]);
    }
    ++listSize_;
    heldBytes_ += bytes;
  }
  source.close();
  if (!failed_ && listSize_ > 0) {
    // With runs already out, the rows still held join the final merge
    // straight from memory; alone they stay there, read in order.
    if (runs_.empty()) {
      // The values move into one array in their final order, which is then
      // read from front to back.
      std::vector<size_t> order = heldOrder();
      sortedRows_ = order.size();
      sorted_.reserve(sortedRows_ * width_);
      for (size_t row : order)
        for (size_t column = 0; column < width_; ++column) sorted_.push_back(std::move(cells_[row * width_ + column]));
      std::vector<ColumnValue>().swap(cells_);
      inMemory_ = true;
      return;
    }
    if (!mergeRuns(true)) failed_ = true;
  }
  std::vector<ColumnValue>().swap(cells_);
  if (!failed_ && !runs_.empty() && !mergeRuns(false)) failed_ = true;
  if (!failed_ && !runs_.empty()) run_ = std::move(runs_[0]);
  runs_.clear();
  spare_.clear();
  if (failed_) run_.reset();
}

// Row order: the sort keys in turn, then every column from the first, over
// rows decoded once; a column past a row's width is NULL.
int32_t SortCursor::compareDecoded(const SortValue* a, size_t aWidth, const SortValue* b, size_t bWidth) const {
  static const SortValue missing;
  auto at = [](const SortValue* row, size_t width, size_t column) -> const SortValue& {
    return column < width ? row[column] : missing;
  };
  for (const SortKey& key : keys_) {
    if (key.column < 0) continue;   // NULL against NULL
    int32_t order = sortOrder(at(a, aWidth, size_t(key.column)), at(b, bWidth, size_t(key.column)));
    if (order != 0) return key.descending ? -order : order;
  }
  size_t width = std::max(aWidth, bWidth);
  for (size_t column = 0; column < width; ++column) {
    int32_t order = sortOrder(at(a, aWidth, column), at(b, bWidth, column));
    if (order != 0) return order;
  }
  return 0;
}

// The held rows' indices in sorted order, equal rows latest first. Rows
// compare on the sort keys and then on every column; the leading ones of
// those whose values are all numbers of one width (or all unordered, which
// never tells rows apart) are read once into flat arrays of doubles, so most
// comparisons never reach the rows. Rows equal on all of them go on to the
// full comparison, over rows decoded when first needed.
std::vector<size_t> SortCursor::heldOrder() const {
  size_t count = listSize_;
  std::vector<size_t> order(count);
  std::iota(order.rbegin(), order.rend(), size_t(0));   // latest first
  size_t stride = width_;
  auto valueAt = [&](size_t row, int32_t column) {
    return column >= 0 && size_t(column) < stride ? SortValue(cells_[row * stride + size_t(column)]) : SortValue();
  };

  std::vector<std::pair<int32_t, bool>> compared;   // (column, descending) in comparison order
  for (const SortKey& key : keys_) compared.emplace_back(key.column, key.descending);
  for (size_t column = 0; column < stride; ++column) compared.emplace_back(int32_t(column), false);
  std::vector<double> flat;   // one run of count values per flat column
  size_t flatColumns = 0;
  size_t settled = 0;         // leading compared columns the flat runs stand for
  std::vector<double> values(count);
  for (; settled < compared.size(); ++settled) {
    auto [column, descending] = compared[settled];
    // A column compared before has been found equal when it comes again.
    bool again = false;
    for (size_t earlier = 0; earlier < settled; ++earlier) again = again || compared[earlier].first == column;
    if (again) continue;
    bool numbers = true, unordered = true, wide = false;
    for (size_t i = 0; i < count && (numbers || unordered); ++i) {
      SortValue value = valueAt(i, column);
      if (value.kind != SortValue::unordered) unordered = false;
      if (value.kind != SortValue::numberKind) {
        numbers = false;
        continue;
      }
      if (i == 0) wide = value.isDouble;
      if (value.isDouble != wide) numbers = false;
      double number = value.isDouble ? value.number : double(value.single);
      values[i] = descending ? -number : number;
    }
    if (unordered) continue;   // equal in every pair of rows
    if (!numbers) break;
    flat.insert(flat.end(), values.begin(), values.end());
    ++flatColumns;
  }

  std::vector<SortValue> decoded;
  std::vector<uint8_t> ready;
  auto decodedRow = [&](size_t row) -> const SortValue* {
    if (decoded.empty()) {
      decoded.resize(count * stride);
      ready.assign(count, 0);
    }
    if (!ready[row]) {
      for (size_t column = 0; column < stride; ++column)
        decoded[row * stride + column] = SortValue(cells_[row * stride + column]);
      ready[row] = 1;
    }
    return &decoded[row * stride];
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t column = 0; column < flatColumns; ++column) {
      double x = flat[column * count + a], y = flat[column * count + b];
      if (x != y) return x < y;
    }
    if (settled == compared.size()) return false;
    const SortValue* rowA = decodedRow(a);
    const SortValue* rowB = decodedRow(b);
    return compareDecoded(rowA, stride, rowB, stride) < 0;
  });
  return order;
}

void SortCursor::heldRow(size_t index, Row& row) const {
  row.assign(cells_.begin() + std::ptrdiff_t(index * width_), cells_.begin() + std::ptrdiff_t((index + 1) * width_));
}

bool SortCursor::spill() {
  std::vector<size_t> order = heldOrder();
  std::unique_ptr<SortRun> run = freshRun();
  bool written = run != nullptr;
  Row row;
  for (size_t i = 0; written && i < order.size(); ++i) {
    heldRow(order[i], row);
    written = run->append(row);
  }
  if (!written) {
    failed_ = true;
    return false;
  }
  runs_.push_back(std::move(run));
  listSize_ = 0;
  heldBytes_ = 0;
  ++spillCount_;
  // Open files stay few: this many runs become one before more are written.
  if (runs_.size() >= maxOpenRuns && !mergeRuns(false)) {
    failed_ = true;
    return false;
  }
  return true;
}

// An empty open run: a spent run's files written over, else new files.
std::unique_ptr<SortRun> SortCursor::freshRun() {
  std::unique_ptr<SortRun> run;
  if (!spare_.empty()) {
    run = std::move(spare_.back());
    spare_.pop_back();
    if (run->restart()) return run;
  }
  run = std::make_unique<SortRun>();
  if (!run->open()) return nullptr;
  return run;
}

// One pass over every run at once, each read in order, and with the held
// rows after them when asked (they were read last). The heads stand in a
// heap whose top is the lowest row and, among equal rows, the latest run's:
// its rows were read later, so it goes first on a tie.
bool SortCursor::mergeRuns(bool withHeldRows) {
  if (runs_.size() == 1 && !withHeldRows) return true;
  std::vector<size_t> held;
  if (withHeldRows) held = heldOrder();
  size_t sources = runs_.size() + (withHeldRows ? 1 : 0);
  auto rowCount = [&](size_t source) {
    return source < runs_.size() ? runs_[source]->rowCount() : int32_t(held.size());
  };
  auto readRow = [&](size_t source, int32_t n, Row& row) {
    if (source < runs_.size()) return runs_[source]->read(n, row);
    heldRow(held[size_t(n)], row);
    return true;
  };
  struct Head {
    Row row;
    std::vector<SortValue> decoded;   // the row's values, read once
    int32_t next = 0;
    void decode() {
      decoded.resize(row.size());
      for (size_t column = 0; column < row.size(); ++column) decoded[column] = SortValue(row[column]);
    }
  };
  std::vector<Head> heads(sources);
  std::vector<size_t> heap;   // indices of the sources with rows left
  heap.reserve(sources);
  for (size_t i = 0; i < sources; ++i) {
    if (rowCount(i) == 0) continue;
    if (!readRow(i, 0, heads[i].row)) return false;
    heads[i].decode();
    heads[i].next = 1;
    heap.push_back(i);
  }
  // "Comes after": the heap keeps the row that comes first on top.
  auto after = [&](size_t a, size_t b) {
    int32_t order = compareDecoded(heads[a].decoded.data(), heads[a].decoded.size(), heads[b].decoded.data(),
                                   heads[b].decoded.size());
    return order != 0 ? order > 0 : a < b;
  };
  std::make_heap(heap.begin(), heap.end(), after);
  std::unique_ptr<SortRun> merged = freshRun();
  if (!merged) return false;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    size_t best = heap.back();
    Head& head = heads[best];
    if (!merged->append(head.row)) return false;
    if (head.next < rowCount(best)) {
      if (!readRow(best, head.next++, head.row)) return false;
      head.decode();
      std::push_heap(heap.begin(), heap.end(), after);
    } else {
      heap.pop_back();
      if (best < runs_.size()) spare_.push_back(std::move(runs_[best]));   // its files serve the next run
    }
  }
  if (withHeldRows) {
    // The held rows went out, to the merged run.
    listSize_ = 0;
    heldBytes_ = 0;
    ++spillCount_;
  }
  runs_.clear();
  runs_.push_back(std::move(merged));
  return true;
}

std::string SortCursor::columnName(int32_t column) {
  return column >= 0 && size_t(column) < names_.size() ? names_[size_t(column)] : std::string();
}

void SortCursor::columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) {
  static const ColumnValue missing;
  const ColumnValue* value = &missing;   // off a row
  if (onRow_ && inMemory_) {
    if (column >= 0 && size_t(column) < width_) value = &sorted_[size_t(position_ - 1) * width_ + size_t(column)];
  } else {
    value = &columnOf(current_, column);
  }
  bytes = value->bytes.data();
  type = value->type;
  length = int32_t(value->bytes.size());
}

bool SortCursor::next() {
  onRow_ = false;
  if (inMemory_) {
    if (size_t(position_) < sortedRows_) {
      ++position_;
      onRow_ = true;
      return true;
    }
    inMemory_ = false;   // the end: the rows go now rather than with the cursor
    std::vector<ColumnValue>().swap(sorted_);
    return false;
  }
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
