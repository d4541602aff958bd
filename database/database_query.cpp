// ScrollableCursor, every row of a cursor read at once as texts and kept in
// a run so any row can be read directly, and DatabaseQuery, a list data
// source that runs its SQL into a ScrollableCursor and tells its receivers
// when the rows change.
#include <string>

#include "binding/interfaces.h"
#include "binding/receiver_list.h"
#include "database/database_entries.h"
#include "database/database_registry.h"
#include "database/field_text.h"
#include "database/sort_run.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/main_loop.h"
#include "ui/window_entries.h"

namespace kova::database {

// Appends an unnamed value to a record (database_record.cpp).
void appendRecordValue(objects::Object* record, const std::string& text);

namespace {

using objects::Object;
using values::String;

SortRun*& runOf(Object* scrollable) { return objects::field<SortRun*>(scrollable, scrollableRunField); }
// The receiver list is stored inside the object itself, so its address is returned rather than a
// stored pointer.
binding::ReceiverList* receiversOf(Object* query) {
  return &objects::field<binding::ReceiverList>(query, queryReceiversField);
}

void destroyScrollable(void* object, objects::ClassRecord*) {
  auto* scrollable = static_cast<Object*>(object);
  // The run belongs to the scrollable cursor and dies with it.
  delete runOf(scrollable);
  runOf(scrollable) = nullptr;
}

void destroyQuery(void* object, objects::ClassRecord*) {
  auto* query = static_cast<Object*>(object);
  // Receivers are dropped first, then every object and string the query holds is released.
  binding::removeAllReceivers(receiversOf(query));
  objects::assignObject(objects::field<Object*>(query, queryDatabaseField), nullptr);
  objects::assignObject(objects::field<Object*>(query, queryResultField), nullptr);
  values::assignString(objects::field<String*>(query, querySQLField), nullptr);
  values::assignString(objects::field<String*>(query, queryParameterField), nullptr);
}

void runQuery(Object* query, bool notify) {
  // The mark is set before anything can fail, so databaseQueryGetCount does not try again after a
  // failed or empty query.
  objects::field<uint8_t>(query, queryHasRunField) = 1;
  // The previous result is released first, so nil database, empty SQL or a failed select all leave
  // zero rows.
  objects::assignObject(objects::field<Object*>(query, queryResultField), nullptr);
  Object* database = objects::field<Object*>(query, queryDatabaseField);
  String* sql = objects::field<String*>(query, querySQLField);
  if (database && values::stringLength(sql) > 0) {
    std::string text(values::stringCText(sql), size_t(values::stringLength(sql)));
    String* parameter = objects::field<String*>(query, queryParameterField);
    std::string value(values::stringCText(parameter), size_t(values::stringLength(parameter)));
    // Every "%1" is replaced by the parameter, and the search resumes after the inserted text, so
    // a parameter holding "%1" is never expanded again. Example: "where a=%1 or b=%1" with "7"
    // becomes "where a=7 or b=7".
    for (size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + value.size()))
      text.replace(at, 2, value);
    String* statement = values::makeString(text.data(), int32_t(text.size()));
    Object* cursor = databaseSQLSelect(database, statement);
    values::unlockString(statement);
    if (cursor) {
      // The query keeps the new scrollable cursor; the select's cursor is released once its rows
      // are copied.
      objects::field<Object*>(query, queryResultField) = newScrollableCursor(cursor);
      objects::unlockObject(cursor);
    }
  }
  // Only runs started by RunQuery or SetParameter notify; the lazy run from GetCount does not.
  if (notify) binding::broadcastListDataReload(receiversOf(query));
}

template <typename F>
const void* entry(F* function) {
  return reinterpret_cast<const void*>(function);
}

const objects::ValueType stringType{"String"};

}  // namespace

void registerQueryClass() {
  objects::ClassRecord* scrollable = objects::findBuiltinClass("ScrollableCursor");
  objects::ClassRecord* query = objects::findBuiltinClass("DatabaseQuery");
  if (!scrollable || !query || scrollable->destructor) return;
  scrollable->instanceSize = scrollableSize;
  scrollable->destructor = destroyScrollable;
  objects::addMethod(scrollable, "GetCount", entry(scrollableCursorGetCount), nullptr);
  objects::addMethod(scrollable, "GetRow", entry(scrollableCursorGetRow), nullptr);

  query->instanceSize = databaseQuerySize;
  query->destructor = destroyQuery;
  objects::addProperty(query, "Database", objects::findBuiltinClass("Database"), true, entry(ui::objectFieldGetter),
                       entry(ui::objectFieldSetter), queryDatabaseField);
  objects::addProperty(query, "SQLQuery", &stringType, false, entry(stringGetter), entry(stringSetter),
                       querySQLField);
  objects::addMethod(query, "RunQuery", entry(databaseQueryRunQuery), nullptr);
  objects::addMethod(query, "SetParameter", entry(databaseQuerySetParameter), nullptr);
  objects::addMethod(query, "GetCount", entry(databaseQueryGetCount), nullptr);
  objects::addMethod(query, "GetRow", entry(databaseQueryGetRow), nullptr);
  objects::addMethod(query, "addListDataNotificationReceiver", entry(databaseQueryAddReceiver), nullptr);
  objects::addMethod(query, "removeListDataNotificationReceiver", entry(databaseQueryRemoveReceiver), nullptr);
  objects::addInterface(query, binding::interfaceClass(binding::Interface::listDataProvider));
  objects::addInterface(query, binding::interfaceClass(binding::Interface::listDataNotifier));
}

}  // namespace kova::database

namespace database = kova::database;
using kova::objects::Object;
using kova::values::String;

extern "C" {

Object* newScrollableCursor(Object* cursor) {
  Object* scrollable = kova::objects::createObject(kova::objects::findBuiltinClass("ScrollableCursor"));
  if (!scrollable) return nullptr;
  auto* run = new database::SortRun;
  database::runOf(scrollable) = run;
  // A run that fails to open, or a nil cursor, still yields a scrollable cursor, which then
  // reports zero rows.
  if (!run->open() || !cursor) return scrollable;
  database::Row texts;
  while (!cursorEOFGetter(cursor)) {
    // The field count is read again for each row, and the row is refilled to that size.
    int32_t count = cursorFieldCount(cursor);
    texts.assign(size_t(count), {});
    for (int32_t column = 0; column < count; ++column) {
      // Fields are fetched by 1-based index, so column 0 asks for field 1.
      Object* field = cursorGetFieldByIndex(cursor, column + 1);
      String* text = cursorFieldStringValueGetter(field);
      // Every value is kept as its text, whatever the column's type.
      texts[size_t(column)] = {database::typeVarchar,
                               std::string(kova::values::stringCText(text), size_t(kova::values::stringLength(text)))};
      kova::values::unlockString(text);
      kova::objects::unlockObject(field);
    }
    // If an append fails, reading stops and the rows stored so far are kept.
    if (!run->append(texts)) break;
    cursorMoveNext(cursor);
    // Yields to the main loop after each row, so a long read does not stall the rest of the
    // program.
    RuntimeBackgroundTask();
  }
  return scrollable;
}

int32_t scrollableCursorGetCount(Object* scrollable) {
  return scrollable && database::runOf(scrollable) ? database::runOf(scrollable)->rowCount() : 0;
}

Object* scrollableCursorGetRow(Object* scrollable, int32_t index) {
  // Indexes are 1-based: index 1 reads run row 0, and 0 or anything past the count gives nil.
  if (index < 1 || index > scrollableCursorGetCount(scrollable)) return nullptr;
  database::Row row;
  if (!database::runOf(scrollable)->read(index - 1, row)) return nullptr;
  Object* record = kova::objects::createObject(kova::objects::findBuiltinClass("DatabaseRecord"));
  if (!record) return nullptr;
  // Values go into the record unnamed, in column order.
  for (const database::ColumnValue& value : row) database::appendRecordValue(record, value.bytes);
  return record;
}

void databaseQueryRunQuery(Object* query) {
  if (query) database::runQuery(query, true);
}

void databaseQuerySetParameter(Object* query, String* parameter) {
  if (!query) return;
  kova::values::assignString(kova::objects::field<String*>(query, database::queryParameterField), parameter);
  // Setting a parameter reruns the query at once and notifies receivers.
  database::runQuery(query, true);
}

int32_t databaseQueryGetCount(Object* query) {
  if (!query) return 0;
  // The first count runs the query without notifying; later counts use the stored result.
  if (!kova::objects::field<uint8_t>(query, database::queryHasRunField)) database::runQuery(query, false);
  return scrollableCursorGetCount(kova::objects::field<Object*>(query, database::queryResultField));
}

Object* databaseQueryGetRow(Object* query, int32_t index) {
  if (!query) return nullptr;
  // This never runs the query; before a run there is no result, and the count check then gives
  // nil.
  return scrollableCursorGetRow(kova::objects::field<Object*>(query, database::queryResultField), index);
}

void databaseQueryAddReceiver(Object* query, Object* receiver) {
  if (query) kova::binding::addReceiver(database::receiversOf(query), receiver);
}

void databaseQueryRemoveReceiver(Object* query, Object* receiver) {
  if (query) kova::binding::removeReceiver(database::receiversOf(query), receiver);
}

}  // extern "C"
