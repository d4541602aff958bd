// The group cursor. A group starts at the row the source stands on and takes
// every following row with the same group-column bytes; the source is left
// on the first row after the group. Aggregates count every row and add only
// numeric values (smallint, integer, float, double); a NULL or any other
// value counts without changing the accumulator.
#include "database/group_cursor.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kova::database {

namespace {

ColumnValue integerValue(int32_t number) {
  ColumnValue value;
  value.type = typeInteger;
  value.bytes.assign(reinterpret_cast<const char*>(&number), sizeof number);
  return value;
}

// Doubles cross the cursor table big-endian.
ColumnValue doubleValue(double number) {
  uint64_t bits;
  std::memcpy(&bits, &number, 8);
  ColumnValue value;
  value.type = typeDouble;
  for (int shift = 56; shift >= 0; shift -= 8) value.bytes.push_back(char(uint8_t(bits >> shift)));
  return value;
}

// Hands a column of the source's current row to use as it crosses the
// cursor table (bytes, type, length), then releases it.
template <typename Use>
void withValue(const CursorRef& source, int32_t column, Use use) {
  const void* bytes = nullptr;
  uint8_t type = typeNull;
  int32_t length = 0;
  if (auto read = slotOf<CursorColumnValue>(source.table, cursorColumnValueSlot))
    read(source.handle, column, &bytes, &type, &length);
  use(bytes, type, length);
  if (auto release = slotOf<CursorReleaseValue>(source.table, cursorReleaseValueSlot)) release(source.handle);
}

}  // namespace

GroupCursor::GroupCursor(CursorRef source, std::vector<GroupColumn> columns, int32_t groupSourceColumn,
                         int32_t hiddenCount)
    : source_(source),
      columns_(std::move(columns)),
      groupColumn_(groupSourceColumn),
      hiddenCount_(std::clamp(hiddenCount, 0, int32_t(columns_.size()))),
      aggregates_(columns_.size()),
      values_(columns_.size()) {}

void GroupCursor::closeSource() {
  source_.close();
  source_ = {};
  sourceOnRow_ = false;
}

int32_t GroupCursor::columnCount() { return int32_t(columns_.size()) - hiddenCount_; }

std::string GroupCursor::columnName(int32_t column) {
  return column >= 0 && size_t(column) < columns_.size() ? columns_[size_t(column)].name : std::string();
}

void GroupCursor::columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) {
  static const ColumnValue none;
  const ColumnValue& value = onRow_ && column >= 0 && size_t(column) < values_.size() ? values_[size_t(column)] : none;
  bytes = value.bytes.data();
  type = value.type;
  length = int32_t(value.bytes.size());
}

// Adds the source's current row to every aggregate.
void GroupCursor::accumulate() {
  for (size_t i = 0; i < columns_.size(); ++i) {
    uint8_t kind = columns_[i].kind;
    if (kind == selectColumn) continue;
    Aggregate& aggregate = aggregates_[i];
    ++aggregate.count;
    double number;
    if (kind == selectCount) continue;
    bool numeric = false;
    withValue(source_, columns_[i].sourceColumn, [&](const void* bytes, uint8_t type, int32_t length) {
      numeric = valueAsDouble(type, bytes, length, number);
    });
    if (!numeric) continue;
    switch (kind) {
      case selectAvg:
        // The sum over the group's rows, divided by the row count when
        // reported: the same for any order of the rows.
        aggregate.sum += number;
        break;
      case selectSum:
        aggregate.value += number;
        break;
      case selectMin:
        if (aggregate.first || number < aggregate.value) aggregate.value = number;
        break;
      case selectMax:
        if (aggregate.first || number > aggregate.value) aggregate.value = number;
        break;
      default:
        break;
    }
    aggregate.first = false;
  }
}

bool GroupCursor::next() {
  onRow_ = false;
  if (!started_) {
    started_ = true;
    sourceOnRow_ = source_.next();
  }
  if (!sourceOnRow_) {
    closeSource();
    return false;
  }

  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].kind == selectColumn) source_.value(columns_[i].sourceColumn, values_[i]);
    aggregates_[i] = Aggregate();
  }
  if (groupColumn_ >= 0) source_.value(groupColumn_, groupValue_);

  // A row stays in the group while its group column has the first row's bytes.
  bool same = true;
  do {
    accumulate();
    sourceOnRow_ = source_.next();
    if (sourceOnRow_ && groupColumn_ >= 0)
      withValue(source_, groupColumn_, [&](const void* bytes, uint8_t, int32_t length) {
        size_t size = bytes && length > 0 ? size_t(length) : 0;
        same = size == groupValue_.bytes.size() &&
               (size == 0 || std::memcmp(bytes, groupValue_.bytes.data(), size) == 0);
      });
  } while (sourceOnRow_ && (groupColumn_ < 0 || same));
  if (!sourceOnRow_) closeSource();

  for (size_t i = 0; i < columns_.size(); ++i) {
    uint8_t kind = columns_[i].kind;
    if (kind == selectCount) values_[i] = integerValue(aggregates_[i].count);
    else if (kind == selectAvg) values_[i] = doubleValue(aggregates_[i].sum / aggregates_[i].count);
    else if (kind != selectColumn) values_[i] = doubleValue(aggregates_[i].value);
  }
  onRow_ = true;
  return true;
}

}  // namespace kova::database
