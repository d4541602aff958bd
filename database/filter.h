// Row filters of the built-in engine: a select's filter tree with every
// column resolved to its index and type in the table, tested against stored
// records. AND and OR chains are walked along their right spine without
// recursion, so a filter of any length is safe.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/engine_tables.h"
#include "database/query_cursor.h"
#include "database/tables.h"
#include "database/value_conversion.h"

namespace kova::database {

struct RowFilter {
  std::unique_ptr<RowFilter> left, right;
  int32_t op = opAnd;
  const ColumnDefinition* column = nullptr;   // comparisons: the column tested
  std::string literal;
  // The literal converted once for the column's type.
  int32_t integer = 0;
  double number = 0;
  uint16_t parts[3] = {};
  bool partsValid = false;

  RowFilter() = default;
  ~RowFilter();   // frees long right spines without recursion
  static void* operator new(size_t size) { return queryBlock(size); }
  static void operator delete(void* block, size_t size) { releaseQueryBlock(block, size); }
};

// Copies the filter with its columns resolved (case-insensitive names).
// False when a comparison names a column the table does not have. A null
// filter gives a null result (every row passes).
bool resolveFilter(const DbFilter* filter, const TableDefinition& table, std::unique_ptr<RowFilter>& resolved);

// One comparison leaf resolved against the table; false when the table has
// no column of that name.
bool resolveLeaf(int32_t op, const std::string& column, const std::string& literal, const TableDefinition& table,
                 RowFilter& leaf);

// True when the stored record passes the filter (a null filter passes all).
bool rowPasses(const RowFilter* filter, const uint8_t* record, uint32_t length);

// The comparisons 0 to 5 between two ordered values; false for any other
// operator.
template <typename T>
bool compareOrdered(int32_t op, T value, T literal) {
  switch (op) {
    case opEqual: return value == literal;
    case opLess: return value < literal;
    case opGreater: return value > literal;
    case opLessEqual: return value <= literal;
    case opGreaterEqual: return value >= literal;
    case opNotEqual: return value != literal;
    default: return false;
  }
}

// Counted bytes against a text, both read as zero-terminated, through the
// upper-case folding table: -1, 0 or 1.
int foldCompareToZero(const uint8_t* bytes, size_t length, const std::string& text);

// LIKE: "%" any run, "_" one byte, every other byte itself, case-sensitive;
// the whole text must match.
bool likeMatches(const uint8_t* text, size_t textLength, const uint8_t* pattern, size_t patternLength);

// The "=" comparisons joined only by AND that fix one column each: for
// every key column of the table (in key order) its filter leaf in fixed
// (room for maxKeyColumns). False when some key column is not fixed that
// way or the table has no key.
bool keyEqualities(const RowFilter* filter, const TableDefinition& table, const RowFilter** fixed);

}  // namespace kova::database
