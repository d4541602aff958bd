// The cursor table behind every QueryCursor, and the calls through any
// cursor table. Two static tables serve all QueryCursors: one with the row
// changing operations and one without, so a read-only cursor shows null
// words in slots 9, 11 and 12 as a plug-in's would.
#include "database/query_cursor.h"

#include <cstring>
#include <new>

#include "runtime/allocator.h"

namespace kova::database {

// The engine allocator takes an int32_t size, so larger requests fail. Throwing std::bad_alloc
// makes QueryCursor's operator new fail as the standard one does.
void* queryBlock(size_t size) {
  void* block = size <= size_t(INT32_MAX) ? runtime::allocate(int32_t(size), runtime::AllocMode::mayFail) : nullptr;
  if (!block) throw std::bad_alloc();
  return block;
}

void releaseQueryBlock(void* block, size_t size) { runtime::release(block, int32_t(size)); }

// Plain functions whose addresses fill the cursor tables. Each receives the QueryCursor as the
// opaque handle.
struct QueryCursorThunks {
  static QueryCursor* of(void* handle) { return static_cast<QueryCursor*>(handle); }
  static void close(void* handle) { delete of(handle); }
  static int32_t columnCount(void* handle) { return of(handle)->columnCount(); }
  // The name crosses the table as a new String made from a copy of the bytes.
  static values::String* columnName(void* handle, int32_t column) {
    std::string name = of(handle)->columnName(column);
    return values::makeString(name.data(), int32_t(name.size()));
  }
  // Each output pointer may be null; such outputs are skipped.
  static void columnValue(void* handle, int32_t column, const void** bytes, uint8_t* type, int32_t* length) {
    const void* value = nullptr;
    uint8_t valueType = typeNull;
    int32_t valueLength = 0;
    of(handle)->columnValue(column, value, valueType, valueLength);
    if (bytes) *bytes = value;
    if (type) *type = valueType;
    if (length) *length = valueLength;
  }
  static void releaseValue(void* handle) { of(handle)->releaseValue(); }
  static uint8_t next(void* handle) { return of(handle)->next() ? 1 : 0; }
  static void deleteRow(void* handle) { of(handle)->deleteRow(); }
  static void updateInfo(void* handle, int32_t column, const char** text1, int32_t* length1, const char** text2,
                         int32_t* length2) {
    QueryCursor* cursor = of(handle);
    // The strings live in the cursor, so the returned pointers stay valid after the call, until
    // the next update-information call.
    cursor->updateInfo(column, cursor->updateTarget_, cursor->updateWhere_);
    if (text1) *text1 = cursor->updateTarget_.c_str();
    if (length1) *length1 = int32_t(cursor->updateTarget_.size());
    if (text2) *text2 = cursor->updateWhere_.c_str();
    if (length2) *length2 = int32_t(cursor->updateWhere_.size());
  }
  static void replace(void* handle, DbEdit* edits) { of(handle)->replace(edits); }
  static void edit(void* handle) { of(handle)->edit(); }
};

namespace {

template <typename F>
uint32_t word(F* function) {
  // Stores a function's address as one table word.
  return uint32_t(reinterpret_cast<uintptr_t>(function));
}

using T = QueryCursorThunks;

// Slot 0 holds the table version. A zero word is an operation the table does not offer.
const uint32_t changingTable[cursorTableWords] = {
    uint32_t(tableVersion), 0,           word(T::close),      word(T::columnCount),
    word(T::columnName),    0,           word(T::columnValue), word(T::releaseValue),
    word(T::next),          word(T::deleteRow), 0,            word(T::updateInfo),
    word(T::replace),       0,
};
// Slots 9, 11 and 12 are zero here, so callers see no delete, update information or replace.
const uint32_t readOnlyTable[cursorTableWords] = {
    uint32_t(tableVersion), 0, word(T::close),       word(T::columnCount),  word(T::columnName), 0,
    word(T::columnValue),   word(T::releaseValue),   word(T::next),         0, 0, 0, 0, 0,
};

}  // namespace

void QueryCursor::updateInfo(int32_t, std::string& target, std::string& where) {
  target.clear();
  where.clear();
}
void QueryCursor::replace(DbEdit*) {}

// One of the two shared static tables, chosen by the cursor's optional operations.
const uint32_t* QueryCursor::table() const { return canChangeRows() ? changingTable : readOnlyTable; }

// ---- calls through a cursor table

int32_t CursorRef::columnCount() const {
  // slotOf gives null for a slot the table leaves empty, and a missing count is read as no
  // columns.
  auto count = slotOf<CursorColumnCount>(table, cursorColumnCountSlot);
  return count ? count(handle) : 0;
}

std::string CursorRef::columnName(int32_t column) const {
  // One of ours: the name without a String in between.
  if (table == changingTable || table == readOnlyTable) return QueryCursorThunks::of(handle)->columnName(column);
  auto name = slotOf<CursorColumnName>(table, cursorColumnNameSlot);
  // Column 0 without a name slot becomes "field1".
  if (!name) return "field" + std::to_string(column + 1);
  values::String* text = name(handle, column);
  // The bytes are copied before the string is unlocked, after which they may no longer be valid.
  std::string result(reinterpret_cast<const char*>(values::stringBytes(text)), size_t(values::stringLength(text)));
  values::unlockString(text);
  return result;
}

void CursorRef::value(int32_t column, ColumnValue& value) const {
  value.type = typeNull;
  value.bytes.clear();
  auto read = slotOf<CursorColumnValue>(table, cursorColumnValueSlot);
  if (!read) return;
  const void* bytes = nullptr;
  uint8_t type = typeNull;
  int32_t length = 0;
  read(handle, column, &bytes, &type, &length);
  value.type = type;
  // The bytes are copied before release, because a cursor's bytes stay valid only until
  // releaseValue().
  if (bytes && length > 0) value.bytes.assign(static_cast<const char*>(bytes), size_t(length));
  if (auto release = slotOf<CursorReleaseValue>(table, cursorReleaseValueSlot)) release(handle);
}

void CursorRef::row(Row& row) const {
  int32_t count = columnCount();
  // A negative column count gives an empty row.
  row.resize(size_t(count > 0 ? count : 0));
  for (int32_t column = 0; column < count; ++column) value(column, row[size_t(column)]);
}

bool CursorRef::next() const {
  auto move = slotOf<CursorNext>(table, cursorNextSlot);
  return move && move(handle) != 0;
}

void CursorRef::close() const {
  if (auto end = slotOf<CursorClose>(table, cursorCloseSlot)) end(handle);
}

}  // namespace kova::database
