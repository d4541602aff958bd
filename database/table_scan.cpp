// Walking, filtering, deleting and replacing the rows of one table, and the
// key walk for filters that fix the primary key.
#include "database/table_scan.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "database/long_values.h"
#include "values/case_folding.h"
#include "values/number_buffer.h"

namespace kova::database {
namespace {

// Lookups by key stop being worth it past this many key ranges.
constexpr size_t maxKeyRanges = 64;

void appendText(std::string& out, const uint8_t* bytes, size_t length) {
  out.append(reinterpret_cast<const char*>(bytes), length);
}

// Writes an SQL text literal, doubling each quote: the bytes it's give 'it''s'.
std::string quoted(const uint8_t* bytes, size_t length) {
  std::string out = "'";
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == '\'') out += '\'';
    out += char(bytes[i]);
  }
  return out + "'";
}

std::string numberText(double value) {
  values::NumberBuffer buffer;
  values::appendAutomatic(buffer, value);
  return buffer.text();
}

}  // namespace

// Clears parts first. True with no parts means no stored value can equal the literal, so the key
// walk visits nothing.
bool literalKeyParts(const RowFilter& leaf, std::vector<Key>& parts) {
  parts.clear();
  uint8_t stored[6];
  constexpr size_t longestFixedPart = 9;   // the marker and a double
  switch (leaf.column->type) {
    case typeSmallint: {
      // A smallint column cannot hold 40000, so such a literal makes no key.
      if (leaf.integer < INT16_MIN || leaf.integer > INT16_MAX) return true;   // nothing can be equal
      store16(stored, uint32_t(leaf.integer));
      parts.emplace_back().reserve(longestFixedPart);
      return appendKeyPart(parts.back(), typeSmallint, stored, 2);
    }
    case typeInteger:
      store32(stored, uint32_t(leaf.integer));
      parts.emplace_back().reserve(longestFixedPart);
      return appendKeyPart(parts.back(), typeInteger, stored, 4);
    case typeDate:
    case typeTime:
      if (!leaf.partsValid) return true;
      for (int part = 0; part < 3; ++part) store16(stored + 2 * part, leaf.parts[part]);
      parts.emplace_back().reserve(longestFixedPart);
      return appendKeyPart(parts.back(), leaf.column->type, stored, 6);
    case typeVarchar: {
      // Texts equal without regard to case: every byte may be any byte of
      // its folding class.
      std::vector<std::string> variants{std::string()};
      // Each byte multiplies the variants by the size of its folding class, which holds the byte
      // itself: three bytes with two choices each give 8 variants. The check comes before growing,
      // so more than 64 variants gives up the key walk; an empty literal keeps the one empty
      // variant.
      for (char c : leaf.literal) {
        uint8_t folded = values::upperFold[uint8_t(c)];
        std::vector<uint8_t> choices;
        for (int b = 0; b < 256; ++b)
          if (values::upperFold[b] == folded) choices.push_back(uint8_t(b));
        if (variants.size() * choices.size() > maxKeyRanges) return false;
        std::vector<std::string> grown;
        for (const std::string& variant : variants)
          for (uint8_t choice : choices) grown.push_back(variant + char(choice));
        variants.swap(grown);
      }
      for (const std::string& variant : variants) {
        parts.emplace_back();
        if (!appendKeyPart(parts.back(), typeVarchar, reinterpret_cast<const uint8_t*>(variant.data()),
                           uint32_t(variant.size())))
          return false;
      }
      return true;
    }
    default:
      // Other types give false, so the whole table is walked.
      return false;
  }
}

// cursor_ and filter_ are set before the body, so planKeyWalk() can read both; the columns fill
// the in-object arena before its upstream resource is used.
TableScan::TableScan(EngineDatabase& database, TableDefinition& table, std::span<const ResultColumn> columns,
                     std::unique_ptr<RowFilter> filter)
    : database_(database), tableName_(table.name), cursor_(database, table), filter_(std::move(filter)) {
  columns_.assign(columns.begin(), columns.end());
  planKeyWalk();
}

TableScan::TableScan(EngineDatabase& database, TableDefinition& table, std::unique_ptr<RowFilter> filter)
    : database_(database), tableName_(table.name), cursor_(database, table), filter_(std::move(filter)) {
  takeColumnsOf(table);
  planKeyWalk();
}

// shown stays empty, so columnName() reports each column's own name.
void TableScan::takeColumnsOf(const TableDefinition& table) {
  columns_.clear();
  columns_.reserve(table.columns.size());
  for (const ColumnDefinition& column : table.columns) columns_.push_back({column.name, column.index, column.type, {}});
}

// Refuses, leaving state and filter untouched, unless the cursor still has this very definition
// object and the scan neither closes at end nor hides columns. reopen() comes before
// planKeyWalk(), which reads the cursor's definition.
bool TableScan::restart(TableDefinition& table, std::unique_ptr<RowFilter>& filter) {
  const TableDefinition* current = cursor_.definition();
  if (!current || current != &table || closeAtEnd_ || hidden_ != 0) return false;
  tableName_ = table.name;
  cursor_.reopen(table);
  takeColumnsOf(table);
  filter_ = std::move(filter);
  usesKey_ = false;
  prefixes_.clear();
  prefix_ = 0;
  singleKeyLength_ = 0;
  started_ = ended_ = onRow_ = false;
  longValue_.clear();
  planKeyWalk();
  return true;
}

// Closing here inserts the deferred rows; the cursor's own destructor then finds it closed and
// does nothing.
TableScan::~TableScan() { cursor_.close(); }

namespace {
// One spare block for all threads, taken and put back with atomic exchanges.
void* volatile spareScanBlock = nullptr;
}  // namespace

// The class is final and this is not the array form, so every request has the size of a TableScan
// and the spare always fits.
void* TableScan::operator new(size_t size) {
  if (void* block = InterlockedExchangePointer(const_cast<void**>(&spareScanBlock), nullptr)) return block;
  return queryBlock(size);
}

void TableScan::operator delete(void* block, size_t size) {
  // The block becomes the spare only if the slot was empty; otherwise it goes back to the query
  // blocks, so at most one spare is kept.
  if (InterlockedCompareExchangePointer(const_cast<void**>(&spareScanBlock), block, nullptr) == nullptr) return;
  releaseQueryBlock(block, size);
}

// Leaves usesKey_ false, a full walk, when the table is gone, the filter does not fix every key
// column, or a column gives no usable parts or too many keys. Otherwise the keys are the cross
// product of the columns' parts in key-column order: two text variants and one integer part give
// two keys, each a text part followed by the integer part.
void TableScan::planKeyWalk() {
  const TableDefinition* table = cursor_.definition();
  if (!table) return;
  const RowFilter* fixed[maxKeyColumns];
  if (!keyEqualities(filter_.get(), *table, fixed)) return;
  if (table->keyCount == 1 && singleFixedKey(*fixed[0])) return;
  std::vector<Key> keys, parts;
  for (size_t i = 0; i < size_t(table->keyCount); ++i) {
    if (!literalKeyParts(*fixed[i], parts)) return;
    if (i == 0) {
      // The first key column's parts are the keys so far.
      if (parts.size() > maxKeyRanges) return;
      keys.swap(parts);
      continue;
    }
    // An empty parts list at any column leaves keys empty, so usesKey_ ends true with no prefixes
    // and advance() finds no rows.
    if (keys.size() * parts.size() > maxKeyRanges) return;
    std::vector<Key> grown;
    grown.reserve(keys.size() * parts.size());
    for (const Key& key : keys)
      for (const Key& part : parts) {
        grown.push_back(key);
        grown.back().insert(grown.back().end(), part.begin(), part.end());
      }
    keys.swap(grown);
  }
  if (keys.size() > 1) {
    // Sorting by compareKeys and dropping duplicates keeps the walk in key order and visits no
    // range twice.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return compareKeys(a, b) < 0; });
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
  prefixes_ = std::move(keys);
  usesKey_ = true;
}

// The one key of an "=" on a sole key column of a fixed-size type, made in
// place: the key literalKeyParts() would give, or none when nothing can be
// equal. False for the other types.
bool TableScan::singleFixedKey(const RowFilter& leaf) {
  uint8_t stored[6];
  uint32_t size;
  switch (leaf.column->type) {
    case typeSmallint:
      // usesKey_ true with no key and no prefixes makes advance() report no rows at once.
      if (leaf.integer < INT16_MIN || leaf.integer > INT16_MAX) return usesKey_ = true;   // nothing can be equal
      store16(stored, uint32_t(leaf.integer));
      size = 2;
      break;
    case typeInteger:
      store32(stored, uint32_t(leaf.integer));
      size = 4;
      break;
    case typeDate:
    case typeTime:
      if (!leaf.partsValid) return usesKey_ = true;
      for (int part = 0; part < 3; ++part) store16(stored + 2 * part, leaf.parts[part]);
      size = 6;
      break;
    default:
      return false;
  }
  FixedKeyWriter writer{singleKey_};
  putKeyPart(writer, leaf.column->type, stored, size);
  // The key is written in place, with no heap vector; its length is where the writer stopped.
  singleKeyLength_ = uint32_t(writer.at - singleKey_);
  return usesKey_ = true;
}

bool TableScan::advance() {
  Status status;
  // On the first call the cursor is limited to the single key or the first prefix; an empty prefix
  // list ends the walk before the cursor moves.
  if (!started_) {
    started_ = true;
    if (usesKey_) {
      if (singleKeyLength_ > 0) cursor_.setPrefix(singleKey_, singleKeyLength_);
      else if (prefixes_.empty()) return false;
      else cursor_.setPrefix(&prefixes_[0]);
    }
    status = cursor_.first();
  } else {
    status = cursor_.next();
  }
  // A prefix with no rows leaves the cursor at its end at once: the loop moves through the
  // prefixes until one has a row or all are spent.
  while (status == Status::ok && cursor_.atEnd() && usesKey_ && prefix_ + 1 < prefixes_.size()) {
    cursor_.setPrefix(&prefixes_[++prefix_]);
    status = cursor_.first();
  }
  if (status != Status::ok || cursor_.atEnd()) return false;
  // A record that cannot be read ends the walk as the end of the table would.
  return cursor_.current(record_) == Status::ok;
}

// Once ended, the scan stays ended until restart(); with closeAtEnd_ the cursor closes here and
// the deferred rows go in.
bool TableScan::next() {
  onRow_ = false;
  if (ended_) return false;
  while (advance()) {
    if (rowPasses(filter_.get(), record_.data(), uint32_t(record_.size()))) {
      onRow_ = true;
      return true;
    }
  }
  ended_ = true;
  if (closeAtEnd_) cursor_.close();
  return false;
}

// Out-of-range columns give the empty name; a shown name overrides the column's own.
std::string TableScan::columnName(int32_t column) {
  if (column < 0 || size_t(column) >= columns_.size()) return std::string();
  const ResultColumn& result = columns_[size_t(column)];
  return result.shown.empty() ? result.name : result.shown;
}

// Reports a null with no bytes when off a row, out of range, or when the row has no field for the
// column. Smallints, integers and floats are reloaded into scratch_ in machine order, good only
// until the next such call; long values are read whole, empty if reading fails; other types point
// into the record as stored.
void TableScan::columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) {
  bytes = nullptr, type = typeNull, length = 0;
  if (!onRow_ || column < 0 || size_t(column) >= columns_.size()) return;
  Field field;
  if (findField(record_.data(), uint32_t(record_.size()), uint8_t(columns_[size_t(column)].index), field) !=
      Status::ok)
    return;
  type = field.type;
  switch (field.type) {
    case typeSmallint: {
      auto value = int16_t(load16(field.value));
      std::memcpy(scratch_, &value, 2);
      bytes = scratch_, length = 2;
      return;
    }
    case typeInteger:
    case typeFloat: {
      uint32_t value = load32(field.value);
      std::memcpy(scratch_, &value, 4);
      bytes = scratch_, length = 4;
      return;
    }
    case typeLongVarchar:
    case typeLongVarbinary:
      if (readLongValue(database_.store(), load32(field.value), longValue_) != Status::ok) longValue_.clear();
      bytes = longValue_.data(), length = int32_t(longValue_.size());
      return;
    default:
      bytes = field.value, length = int32_t(field.size);
      return;
  }
}

// Acts only on a row the last next() reported.
void TableScan::deleteRow() {
  if (onRow_) cursor_.removeCurrent();
}

// Target is the table name, "!" and the column name, as orders!qty, with nothing after "!" for an
// out-of-range or hidden column. Where joins key=value per key column with " and ", as id=7 and
// code='a''b'; an absent field gives NULL.
void TableScan::updateInfo(int32_t column, std::string& target, std::string& where) {
  // After the walk closed at its end there is no row to name.
  if (closeAtEnd_ && ended_) {
    target.clear(), where.clear();
    return;
  }
  target = tableName_ + "!" + (column >= 0 && column < columnCount() ? columns_[size_t(column)].name : std::string());
  where.clear();
  const TableDefinition* table = cursor_.definition();
  if (!table || !onRow_) return;
  for (int32_t position = 0; position < table->keyCount; ++position) {
    const ColumnDefinition* key = nullptr;
    for (const ColumnDefinition& candidate : table->columns)
      if (candidate.index == table->keyColumns[position]) key = &candidate;
    if (!key) continue;
    if (!where.empty()) where += " and ";
    where += key->name + "=";
    Field field;
    if (findField(record_.data(), uint32_t(record_.size()), uint8_t(key->index), field) != Status::ok) {
      where += "NULL";
      continue;
    }
    switch (field.type) {
      case typeSmallint: where += std::to_string(int16_t(load16(field.value))); break;
      case typeInteger: where += std::to_string(int32_t(load32(field.value))); break;
      case typeFloat: {
        uint32_t bits = load32(field.value);
        float value;
        std::memcpy(&value, &bits, 4);
        where += numberText(value);
        break;
      }
      case typeDouble: {
        // The first four bytes are the high half of the double's bits.
        uint64_t bits = uint64_t(load32(field.value)) << 32 | load32(field.value + 4);
        double value;
        std::memcpy(&value, &bits, 8);
        where += numberText(value);
        break;
      }
      case typeDate:
      case typeTime: {
        char separator = field.type == typeDate ? '-' : ':';
        // Parts print without padding: a time stored as 9, 5, 0 gives '9:5:0'.
        std::string text = std::to_string(load16(field.value)) + separator + std::to_string(load16(field.value + 2)) +
                           separator + std::to_string(load16(field.value + 4));
        where += "'" + text + "'";
        break;
      }
      default: {
        // Any other type is written as a quoted text of its stored bytes.
        std::string text;
        appendText(text, field.value, field.size);
        where += quoted(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      }
    }
  }
}

// Each edit's result column is mapped to its definition position through the record column index;
// edits for out-of-range or hidden columns are skipped. Failures are left in the database's error
// by replaceCurrent().
void TableScan::replace(DbEdit* edits) {
  const TableDefinition* table = cursor_.definition();
  if (!table || !onRow_) return;
  ColumnUpdates updates;
  for (DbEdit* edit = edits; edit; edit = edit->next) {
    if (edit->column < 0 || edit->column >= columnCount()) continue;
    uint16_t index = columns_[size_t(edit->column)].index;
    for (size_t position = 0; position < table->columns.size(); ++position)
      if (table->columns[position].index == index)
        updates.emplace_back(int32_t(position),
                             std::string(reinterpret_cast<const char*>(values::stringBytes(edit->text)),
                                         size_t(values::stringLength(edit->text))));
  }
  // The list is newest first: the oldest edit of a column goes first, so
  // the newest one wins in the replacement.
  std::reverse(updates.begin(), updates.end());
  cursor_.replaceCurrent(updates);
}

}  // namespace kova::database
