// Row replacement and the deferred list of a table cursor.
#include "database/table_cursor.h"

#include <cstring>

#include "database/long_values.h"

namespace kova::database {

// Only the tree is built here; reopen() does the opening, so a failure to open the tree is not
// returned but kept in opened_, where first() and replaceCurrent() report it.
TableCursor::TableCursor(EngineDatabase& database, TableDefinition& table)
    : database_(database), tableId_(table.id), tree_(database.store()) {
  reopen(table);
}

// Each call adds a use that close() takes back, so calls must alternate with close(). The tree is
// named by the table id in decimal: table 17 opens tree "17".
void TableCursor::reopen(TableDefinition& table) {
  tableId_ = table.id;
  open_ = true;
  ++table.useCount;
  // The walk changes the table's tree: the kept insert cursor starts afresh.
  database_.forgetInsertCursor();
  std::string name = std::to_string(table.id);
  opened_ = tree_.open(name.c_str(), {table.keyColumns, table.keyCount});
}

// A linear search by id, so a reloaded list of definitions is found again; the const_cast lets
// close() lower the use count.
TableDefinition* TableCursor::table() {
  for (const TableDefinition& table : database_.tables())
    if (table.id == tableId_) return const_cast<TableDefinition*>(&table);
  return nullptr;
}

bool TableCursor::replaceCurrent(const ColumnUpdates& updates) {
  database_.errorCode_ = 0;
  if (opened_ != Status::ok) return database_.storageFailure(opened_);
  TableDefinition* definition = table();
  if (!definition) return database_.storageFailure(Status::notFound);
  std::vector<uint8_t> old;
  Status status = tree_.current(old);
  if (status != Status::ok) return database_.storageFailure(status);
  // The record begins with dataFields header bytes, zero until the length, stamp and row id are
  // written below; fields follow in the definition's column order, and a column with neither an
  // update nor an old field is left out.
  std::vector<uint8_t> record(dataFields);
  for (size_t position = 0; position < definition->columns.size(); ++position) {
    const ColumnDefinition& column = definition->columns[position];
    const std::string* text = nullptr;
    // When a position is listed twice, the later entry wins.
    for (const auto& [updated, value] : updates)
      if (updated == int32_t(position)) text = &value;
    Field field;
    // A missing field is a null column; only corruption stops the replacement.
    Status present = findField(old.data(), uint32_t(old.size()), uint8_t(column.index), field);
    if (present == Status::corrupt) return database_.storageFailure(present);
    if (text) {
      bool longValue = column.type == typeLongVarchar || column.type == typeLongVarbinary;
      if (longValue && present == Status::ok && field.type == column.type) deleteLongValue(database_.store(), load32(field.value));
      if (!database_.convertValue(column, *text, record)) return false;
    } else if (present == Status::ok) {
      // The field as stored: column, type and value bytes.
      const uint8_t* start = field.value - 2 - ((field.type == typeVarchar || field.type == typeBytes) ? 4 : 0);
      record.insert(record.end(), start, field.value + field.size);
    }
  }
  if (record.size() > size_t(recordAreaSize)) return database_.fail(errorTooLong, "Insert failed: data too long");
  PageStore& store = database_.store();
  store16(record.data() + recordLength, uint32_t(record.size()));
  stampRecord(record.data(), liveRecord, store.transaction());
  store32(record.data() + dataRowId, store.nextId());
  Key oldKey, newKey;
  // Both keys are computed before remove(), which takes the old row out from under the cursor.
  status = tree_.keyOf(old.data(), uint32_t(old.size()), dataLeafPage, oldKey);
  if (status == Status::ok) status = tree_.keyOf(record.data(), uint32_t(record.size()), dataLeafPage, newKey);
  if (status == Status::ok) status = tree_.remove();
  if (status != Status::ok) return database_.storageFailure(status);
  // Without key columns the key is the row id, which is new: the row waits too.
  if (definition->keyCount > 0 && newKey == oldKey) {
    status = tree_.insert(record.data(), uint32_t(record.size()));
    return status == Status::ok || database_.storageFailure(status);
  }
  if (!deferred_) deferred_ = runtime::createTemporaryFileStream();
  auto length = uint32_t(record.size());
  if (!deferred_ || !deferred_->write(&length, 4) || !deferred_->write(record.data(), int32_t(length)))
    return database_.storageFailure(Status::ioFailure);
  return true;
}

// A second call returns true at once, so the destructor's call after an explicit close() does
// nothing.
bool TableCursor::close() {
  if (!open_) return true;
  open_ = false;
  bool outcome = true;
  if (deferred_) {
    deferred_->setPosition(0);
    std::vector<uint8_t> record;
    uint32_t length;
    int32_t got;
    // The list ends where fewer than four length bytes can be read; the first failure stops the
    // replay.
    while (outcome && deferred_->read(&length, 4, &got) && got == 4) {
      record.resize(length);
      if (length > uint32_t(recordAreaSize) || !deferred_->read(record.data(), int32_t(length), &got) ||
          got != int32_t(length)) {
        outcome = database_.storageFailure(Status::ioFailure);
        break;
      }
      Key key;
      bool found;
      Status status = tree_.keyOf(record.data(), length, dataLeafPage, key);
      // search() places the cursor for the insert; found is not looked at.
      if (status == Status::ok) status = tree_.search(key, found);
      if (status == Status::ok) status = tree_.insert(record.data(), length);
      if (status != Status::ok) outcome = database_.storageFailure(status);
    }
    // The stream goes whether or not every row went in, so rows after a failed one are not
    // inserted.
    deferred_->destroy(runtime::destroyFreesMemory);
    deferred_ = nullptr;
  }
  // The use taken in reopen() is given back only if the table still exists.
  if (TableDefinition* definition = table()) --definition->useCount;
  return outcome;
}

}  // namespace kova::database
