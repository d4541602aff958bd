// A walk over the rows of one user table that can replace the row it stands
// on. A replacement whose key equals the old row's key goes in at once; one
// whose key changed waits in a deferred list (a temporary file of [u32 length,
// machine order][record]) until the cursor closes, so the walk never meets
// it again. The cursor holds a use on the table definition while open and
// finds the definition by table id at each step, so definitions may be
// reloaded under it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/tables.h"
#include "database/tree_cursor.h"
#include "runtime/stream.h"

namespace kova::database {

// (position in the table definition's column list, new value text)
using ColumnUpdates = std::vector<std::pair<int32_t, std::string>>;

class TableCursor {
 public:
  TableCursor(EngineDatabase& database, TableDefinition& table);
  // After close(): opens again on the table, as a new cursor would.
  void reopen(TableDefinition& table);
  ~TableCursor() { close(); }
  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;

  Status first() { return opened_ == Status::ok ? tree_.first() : opened_; }
  // Limits the walk to the rows whose key begins with the prefix.
  void setPrefix(const Key* prefix) { tree_.setPrefix(prefix); }
  void setPrefix(const uint8_t* prefix, uint32_t length) { tree_.setPrefix(prefix, length); }
  const TableDefinition* definition() { return table(); }
  Status removeCurrent() { return tree_.remove(); }
  Status next() { return tree_.next(); }
  bool atEnd() const { return tree_.atEnd(); }
  Status current(std::vector<uint8_t>& record) { return tree_.current(record); }
  Status current(RecordBuffer& record) { return tree_.current(record); }

  // Replaces the current row: updated columns take their converted text
  // (an old long value is deleted first), the others keep their fields; the
  // old row is marked deleted. False with the database's error set.
  bool replaceCurrent(const ColumnUpdates& updates);
  // Inserts the deferred rows (without key or length checks) and ends the walk.
  bool close();

 private:
  TableDefinition* table();   // null once the table is gone

  EngineDatabase& database_;
  uint32_t tableId_;
  bool open_ = true;
  TreeCursor tree_;
  Status opened_;
  runtime::Stream* deferred_ = nullptr;
};

}  // namespace kova::database
