// Table definitions loaded from sys$tables and sys$fields, and the operations
// that change them or add rows. All messages the user can see are built here.
#include "database/tables.h"

#include <cstdio>
#include <cstring>

#include "database/key_encoding.h"
#include "database/long_values.h"
#include "database/system_trees.h"
#include "database/tree_cursor.h"
#include "database/value_conversion.h"
#include "values/case_folding.h"

namespace kova::database {

namespace {

// Records longer than this are refused by insertWith with errorTooLong instead of being handed to
// the cursor.
constexpr uint32_t largestRecord = recordAreaSize;   // 8174
constexpr uint8_t tablesKey[] = {1};                  // sys$tables: the name
// The table id comes first in the sys$fields key, so one table's rows sit together and a
// tableIdPrefix key can bound a walk to them.
constexpr uint8_t fieldsKey[] = {0, 2};               // sys$fields: table id, column name

// Folding maps byte to byte: names of other lengths never match.
bool sameName(const std::string& a, const std::string& b) {
  // Only an equality test that ignores case: "Orders" and "ORDERS" match.
  return a.size() == b.size() && values::foldCompareCounted(reinterpret_cast<const uint8_t*>(a.data()), int32_t(a.size()),
                                    reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size())) == 0;
}

// A data record built field by field; the header is filled in at insertion.
struct RecordBuilder {
  // The record starts with dataFields zero bytes, the room for the header that insertWith stamps;
  // fields are appended after it.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(dataFields);
  void start(uint8_t column, uint8_t type) {
    bytes.push_back(column);
    bytes.push_back(type);
  }
  void add32(uint8_t column, uint8_t type, uint32_t value) {
    start(column, type);
    uint8_t word[4];
    store32(word, value);
    bytes.insert(bytes.end(), word, word + 4);
  }
  // Keeps the low 16 bits, high byte first: 258 becomes the bytes 1, 2.
  void add16(uint8_t column, uint8_t type, uint32_t value) {
    start(column, type);
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
  }
  // A 4-byte length field followed by the text bytes: "ab" in column 1 appends 2 + 4 + 2 = 8
  // bytes, which is what fieldBytes counts for a varchar.
  void addCounted(uint8_t column, uint8_t type, const std::string& text) {
    add32(column, type, uint32_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  void addRaw(uint8_t column, uint8_t type, const void* value, size_t size) {
    start(column, type);
    auto* from = static_cast<const uint8_t*>(value);
    bytes.insert(bytes.end(), from, from + size);
  }
};

// False when the column is absent or stored with another type, and value is then left untouched;
// smallints are sign-extended, so a stored 0xFFFF reads as -1.
bool readInteger(const std::vector<uint8_t>& record, uint8_t column, uint8_t type, int32_t& value) {
  Field field;
  if (findField(record.data(), uint32_t(record.size()), column, field) != Status::ok || field.type != type) return false;
  value = type == typeSmallint ? int16_t(load16(field.value)) : int32_t(load32(field.value));
  return true;
}

// False when the column is missing or is not a varchar; the value's size comes from the field, not
// from a terminator.
bool readText(const std::vector<uint8_t>& record, uint8_t column, std::string& text) {
  Field field;
  if (findField(record.data(), uint32_t(record.size()), column, field) != Status::ok || field.type != typeVarchar)
    return false;
  text.assign(reinterpret_cast<const char*>(field.value), field.size);
  return true;
}

// A key holding only the table id as an integer part, the leading column of the sys$fields key; a
// cursor opened with it ends at the first row of another table.
Key tableIdPrefix(uint32_t id) {
  Key prefix;
  uint8_t word[4];
  store32(word, id);
  appendKeyPart(prefix, typeInteger, word, 4);
  return prefix;
}

}  // namespace

// The types a column may be declared with, matching the cases writeField converts; createTable and
// addColumn refuse the rest before writing any sys$tables or sys$fields row.
bool storableType(uint8_t type) {
  switch (type) {
    case typeSmallint: case typeInteger: case typeVarchar: case typeFloat: case typeDouble: case typeDate:
    case typeTime: case typeBoolean: case typeBytes: case typeLongVarchar: case typeLongVarbinary:
      return true;
    default:
      return false;
  }
}

EngineDatabase* EngineDatabase::create(const char* path) {
  auto* database = new EngineDatabase;
  // Null when the file cannot be created; the object is deleted first.
  if (createDatabaseFile(database->store_, path) != Status::ok) {
    delete database;
    return nullptr;
  }
  return database;
}

EngineDatabase* EngineDatabase::open(const char* path) {
  auto* database = new EngineDatabase;
  // A failed open and a failed definition load both discard the object; abandon runs before
  // delete, whose destructor closes the store.
  if (database->store_.open(path) != Status::ok || !database->loadDefinitions()) {
    database->store_.abandon();
    delete database;
    return nullptr;
  }
  return database;
}

EngineDatabase::~EngineDatabase() { store_.close(); }

// Always returns false, so a failing step can end with return fail(...); errorMessage() shows the
// message only while the code is nonzero.
bool EngineDatabase::fail(int32_t code, const std::string& message) {
  errorCode_ = code;
  errorMessage_ = message;
  return false;
}

// Maps a storage status to errorStorage with one of three texts; any status other than corrupt or
// readOnly gets the generic one.
bool EngineDatabase::storageFailure(Status status) {
  const char* what = status == Status::corrupt    ? "the file is damaged"
                     : status == Status::readOnly ? "the file is read-only"
                                                  : "the file could not be read or written";
  return fail(errorStorage, std::string("Database error: ") + what);
}

// A linear search of the loaded definitions that ignores case; the pointer stays valid only until
// tables_ changes, for example when createTable inserts at the front or loadDefinitions clears it.
TableDefinition* EngineDatabase::findTable(const std::string& name) {
  for (TableDefinition& table : tables_)
    if (sameName(table.name, name)) return &table;
  return nullptr;
}

bool EngineDatabase::loadDefinition(uint32_t id, const std::string& name, TableDefinition& table) {
  table.name = name;
  table.id = id;
  table.columns.clear();
  table.keyCount = 0;
  // Key positions are rebuilt from nothing, so a column without a stored position keeps no old
  // slot.
  std::memset(table.keyColumns, 0, sizeof table.keyColumns);
  Key prefix = tableIdPrefix(id);
  TreeCursor fields(store_);
  // The prefix limits the walk to this table's sys$fields rows, which come in column-name order.
  Status status = fields.open(fieldsTree, {fieldsKey, 2}, &prefix);
  if (status == Status::ok) status = fields.first();
  std::vector<uint8_t> record;
  while (status == Status::ok && !fields.atEnd()) {
    status = fields.current(record);
    if (status != Status::ok) break;
    int32_t index, nullable, type, position;
    ColumnDefinition column;
    // A row lacking an index, name, nullable flag or type of the expected kind is skipped without
    // an error.
    if (readInteger(record, 1, typeInteger, index) && readText(record, 2, column.name) &&
        readInteger(record, 3, typeSmallint, nullable) && readInteger(record, 4, typeSmallint, type)) {
      column.index = uint16_t(index);
      column.nullable = uint8_t(nullable);
      column.type = uint8_t(type);
      // Column 5 holds the optional 1-based key position, and values outside 1..maxKeyColumns are
      // ignored. Position 2 on column 3 and position 1 on column 0 give keyColumns {0, 3} and
      // keyCount 2; a gap leaves its slot at column 0.
      if (readInteger(record, 5, typeSmallint, position) && position >= 1 && position <= maxKeyColumns) {
        table.keyColumns[position - 1] = uint8_t(index);
        if (position > table.keyCount) table.keyCount = position;
      }
      table.columns.push_back(column);
    }
    status = fields.next();
  }
  // True after a clean walk; otherwise storageFailure records the error and yields false.
  return status == Status::ok || storageFailure(status);
}

bool EngineDatabase::loadDefinitions() {
  // The cached insert state points into tables_, which is about to be cleared.
  forgetInsertCursor();
  tables_.clear();
  TreeCursor names(store_);
  Status status = names.open(tablesTree, {tablesKey, 1});
  if (status == Status::ok) status = names.first();
  std::vector<uint8_t> record;
  while (status == Status::ok && !names.atEnd()) {
    status = names.current(record);
    if (status != Status::ok) break;
    int32_t id;
    std::string name;
    if (readInteger(record, 0, typeInteger, id) && readText(record, 1, name)) {
      // Each definition goes to the front, so tables_ ends in reverse sys$tables key order, and
      // front() is the one just added.
      tables_.insert(tables_.begin(), TableDefinition());
      // On failure tables_ holds only the definitions read so far.
      if (!loadDefinition(uint32_t(id), name, tables_.front())) return false;
    }
    status = names.next();
  }
  return status == Status::ok || storageFailure(status);
}

bool EngineDatabase::reloadDefinition(TableDefinition& table) {
  forgetInsertCursor();
  // Copied because loadDefinition assigns the name into the same table it is given.
  std::string name = table.name;
  return loadDefinition(table.id, name, table);
}

// Opens a fresh cursor for one row of a system tree; inserts into user tables go through
// insertCursor instead.
bool EngineDatabase::insertRow(const char* tree, KeyColumns keyColumns, bool primaryKey, std::vector<uint8_t>& record) {
  TreeCursor cursor(store_);
  Status status = cursor.open(tree, keyColumns);
  if (status != Status::ok) return storageFailure(status);
  return insertWith(cursor, primaryKey, record);
}

TreeCursor& EngineDatabase::insertCursor(const TableDefinition& table, Status& status) {
  status = Status::ok;
  // The cursor is reused only for the same nonzero id; id 0 is never cached, so such a table
  // reopens its cursor on every insert.
  if (insertCursorTable_ != 0 && insertCursorTable_ == table.id) return insertCursor_;
  insertCursorTable_ = 0;
  char name[16];
  // User trees are named by the table id in decimal, as createTable names them with
  // std::to_string; 16 bytes hold any 32-bit value.
  std::snprintf(name, sizeof name, "%lu", static_cast<unsigned long>(table.id));
  status = insertCursor_.open(name, {table.keyColumns, table.keyCount});
  // After a failed open insertCursorTable_ stays 0, so the next call opens again.
  if (status == Status::ok && table.id != 0) insertCursorTable_ = table.id;
  return insertCursor_;
}

bool EngineDatabase::insertWith(TreeCursor& cursor, bool primaryKey, std::vector<uint8_t>& record) {
  // The header is filled first: the length capped at 0xFFFF (a record that long is refused below),
  // the live state with the current transaction, and a fresh row id.
  store16(record.data() + recordLength, uint32_t(record.size() > 0xFFFF ? 0xFFFF : record.size()));
  stampRecord(record.data(), liveRecord, store_.transaction());
  store32(record.data() + dataRowId, store_.nextId());
  Key& key = insertKey_;
  bool found;
  // The key is built from the finished record, and the search leaves the cursor at the position
  // that keeps key order, which is where insert puts the record.
  Status status = cursor.keyOf(record.data(), uint32_t(record.size()), dataLeafPage, key);
  if (status == Status::ok) status = cursor.search(key, found);
  if (status != Status::ok) return storageFailure(status);
  // Checked before the length, so an oversized duplicate reports the key violation.
  if (primaryKey && found) return fail(errorPrimaryKey, "Insert failed: primary key violation");
  if (record.size() > largestRecord) return fail(errorTooLong, "Insert failed: data too long");
  status = cursor.insert(record.data(), uint32_t(record.size()));
  return status == Status::ok || storageFailure(status);
}

bool EngineDatabase::createTable(const std::string& name, const std::vector<NewColumn>& columns,
                                 const int32_t* keyIndices, int32_t keyCount) {
  errorCode_ = 0;
  forgetInsertCursor();
  // The name comparison ignores case, so creating "t" fails while "T" exists.
  if (findTable(name)) return fail(errorTableExists, "Unable to create " + name + " because it already exists");
  // The id names both the tree, in decimal, and the sys$tables row, and insertCursor later opens
  // the tree by it.
  uint32_t id = store_.nextId();
  std::string treeName = std::to_string(id);
  if (TreeCursor::createTree(store_, treeName.c_str()) != Status::ok)
    return fail(errorCreateFailed, "Unable to create " + name + " due to an internal error");
  for (const NewColumn& column : columns)
    if (!storableType(column.type))
      return fail(errorUnsupportedType, "Unable to create " + name + " because an unsupported column type was used");
  RecordBuilder table;
  // The sys$tables row holds the id in column 0 and the name in column 1, and is keyed by the name
  // as a primary key.
  table.add32(0, typeInteger, id);
  table.addCounted(1, typeVarchar, name);
  if (!insertRow(tablesTree, {tablesKey, 1}, true, table.bytes)) return false;
  bool complete = true;
  // Positions past maxKeyColumns are dropped; each column gets the 1-based position of its first
  // match in keyIndices.
  if (keyCount > maxKeyColumns) keyCount = maxKeyColumns;
  // Each column's index is its place in columns. The loop stops at the first row that fails; a
  // duplicate column name fails this way, because sys$fields refuses a repeated (table id, name)
  // key.
  for (size_t i = 0; i < columns.size() && complete; ++i) {
    RecordBuilder field;
    field.add32(0, typeInteger, id);
    field.add32(1, typeInteger, uint32_t(i));
    field.addCounted(2, typeVarchar, columns[i].name);
    field.add16(3, typeSmallint, columns[i].nullable);
    field.add16(4, typeSmallint, columns[i].type);
    for (int32_t k = 0; k < keyCount; ++k)
      if (keyIndices[k] == int32_t(i)) {
        field.add16(5, typeSmallint, uint32_t(k + 1));
        break;
      }
    complete = insertRow(fieldsTree, {fieldsKey, 2}, true, field.bytes);
  }
  // The table exists from its sys$tables row on, with the columns stored so far.
  tables_.insert(tables_.begin(), TableDefinition());
  // The failed row's code and message are saved so they can be reported after the definition of
  // what was stored has been loaded.
  int32_t code = errorCode_;
  std::string message = errorMessage_;
  if (!loadDefinition(id, name, tables_.front())) return false;
  return complete || fail(code, message);
}

bool EngineDatabase::addColumn(const std::string& tableName, const NewColumn& column) {
  errorCode_ = 0;
  forgetInsertCursor();
  TableDefinition* table = findTable(tableName);
  if (!table)
    return fail(errorBadInsert,
                "Unable to add column " + column.name + " because table '" + tableName + "' doesn't exist");
  // Takes the lowest index no existing column uses: with indices 0, 1 and 3 the new column gets 2.
  uint32_t index = 0;
  for (;; ++index) {
    bool used = false;
    for (const ColumnDefinition& existing : table->columns) used = used || existing.index == index;
    if (!used) break;
  }
  if (!storableType(column.type))
    return fail(errorUnsupportedType, "Unable to add " + column.name + " because an unsupported  type was used");
  // The row has the same layout as createTable's field rows but no key position, so an added
  // column never joins the primary key; a name the table already has fails as a primary key
  // violation.
  RecordBuilder field;
  field.add32(0, typeInteger, table->id);
  field.add32(1, typeInteger, index);
  field.addCounted(2, typeVarchar, column.name);
  field.add16(3, typeSmallint, column.nullable);
  field.add16(4, typeSmallint, column.type);
  if (!insertRow(fieldsTree, {fieldsKey, 2}, true, field.bytes)) return false;
  // The definition is read back from sys$fields so it includes the new column.
  return reloadDefinition(*table);
}

namespace {

// The bytes of a field of the type with a value converted from text of that
// length: column, type and value; 0 for a type that has no field.
size_t fieldBytes(uint8_t type, size_t textLength) {
  // Must agree byte for byte with what writeField writes, because insert sizes the record from
  // these values before writing; 0 marks a type that writeField refuses.
  switch (type) {
    case typeBoolean: return 2 + 1;
    case typeSmallint: return 2 + 2;
    case typeInteger: case typeFloat: case typeLongVarchar: case typeLongVarbinary: return 2 + 4;
    case typeDate: case typeTime: return 2 + 6;
    case typeDouble: return 2 + 8;
    // The length word plus the text: three characters of varchar take 2 + 4 + 3 = 9 bytes.
    case typeVarchar: case typeBytes: return 2 + 4 + textLength;
    default: return 0;
  }
}

// Starts a field at `at` and moves it past the field; the value goes at the
// pointer returned.
uint8_t* startField(uint8_t*& at, uint8_t column, uint8_t type, size_t valueSize) {
  // Writes only the two header bytes; the caller fills exactly valueSize bytes at the returned
  // pointer.
  uint8_t* field = at;
  field[0] = column;
  field[1] = type;
  at += 2 + valueSize;
  return field + 2;
}

void writeCounted(uint8_t*& at, uint8_t column, uint8_t type, const std::string& text) {
  uint8_t* value = startField(at, column, type, 4 + text.size());
  store32(value, uint32_t(text.size()));
  // The copy is skipped for empty text, so a zero-length value is just its length word.
  if (!text.empty()) std::memcpy(value + 4, text.data(), text.size());
}

}  // namespace

bool EngineDatabase::convertValue(const ColumnDefinition& column, const std::string& text, std::vector<uint8_t>& bytes) {
  // The vector grows by the field's size and shrinks back on failure, leaving the record as it
  // was.
  size_t end = bytes.size();
  bytes.resize(end + fieldBytes(column.type, text.size()));
  uint8_t* at = bytes.data() + end;
  if (writeField(column, text, at)) return true;
  bytes.resize(end);
  return false;
}

// Writes the column's field with the value converted from text; exactly
// fieldBytes() bytes, none on failure.
bool EngineDatabase::writeField(const ColumnDefinition& column, const std::string& text, uint8_t*& at) {
  auto index = uint8_t(column.index);
  switch (column.type) {
    case typeSmallint: {
      // Only the low 16 bits are kept, high byte first.
      uint32_t value = uint32_t(decimalInteger(text));
      uint8_t* field = startField(at, index, typeSmallint, 2);
      field[0] = uint8_t(value >> 8);
      field[1] = uint8_t(value);
      break;
    }
    case typeInteger: store32(startField(at, index, typeInteger, 4), uint32_t(decimalInteger(text))); break;
    case typeVarchar: writeCounted(at, index, typeVarchar, text); break;
    // Byte strings are stored in the row, as their type code says.
    case typeBytes: writeCounted(at, index, typeBytes, text); break;
    case typeFloat: {
      // Narrowed to float, with its bit pattern stored as one 32-bit word.
      float single = float(numericValue(text));
      uint32_t bits;
      std::memcpy(&bits, &single, 4);
      store32(startField(at, index, typeFloat, 4), bits);
      break;
    }
    case typeDouble: {
      double value = numericValue(text);
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      uint8_t* field = startField(at, index, typeDouble, 8);
      // The 64-bit pattern is stored as two words, high word first.
      store32(field, uint32_t(bits >> 32));
      store32(field + 4, uint32_t(bits));
      break;
    }
    case typeDate: {
      DateValue date;
      // A parse failure returns before startField, so `at` has not moved.
      if (!parseDate(text, date)) return fail(errorBadInsert, "Invalid date format");
      uint8_t* field = startField(at, index, typeDate, 6);
      store16(field, date.year);
      store16(field + 2, date.month);
      store16(field + 4, date.day);
      break;
    }
    case typeTime: {
      TimeValue time;
      if (!parseTime(text, time)) return fail(errorBadInsert, "Invalid time format");
      uint8_t* field = startField(at, index, typeTime, 6);
      store16(field, time.hour);
      store16(field + 2, time.minute);
      store16(field + 4, time.second);
      break;
    }
    // Only "true", in any case, gives 1; any other text, "1" included, gives 0.
    case typeBoolean: *startField(at, index, typeBoolean, 1) = sameName(text, "true") ? 1 : 0; break;
    case typeLongVarchar:
    case typeLongVarbinary: {
      uint32_t id;
      // The text goes to long-value storage, and the field holds only the 4-byte id that comes
      // back.
      if (writeLongValue(store_, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), id) != Status::ok)
        return fail(errorLongValue, "Error writing BLOB");
      store32(startField(at, index, column.type, 4), id);
      break;
    }
    default:
      // Not reached for any type storableType accepts; any other type fails here with nothing
      // written.
      return fail(errorUnsupportedType, "Unable to add " + column.name + " because an unsupported  type was used");
  }
  return true;
}

namespace {
// Names are short: compared here rather than by a library call.
bool sameBytes(const std::string& a, const std::string& b) {
  // An exact, case-sensitive comparison, unlike sameName: a repeat spelled in another case just
  // takes the full lookup and match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
}  // namespace

TableDefinition* EngineDatabase::repeatsLastInsert(const std::string& tableName, const ColumnValues& values) const {
  // A hit needs a cached table plus the same table name and the same column names in the same
  // order, byte for byte; the pointers in insertMatched_ then still apply.
  if (!insertMatchTable_ || !sameBytes(tableName, insertMatchName_) || values.size() != insertMatchNames_.size())
    return nullptr;
  for (size_t i = 0; i < values.size(); ++i)
    if (!sameBytes(values[i].first, insertMatchNames_[i])) return nullptr;
  return insertMatchTable_;
}

bool EngineDatabase::matchColumns(const TableDefinition& table, const ColumnValues& values) {
  std::vector<const ColumnDefinition*>& matched = insertMatched_;
  matched.clear();
  bool unknownColumn = false;
  // Each given name takes the first table column with the same name, ignoring case, or null; two
  // given names can match the same column.
  for (const auto& [name, text] : values) {
    const ColumnDefinition* found = nullptr;
    for (const ColumnDefinition& column : table.columns)
      if (!found && sameName(column.name, name)) found = &column;
    unknownColumn = unknownColumn || !found;
    matched.push_back(found);
  }
  // NOT NULL is checked before unknown names are reported, so an insert with both problems reports
  // the NOT NULL violation.
  for (const ColumnDefinition& column : table.columns) {
    if (column.nullable) continue;
    bool given = false;
    // Compared by address, since matched holds pointers into table.columns.
    for (const ColumnDefinition* match : matched) given = given || match == &column;
    if (!given) return fail(errorBadInsert, "NotNull column violation");
  }
  if (unknownColumn) return fail(errorBadInsert, "Unknown column");
  return true;
}

bool EngineDatabase::insert(const std::string& tableName, const ColumnValues& values) {
  errorCode_ = 0;
  std::vector<const ColumnDefinition*>& matched = insertMatched_;
  TableDefinition* table = repeatsLastInsert(tableName, values);
  if (!table) {
    table = findTable(tableName);
    if (!table) return fail(errorBadInsert, "Unknown table " + tableName);
    // Cleared first so that a failed match leaves no stale cache.
    insertMatchTable_ = nullptr;
    if (!matchColumns(*table, values)) return false;
    insertMatchTable_ = table;
    insertMatchName_ = tableName;
    insertMatchNames_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) insertMatchNames_[i] = values[i].first;
  }

  // The record is sized once and its fields written in place.
  std::vector<uint8_t>& record = insertRecord_;
  size_t length = dataFields;
  // Sized from the matched types: an INTEGER and a three-character VARCHAR give dataFields + 6 + 9
  // bytes.
  for (size_t i = 0; i < values.size(); ++i) length += fieldBytes(matched[i]->type, values[i].second.size());
  record.resize(length);
  // Only the header is zeroed here; insertWith fills it.
  std::memset(record.data(), 0, dataFields);
  uint8_t* at = record.data() + dataFields;
  for (size_t i = 0; i < values.size(); ++i)
    if (!writeField(*matched[i], values[i].second, at)) return false;
  Status status;
  TreeCursor& cursor = insertCursor(*table, status);
  if (status != Status::ok) return storageFailure(status);
  // The primary key check runs only when the table has key columns.
  if (insertWith(cursor, table->keyCount > 0, record)) return true;
  // After a failed insert the cursor and the column matches are dropped.
  forgetInsertCursor();
  return false;
}

bool EngineDatabase::commit() {
  errorCode_ = 0;
  // The insert cursor is dropped before the transaction changes.
  forgetInsertCursor();
  Status status = store_.commit();
  return status == Status::ok || storageFailure(status);
}

bool EngineDatabase::rollback() {
  errorCode_ = 0;
  forgetInsertCursor();
  Status status = store_.rollback();
  // On a failed rollback the definitions are not reloaded.
  if (status != Status::ok) return storageFailure(status);
  // Tables made or changed in the transaction are gone with it.
  return loadDefinitions();
}

bool EngineDatabase::close() {
  errorCode_ = 0;
  forgetInsertCursor();
  Status status = store_.close();
  // The definitions are dropped whatever close reports.
  tables_.clear();
  return status == Status::ok || storageFailure(status);
}

bool EngineDatabase::tableSchema(std::vector<std::string>& names) {
  errorCode_ = 0;
  names.clear();
  TreeCursor cursor(store_);
  Status status = cursor.open(tablesTree, {tablesKey, 1});
  if (status == Status::ok) status = cursor.first();
  std::vector<uint8_t> record;
  while (status == Status::ok && !cursor.atEnd()) {
    status = cursor.current(record);
    std::string name;
    // Rows without a readable name are skipped; a failed read ends the loop through status.
    if (status == Status::ok && readText(record, 1, name)) names.push_back(name);
    if (status == Status::ok) status = cursor.next();
  }
  return status == Status::ok || storageFailure(status);
}

bool EngineDatabase::fieldSchema(const std::string& tableName, std::vector<FieldSchemaRow>& rows) {
  errorCode_ = 0;
  rows.clear();
  TableDefinition* table = findTable(tableName);
  // When no such table exists, this returns false with the error code left at 0 and no message.
  if (!table) return false;
  Key prefix = tableIdPrefix(table->id);
  TreeCursor cursor(store_);
  Status status = cursor.open(fieldsTree, {fieldsKey, 2}, &prefix);
  if (status == Status::ok) status = cursor.first();
  std::vector<uint8_t> record;
  while (status == Status::ok && !cursor.atEnd()) {
    status = cursor.current(record);
    if (status != Status::ok) break;
    FieldSchemaRow row;
    int32_t value;
    // A missing name leaves columnName empty.
    readText(record, 2, row.columnName);
    row.fieldType = int16_t(readInteger(record, 4, typeSmallint, value) ? value : 255);
    // Primary when a nonzero key position is stored.
    row.isPrimary = readInteger(record, 5, typeSmallint, value) && value != 0;
    // NOT NULL only when the nullable flag is stored as 0; a missing flag counts as nullable.
    row.notNull = readInteger(record, 3, typeSmallint, value) && value == 0;
    rows.push_back(row);
    status = cursor.next();
  }
  return status == Status::ok || storageFailure(status);
}

}  // namespace kova::database
