// The database classes as compiled code and plug-ins reach them: Database,
// DatabaseCursor, DatabaseCursorField, DatabaseRecord, ScrollableCursor and
// DatabaseQuery, their field offsets, and the entries of the runtime export
// table. No entry raises: failures leave nil or false and an error code.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/engine_tables.h"
#include "objects/object.h"
#include "values/string.h"

namespace kova::database {

// Database: the connection data (an image item fills these three), the
// engine, and the SQL layer's error.
constexpr int32_t databaseEngineNameField = 24;    // String
constexpr int32_t databaseBlockField = 28;         // const uint8_t*
constexpr int32_t databaseBlockLengthField = 32;   // int32
constexpr int32_t databaseHandleField = 36;        // void*
constexpr int32_t databaseTableField = 40;         // const uint32_t*
constexpr int32_t databaseErrorCodeField = 44;     // int32
constexpr int32_t databaseErrorMessageField = 48;  // String
constexpr int32_t databaseSize = 52;

// DatabaseCursor
constexpr int32_t cursorHandleField = 24;     // void*
constexpr int32_t cursorTableField = 28;      // const uint32_t*
constexpr int32_t cursorDatabaseField = 32;   // Database, held
constexpr int32_t cursorEOFField = 36;        // byte
constexpr int32_t cursorBOFField = 37;        // byte
constexpr int32_t cursorEditingField = 38;    // byte
constexpr int32_t cursorRowField = 40;        // int32
constexpr int32_t cursorEditsField = 44;      // DbEdit*, newest first
constexpr int32_t cursorSize = 48;

// DatabaseCursorField
constexpr int32_t fieldCursorField = 24;   // DatabaseCursor, held
constexpr int32_t fieldIndexField = 28;    // 0-based column
constexpr int32_t cursorFieldSize = 32;

// DatabaseRecord
constexpr int32_t recordEntriesField = 24;   // DbValue*, newest first
constexpr int32_t databaseRecordSize = 28;

// ScrollableCursor
constexpr int32_t scrollableRunField = 24;   // SortRun* of the rows' texts
constexpr int32_t scrollableSize = 28;

// DatabaseQuery
constexpr int32_t queryDatabaseField = 24;    // Database
constexpr int32_t querySQLField = 28;         // String
constexpr int32_t queryParameterField = 32;   // String
constexpr int32_t queryResultField = 36;      // ScrollableCursor
constexpr int32_t queryHasRunField = 40;      // byte
constexpr int32_t queryNestingField = 44;     // int32
constexpr int32_t queryReceiversField = 48;   // receiver list
constexpr int32_t databaseQuerySize = 52;

// Gives the classes their sizes and members (once; later calls do nothing)
// and arranges for open cursors and databases to be closed at shutdown.
void registerDatabaseClasses();

// Closes every open cursor, then every open database.
void closeAllDatabases();

// The SQL layer's error of a database (code 0 clears it).
void setDatabaseError(objects::Object* database, int32_t code, const std::string& message);

// The engine of an open database, reopening it from its connection data
// when it was closed; false when it cannot be opened.
bool databaseEngine(objects::Object* database, void*& handle, const uint32_t*& table);

// A cursor object over a cursor handle, moved to its first row and entered
// in the registry; the database, when given, is held while the cursor lives.
objects::Object* wrapCursor(void* handle, const uint32_t* table, objects::Object* database);

// The built-in engine's table, and a Database over a new or existing file.
const uint32_t* builtinEngineTable();
class QueryCursor;
struct RowFilter;
struct TableDefinition;
// The built-in engine's table of that name (null when it has none), and its
// table select of every column ("*") with a filter resolved for that table,
// without a cursor object: the cursor still stands before its first row.
TableDefinition* builtinTableNamed(void* handle, const std::string& name);
QueryCursor* builtinSelectAll(void* handle, TableDefinition& table, std::unique_ptr<RowFilter> filter);
// A select of every column ends its walk as closing it would, but stays
// for builtinRestartAll(): the same select of that table with another
// filter, exactly as a new one. False (the filter left with the caller)
// when the select was of another table.
void builtinFinishAll(QueryCursor* select);
bool builtinRestartAll(QueryCursor* select, TableDefinition& table, std::unique_ptr<RowFilter>& filter);
// A select of the given columns that ends its table walk as soon as it has
// passed the last row, as a one-table join of the same columns would; the
// last hiddenCount columns are served but not counted.
struct ResultColumn;
QueryCursor* builtinSelect(void* handle, TableDefinition& table, std::span<const ResultColumn> columns,
                           std::unique_ptr<RowFilter> filter, int32_t hiddenCount);
objects::Object* builtinDatabase(const char* path, bool create);

// SQL on a database through its engine: select gives a cursor object or
// nil, execute true on success.
objects::Object* sqlSelect(objects::Object* database, std::string_view text);
bool sqlExecute(objects::Object* database, const std::string& text);

}  // namespace kova::database

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

KovaObject* newKOVADatabase(KovaObject* folderItem);
KovaObject* openKOVADatabase(KovaObject* folderItem);
KovaObject* KOVAdbDatabaseFromDBDatabase(void* handle, const uint32_t* engineTable);
KovaObject* KOVAdbCursorFromDBCursor(void* handle, const uint32_t* cursorTable);

KovaObject* databaseSQLSelect(KovaObject* database, KovaString* text);
uint8_t databaseSQLExecute(KovaObject* database, KovaString* text);
void databaseInsertRecord(KovaObject* database, KovaString* table, KovaObject* record);
KovaObject* databaseTableSchema(KovaObject* database);
KovaObject* databaseFieldSchema(KovaObject* database, KovaString* table);
void databaseCommit(KovaObject* database);
void databaseRollback(KovaObject* database);
KovaObject* getDatabaseProperty(KovaObject* database, KovaString* name);
void databaseClose(KovaObject* database);
uint8_t databaseErrorGetter(KovaObject* database);
int32_t databaseErrorCodeGetter(KovaObject* database);
KovaString* databaseErrorStringGetter(KovaObject* database);
void KOVADatabaseSetError(KovaObject* database, int32_t code, KovaString* message);

uint8_t cursorBOFGetter(KovaObject* cursor);
uint8_t cursorEOFGetter(KovaObject* cursor);
int32_t cursorFieldCount(KovaObject* cursor);
void cursorMoveNext(KovaObject* cursor);
KovaObject* cursorGetFieldByName(KovaObject* cursor, KovaString* name);
KovaObject* cursorGetFieldByIndex(KovaObject* cursor, int32_t index);
void cursorDeleteRecord(KovaObject* cursor);
void cursorEdit(KovaObject* cursor);
void cursorUpdate(KovaObject* cursor);
void cursorClose(KovaObject* cursor);

KovaString* cursorFieldNameGetter(KovaObject* field);
KovaString* cursorFieldStringValueGetter(KovaObject* field);
void cursorFieldStringValueSetter(KovaObject* field, KovaString* value);
double cursorFieldDoubleValueGetter(KovaObject* field);
void cursorFieldDoubleValueSetter(KovaObject* field, double value);
int32_t cursorFieldIntegerValueGetter(KovaObject* field);
void cursorFieldIntegerValueSetter(KovaObject* field, int32_t value);
KovaString* cursorFieldNativeValueGetter(KovaObject* field);
KovaObject* cursorFieldDateValueGetter(KovaObject* field);
void cursorFieldDateValueSetter(KovaObject* field, KovaObject* date);
KovaObject* cursorFieldMactPictGetter(KovaObject* field);
void cursorFieldMactPictSetter(KovaObject* field, KovaObject* picture);
KovaObject* cursorFieldJPEGGetter(KovaObject* field);
void cursorFieldJPEGSetter(KovaObject* field, KovaObject* picture);
KovaString* databaseCursorFieldGetString(KovaObject* field);
void databaseCursorFieldSetString(KovaObject* field, KovaString* value);

KovaString* getDatabaseRecordColumn(KovaObject* record, KovaString* column);
void setDatabaseRecordColumn(KovaObject* record, KovaString* column, KovaString* value);
double getDatabaseRecordDoubleColumn(KovaObject* record, KovaString* column);
void setDatabaseRecordDoubleColumn(KovaObject* record, KovaString* column, double value);
int32_t getDatabaseRecordIntegerColumn(KovaObject* record, KovaString* column);
void setDatabaseRecordIntegerColumn(KovaObject* record, KovaString* column, int32_t value);
KovaObject* getDatabaseRecordDateColumn(KovaObject* record, KovaString* column);
void setDatabaseRecordDateColumn(KovaObject* record, KovaString* column, KovaObject* date);
KovaObject* getDatabaseRecordMacPictColumn(KovaObject* record, KovaString* column);
void setDatabaseRecordMacPictColumn(KovaObject* record, KovaString* column, KovaObject* picture);
KovaObject* getDatabaseRecordJPEGColumn(KovaObject* record, KovaString* column);
void setDatabaseRecordJPEGColumn(KovaObject* record, KovaString* column, KovaObject* picture);
int32_t databaseRecordFieldCount(KovaObject* record);
KovaString* databaseRecordGetIndString(KovaObject* record, int32_t index);

KovaObject* newScrollableCursor(KovaObject* cursor);
int32_t scrollableCursorGetCount(KovaObject* scrollable);
KovaObject* scrollableCursorGetRow(KovaObject* scrollable, int32_t index);

void databaseQueryRunQuery(KovaObject* query);
void databaseQuerySetParameter(KovaObject* query, KovaString* parameter);
int32_t databaseQueryGetCount(KovaObject* query);
KovaObject* databaseQueryGetRow(KovaObject* query, int32_t index);
void databaseQueryAddReceiver(KovaObject* query, KovaObject* receiver);
void databaseQueryRemoveReceiver(KovaObject* query, KovaObject* receiver);
}
