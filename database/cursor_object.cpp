// DatabaseCursor and DatabaseCursorField: a cursor object over any cursor
// table, its row position and pending edits, and the fields that read and
// edit its current row. Invariants: a cursor with a handle has its table;
// pending edits exist only while editing and hold one edit per column.
#include <cmath>
#include <cstring>
#include <string>

#include "binding/interfaces.h"
#include "database/database_entries.h"
#include "database/database_registry.h"
#include "database/field_text.h"
#include "database/query_cursor.h"
#include "database/value_conversion.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "runtime/allocator.h"
#include "values/case_folding.h"

namespace kova::database {
namespace {

using objects::Object;
using values::String;

// Each accessor returns a reference into the object's storage, so assigning to the result writes
// the field.
void*& handleOf(Object* cursor) { return objects::field<void*>(cursor, cursorHandleField); }
const uint32_t*& tableOf(Object* cursor) { return objects::field<const uint32_t*>(cursor, cursorTableField); }
Object*& databaseOf(Object* cursor) { return objects::field<Object*>(cursor, cursorDatabaseField); }
uint8_t& eofOf(Object* cursor) { return objects::field<uint8_t>(cursor, cursorEOFField); }
uint8_t& bofOf(Object* cursor) { return objects::field<uint8_t>(cursor, cursorBOFField); }
uint8_t& editingOf(Object* cursor) { return objects::field<uint8_t>(cursor, cursorEditingField); }
DbEdit*& editsOf(Object* cursor) { return objects::field<DbEdit*>(cursor, cursorEditsField); }

Object*& fieldCursorOf(Object* field) { return objects::field<Object*>(field, fieldCursorField); }
int32_t fieldIndexOf(Object* field) { return objects::field<int32_t>(field, fieldIndexField); }

// Pairs the handle with its table for the slot calls next(), columnCount() and columnName().
CursorRef refOf(Object* cursor) { return {handleOf(cursor), tableOf(cursor)}; }

std::string textOf(const String* text) {
  return std::string(reinterpret_cast<const char*>(values::stringBytes(text)), size_t(values::stringLength(text)));
}

// The list head is cleared before the walk, so the cursor never points at a record that has
// already been freed. Each edit's String is unlocked before its record is destroyed.
void dropEdits(Object* cursor) {
  DbEdit* edit = editsOf(cursor);
  editsOf(cursor) = nullptr;
  while (edit) {
    DbEdit* next = edit->next;
    values::unlockString(edit->text);
    runtime::destroyRecord(edit);
    edit = next;
  }
}

// A linear search. setEdit keeps at most one edit per column, so the first hit is the only one.
DbEdit* pendingEdit(Object* cursor, int32_t column) {
  for (DbEdit* edit = editsOf(cursor); edit; edit = edit->next)
    if (edit->column == column) return edit;
  return nullptr;
}

// Records a pending edit of the field's column, replacing an earlier one;
// nothing while the cursor is not editing.
void setEdit(Object* field, const std::string& text) {
  if (!field) return;
  Object* cursor = fieldCursorOf(field);
  if (!cursor || !editingOf(cursor)) return;
  int32_t column = fieldIndexOf(field);
  String* value = values::makeString(text.data(), int32_t(text.size()));
  // A second edit of a column unlocks the old text and reuses the record, which keeps one edit per
  // column.
  if (DbEdit* edit = pendingEdit(cursor, column)) {
    values::unlockString(edit->text);
    edit->text = value;
    return;
  }
  // A new edit goes on the front of the list, so the list runs newest first.
  auto* edit = static_cast<DbEdit*>(runtime::createRecord(sizeof(DbEdit)));
  edit->column = column;
  edit->text = value;
  edit->next = editsOf(cursor);
  editsOf(cursor) = edit;
}

// The field's value as the cursor reports it; false at BOF or EOF, on a
// closed cursor, or for a nil field.
struct FieldValue {
  uint8_t type = typeNull;
  const void* bytes = nullptr;
  int32_t length = 0;
};

// Reading needs a field with a cursor, an open handle, a position on a row, and a column-value
// slot in the cursor's table. Null bytes force the length to 0. Every true result must be followed
// by releaseField, as each caller here does.
bool readField(Object* field, FieldValue& value) {
  if (!field) return false;
  Object* cursor = fieldCursorOf(field);
  if (!cursor || !handleOf(cursor) || eofOf(cursor) || bofOf(cursor)) return false;
  auto read = slotOf<CursorColumnValue>(tableOf(cursor), cursorColumnValueSlot);
  if (!read) return false;
  read(handleOf(cursor), fieldIndexOf(field), &value.bytes, &value.type, &value.length);
  if (!value.bytes) value.length = 0;
  return true;
}

// Only called after readField returned true. The release slot is optional.
void releaseField(Object* field) {
  Object* cursor = fieldCursorOf(field);
  if (auto release = slotOf<CursorReleaseValue>(tableOf(cursor), cursorReleaseValueSlot)) release(handleOf(cursor));
}

// At BOF or EOF no field has a value, not even a pending edit.
bool onRow(Object* field) {
  Object* cursor = field ? fieldCursorOf(field) : nullptr;
  return cursor && handleOf(cursor) && !eofOf(cursor) && !bofOf(cursor);
}

// A pending edit counts only while the cursor is on a row.
const String* editOf(Object* field) {
  if (!onRow(field)) return nullptr;
  DbEdit* edit = pendingEdit(fieldCursorOf(field), fieldIndexOf(field));
  return edit ? edit->text : nullptr;
}

// A pending edit wins over the stored value. Off a row, the result is empty text.
std::string fieldText(Object* field) {
  if (const String* edit = editOf(field)) return textOf(edit);
  FieldValue value;
  if (!readField(field, value)) return "";
  std::string text = valueText(value.type, value.bytes, value.length);
  releaseField(field);
  return text;
}

// Edit text goes through numericValue. Off a row, the result is 0.
double fieldNumber(Object* field) {
  if (const String* edit = editOf(field)) return numericValue(textOf(edit));
  FieldValue value;
  if (!readField(field, value)) return 0;
  double number = valueNumber(value.type, value.bytes, value.length);
  releaseField(field);
  return number;
}

String* counted(const std::string& text) { return values::makeString(text.data(), int32_t(text.size())); }

// Reads only the stored bytes, so a pending picture edit does not show here. A negative length
// becomes 0.
Object* fieldPicture(Object* field) {
  FieldValue value;
  if (!readField(field, value)) return nullptr;
  Object* picture = pictureOfBytes(value.bytes, size_t(value.length > 0 ? value.length : 0));
  releaseField(field);
  return picture;
}

// A picture edit is stored as the picture's bytes, held as edit text.
void setPictureEdit(Object* field, Object* picture) { setEdit(field, pictureBytes(picture)); }

// Applies the pending edits of a cursor: through its replace operation,
// else the engine's cursor update, else as UPDATE statements built from
// each column's update information.
void applyEdits(Object* cursor) {
  DbEdit* edits = editsOf(cursor);
  // With no edits or a closed cursor there is nothing to apply.
  if (!edits || !handleOf(cursor)) return;
  if (auto replace = slotOf<CursorReplace>(tableOf(cursor), cursorReplaceSlot)) {
    replace(handleOf(cursor), edits);
    return;
  }
  Object* database = databaseOf(cursor);
  void* engine;
  const uint32_t* engineTable;
  // Without an engine nothing is written, and cursorUpdate then drops the edits anyway.
  if (!databaseEngine(database, engine, engineTable)) return;
  if (auto update = slotOf<EngineCursorUpdate>(engineTable, engineCursorUpdateSlot)) {
    update(engine, edits);
    return;
  }
  auto info = slotOf<CursorUpdateInfo>(tableOf(cursor), cursorUpdateInfoSlot);
  // An UPDATE made from edits runs through a table select whose cursor may
  // come back here: statements are made once, never from inside one.
  static int32_t generating = 0;
  if (!info || generating > 0) return;
  struct Statement {
    std::string table, where, assignments;
  };
  std::vector<Statement> statements;
  // Oldest edit first, so assignments read in the order they were made.
  std::vector<DbEdit*> ordered;
  // Inserting each edit at the front reverses the list: edits held as C, B, A become A, B, C.
  for (DbEdit* edit = edits; edit; edit = edit->next) ordered.insert(ordered.begin(), edit);
  for (DbEdit* edit : ordered) {
    const char *text1 = nullptr, *text2 = nullptr;
    int32_t length1 = 0, length2 = 0;
    // The info slot gives a target of the form table!column and the text of a WHERE clause. A null
    // pointer becomes empty text.
    info(handleOf(cursor), edit->column, &text1, &length1, &text2, &length2);
    std::string target(text1 ? text1 : "", size_t(text1 ? length1 : 0));
    std::string where(text2 ? text2 : "", size_t(text2 ? length2 : 0));
    // The target is split at its first '!'. For example, "People!Name" gives table People and
    // column Name; with no '!', the whole text is the table and the column is empty.
    size_t bang = target.find('!');
    std::string table = target.substr(0, bang);
    std::string column = bang == std::string::npos ? std::string() : target.substr(bang + 1);
    std::string value;
    // Each quote is doubled, so O'Brien becomes O''Brien inside the literal.
    for (char c : textOf(edit->text)) {
      if (c == '\'') value += '\'';
      value += c;
    }
    std::string assignment = "[" + column + "] = '" + value + "'";
    Statement* same = nullptr;
    // Edits with the same WHERE text and a table name equal except for case share one statement.
    // Merging keeps such statements unique.
    for (Statement& statement : statements)
      if (statement.where == where &&
          values::foldCompareCounted(reinterpret_cast<const uint8_t*>(statement.table.data()),
                                     int32_t(statement.table.size()), reinterpret_cast<const uint8_t*>(table.data()),
                                     int32_t(table.size())) == 0)
        same = &statement;
    if (same) {
      same->assignments += ", " + assignment;
    } else {
      statements.push_back({table, where, assignment});
    }
  }
  // The counter stays raised for the whole run, so an applyEdits reached again from inside a
  // statement returns at the check above.
  ++generating;
  for (const Statement& statement : statements)
    sqlExecute(database, "UPDATE [" + statement.table + "] SET " + statement.assignments + " WHERE " + statement.where);
  --generating;
}

// Closing releases the handle and unlocks the database before the cursor is forgotten.
void destroyCursor(void* object, objects::ClassRecord*) {
  auto* cursor = static_cast<Object*>(object);
  cursorClose(cursor);
  forgetCursor(cursor);
}

// Drops the lock that newField took on the cursor.
void destroyField(void* object, objects::ClassRecord*) {
  auto* field = static_cast<Object*>(object);
  objects::assignObject(fieldCursorOf(field), nullptr);
}

// The class records, found by name once they exist: built-in classes are
// registered once and never move.
objects::ClassRecord* builtinClass(objects::ClassRecord*& kept, const char* name) {
  // The lookup is repeated until it finds the class, and the result is kept after that.
  if (!kept) kept = objects::findBuiltinClass(name);
  return kept;
}

objects::ClassRecord* cursorClass() {
  static objects::ClassRecord* kept = nullptr;
  return builtinClass(kept, "DatabaseCursor");
}

objects::ClassRecord* fieldClass() {
  static objects::ClassRecord* kept = nullptr;
  return builtinClass(kept, "DatabaseCursorField");
}

// The field locks its cursor, so the cursor outlives every field made from it. The column number
// is zero-based.
Object* newField(Object* cursor, int32_t column) {
  Object* field = objects::createObject(fieldClass());
  if (!field) return nullptr;
  objects::lockObject(cursor);
  fieldCursorOf(field) = cursor;
  objects::field<int32_t>(field, fieldIndexField) = column;
  return field;
}

template <typename F>
const void* entry(F* function) {
  return reinterpret_cast<const void*>(function);
}

const objects::ValueType stringType{"String"}, integerType{"Integer"}, booleanType{"Boolean"}, doubleType{"Double"};

}  // namespace

// A null handle gives nullptr. If the object cannot be made, the handle is closed through its slot
// so it does not stay open. Creation moves to the first row: with no row, both EOF and BOF are 1;
// with a row, both are 0.
Object* wrapCursor(void* handle, const uint32_t* table, Object* database) {
  if (!handle) return nullptr;
  Object* cursor = objects::createObject(cursorClass());
  if (!cursor) {
    if (auto close = slotOf<CursorClose>(table, cursorCloseSlot)) close(handle);
    return nullptr;
  }
  handleOf(cursor) = handle;
  tableOf(cursor) = table;
  if (database) objects::lockObject(database);
  databaseOf(cursor) = database;
  registerCursor(cursor);
  bool row = refOf(cursor).next();
  eofOf(cursor) = row ? 0 : 1;
  bofOf(cursor) = eofOf(cursor);
  return cursor;
}

// A temporary field reuses setEdit's rules, so nothing is recorded unless the cursor is editing.
// The field is unlocked right after.
void setCursorEdit(Object* cursor, int32_t column, const std::string& text) {
  Object* field = newField(cursor, column);
  setEdit(field, text);
  objects::unlockObject(field);
}

objects::Object* cursorObject(QueryCursor* cursor, objects::Object* database) {
  return cursor ? wrapCursor(cursor, cursor->table(), database) : nullptr;
}

// Nothing is done if either class is missing or the cursor class already has its destructor, so a
// second call changes nothing. A property with a null setter can only be read.
void registerCursorClasses() {
  objects::ClassRecord* cursor = objects::findBuiltinClass("DatabaseCursor");
  objects::ClassRecord* field = objects::findBuiltinClass("DatabaseCursorField");
  if (!cursor || !field || cursor->destructor) return;
  cursor->instanceSize = cursorSize;
  cursor->destructor = destroyCursor;
  objects::addProperty(cursor, "BOF", &booleanType, false, entry(cursorBOFGetter), nullptr, -1);
  objects::addProperty(cursor, "EOF", &booleanType, false, entry(cursorEOFGetter), nullptr, -1);
  objects::addProperty(cursor, "FieldCount", &integerType, false, entry(cursorFieldCount), nullptr, -1);
  const std::pair<const char*, const void*> methods[] = {
      {"MoveNext", entry(cursorMoveNext)}, {"Field", entry(cursorGetFieldByName)},
      {"IdxField", entry(cursorGetFieldByIndex)}, {"DeleteRecord", entry(cursorDeleteRecord)},
      {"Edit", entry(cursorEdit)}, {"Update", entry(cursorUpdate)}, {"Close", entry(cursorClose)},
  };
  for (const auto& [name, code] : methods) objects::addMethod(cursor, name, code, nullptr);

  field->instanceSize = cursorFieldSize;
  field->destructor = destroyField;
  objects::ClassRecord* dateClass = objects::findBuiltinClass("Date");
  objects::ClassRecord* pictureClass = objects::findBuiltinClass("Picture");
  objects::addProperty(field, "Name", &stringType, false, entry(cursorFieldNameGetter), nullptr, -1);
  objects::addProperty(field, "StringValue", &stringType, false, entry(cursorFieldStringValueGetter),
                       entry(cursorFieldStringValueSetter), -1);
  objects::addProperty(field, "DoubleValue", &doubleType, false, entry(cursorFieldDoubleValueGetter),
                       entry(cursorFieldDoubleValueSetter), -1);
  objects::addProperty(field, "IntegerValue", &integerType, false, entry(cursorFieldIntegerValueGetter),
                       entry(cursorFieldIntegerValueSetter), -1);
  objects::addProperty(field, "NativeValue", &stringType, false, entry(cursorFieldNativeValueGetter), nullptr, -1);
  objects::addProperty(field, "DateValue", dateClass, true, entry(cursorFieldDateValueGetter),
                       entry(cursorFieldDateValueSetter), -1);
  objects::addProperty(field, "MacPictValue", pictureClass, true, entry(cursorFieldMactPictGetter),
                       entry(cursorFieldMactPictSetter), -1);
  objects::addProperty(field, "JPEGValue", pictureClass, true, entry(cursorFieldJPEGGetter),
                       entry(cursorFieldJPEGSetter), -1);
  objects::addMethod(field, "getString", entry(databaseCursorFieldGetString), nullptr);
  objects::addMethod(field, "setString", entry(databaseCursorFieldSetString), nullptr);
  objects::addInterface(field, binding::interfaceClass(binding::Interface::stringProvider));
  objects::addInterface(field, binding::interfaceClass(binding::Interface::stringInterface));
}

}  // namespace kova::database

namespace database = kova::database;
using database::slotOf;
using kova::objects::Object;
using kova::values::String;

extern "C" {

// A cursor made here has no database, so edits cannot fall back to the engine or to UPDATE
// statements.
Object* KOVAdbCursorFromDBCursor(void* handle, const uint32_t* cursorTable) {
  return database::wrapCursor(handle, cursorTable, nullptr);
}

// A nil cursor reads as both BOF and EOF.
uint8_t cursorBOFGetter(Object* cursor) { return cursor ? database::bofOf(cursor) : 1; }
uint8_t cursorEOFGetter(Object* cursor) { return cursor ? database::eofOf(cursor) : 1; }

// A closed cursor has no fields.
int32_t cursorFieldCount(Object* cursor) {
  return cursor && database::handleOf(cursor) ? database::refOf(cursor).columnCount() : 0;
}

// Moving discards pending edits without applying them and ends editing. EOF is set when the cursor
// is closed or has no next row. The row counter counts every call, including the one that reaches
// the end; on a one-row cursor, the first MoveNext sets EOF.
void cursorMoveNext(Object* cursor) {
  if (!cursor) return;
  database::dropEdits(cursor);
  database::editingOf(cursor) = 0;
  database::bofOf(cursor) = 0;
  if (!database::handleOf(cursor) || !database::refOf(cursor).next()) database::eofOf(cursor) = 1;
  ++kova::objects::field<int32_t>(cursor, database::cursorRowField);
}

// Returns the first column whose name matches, ignoring case. It returns nullptr when no column
// matches or the cursor is closed.
Object* cursorGetFieldByName(Object* cursor, String* name) {
  if (!cursor || !database::handleOf(cursor)) return nullptr;
  database::CursorRef ref = database::refOf(cursor);
  int32_t count = ref.columnCount();
  std::string wanted = database::textOf(name);
  for (int32_t column = 0; column < count; ++column) {
    std::string candidate = ref.columnName(column);
    if (kova::values::foldCompareCounted(reinterpret_cast<const uint8_t*>(candidate.data()),
                                         int32_t(candidate.size()), reinterpret_cast<const uint8_t*>(wanted.data()),
                                         int32_t(wanted.size())) == 0)
      return database::newField(cursor, column);
  }
  return nullptr;
}

Object* cursorGetFieldByIndex(Object* cursor, int32_t index) {
  // Indexes start at 1, so index 1 is column 0. Out of range, or on a closed cursor, the result is
  // nullptr.
  if (index < 1 || index > cursorFieldCount(cursor)) return nullptr;
  return database::newField(cursor, index - 1);
}

void cursorDeleteRecord(Object* cursor) {
  // Deleting is skipped at EOF or on a closed cursor. The delete slot is optional.
  if (!cursor || database::eofOf(cursor) || !database::handleOf(cursor)) return;
  if (auto remove = slotOf<database::CursorDelete>(database::tableOf(cursor), database::cursorDeleteSlot))
    remove(database::handleOf(cursor));
}

void cursorEdit(Object* cursor) {
  if (!cursor) return;
  // Editing is turned on whether or not the table has an edit slot.
  database::editingOf(cursor) = 1;
  if (auto edit = slotOf<database::CursorEdit>(database::tableOf(cursor), database::cursorEditSlot))
    edit(database::handleOf(cursor));
}

void cursorUpdate(Object* cursor) {
  if (!cursor) return;
  // Edits are applied only while editing, but they are dropped and editing ends in every case.
  if (database::editingOf(cursor)) database::applyEdits(cursor);
  database::dropEdits(cursor);
  database::editingOf(cursor) = 0;
}

void cursorClose(Object* cursor) {
  if (!cursor) return;
  database::dropEdits(cursor);
  database::editingOf(cursor) = 0;
  // The handle and table are cleared and EOF is set before the close slot runs, so the cursor
  // reads as closed from then on. A second close finds no handle and calls no slot.
  void* handle = database::handleOf(cursor);
  const uint32_t* table = database::tableOf(cursor);
  database::handleOf(cursor) = nullptr;
  database::tableOf(cursor) = nullptr;
  database::eofOf(cursor) = 1;
  database::forgetCursor(cursor);
  if (handle)
    if (auto close = slotOf<database::CursorClose>(table, database::cursorCloseSlot)) close(handle);
  kova::objects::assignObject(database::databaseOf(cursor), nullptr);
}

String* cursorFieldNameGetter(Object* field) {
  if (!field) return nullptr;
  Object* cursor = database::fieldCursorOf(field);
  if (!cursor || !database::handleOf(cursor)) return nullptr;
  return database::counted(database::refOf(cursor).columnName(database::fieldIndexOf(field)));
}

String* cursorFieldStringValueGetter(Object* field) {
  // A text value becomes the String straight from the cursor's bytes.
  database::FieldValue value;
  // With a pending edit, or off a row, the value comes from fieldText: the edit's text, or empty
  // text.
  if (database::editOf(field) || !database::readField(field, value)) return database::counted(database::fieldText(field));
  // Text types become a String straight from the cursor's bytes; other types are formatted by
  // valueText.
  String* text = database::valueIsText(value.type)
                     ? kova::values::makeString(value.bytes, value.length)
                     : database::counted(database::valueText(value.type, value.bytes, value.length));
  database::releaseField(field);
  return text;
}
void cursorFieldStringValueSetter(Object* field, String* value) { database::setEdit(field, database::textOf(value)); }
double cursorFieldDoubleValueGetter(Object* field) { return database::fieldNumber(field); }
void cursorFieldDoubleValueSetter(Object* field, double value) { database::setEdit(field, database::numberText(value)); }

int32_t cursorFieldIntegerValueGetter(Object* field) {
  // Rounds, then clamps to the Integer range. A NaN fails the first test and gives INT32_MIN; 3.5
  // gives 4, and 3e9 gives INT32_MAX.
  double value = std::round(database::fieldNumber(field));
  if (!(value >= -2147483648.0)) return INT32_MIN;
  if (value > 2147483647.0) return INT32_MAX;
  return int32_t(value);
}

void cursorFieldIntegerValueSetter(Object* field, int32_t value) { database::setEdit(field, std::to_string(value)); }

// Returns the raw stored bytes and ignores any pending edit. Off a row, the result is nullptr.
String* cursorFieldNativeValueGetter(Object* field) {
  database::FieldValue value;
  if (!database::readField(field, value)) return nullptr;
  String* bytes = kova::values::makeString(value.bytes, value.length);
  database::releaseField(field);
  return bytes;
}

Object* cursorFieldDateValueGetter(Object* field) {
  // Edit text is read as a varchar to make the date.
  if (const String* edit = database::editOf(field)) {
    std::string text = database::textOf(edit);
    return database::valueDate(database::typeVarchar, text.data(), int32_t(text.size()));
  }
  database::FieldValue value;
  if (!database::readField(field, value)) return nullptr;
  Object* date = database::valueDate(value.type, value.bytes, value.length);
  database::releaseField(field);
  return date;
}

void cursorFieldDateValueSetter(Object* field, Object* date) {
  // A nil date records no edit.
  if (date) database::setEdit(field, database::dateText(date));
}

// Both picture properties read and write the same way through fieldPicture and setPictureEdit.
Object* cursorFieldMactPictGetter(Object* field) { return database::fieldPicture(field); }
void cursorFieldMactPictSetter(Object* field, Object* picture) { database::setPictureEdit(field, picture); }
Object* cursorFieldJPEGGetter(Object* field) { return database::fieldPicture(field); }
void cursorFieldJPEGSetter(Object* field, Object* picture) { database::setPictureEdit(field, picture); }

// getString and setString behave exactly as the StringValue property does.
String* databaseCursorFieldGetString(Object* field) { return cursorFieldStringValueGetter(field); }
void databaseCursorFieldSetString(Object* field, String* value) { cursorFieldStringValueSetter(field, value); }

}  // extern "C"
