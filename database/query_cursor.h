// Cursors as the query layer sees them. A CursorRef is any cursor reached
// through its function table (a plug-in's, the built-in engine's, or one of
// ours); QueryCursor is the base of the engine's own cursors (table scans,
// schema cursors, joins, sorts, groups), which present themselves through a
// cursor table whose words call the virtual operations below. A fresh
// cursor stands before its first row: next() moves onto it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/engine_tables.h"

namespace kova::database {

// One column value copied out of a cursor: its type code and bytes, as
// they crossed the cursor table.
struct ColumnValue {
  uint8_t type = typeNull;
  std::string bytes;
};
using Row = std::vector<ColumnValue>;

struct CursorRef {
  void* handle = nullptr;
  const uint32_t* table = nullptr;

  bool has(int32_t slot) const { return table && table[slot]; }
  int32_t columnCount() const;
  std::string columnName(int32_t column) const;   // "field" + (column + 1) when the table has no names
  // The value of a column of the current row, copied; NULL when the slot is missing.
  void value(int32_t column, ColumnValue& value) const;
  void row(Row& row) const;                       // every column in order
  bool next() const;                              // false at the end or without the slot
  void close() const;
};

// Blocks for the short-lived objects of a query (cursors, filters, bound
// WHERE trees) from the engine allocator, which costs far less than the C
// heap; std::bad_alloc when memory is out, as from the C heap.
void* queryBlock(size_t size);
void releaseQueryBlock(void* block, size_t size);

class QueryCursor {
 public:
  virtual ~QueryCursor() = default;
  static void* operator new(size_t size) { return queryBlock(size); }
  static void operator delete(void* block, size_t size) { releaseQueryBlock(block, size); }

  virtual int32_t columnCount() = 0;
  virtual std::string columnName(int32_t column) = 0;
  // Bytes valid until releaseValue() or the next move.
  virtual void columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) = 0;
  virtual void releaseValue() {}
  virtual bool next() = 0;
  virtual void deleteRow() {}
  virtual void updateInfo(int32_t column, std::string& target, std::string& where);
  virtual void replace(DbEdit* edits);
  virtual void edit() {}

  // Which optional operations this cursor offers: delete, update info and
  // replace (the table's slots 9, 11 and 12 are null when false).
  virtual bool canChangeRows() const { return false; }

  // The cursor table for this cursor (static; shared by every cursor with
  // the same optional operations) and a reference to it.
  const uint32_t* table() const;
  CursorRef ref() { return {this, table()}; }

 private:
  std::string updateTarget_, updateWhere_;   // kept for the update-information call
  friend struct QueryCursorThunks;
};

// Wraps a QueryCursor in a DatabaseCursor object (moved to its first row);
// the object owns it. Null cursor: nil. The database, when given, is held
// by the cursor object while it lives.
objects::Object* cursorObject(QueryCursor* cursor, objects::Object* database = nullptr);

// Value comparison of sorting: smallint, integer and float as single,
// anything with a double as double, strings (varchar and long varchar) by
// collation weights with the shorter first on a common prefix, dates and
// times chronologically (a time on 1 January 2000); any other pair,
// NULL included, gives 1.
int32_t compareValues(const ColumnValue& a, const ColumnValue& b);

// A smallint, integer, float or double value as a double; false for NULL,
// any other type, or a length that does not fit the type.
bool valueAsDouble(const ColumnValue& value, double& number);
// The same for a value as it crosses the cursor table.
bool valueAsDouble(uint8_t type, const void* bytes, int32_t length, double& number);

}  // namespace kova::database
