// DatabaseRecord: named column values waiting to be inserted, newest first,
// and inserting them into a table through the engine or as SQL. The same
// record, without names, carries a row of a ScrollableCursor.
#include <cmath>
#include <string>

#include "binding/interfaces.h"
#include "database/database_entries.h"
#include "database/database_registry.h"
#include "database/field_text.h"
#include "database/value_conversion.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/allocator.h"
#include "values/case_folding.h"

namespace kova::database {
namespace {

using objects::Object;
using values::String;

// Kind codes stored in each DbValue: 3 integer, 5 text, 7 double, 8 date. databaseInsertRecord
// writes integers and doubles into SQL unquoted and quotes every other kind.
constexpr int32_t kindInteger = 3, kindText = 5, kindDouble = 7, kindDate = 8;

// Returns a reference to the record's list head, so callers can both walk the list and replace its
// head.
DbValue*& entriesOf(Object* record) { return objects::field<DbValue*>(record, recordEntriesField); }

// Copies by the String's counted length, so embedded zero bytes (for example a picture's bitmap
// bytes) are kept.
std::string textOf(const String* text) {
  return std::string(reinterpret_cast<const char*>(values::stringBytes(text)), size_t(values::stringLength(text)));
}

// Walks from the head and returns the first entry whose column name equals the given one under
// case folding. A null record gives null.
DbValue* entryNamed(Object* record, const String* column) {
  if (!record) return nullptr;
  for (DbValue* entry = entriesOf(record); entry; entry = entry->next)
    if (values::foldCompareCounted(values::stringBytes(entry->column), values::stringLength(entry->column),
                                   values::stringBytes(column), values::stringLength(column)) == 0)
      return entry;
  return nullptr;
}

// An existing column keeps its place in the list and gets the new value and kind after its old
// value is unlocked. A new column is pushed at the head, so the list runs newest first: setting
// "id" and then "name" gives name, id, and setting "id" again keeps that order. A null record
// stores nothing.
void setColumn(Object* record, String* column, const std::string& text, int32_t kind) {
  if (!record) return;
  String* value = values::makeString(text.data(), int32_t(text.size()));
  if (DbValue* entry = entryNamed(record, column)) {
    values::unlockString(entry->value);
    entry->value = value;
    entry->kind = kind;
    return;
  }
  auto* entry = static_cast<DbValue*>(runtime::createRecord(sizeof(DbValue)));
  // The entry keeps the column name, so the name is locked here; destroyRecord unlocks it.
  values::lockString(column);
  entry->column = column;
  entry->value = value;
  entry->kind = kind;
  entry->next = entriesOf(record);
  entriesOf(record) = entry;
}

// found separates a missing column from one whose text is empty, so the typed getters fall back to
// 0 or nil only when the column is missing.
std::string columnText(Object* record, String* column, bool& found) {
  DbValue* entry = entryNamed(record, column);
  found = entry != nullptr;
  return entry ? textOf(entry->value) : std::string();
}

// Destructor of DatabaseRecord. It detaches the list from the record first, then unlocks each
// entry's column and value and frees the entry.
void destroyRecord(void* object, objects::ClassRecord*) {
  auto* record = static_cast<Object*>(object);
  DbValue* entry = entriesOf(record);
  entriesOf(record) = nullptr;
  while (entry) {
    DbValue* next = entry->next;
    values::unlockString(entry->column);
    values::unlockString(entry->value);
    runtime::destroyRecord(entry);
    entry = next;
  }
}

// Turns a function into the untyped pointer that objects::addMethod takes.
template <typename F>
const void* entry(F* function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

// Appends a value without a name at the end of the record's list.
void appendRecordValue(objects::Object* record, const std::string& text) {
  // Walks to the end instead of pushing at the head, so appended values keep their arrival order
  // and index 1 of getIndString is the first one appended.
  auto* added = static_cast<DbValue*>(runtime::createRecord(sizeof(DbValue)));
  added->value = values::makeString(text.data(), int32_t(text.size()));
  added->kind = kindText;
  DbValue** end = &entriesOf(record);
  while (*end) end = &(*end)->next;
  *end = added;
}

void registerRecordClasses() {
  objects::ClassRecord* record = objects::findBuiltinClass("DatabaseRecord");
  // A destructor that is already set means the class has been set up, so a repeated call does
  // nothing. A missing class is skipped the same way.
  if (!record || record->destructor) return;
  record->instanceSize = databaseRecordSize;
  record->destructor = destroyRecord;
  const struct {
    const char* name;
    const void* get;
    const void* set;
  } columns[] = {
      {"Column", entry(getDatabaseRecordColumn), entry(setDatabaseRecordColumn)},
      {"DoubleColumn", entry(getDatabaseRecordDoubleColumn), entry(setDatabaseRecordDoubleColumn)},
      {"IntegerColumn", entry(getDatabaseRecordIntegerColumn), entry(setDatabaseRecordIntegerColumn)},
      {"DateColumn", entry(getDatabaseRecordDateColumn), entry(setDatabaseRecordDateColumn)},
      {"MacPictColumn", entry(getDatabaseRecordMacPictColumn), entry(setDatabaseRecordMacPictColumn)},
      {"JPEGColumn", entry(getDatabaseRecordJPEGColumn), entry(setDatabaseRecordJPEGColumn)},
  };
  // Each name becomes a method with a getter and a setter. FieldCount and getIndString get no
  // setter.
  for (const auto& column : columns) objects::addMethod(record, column.name, column.get, column.set);
  objects::addMethod(record, "FieldCount", entry(databaseRecordFieldCount), nullptr);
  objects::addMethod(record, "getIndString", entry(databaseRecordGetIndString), nullptr);
  objects::addInterface(record, binding::interfaceClass(binding::Interface::tupleInterface));
}

}  // namespace kova::database

namespace database = kova::database;
using database::slotOf;
using kova::objects::Object;
using kova::values::String;

extern "C" {

// The value is locked for the caller, who must release it. A missing column gives nil.
String* getDatabaseRecordColumn(Object* record, String* column) {
  database::DbValue* entry = database::entryNamed(record, column);
  if (!entry) return nullptr;
  kova::values::lockString(entry->value);
  return entry->value;
}

void setDatabaseRecordColumn(Object* record, String* column, String* value) {
  database::setColumn(record, column, database::textOf(value), database::kindText);
}

double getDatabaseRecordDoubleColumn(Object* record, String* column) {
  bool found;
  std::string text = database::columnText(record, column, found);
  return found ? database::numericValue(text) : 0;
}

void setDatabaseRecordDoubleColumn(Object* record, String* column, double value) {
  database::setColumn(record, column, database::numberText(value), database::kindDouble);
}

int32_t getDatabaseRecordIntegerColumn(Object* record, String* column) {
  bool found;
  std::string text = database::columnText(record, column, found);
  return found ? database::decimalInteger(text) : 0;
}

void setDatabaseRecordIntegerColumn(Object* record, String* column, int32_t value) {
  database::setColumn(record, column, std::to_string(value), database::kindInteger);
}

// The text is parsed as varchar, so the "year-month-day hour:minute:second" text that dateText
// stores reads back as a Date.
Object* getDatabaseRecordDateColumn(Object* record, String* column) {
  bool found;
  std::string text = database::columnText(record, column, found);
  return found ? database::valueDate(database::typeVarchar, text.data(), int32_t(text.size())) : nullptr;
}

void setDatabaseRecordDateColumn(Object* record, String* column, Object* date) {
  // A nil date leaves the column as it was.
  if (date) database::setColumn(record, column, database::dateText(date), database::kindDate);
}

Object* getDatabaseRecordMacPictColumn(Object* record, String* column) {
  bool found;
  // There is no found check here. A missing column gives empty bytes, and pictureOfBytes turns
  // those into nil.
  std::string bytes = database::columnText(record, column, found);
  return database::pictureOfBytes(bytes.data(), bytes.size());
}

void setDatabaseRecordMacPictColumn(Object* record, String* column, Object* picture) {
  // Bitmap bytes are stored with the text kind, so the SQL path of databaseInsertRecord quotes
  // them.
  database::setColumn(record, column, database::pictureBytes(picture), database::kindText);
}

Object* getDatabaseRecordJPEGColumn(Object* record, String* column) {
  return getDatabaseRecordMacPictColumn(record, column);
}

void setDatabaseRecordJPEGColumn(Object* record, String* column, Object* picture) {
  setDatabaseRecordMacPictColumn(record, column, picture);
}

int32_t databaseRecordFieldCount(Object* record) {
  int32_t count = 0;
  // Counts every entry, named or appended.
  for (database::DbValue* entry = record ? database::entriesOf(record) : nullptr; entry; entry = entry->next) ++count;
  return count;
}

String* databaseRecordGetIndString(Object* record, int32_t index) {
  database::DbValue* entry = record ? database::entriesOf(record) : nullptr;
  // Index is 1-based: index 3 takes two steps from the head. An index past the end gives nil, and
  // so does an index of 0 or less.
  for (int32_t n = 1; entry && n < index; ++n) entry = entry->next;
  if (!entry || index < 1) return nullptr;
  kova::values::lockString(entry->value);
  return entry->value;
}

void databaseInsertRecord(Object* db, String* tableName, Object* record) {
  if (!db || !record) return;
  // Clears the error first, so a later error code belongs to this insert only.
  database::setDatabaseError(db, 0, "");
  void* handle;
  const uint32_t* table;
  if (!database::databaseEngine(db, handle, table)) return;
  // An engine with an insert operation gets the entry list itself. Otherwise an SQL insert is
  // built and executed.
  if (auto insert = slotOf<database::EngineInsert>(table, database::engineInsertSlot)) {
    insert(handle, tableName, database::entriesOf(record));
    return;
  }
  std::string names, values;
  // Names and values are appended in list order (newest first), so each value stays in the same
  // position as its column.
  for (database::DbValue* entry = database::entriesOf(record); entry; entry = entry->next) {
    if (!names.empty()) names += ",", values += ",";
    names += database::textOf(entry->column);
    std::string value = database::textOf(entry->value);
    // Integers and doubles go in as their stored text without quotes. Texts, dates and pictures
    // are quoted.
    if (entry->kind == database::kindInteger || entry->kind == database::kindDouble) {
      values += value;
      continue;
    }
    values += '\'';
    for (char c : value) {
      // Doubles each single quote, so O'Brien becomes 'O''Brien'.
      if (c == '\'') values += '\'';
      values += c;
    }
    values += '\'';
  }
  // The table and column names are inserted as they are, without quoting.
  database::sqlExecute(db, "insert into " + database::textOf(tableName) + " (" + names + ") values (" + values + ")");
}

}  // extern "C"
