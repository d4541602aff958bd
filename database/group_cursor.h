// The group cursor of GROUP BY and the aggregates. Each row is one group:
// a run of consecutive source rows whose group column has the same bytes
// (the whole source without GROUP BY), reported with the plain columns of
// its first row and the aggregates over all of its rows. The source is
// ordered by the group column beforehand when grouping is asked for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/query_cursor.h"
#include "database/sql_statement.h"

namespace kova::database {

struct GroupColumn {
  uint8_t kind;            // a SelectKind: plain column, COUNT(*), AVG, SUM, MIN or MAX
  int32_t sourceColumn;    // the source column shown or aggregated (unused by COUNT(*))
  std::string name;
};

class GroupCursor final : public QueryCursor {
 public:
  // The source stands before its first row, as every fresh cursor does; the
  // group cursor's first next() moves it onto that row. From then on the
  // source stands on the first row of the next group, or at its end. The
  // source is closed at the end of the rows or with this cursor.
  // groupSourceColumn is -1 without GROUP BY; the last hiddenCount columns
  // are not reported in the column count.
  GroupCursor(CursorRef source, std::vector<GroupColumn> columns, int32_t groupSourceColumn, int32_t hiddenCount);
  ~GroupCursor() override { closeSource(); }
  GroupCursor(const GroupCursor&) = delete;
  GroupCursor& operator=(const GroupCursor&) = delete;

  int32_t columnCount() override;
  std::string columnName(int32_t column) override;
  // Plain columns with the group's first-row value; COUNT(*) as an integer
  // (4 bytes, machine order); other aggregates as doubles (8 bytes,
  // big-endian). NULL off a row or outside the columns.
  void columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) override;
  bool next() override;

 private:
  struct Aggregate {
    int32_t count = 0;
    double value = 0.0;
    double sum = 0.0;   // AVG: the numbers seen; NULL rows count as rows but add nothing
    bool first = true;
  };
  void accumulate();
  void closeSource();

  CursorRef source_;
  std::vector<GroupColumn> columns_;
  int32_t groupColumn_;
  int32_t hiddenCount_;
  bool started_ = false;
  bool sourceOnRow_ = false;
  bool onRow_ = false;
  ColumnValue groupValue_;             // the group column of the group's first row
  std::vector<Aggregate> aggregates_;  // one per column; used by the aggregate ones
  Row values_;                         // the current row as reported
};

}  // namespace kova::database
