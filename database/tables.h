// The table layer of the built-in engine: the engine database (page store,
// loaded table definitions, last error), creating tables and adding columns
// through the rows of sys$tables and sys$fields, and inserting rows with
// every value converted from text, NOT NULL and primary-key checks and long
// values in sys$blob. Every operation clears the error first; a failing one
// sets the code and message and returns false. Nothing here raises.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/page_store.h"
#include "database/record.h"
#include "database/tree_cursor.h"

namespace kova::database {

// Error codes of the table layer.
constexpr int32_t errorTableExists = 2000;
constexpr int32_t errorCreateFailed = 2001;
constexpr int32_t errorUnsupportedType = 2002;
constexpr int32_t errorBadInsert = 2003;
constexpr int32_t errorLongValue = 2004;
constexpr int32_t errorPrimaryKey = 2005;
constexpr int32_t errorTooLong = 2006;
// Failures of the storage below (a damaged or unwritable file).
constexpr int32_t errorStorage = 2007;

constexpr int32_t maxKeyColumns = 256;

struct ColumnDefinition {
  uint16_t index;      // column index in the records
  std::string name;
  uint8_t nullable;    // 1 when the column accepts NULL
  uint8_t type;        // column type code
};

struct TableDefinition {
  std::string name;
  uint32_t id = 0;
  int32_t useCount = 1;
  std::vector<ColumnDefinition> columns;   // in column-name key order
  uint8_t keyColumns[maxKeyColumns] = {};  // slot p - 1: the column at key position p
  int32_t keyCount = 0;                    // the largest key position (0: no primary key)
};

// A column of CREATE TABLE or ADD COLUMN.
struct NewColumn {
  std::string name;
  uint8_t type;
  uint8_t nullable;
};

// (column name, value text) of an insert.
using ColumnValues = std::vector<std::pair<std::string, std::string>>;

// A row of the field schema.
struct FieldSchemaRow {
  std::string columnName;
  int16_t fieldType;   // 255 when the stored value is not a smallint
  bool isPrimary;
  bool notNull;
};

bool storableType(uint8_t type);

class TableCursor;

class EngineDatabase {
 public:
  // A new file with its system trees, or an existing one with its table
  // definitions loaded; null when the file cannot be made or opened.
  static EngineDatabase* create(const char* path);
  static EngineDatabase* open(const char* path);
  ~EngineDatabase();
  EngineDatabase(const EngineDatabase&) = delete;
  EngineDatabase& operator=(const EngineDatabase&) = delete;

  bool createTable(const std::string& name, const std::vector<NewColumn>& columns, const int32_t* keyIndices,
                   int32_t keyCount);
  bool addColumn(const std::string& table, const NewColumn& column);
  bool insert(const std::string& table, const ColumnValues& values);
  bool commit();
  bool rollback();
  bool close();   // commits and closes the file

  // Names of the user tables in name-key order; field schema rows in
  // column-name order (false: no such table).
  bool tableSchema(std::vector<std::string>& names);
  bool fieldSchema(const std::string& table, std::vector<FieldSchemaRow>& rows);

  int32_t errorCode() const { return errorCode_; }
  // The message of the last failure, empty when the code is 0.
  const std::string& errorMessage() const { return errorCode_ ? errorMessage_ : noMessage_; }

  TableDefinition* findTable(const std::string& name);
  const std::vector<TableDefinition>& tables() const { return tables_; }
  PageStore& store() { return store_; }

 private:
  EngineDatabase() = default;
  bool fail(int32_t code, const std::string& message);
  bool storageFailure(Status status);
  bool loadDefinitions();
  bool loadDefinition(uint32_t id, const std::string& name, TableDefinition& table);
  // Stamps, keys and inserts one record into the named tree.
  bool insertRow(const char* tree, KeyColumns keyColumns, bool primaryKey, std::vector<uint8_t>& record);
  bool insertWith(TreeCursor& cursor, bool primaryKey, std::vector<uint8_t>& record);
  // The cursor of the last user table inserted into, kept between inserts so
  // a run of inserts finds its tree once. The cursor finds its root again by
  // tree id when any root moves; it is dropped whenever definitions or the
  // transaction change, and after any failed insert.
  TreeCursor& insertCursor(const TableDefinition& table, Status& status);
  void forgetInsertCursor() {
    insertCursorTable_ = 0;
    insertMatchTable_ = nullptr;
  }
  // The table of the last insert when this one names it and its columns with
  // the same bytes in the same order (its columns then match as they did).
  TableDefinition* repeatsLastInsert(const std::string& table, const ColumnValues& values) const;
  // Matches the given columns to the table's into insertMatched_; fails on
  // an unknown column or a NOT NULL column left out.
  bool matchColumns(const TableDefinition& table, const ColumnValues& values);
  bool reloadDefinition(TableDefinition& table);
  // Appends the column's field to a record, converted from text.
  bool convertValue(const ColumnDefinition& column, const std::string& text, std::vector<uint8_t>& record);
  // The same field written at `at`, which moves past it; the room is sized by
  // the field's type and the text's length.
  bool writeField(const ColumnDefinition& column, const std::string& text, uint8_t*& at);
  friend class TableCursor;

  PageStore store_;
  std::vector<TableDefinition> tables_;   // the newest definition first; found by name or id, never held
  int32_t errorCode_ = 0;
  std::string errorMessage_;
  std::string noMessage_;
  TreeCursor insertCursor_{store_};
  uint32_t insertCursorTable_ = 0;   // the table id it was opened for; 0: none
  // Scratch of insert() and insertWith(), kept to reuse their storage.
  Key insertKey_;
  std::vector<const ColumnDefinition*> insertMatched_;
  // What insertMatched_ was matched for: null when unknown. Dropped with the
  // insert cursor, so whenever a definition may change.
  TableDefinition* insertMatchTable_ = nullptr;
  std::string insertMatchName_;
  std::vector<std::string> insertMatchNames_;
  std::vector<uint8_t> insertRecord_;
};

}  // namespace kova::database
