// The built-in engine's table select: a walk over one table's rows that
// reports the rows passing the filter, with the chosen columns in the form
// values cross the cursor table (integers and singles in machine order,
// doubles, dates and times as stored, long values read whole). When the
// filter fixes every primary-key column with "=" (joined by AND), the walk
// visits only the keys that can match, in key order, and still tests each
// row against the whole filter: the rows and their order are those of a
// full walk. A row can be deleted or replaced where the walk stands.
#pragma once
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <vector>

#include "database/filter.h"
#include "database/query_cursor.h"
#include "database/table_cursor.h"

namespace kova::database {

struct ResultColumn {
  std::string name;
  uint16_t index;   // column index in the records
  uint8_t type;
  std::string shown;   // the name the cursor reports, when not the column's own
};

class TableScan final : public QueryCursor {
 public:
  TableScan(EngineDatabase& database, TableDefinition& table, std::span<const ResultColumn> columns,
            std::unique_ptr<RowFilter> filter);
  // Every column of the table, in the table's column order.
  TableScan(EngineDatabase& database, TableDefinition& table, std::unique_ptr<RowFilter> filter);
  ~TableScan() override;
  // A scan is too large for the engine's small blocks: the block of the
  // last one freed is kept for the next, as lookups make one after another.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  // The last hidden columns are served but not counted.
  int32_t columnCount() override { return int32_t(columns_.size()) - hidden_; }
  std::string columnName(int32_t column) override;
  void columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) override;
  bool next() override;
  void deleteRow() override;
  void updateInfo(int32_t column, std::string& target, std::string& where) override;
  void replace(DbEdit* edits) override;
  bool canChangeRows() const override { return true; }

  // Whether the walk visits key ranges rather than the whole table.
  bool usesKey() const { return usesKey_; }
  // Ends the table walk (deferred rows go in) as soon as the last row has
  // been passed, as a join does with its tables' cursors; from then on the
  // scan reports no update target either.
  void closeAtEnd() { closeAtEnd_ = true; }
  void hideLast(int32_t count) { hidden_ = count; }
  // Ends the walk as closing the scan would (deferred rows go in), keeping
  // the scan for restart().
  void finish() { cursor_.close(); }
  // After finish(): the scan of every column of the same table with another
  // filter, exactly as a new one would be. False, with the filter left
  // with the caller, for another table.
  bool restart(TableDefinition& table, std::unique_ptr<RowFilter>& filter);

 private:
  bool advance();   // the next live record of the walk, filter not applied
  void planKeyWalk();
  void takeColumnsOf(const TableDefinition& table);
  bool singleFixedKey(const RowFilter& leaf);

  EngineDatabase& database_;
  std::string tableName_;
  TableCursor cursor_;
  // The result columns, held in the scan itself while they fit.
  alignas(8) unsigned char columnSpace_[480];
  std::pmr::monotonic_buffer_resource columnArena_{columnSpace_, sizeof columnSpace_};
  std::pmr::vector<ResultColumn> columns_{&columnArena_};
  std::unique_ptr<RowFilter> filter_;
  bool usesKey_ = false;
  bool closeAtEnd_ = false;
  int32_t hidden_ = 0;
  std::vector<Key> prefixes_;   // the key walk's prefixes, in key order
  size_t prefix_ = 0;
  // A walk of one key of one fixed-size column keeps it here instead.
  static constexpr uint32_t longestFixedKey = 9;   // the marker and a double
  uint8_t singleKey_[longestFixedKey] = {};
  uint32_t singleKeyLength_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool onRow_ = false;
  RecordBuffer record_;
  std::vector<uint8_t> longValue_;
  uint8_t scratch_[8] = {};
};

// Appends the key part of a literal for an "=" on a key column: every
// stored value that equals the literal has one of the keys made (texts in
// each letter case), none when nothing can be equal. False when the
// column's type cannot be looked up by key this way.
bool literalKeyParts(const RowFilter& leaf, std::vector<Key>& parts);

}  // namespace kova::database
