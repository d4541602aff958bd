// The join cursor: the rows of the FROM tables combined by a nested loop in
// FROM order, each inner table selected again for every row of the tables
// before it, with a filter made from the WHERE tree for that table (the
// current values of earlier tables standing in as literals). A joined row
// is then checked against the whole WHERE tree, so comparisons the
// per-table filters had to leave out (OR across tables, two columns of one
// table) still hold for every row reported. A built-in table's scan that
// has finished is kept and restarted with the next filter, which gives
// what a new scan would.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "database/query_cursor.h"

namespace kova::database {

// A WHERE tree with every column bound to its FROM entry.
struct BoundCondition {
  std::unique_ptr<BoundCondition> left, right;
  int32_t op = opAnd;
  int32_t from = -1;
  std::string column;
  bool operandIsColumn = false;
  int32_t operandFrom = -1;
  std::string operandColumn;
  std::string literal;
  // Positions of the columns in their tables' cursors, found on first use.
  int32_t position = -1, operandPosition = -1;

  BoundCondition() = default;
  ~BoundCondition();   // frees long right spines without recursion
  static void* operator new(size_t size) { return queryBlock(size); }
  static void operator delete(void* block, size_t size) { releaseQueryBlock(block, size); }
};

// A result column: a column of a FROM entry, under the name the query gave it.
struct JoinItem {
  int32_t from;
  std::string column;
  std::string name;
};

struct JoinTable {
  std::string table, alias;
};

class JoinCursor final : public QueryCursor {
 public:
  // The table cursors belong to the database (not held here: the cursor
  // object over the join holds it), so that their updates reach its engine.
  JoinCursor(objects::Object* database, void* engine, const uint32_t* engineTable, std::vector<JoinTable> from,
             std::vector<JoinItem> items, std::unique_ptr<BoundCondition> where, int32_t hiddenCount = 0);
  ~JoinCursor() override;

  // The last hiddenCount items are served but not counted.
  int32_t columnCount() override { return int32_t(items_.size()) - hidden_; }
  std::string columnName(int32_t column) override;
  void columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) override;
  void releaseValue() override;
  bool next() override;
  // Deleting and replacing act on the table of a one-table join.
  void deleteRow() override;
  void updateInfo(int32_t column, std::string& target, std::string& where) override;
  void replace(DbEdit* edits) override;
  bool canChangeRows() const override { return from_.size() == 1; }

 private:
  struct Level {
    objects::Object* cursor = nullptr;   // the table select's cursor object, held
    QueryCursor* scan = nullptr;         // or the built-in engine's cursor itself, owned
    QueryCursor* spare = nullptr;        // its finished scan, owned, kept to restart
    std::vector<std::string> names;      // its column names, read once
    bool named = false;
  };
  bool open(int32_t level);
  bool step(int32_t level);
  void close(int32_t level);
  bool settle(int32_t level, bool opening);
  int32_t positionIn(int32_t level, const std::string& column);
  bool valueOf(int32_t from, int32_t position, ColumnValue& value);
  bool passes(BoundCondition* condition);
  bool leafPasses(BoundCondition& leaf);
  CursorRef refOf(int32_t level) const;
  bool hasCursor(int32_t level) const { return levels_[size_t(level)].cursor || levels_[size_t(level)].scan; }

  objects::Object* database_;
  void* engine_;
  const uint32_t* engineTable_;
  std::vector<JoinTable> from_;
  std::vector<JoinItem> items_;
  std::vector<int32_t> itemPositions_;
  std::unique_ptr<BoundCondition> where_;
  int32_t hidden_;
  bool recheck_ = true;
  std::vector<Level> levels_;
  bool started_ = false, ended_ = false;
  int32_t lastRead_ = -1;   // the level whose value was read last
  ColumnValue scratch_, operandScratch_;
};

// A column's current value as the literal text the per-table filters and
// the WHERE check compare with.
std::string literalText(const ColumnValue& value);
// The built-in comparison rules applied to a value as it crosses the cursor table.
bool valuePasses(int32_t op, const ColumnValue& value, const std::string& literal);

}  // namespace kova::database
