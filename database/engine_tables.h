// The two function tables through which the database classes drive an
// engine, the built-in one and a plug-in's alike, and the records passed
// through them. A table is an array of machine words; a missing operation
// is a null word. Every operation is a plain cdecl function taking the
// engine's or the cursor's opaque handle first. Lists are singly linked
// records of 32-bit words; their Strings belong to the list.
#pragma once
#include <cstdint>

#include "database/file_format.h"
#include "objects/object.h"
#include "values/string.h"

namespace kova::database {

constexpr int32_t tableVersion = 4;

// ---- engine table
constexpr int32_t engineTableWords = 28;
enum EngineSlot : int32_t {
  engineVersionSlot = 0,
  engineOwnerSlot = 1,
  engineCloseSlot = 2,
  engineTableSchemaSlot = 3,
  engineFieldSchemaSlot = 4,
  engineSQLSelectSlot = 5,
  engineSQLExecuteSlot = 6,
  engineCreateTableSlot = 7,
  engineInsertSlot = 8,
  engineTableSelectSlot = 9,
  engineCursorUpdateSlot = 10,
  engineAddColumnSlot = 11,
  engineErrorCodeSlot = 13,
  engineErrorMessageSlot = 14,
  engineCommitSlot = 15,
  engineRollbackSlot = 16,
  enginePropertySlot = 17,
};

// ---- cursor table
constexpr int32_t cursorTableWords = 14;
enum CursorSlot : int32_t {
  cursorVersionSlot = 0,
  cursorOwnerSlot = 1,
  cursorCloseSlot = 2,
  cursorColumnCountSlot = 3,
  cursorColumnNameSlot = 4,
  cursorColumnValueSlot = 6,
  cursorReleaseValueSlot = 7,
  cursorNextSlot = 8,
  cursorDeleteSlot = 9,
  cursorUpdateInfoSlot = 11,
  cursorReplaceSlot = 12,
  cursorEditSlot = 13,
};

// Column values cross the cursor table with the stored type codes of the
// file format; 0 is NULL.
constexpr uint8_t typeNull = 0;

// A column of create table (in definition order) or of add column.
struct DbColumn {
  DbColumn* next;
  values::String* name;
  int32_t type;
  int32_t nullable;   // 1 when the column accepts NULL
};

// (column, value text, kind) of an insert; kinds 3 integer, 7 double,
// 8 date, 5 text. A DatabaseRecord keeps its entries in this form.
struct DbValue {
  DbValue* next;
  values::String* column;
  values::String* value;
  int32_t kind;
};

// A column name of a table select's select list; the single name "*"
// stands for every column in the table's order.
struct DbName {
  DbName* next;
  values::String* name;
};

// A node of a table select's filter: AND (64) and OR (65) use left and
// right; a comparison (0 "=", 1 "<", 2 ">", 3 "<=", 4 ">=", 5 "<>", 6 LIKE,
// 7 NOT LIKE, 8 IS NULL, 9 IS NOT NULL) uses column and literal.
struct DbFilter {
  DbFilter* left;
  DbFilter* right;
  int32_t op;
  values::String* column;
  values::String* literal;
};
enum FilterOp : int32_t {
  opEqual = 0, opLess = 1, opGreater = 2, opLessEqual = 3, opGreaterEqual = 4, opNotEqual = 5,
  opLike = 6, opNotLike = 7, opIsNull = 8, opIsNotNull = 9, opAnd = 64, opOr = 65,
};

// A pending edit of the current row: result column (0-based) and new text.
struct DbEdit {
  DbEdit* next;
  int32_t column;
  values::String* text;
};

// ---- the operations' shapes
using EngineClose = void (*)(void* engine);
using EngineSchema = objects::Object* (*)(void* engine);
using EngineFieldSchema = objects::Object* (*)(void* engine, values::String* table);
using EngineSQLSelect = objects::Object* (*)(void* engine, values::String* text);
using EngineSQLExecute = uint8_t (*)(void* engine, values::String* text);
using EngineCreateTable = void (*)(void* engine, values::String* name, DbColumn* columns, const uint8_t* keyColumns,
                                   int32_t keyCount);
using EngineInsert = void (*)(void* engine, values::String* table, DbValue* values);
using EngineTableSelect = objects::Object* (*)(void* engine, values::String* table, DbName* columns, DbFilter* filter);
using EngineCursorUpdate = void (*)(void* engine, DbEdit* edits);
using EngineAddColumn = void (*)(void* engine, values::String* table, DbColumn* column);
using EngineErrorCode = int32_t (*)(void* engine);
using EngineErrorMessage = values::String* (*)(void* engine);   // locked for the caller
using EngineTransaction = void (*)(void* engine);
using EngineProperty = objects::Object* (*)(void* engine, values::String* name);

using CursorClose = void (*)(void* cursor);
using CursorColumnCount = int32_t (*)(void* cursor);
using CursorColumnName = values::String* (*)(void* cursor, int32_t column);   // locked for the caller
using CursorColumnValue = void (*)(void* cursor, int32_t column, const void** bytes, uint8_t* type, int32_t* length);
using CursorReleaseValue = void (*)(void* cursor);
using CursorNext = uint8_t (*)(void* cursor);
using CursorDelete = void (*)(void* cursor);
// Text 1 is table "!" column, text 2 a WHERE text naming the current row;
// both stay valid until the cursor's next call.
using CursorUpdateInfo = void (*)(void* cursor, int32_t column, const char** text1, int32_t* length1,
                                  const char** text2, int32_t* length2);
using CursorReplace = void (*)(void* cursor, DbEdit* edits);
using CursorEdit = void (*)(void* cursor);

// The operation in a slot, or null.
template <typename F>
F slotOf(const uint32_t* table, int32_t slot) {
  return table ? reinterpret_cast<F>(uintptr_t(table[slot])) : nullptr;
}

}  // namespace kova::database
