// The built-in engine behind its engine function table: each slot hands the
// call to the engine database (the handle) and turns lists and Strings into
// the table layer's own values. Schema cursors copy their rows when made;
// a table select gives a TableScan.
#include <cstring>

#include "database/database_entries.h"
#include "database/row_list_cursor.h"
#include "database/table_scan.h"
#include "database/tables.h"
#include "values/case_folding.h"

namespace kova::database {
namespace {

// The handle every slot receives is the engine database itself, so this cast is all that connects
// a table call to its database.
EngineDatabase* engineOf(void* handle) { return static_cast<EngineDatabase*>(handle); }

// Copies exactly stringLength bytes, so the text keeps any zero bytes and needs no terminator.
std::string textOf(const values::String* text) {
  return std::string(reinterpret_cast<const char*>(values::stringBytes(text)), size_t(values::stringLength(text)));
}

ColumnValue textValue(const std::string& text) { return {typeVarchar, text}; }
// The two bytes are the int16 in machine order, which is how compare_values reads a smallint back.
ColumnValue smallintValue(int16_t value) {
  ColumnValue result{typeSmallint, std::string(2, '\0')};
  std::memcpy(result.bytes.data(), &value, 2);
  return result;
}
// A Boolean is one byte: 1 for true, 0 for false.
ColumnValue booleanValue(bool value) { return {typeBoolean, std::string(1, value ? '\1' : '\0')}; }

// The database is deleted after closing, so the handle must not reach any other slot after this
// call.
void engineClose(void* handle) {
  EngineDatabase* database = engineOf(handle);
  database->close();
  delete database;
}

// A failed schema read gives no cursor. Otherwise the names are copied into rows of one TableName
// column, so later changes to the database do not show in this cursor. With no tables, the cursor
// starts at EOF.
objects::Object* engineTableSchema(void* handle) {
  std::vector<std::string> names;
  if (!engineOf(handle)->tableSchema(names)) return nullptr;
  std::vector<Row> rows;
  for (const std::string& name : names) rows.push_back({textValue(name)});
  auto* cursor = new RowListCursor({"TableName"}, std::move(rows));
  return wrapCursor(cursor, cursor->table(), nullptr);
}

objects::Object* engineFieldSchema(void* handle, values::String* table) {
  std::vector<FieldSchemaRow> fields;
  if (!engineOf(handle)->fieldSchema(textOf(table), fields)) return nullptr;
  std::vector<Row> rows;
  // Each field becomes a row of four values in the column order given below; the type is stored as
  // a smallint.
  for (const FieldSchemaRow& field : fields)
    rows.push_back({textValue(field.columnName), smallintValue(field.fieldType), booleanValue(field.isPrimary),
                    booleanValue(field.notNull)});
  auto* cursor = new RowListCursor({"ColumnName", "FieldType", "IsPrimary", "NotNull"}, std::move(rows));
  return wrapCursor(cursor, cursor->table(), nullptr);
}

void engineCreateTable(void* handle, values::String* name, DbColumn* columns, const uint8_t* keyColumns,
                       int32_t keyCount) {
  std::vector<NewColumn> list;
  // Nullable becomes 1 or 0. The columns keep the order of the linked list.
  for (DbColumn* column = columns; column; column = column->next)
    list.push_back({textOf(column->name), uint8_t(column->type), uint8_t(column->nullable ? 1 : 0)});
  std::vector<int32_t> keys;
  // A null keyColumns means no key, whatever keyCount says. For example, keyCount 2 with {0, 2}
  // passes keys 0 and 2.
  for (int32_t i = 0; keyColumns && i < keyCount; ++i) keys.push_back(keyColumns[i]);
  engineOf(handle)->createTable(textOf(name), list, keys.data(), int32_t(keys.size()));
}

void engineInsert(void* handle, values::String* table, DbValue* values) {
  ColumnValues list;
  // Each value is a pair of column name and value text, both copied in list order.
  for (DbValue* value = values; value; value = value->next) list.emplace_back(textOf(value->column), textOf(value->value));
  engineOf(handle)->insert(textOf(table), list);
}

// The result columns and the resolved filter of a select over a table.
TableScan* newScan(EngineDatabase& database, TableDefinition& table, std::vector<ResultColumn> columns,
                   const DbFilter* filter) {
  std::unique_ptr<RowFilter> resolved;
  // A filter that does not resolve against the table gives no scan, and the select then returns
  // nullptr.
  if (!resolveFilter(filter, table, resolved)) return nullptr;
  return new TableScan(database, table, columns, std::move(resolved));
}

// An unknown table or any unknown column name returns nullptr without a cursor. A "*" adds every
// column in table order at that point in the list, so "*", "Id" gives all columns and then Id
// again.
objects::Object* engineTableSelect(void* handle, values::String* tableName, DbName* names, DbFilter* filter) {
  EngineDatabase* database = engineOf(handle);
  TableDefinition* table = database->findTable(textOf(tableName));
  if (!table) return nullptr;
  std::vector<ResultColumn> columns;
  columns.reserve(table->columns.size());
  for (DbName* name = names; name; name = name->next) {
    std::string wanted = textOf(name->name);
    if (wanted == "*") {
      for (const ColumnDefinition& column : table->columns)
        columns.push_back({column.name, column.index, column.type, {}});
      continue;
    }
    const ColumnDefinition* found = nullptr;
    // The match ignores case and does not stop at the first hit, so the last column whose name
    // folds equal is the one taken.
    for (const ColumnDefinition& column : table->columns)
      if (values::foldCompareCounted(reinterpret_cast<const uint8_t*>(column.name.data()), int32_t(column.name.size()),
                                     reinterpret_cast<const uint8_t*>(wanted.data()), int32_t(wanted.size())) == 0)
        found = &column;
    if (!found) return nullptr;
    columns.push_back({found->name, found->index, found->type, {}});
  }
  TableScan* scan = newScan(*database, *table, std::move(columns), filter);
  return scan ? wrapCursor(scan, scan->table(), nullptr) : nullptr;
}

void engineAddColumn(void* handle, values::String* table, DbColumn* column) {
  // A null column adds nothing.
  if (!column) return;
  engineOf(handle)->addColumn(textOf(table),
                              {textOf(column->name), uint8_t(column->type), uint8_t(column->nullable ? 1 : 0)});
}

int32_t engineErrorCode(void* handle) { return engineOf(handle)->errorCode(); }

values::String* engineErrorMessage(void* handle) {
  const std::string& message = engineOf(handle)->errorMessage();
  // The message is copied into a new String.
  return values::makeString(message.data(), int32_t(message.size()));
}

void engineCommit(void* handle) { engineOf(handle)->commit(); }
void engineRollback(void* handle) { engineOf(handle)->rollback(); }

template <typename F>
uint32_t word(F* function) {
  // Turns a function's address into the 32-bit word the table holds.
  return uint32_t(reinterpret_cast<uintptr_t>(function));
}

// Word 0 is the table's version. Each later position is a fixed slot, and a zero word is a slot
// this engine leaves empty; callers such as applyEdits test a slot before they call it.
const uint32_t builtinTable[engineTableWords] = {
    uint32_t(tableVersion),        0,
    word(engineClose),             word(engineTableSchema),
    word(engineFieldSchema),       0,
    0,                             word(engineCreateTable),
    word(engineInsert),            word(engineTableSelect),
    0,                             word(engineAddColumn),
    0,                             word(engineErrorCode),
    word(engineErrorMessage),      word(engineCommit),
    word(engineRollback),          0,
};

}  // namespace

// Every built-in database shares this one static table.
const uint32_t* builtinEngineTable() { return builtinTable; }

TableDefinition* builtinTableNamed(void* handle, const std::string& name) { return engineOf(handle)->findTable(name); }

// The caller owns the returned scan.
QueryCursor* builtinSelectAll(void* handle, TableDefinition& table, std::unique_ptr<RowFilter> filter) {
  return new TableScan(*engineOf(handle), table, std::move(filter));
}

// The cursor must be a TableScan made here, because it is cast without a check.
void builtinFinishAll(QueryCursor* select) { static_cast<TableScan*>(select)->finish(); }

bool builtinRestartAll(QueryCursor* select, TableDefinition& table, std::unique_ptr<RowFilter>& filter) {
  return static_cast<TableScan*>(select)->restart(table, filter);
}

QueryCursor* builtinSelect(void* handle, TableDefinition& table, std::span<const ResultColumn> columns,
                           std::unique_ptr<RowFilter> filter, int32_t hiddenCount) {
  // The scan is set up with closeAtEnd and hideLast(hiddenCount) before it is returned, so the
  // caller gets it already configured.
  auto* scan = new TableScan(*engineOf(handle), table, columns, std::move(filter));
  scan->closeAtEnd();
  scan->hideLast(hiddenCount);
  return scan;
}

objects::Object* builtinDatabase(const char* path, bool create) {
  // The flag picks between making a new file and opening an existing one. Failure gives nullptr,
  // and success wraps the engine with this table, so calls on the database object run through the
  // slots above.
  EngineDatabase* engine = create ? EngineDatabase::create(path) : EngineDatabase::open(path);
  if (!engine) return nullptr;
  return KOVAdbDatabaseFromDBDatabase(engine, builtinTable);
}

}  // namespace kova::database
