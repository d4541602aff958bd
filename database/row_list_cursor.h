// A read-only cursor over rows held in memory, with its column names: the
// schema cursors of the built-in engine.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "database/query_cursor.h"

namespace kova::database {

class RowListCursor final : public QueryCursor {
 public:
  RowListCursor(std::vector<std::string> names, std::vector<Row> rows)
      : names_(std::move(names)), rows_(std::move(rows)) {}

  int32_t columnCount() override { return int32_t(names_.size()); }
  std::string columnName(int32_t column) override {
    return column >= 0 && column < columnCount() ? names_[size_t(column)] : std::string();
  }
  void columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) override {
    bytes = nullptr, type = typeNull, length = 0;
    if (next_ == 0 || next_ > rows_.size() || column < 0 || size_t(column) >= rows_[next_ - 1].size()) return;
    const ColumnValue& value = rows_[next_ - 1][size_t(column)];
    bytes = value.bytes.data(), type = value.type, length = int32_t(value.bytes.size());
  }
  bool next() override {
    if (next_ <= rows_.size()) ++next_;
    return next_ <= rows_.size();
  }

 private:
  std::vector<std::string> names_;
  std::vector<Row> rows_;
  size_t next_ = 0;   // 1-based current row; 0 before the first
};

}  // namespace kova::database
