// Running SQL on a database through its engine's function table: the
// statements that change tables, and SELECT with name resolution and its
// plan (join, or one built-in table's own cursor; then sort or
// sort-and-group or group). SELECT and INSERT texts are kept by shape, so
// a text of a known shape is not parsed again; whatever a kept statement
// gives is exactly what parsing its text would. Syntax and name errors set
// the database's SQL error and change nothing; errors of the engine arrive
// through its own error slots.
#include <windows.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/database_entries.h"
#include "database/group_cursor.h"
#include "database/join_cursor.h"
#include "database/sort_cursor.h"
#include "database/table_scan.h"
#include "database/tables.h"
#include "database/sql_statement.h"
#include "database/sql_tokenizer.h"
#include "runtime/allocator.h"
#include "values/case_folding.h"

namespace kova::database {

// Records a pending edit on a cursor object that is editing (cursor_object.cpp).
void setCursorEdit(objects::Object* cursor, int32_t column, const std::string& text);

namespace {

using objects::Object;

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         values::foldCompareCounted(reinterpret_cast<const uint8_t*>(a.data()), int32_t(a.size()),
                                    reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size())) == 0;
}

values::String* stringOf(const std::string& text) { return values::makeString(text.data(), int32_t(text.size())); }

struct Engine {
  void* handle = nullptr;
  const uint32_t* table = nullptr;
};

bool engineSucceeded(const Engine& engine) {
  auto code = slotOf<EngineErrorCode>(engine.table, engineErrorCodeSlot);
  return !code || code(engine.handle) == 0;
}

// The column names of a table: the built-in engine's definition as it
// stands, or the names another engine's field schema gave.
struct TableNames {
  const std::vector<ColumnDefinition>* definition = nullptr;
  std::vector<std::string> names;
  size_t size() const { return definition ? definition->size() : names.size(); }
  const std::string& operator[](size_t i) const { return definition ? (*definition)[i].name : names[i]; }
};

// The column names of a table through the engine's field schema (the first
// column of each schema row); false when the engine has no such table.
bool tableColumns(const Engine& engine, const std::string& table, TableNames& names) {
  names.definition = nullptr;
  names.names.clear();
  // The built-in engine has the definitions loaded: the same names in the
  // same order, without a walk of its field tree and a schema cursor.
  if (engine.table == builtinEngineTable()) {
    const TableDefinition* definition = static_cast<EngineDatabase*>(engine.handle)->findTable(table);
    if (!definition) return false;
    names.definition = &definition->columns;
    return true;
  }
  auto schema = slotOf<EngineFieldSchema>(engine.table, engineFieldSchemaSlot);
  if (!schema) return false;
  values::String* name = stringOf(table);
  Object* cursor = schema(engine.handle, name);
  values::unlockString(name);
  if (!cursor) return false;
  CursorRef ref{objects::field<void*>(cursor, cursorHandleField), objects::field<const uint32_t*>(cursor, cursorTableField)};
  bool row = objects::field<uint8_t>(cursor, cursorEOFField) == 0;
  ColumnValue value;
  while (row) {
    ref.value(0, value);
    names.names.push_back(value.bytes);
    row = ref.next();
  }
  objects::unlockObject(cursor);
  return true;
}

// ---- SELECT name resolution

struct Resolver {
  Object* database;
  const std::vector<FromEntry>& from;
  std::pmr::vector<TableNames> columns;            // per FROM entry
  const std::string* literals;                     // a kept statement's operands for this use, by slot

  bool fail(int32_t code, const std::string& message) {
    setDatabaseError(database, code, message);
    return false;
  }

  // The FROM entry and schema name of a column. 0: found; 1: no such column;
  // -1: failed with the error set (ambiguous).
  int32_t find(const std::string& qualifier, const std::string& column, int32_t& entry, std::string& name) {
    entry = -1;
    for (size_t e = 0; e < from.size(); ++e) {
      if (!qualifier.empty() && !sameName(qualifier, from[e].table) && !sameName(qualifier, from[e].alias)) continue;
      for (size_t c = 0; c < columns[e].size(); ++c) {
        const std::string& candidate = columns[e][c];
        if (!sameName(candidate, column)) continue;
        if (entry >= 0 && qualifier.empty()) {
          fail(205, "Ambiguous column reference: " + column);
          return -1;
        }
        if (entry < 0) entry = int32_t(e), name = candidate;
      }
    }
    return entry >= 0 ? 0 : 1;
  }

  bool bindLeaf(const Condition& node, BoundCondition& bound) {
    bound.op = node.op;
    int32_t found = find(node.qualifier, node.column, bound.from, bound.column);
    if (found < 0) return false;
    if (found > 0) return fail(206, "Unknown column: " + node.column);
    bound.operandIsColumn = node.operandIsColumn;
    if (!node.operandIsColumn) {
      bound.literal = node.slot >= 0 && literals ? literals[node.slot] : node.operand;
      return true;
    }
    found = find(node.operandQualifier, node.operand, bound.operandFrom, bound.operandColumn);
    if (found < 0) return false;
    if (found > 0) return fail(206, "Unknown column: " + node.operand);
    return true;
  }

  // Binds a WHERE tree; along the right spine without recursion.
  bool bind(const Condition* node, std::unique_ptr<BoundCondition>& bound) {
    std::unique_ptr<BoundCondition>* slot = &bound;
    for (; node; node = node->right.get()) {
      auto made = std::make_unique<BoundCondition>();
      if (node->op == opAnd || node->op == opOr) {
        made->op = node->op;
        if (!bind(node->left.get(), made->left)) return false;
        *slot = std::move(made);
        slot = &(*slot)->right;
        continue;
      }
      if (!bindLeaf(*node, *made)) return false;
      *slot = std::move(made);
      break;
    }
    return true;
  }
};

struct PlannedColumn {
  uint8_t kind = selectColumn;
  int32_t joinColumn = -1;   // -1 for COUNT(*)
  std::string name;
};

// Whether some comparison of the tree has a column as its operand.
bool comparesColumns(const BoundCondition* node) {
  for (; node; node = node->right.get()) {
    if (node->operandIsColumn || comparesColumns(node->left.get())) return true;
  }
  return false;
}

// The built-in engine's filter for a WHERE tree over one table: the same
// tree with each comparison resolved; false when a column is not found.
bool rowFilterOf(const BoundCondition* node, const TableDefinition& table, std::unique_ptr<RowFilter>& filter) {
  std::unique_ptr<RowFilter>* slot = &filter;
  for (; node; node = node->right.get()) {
    auto made = std::make_unique<RowFilter>();
    made->op = node->op;
    if (node->op == opAnd || node->op == opOr) {
      if (!rowFilterOf(node->left.get(), table, made->left)) return false;
      *slot = std::move(made);
      slot = &(*slot)->right;
      continue;
    }
    if (!resolveLeaf(node->op, node->column, node->literal, table, *made)) return false;
    *slot = std::move(made);
    break;
  }
  return true;
}

// A select of one built-in table whose WHERE compares columns only with
// literals: the table's own cursor gives the rows a one-table join would,
// with the columns as the query names them (the last hiddenCount served but
// not counted). Null when the query is not of that kind.
QueryCursor* singleTableSelect(const Engine& engine, const std::string& tableName, std::span<const JoinItem> items,
                               const BoundCondition* where, int32_t hiddenCount) {
  if (engine.table != builtinEngineTable() || comparesColumns(where)) return nullptr;
  TableDefinition* table = builtinTableNamed(engine.handle, tableName);
  if (!table) return nullptr;
  alignas(8) unsigned char space[512];
  std::pmr::monotonic_buffer_resource arena(space, sizeof space);
  std::pmr::vector<ResultColumn> columns(&arena);
  columns.reserve(items.size());
  for (const JoinItem& item : items) {
    const ColumnDefinition* found = nullptr;
    for (const ColumnDefinition& column : table->columns)
      if (sameName(column.name, item.column)) {
        found = &column;
        break;
      }
    if (!found) return nullptr;
    columns.push_back({found->name, found->index, found->type, item.name == found->name ? std::string() : item.name});
  }
  std::unique_ptr<RowFilter> filter;
  if (!rowFilterOf(where, *table, filter)) return nullptr;
  return builtinSelect(engine.handle, *table, columns, std::move(filter), hiddenCount);
}

const char* aggregateName(uint8_t kind) {
  switch (kind) {
    case selectCount: return "COUNT";
    case selectAvg: return "AVG";
    case selectSum: return "SUM";
    case selectMin: return "MIN";
    default: return "MAX";
  }
}

Object* selectStatement(Object* database, const Engine& engine, const SelectStatement& select,
                        const std::string* literals) {
  // The lists of the plan live on the stack while they fit.
  alignas(8) unsigned char space[1024];
  std::pmr::monotonic_buffer_resource arena(space, sizeof space);
  Resolver resolver{database, select.from, std::pmr::vector<TableNames>(&arena), literals};
  resolver.columns.reserve(select.from.size());
  for (const FromEntry& entry : select.from) {
    resolver.columns.emplace_back();
    if (!tableColumns(engine, entry.table, resolver.columns.back())) {
      resolver.fail(202, "Invalid table " + entry.table);
      return nullptr;
    }
  }
  std::pmr::vector<JoinItem> items(&arena);
  std::pmr::vector<PlannedColumn> planned(&arena);
  items.reserve(select.items.size() + select.orderBy.size() + 1);
  planned.reserve(select.items.size());
  bool aggregate = false;
  for (const SelectItem& item : select.items) {
    if (item.star) {
      for (size_t e = 0; e < select.from.size(); ++e)
        for (size_t c = 0; c < resolver.columns[e].size(); ++c) {
          const std::string& column = resolver.columns[e][c];
          planned.push_back({selectColumn, int32_t(items.size()), column});
          items.push_back({int32_t(e), column, column});
        }
      continue;
    }
    if (item.kind == selectCount) {
      aggregate = true;
      planned.push_back({selectCount, -1, "COUNT(*)"});
      continue;
    }
    int32_t entry;
    std::string name;
    int32_t found = resolver.find(item.qualifier, item.column, entry, name);
    if (found < 0) return nullptr;
    if (found > 0) return nullptr;   // a select item that matches nothing gives no cursor
    std::string shown = item.qualifier.empty() ? name : item.qualifier + "." + name;
    if (item.kind != selectColumn) {
      aggregate = true;
      shown = std::string(aggregateName(item.kind)) + "(" + shown + ")";
    }
    planned.push_back({item.kind, int32_t(items.size()), shown});
    items.push_back({entry, name, shown});
  }
  std::unique_ptr<BoundCondition> where;
  if (!resolver.bind(select.where.get(), where)) return nullptr;

  // Sort entries: result columns by number or name; a name not selected
  // becomes a hidden column after the others.
  size_t visible = items.size();
  auto sortColumn = [&](const SortEntry& entry, const char* invalid, int32_t& column) -> bool {
    if (entry.number != 0) {
      if (entry.number < 1 || size_t(entry.number) > planned.size() || planned[size_t(entry.number - 1)].joinColumn < 0)
        return resolver.fail(201, invalid);
      column = planned[size_t(entry.number - 1)].joinColumn;
      return true;
    }
    int32_t from;
    std::string name;
    int32_t found = resolver.find(entry.qualifier, entry.column, from, name);
    if (found < 0) return false;
    if (found > 0) return resolver.fail(206, "Unknown column: " + entry.column);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].from == from && sameName(items[i].column, name)) {
        column = int32_t(i);
        return true;
      }
    column = int32_t(items.size());
    items.push_back({from, name, name});
    return true;
  };
  std::vector<SortKey> keys;
  for (const SortEntry& entry : select.orderBy) {
    int32_t column;
    if (!sortColumn(entry, "Invalid ORDER BY column", column)) return nullptr;
    keys.push_back({column, entry.descending});
  }
  int32_t groupColumn = -1;
  if (select.grouped && !sortColumn(select.groupBy, "Invalid GROUP BY column", groupColumn)) return nullptr;
  auto hidden = int32_t(items.size() - visible);

  bool grouping = aggregate || select.grouped;
  // Grouping reads the group column wherever it stands; a sort alone hides
  // the columns only it needs.
  int32_t hiddenAtSource = grouping ? 0 : hidden;
  QueryCursor* join = nullptr;
  if (select.from.size() == 1) {
    join = singleTableSelect(engine, select.from[0].table, items, where.get(), hiddenAtSource);
    if (join && !grouping && keys.empty()) return cursorObject(join, database);
  }
  if (!join) {
    std::vector<JoinTable> tables;
    tables.reserve(select.from.size());
    for (const FromEntry& entry : select.from) tables.push_back({entry.table, entry.alias});
    join = new JoinCursor(database, engine.handle, engine.table, std::move(tables),
                          std::vector<JoinItem>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())),
                          std::move(where), hiddenAtSource);
  }
  QueryCursor* top = join;
  SortCursor* sorted = nullptr;
  if (grouping) {
    CursorRef source = join->ref();
    if (groupColumn >= 0) {
      sorted = new SortCursor(source, {{groupColumn, false}}, 0, SortCursor::statementBudget);
      source = sorted->ref();
    }
    std::vector<GroupColumn> columns;
    for (const PlannedColumn& column : planned) columns.push_back({column.kind, column.joinColumn, column.name});
    top = new GroupCursor(source, std::move(columns), groupColumn, 0);
  } else if (!keys.empty()) {
    top = sorted = new SortCursor(join->ref(), std::move(keys), hidden, SortCursor::statementBudget);
  }
  // Rows that could not be kept for sorting are not silently left out.
  if (sorted && sorted->failed()) {
    CursorRef{top, top->table()}.close();
    resolver.fail(203, "Internal validation error");
    return nullptr;
  }
  return cursorObject(top, database);
}

// ---- SELECT statements kept for reuse
//
// An application builds its SELECT texts from a few patterns with other
// literals each time. A statement parsed once is kept under its shape (its
// tokens as written, numbers and quoted texts standing as their kind), with
// a slot for each literal that was a comparison's operand; a text of the
// same shape whose other literals are as written reuses it with its own
// operands. The parser reads tokens, not characters, so such a text parses
// to the same statement with those operands: a statement is kept only when
// every token the parser took back reads back as itself, and only after
// it parsed without error. Name resolution runs at every use.

struct Literal {
  size_t index;   // the token's number
  std::string token;
};

bool isLiteralToken(std::string_view token, char& kind) {
  if (token.empty()) return false;
  char first = token[0];
  if (first == '\'' || first == '"') kind = first;
  else if (first == '-' || (first >= '0' && first <= '9')) kind = '0';
  else return false;
  return true;
}

// The operand a literal token gives in a comparison: a quoted one without
// its first and last characters, any other as written.
std::string operandOf(const std::string& token) {
  if (token[0] != '\'' && token[0] != '"') return token;
  return token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string();
}

// The value a literal token gives in an INSERT: a single-quoted one without
// its first and last characters, any other as written.
std::string insertValueOf(const std::string& token) {
  if (token[0] != '\'') return token;
  return token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string();
}

// Texts of longer shapes or with more literals are parsed each time.
constexpr size_t longestShape = 480;
constexpr size_t mostLiterals = 16;
constexpr size_t keptStatements = 32;

// A text's shape, made on the stack.
struct Shape {
  char bytes[longestShape];
  size_t length = 0;
  Literal literals[mostLiterals];
  size_t literalCount = 0;

  bool add(const void* part, size_t size) {
    if (size > longestShape - length) return false;
    std::memcpy(bytes + length, part, size);
    length += size;
    return true;
  }
  // A mark byte and a token's length: fixed sizes, copied without a call.
  bool addMark(char mark) {
    if (length == longestShape) return false;
    bytes[length++] = mark;
    return true;
  }
  bool addLength(uint32_t value) {
    if (sizeof value > longestShape - length) return false;
    std::memcpy(bytes + length, &value, sizeof value);
    length += sizeof value;
    return true;
  }
  bool sameAs(const std::string& kept) const {
    return kept.size() == length && std::memcmp(kept.data(), bytes, length) == 0;
  }
};

bool addToShape(Shape& shape, std::string_view token, size_t index) {
  char kind;
  if (isLiteralToken(token, kind)) {
    if (shape.literalCount == mostLiterals || !shape.addMark('\x02') || !shape.addMark(kind)) return false;
    shape.literals[shape.literalCount++] = {index, std::string(token)};
    return true;
  }
  return shape.addMark('\x01') && shape.addLength(uint32_t(token.size())) && shape.add(token.data(), token.size());
}

bool statementShape(std::string_view text, Shape& shape) {
  if (text.size() > 4 * longestShape) return false;
  // Most texts are made of tokens that stand in them as written, taken as
  // views; a text with one that does not is read again token by token.
  SqlScanner scanner(text);
  std::string_view view;
  for (bool end = false;;) {
    if (scanner.nextAsWritten(view, end)) {
      if (end) return true;
      if (!addToShape(shape, view, scanner.lastIndex())) return false;
    } else {
      shape.length = shape.literalCount = 0;
      SqlScanner again(text);
      while (!again.atEnd()) {
        std::string token = again.next();
        if (!addToShape(shape, token, again.lastIndex())) return false;
      }
      return true;
    }
  }
}

struct KeptStatement {
  std::string shape;
  std::vector<int32_t> slots;       // per literal of the shape: its slot, or -1
  std::vector<std::string> tokens;  // per literal: the token a literal without a slot must be
  SelectStatement statement;        // a SELECT
  bool isInsert = false;
  Statement insert;                 // an INSERT, with the value position of each slot
  std::vector<size_t> slotValues;
};

struct KeptList {
  CRITICAL_SECTION lock;
  std::vector<std::shared_ptr<const KeptStatement>> statements;
  size_t replaced = 0;   // the next one to give way when all places are taken
  KeptList() { InitializeCriticalSection(&lock); }
};

KeptList& keptList() {
  static auto* kept = new KeptList;   // outlives every static destructor
  return *kept;
}

std::shared_ptr<const KeptStatement> findKept(const Shape& shape, bool insert) {
  KeptList& kept = keptList();
  std::shared_ptr<const KeptStatement> found;
  EnterCriticalSection(&kept.lock);
  for (const auto& statement : kept.statements) {
    if (statement->isInsert != insert || !shape.sameAs(statement->shape)) continue;
    bool same = true;
    for (size_t i = 0; i < shape.literalCount && same; ++i)
      same = statement->slots[i] >= 0 || statement->tokens[i] == shape.literals[i].token;
    if (same) {
      found = statement;
      break;
    }
  }
  LeaveCriticalSection(&kept.lock);
  return found;
}

// Gives each literal that was read once, as a comparison's operand or an
// INSERT value, its slot.
void assignSlots(KeptStatement& made, const Shape& shape, const ParseRecording& recording) {
  const Literal* literals = shape.literals;
  made.slots.assign(shape.literalCount, -1);
  made.tokens.resize(shape.literalCount);
  int32_t slots = 0;
  for (size_t i = 0; i < shape.literalCount; ++i) {
    bool once = true;
    for (size_t index : recording.takenBack) once = once && index != literals[i].index;
    Condition* operand = nullptr;
    const size_t* value = nullptr;
    for (const auto& [index, node] : recording.operands)
      if (index == literals[i].index) operand = node;
    for (const auto& [index, position] : recording.values)
      if (index == literals[i].index) value = &position;
    if (once && operand) {
      operand->slot = slots;
      made.slots[i] = slots++;
    } else if (once && value) {
      made.slotValues.push_back(*value);
      made.slots[i] = slots++;
    } else {
      made.tokens[i] = literals[i].token;
    }
  }
}

void keep(std::shared_ptr<const KeptStatement> statement) {
  KeptList& kept = keptList();
  EnterCriticalSection(&kept.lock);
  if (kept.statements.size() < keptStatements) {
    kept.statements.push_back(std::move(statement));
  } else {
    kept.statements[kept.replaced] = std::move(statement);
    kept.replaced = (kept.replaced + 1) % keptStatements;
  }
  LeaveCriticalSection(&kept.lock);
}

// ---- statements that change tables

// Runs a table select of every column with the statement's WHERE tree and
// calls act on each row that passes it; false when the table has no cursor.
template <typename Act>
bool eachRow(const Engine& engine, Object* database, const std::string& table, const Condition* where, Act act) {
  std::vector<FromEntry> from{{table, table}};
  Resolver resolver{database, from, {{}}, nullptr};
  if (!tableColumns(engine, table, resolver.columns[0])) return false;
  std::unique_ptr<BoundCondition> bound;
  if (!resolver.bind(where, bound)) return false;
  std::vector<JoinItem> items;
  items.reserve(resolver.columns[0].size());
  for (size_t c = 0; c < resolver.columns[0].size(); ++c)
    items.push_back({0, resolver.columns[0][c], resolver.columns[0][c]});
  auto* join =
      new JoinCursor(database, engine.handle, engine.table, {{table, table}}, std::move(items), std::move(bound));
  Object* cursor = cursorObject(join, database);
  if (!cursor) return false;
  while (!objects::field<uint8_t>(cursor, cursorEOFField)) {
    act(cursor);
    cursorMoveNext(cursor);
  }
  objects::unlockObject(cursor);
  return true;
}

bool updateStatement(Object* database, const Engine& engine, const Statement& statement) {
  TableNames columns;
  bool exists = tableColumns(engine, statement.table, columns);
  std::vector<int32_t> positions;
  for (const auto& [column, value] : statement.values) {
    int32_t found = -1;
    for (size_t i = 0; i < columns.size(); ++i)
      if (sameName(columns[i], column)) found = int32_t(i);
    if (!exists || found < 0) {
      setDatabaseError(database, 208, "Mismatched update fields");
      return false;
    }
    positions.push_back(found);
  }
  eachRow(engine, database, statement.table, statement.where.get(), [&](Object* cursor) {
    cursorEdit(cursor);
    for (size_t i = 0; i < positions.size(); ++i) setCursorEdit(cursor, positions[i], statement.values[i].second);
    cursorUpdate(cursor);
  });
  return engineSucceeded(engine);
}

bool deleteStatement(Object* database, const Engine& engine, const Statement& statement) {
  eachRow(engine, database, statement.table, statement.where.get(),
          [](Object* cursor) { cursorDeleteRecord(cursor); });
  return engineSucceeded(engine);
}

DbColumn* columnList(const std::vector<ColumnSpec>& columns) {
  DbColumn* head = nullptr;
  for (size_t i = columns.size(); i-- > 0;) {
    auto* column = static_cast<DbColumn*>(runtime::createRecord(sizeof(DbColumn)));
    column->name = stringOf(columns[i].name);
    column->type = columns[i].type;
    column->nullable = columns[i].nullable;
    column->next = head;
    head = column;
  }
  return head;
}

void freeColumns(DbColumn* column) {
  while (column) {
    DbColumn* next = column->next;
    values::unlockString(column->name);
    runtime::destroyRecord(column);
    column = next;
  }
}

bool insertStatement(const Engine& engine, const std::string& tableName,
                     const std::vector<std::pair<std::string, std::string>>& values) {
  // The built-in engine takes the parsed names and texts as they are,
  // without a list of records and Strings made for its slot and taken apart again.
  if (engine.table == builtinEngineTable()) {
    static_cast<EngineDatabase*>(engine.handle)->insert(tableName, values);
    return engineSucceeded(engine);
  }
  auto insert = slotOf<EngineInsert>(engine.table, engineInsertSlot);
  if (!insert) return false;
  DbValue* head = nullptr;
  for (size_t i = values.size(); i-- > 0;) {
    auto* value = static_cast<DbValue*>(runtime::createRecord(sizeof(DbValue)));
    value->column = stringOf(values[i].first);
    value->value = stringOf(values[i].second);
    value->kind = 5;
    value->next = head;
    head = value;
  }
  values::String* table = stringOf(tableName);
  insert(engine.handle, table, head);
  values::unlockString(table);
  while (head) {
    DbValue* next = head->next;
    values::unlockString(head->column);
    values::unlockString(head->value);
    runtime::destroyRecord(head);
    head = next;
  }
  return engineSucceeded(engine);
}

bool createStatement(const Engine& engine, const Statement& statement) {
  auto create = slotOf<EngineCreateTable>(engine.table, engineCreateTableSlot);
  if (!create) return false;
  DbColumn* columns = columnList(statement.columns);
  values::String* table = stringOf(statement.table);
  create(engine.handle, table, columns, statement.keyColumns.data(), int32_t(statement.keyColumns.size()));
  values::unlockString(table);
  freeColumns(columns);
  return engineSucceeded(engine);
}

bool alterStatement(const Engine& engine, const Statement& statement) {
  auto add = slotOf<EngineAddColumn>(engine.table, engineAddColumnSlot);
  if (!add || statement.columns.empty()) return false;
  DbColumn* column = columnList({statement.columns[0]});
  values::String* table = stringOf(statement.table);
  add(engine.handle, table, column);
  values::unlockString(table);
  freeColumns(column);
  return engineSucceeded(engine);
}

}  // namespace

Object* sqlSelect(Object* database, std::string_view text) {
  Engine engine;
  if (!databaseEngine(database, engine.handle, engine.table)) return nullptr;
  if (auto select = slotOf<EngineSQLSelect>(engine.table, engineSQLSelectSlot)) {
    values::String* statement = values::makeString(text.data(), int32_t(text.size()));
    Object* cursor = select(engine.handle, statement);
    values::unlockString(statement);
    // The engine's own cursor is tied to the database while it lives.
    if (cursor && !objects::field<Object*>(cursor, cursorDatabaseField)) {
      objects::lockObject(database);
      objects::field<Object*>(cursor, cursorDatabaseField) = database;
    }
    return cursor;
  }
  Shape shape;
  bool shaped = statementShape(text, shape);
  std::shared_ptr<const KeptStatement> kept = shaped ? findKept(shape, false) : nullptr;
  if (!kept) {
    auto made = std::make_shared<KeptStatement>();
    ParseRecording recording;
    SqlError error;
    if (!parseSelect(std::string(text), made->statement, error, shaped ? &recording : nullptr)) {
      setDatabaseError(database, error.code, error.message);
      return nullptr;
    }
    if (!shaped || !recording.replayable) return selectStatement(database, engine, made->statement, nullptr);
    assignSlots(*made, shape, recording);
    made->shape.assign(shape.bytes, shape.length);
    kept = made;
    keep(kept);
  }
  std::string operands[mostLiterals];
  for (size_t i = 0; i < shape.literalCount; ++i)
    if (kept->slots[i] >= 0) operands[kept->slots[i]] = operandOf(shape.literals[i].token);
  return selectStatement(database, engine, kept->statement, operands);
}

bool sqlExecute(Object* database, const std::string& text) {
  Engine engine;
  if (!databaseEngine(database, engine.handle, engine.table)) return false;
  if (auto execute = slotOf<EngineSQLExecute>(engine.table, engineSQLExecuteSlot)) {
    values::String* statement = stringOf(text);
    bool done = execute(engine.handle, statement) != 0;
    values::unlockString(statement);
    return done;
  }
  // An INSERT of a kept shape takes its own values.
  Shape shape;
  bool shaped = statementShape(text, shape);
  if (std::shared_ptr<const KeptStatement> kept = shaped ? findKept(shape, true) : nullptr) {
    std::vector<std::pair<std::string, std::string>> values = kept->insert.values;
    for (size_t i = 0; i < shape.literalCount; ++i)
      if (kept->slots[i] >= 0)
        values[kept->slotValues[size_t(kept->slots[i])]].second = insertValueOf(shape.literals[i].token);
    return insertStatement(engine, kept->insert.table, values);
  }
  Statement statement;
  SqlError error;
  ParseRecording recording;
  if (!parseStatement(text, statement, error, shaped ? &recording : nullptr)) {
    setDatabaseError(database, error.code, error.message);
    return false;
  }
  if (statement.kind == StatementKind::insert && shaped && recording.replayable) {
    auto made = std::make_shared<KeptStatement>();
    made->isInsert = true;
    made->insert.kind = StatementKind::insert;
    made->insert.table = statement.table;
    made->insert.values = statement.values;
    assignSlots(*made, shape, recording);
    made->shape.assign(shape.bytes, shape.length);
    keep(made);
  }
  switch (statement.kind) {
    case StatementKind::commit:
      if (auto commit = slotOf<EngineTransaction>(engine.table, engineCommitSlot)) commit(engine.handle);
      return false;
    case StatementKind::rollback:
      if (auto rollback = slotOf<EngineTransaction>(engine.table, engineRollbackSlot)) rollback(engine.handle);
      return false;
    case StatementKind::insert: return insertStatement(engine, statement.table, statement.values);
    case StatementKind::update: return updateStatement(database, engine, statement);
    case StatementKind::remove: return deleteStatement(database, engine, statement);
    case StatementKind::createTable: return createStatement(engine, statement);
    case StatementKind::alterTable: return alterStatement(engine, statement);
    case StatementKind::doneNothing: return true;
    default: return false;
  }
}

}  // namespace kova::database
