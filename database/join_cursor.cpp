// Joining the FROM tables: per-table filters, the nested loop, the check of
// the whole WHERE tree, and the built-in comparison rules on values as they
// cross the cursor table.
#include "database/join_cursor.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "database/database_entries.h"
#include "database/filter.h"
#include "database/tables.h"
#include "database/value_conversion.h"
#include "runtime/allocator.h"
#include "values/case_folding.h"

namespace kova::database {

void setCursorEdit(objects::Object* cursor, int32_t column, const std::string& text);

namespace {

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         values::foldCompareCounted(reinterpret_cast<const uint8_t*>(a.data()), int32_t(a.size()),
                                    reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size())) == 0;
}

values::String* stringOf(const std::string& text) { return values::makeString(text.data(), int32_t(text.size())); }

// The record is released by freeFilter with destroyRecord, together with the column and literal
// strings stored in it.
DbFilter* newFilter(int32_t op) {
  auto* node = static_cast<DbFilter*>(runtime::createRecord(sizeof(DbFilter)));
  node->op = op;
  return node;
}

// Recurses only into left children and walks the right spine in the loop. right is saved before
// the node is destroyed.
void freeFilter(DbFilter* node) {
  while (node) {
    freeFilter(node->left);
    DbFilter* right = node->right;
    values::unlockString(node->column);
    values::unlockString(node->literal);
    runtime::destroyRecord(node);
    node = right;
  }
}

// Mirrors an operator for swapped operands: a < b becomes b > a. Equality, inequality, LIKE and
// every other operator come back unchanged.
int32_t reversed(int32_t op) {
  switch (op) {
    case opLess: return opGreater;
    case opGreater: return opLess;
    case opLessEqual: return opGreaterEqual;
    case opGreaterEqual: return opLessEqual;
    default: return op;
  }
}

// Every operator other than AND and OR is a leaf, including IS NULL and LIKE.
bool isComparison(int32_t op) { return op != opAnd && op != opOr; }

uint16_t bigEndian16(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
}

// Reads eight bytes big-endian, the order doubles cross the cursor table; its callers check for
// exactly eight bytes first.
double doubleOf(const ColumnValue& value) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | uint8_t(value.bytes[size_t(i)]);
  double number;
  std::memcpy(&number, &bits, 8);
  return number;
}

}  // namespace

// Frees the right spine one node at a time so long chains do not recurse, as RowFilter's
// destructor does.
BoundCondition::~BoundCondition() {
  std::unique_ptr<BoundCondition> spine = std::move(right);
  while (spine) spine = std::move(spine->right);
}

// Turns a value read from another level into literal text for a filter leaf. Integers and floats
// are read in machine order, doubles and date or time parts big-endian, and too few bytes give 0
// or an empty text. The formats %.9g and %.17g give enough digits for a float or double to read
// back as the same number. Date parts 1, 2, 3 become "1-2-3".
std::string literalText(const ColumnValue& value) {
  const std::string& b = value.bytes;
  char text[64];
  switch (value.type) {
    case typeSmallint: {
      int16_t v = 0;
      if (b.size() >= 2) std::memcpy(&v, b.data(), 2);
      return std::to_string(v);
    }
    case typeInteger: {
      int32_t v = 0;
      if (b.size() >= 4) std::memcpy(&v, b.data(), 4);
      return std::to_string(v);
    }
    case typeFloat: {
      float v = 0;
      if (b.size() >= 4) std::memcpy(&v, b.data(), 4);
      std::snprintf(text, sizeof text, "%.9g", double(v));
      return text;
    }
    case typeDouble:
      if (b.size() != 8) return "0";
      std::snprintf(text, sizeof text, "%.17g", doubleOf(value));
      return text;
    case typeDate:
    case typeTime: {
      if (b.size() < 6) return "";
      char separator = value.type == typeDate ? '-' : ':';
      return std::to_string(bigEndian16(b, 0)) + separator + std::to_string(bigEndian16(b, 2)) + separator +
             std::to_string(bigEndian16(b, 4));
    }
    case typeBoolean:
      return !b.empty() && b[0] ? "true" : "false";
    default:
      // Varchar and any other type pass their raw bytes as the text.
      return b;
  }
}

// The same comparison rules as leafPasses in filter.cpp, applied to a value read through the
// cursor table. Here the literal is converted on every call, and integers and floats arrive in
// machine order.
bool valuePasses(int32_t op, const ColumnValue& value, const std::string& literal) {
  bool present = value.type != typeNull;
  if (op == opIsNull) return !present;
  if (op == opIsNotNull) return present;
  const std::string& b = value.bytes;
  switch (value.type) {
    case typeSmallint:
    case typeInteger: {
      if (op == opLike || op == opNotLike) return false;
      int32_t v = 0;
      if (value.type == typeSmallint && b.size() >= 2) {
        int16_t small;
        std::memcpy(&small, b.data(), 2);
        v = small;
      } else if (b.size() >= 4) {
        std::memcpy(&v, b.data(), 4);
      }
      return compareOrdered(op, v, decimalInteger(literal));
    }
    case typeVarchar:
      if (op == opLike || op == opNotLike)
        return likeMatches(reinterpret_cast<const uint8_t*>(b.data()), b.size(),
                           reinterpret_cast<const uint8_t*>(literal.data()), literal.size()) == (op == opLike);
      if (op == opEqual)
        return values::foldCompareCounted(reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size()),
                                          reinterpret_cast<const uint8_t*>(literal.data()),
                                          int32_t(literal.size())) == 0;
      return compareOrdered(op, foldCompareToZero(reinterpret_cast<const uint8_t*>(b.data()), b.size(), literal), 0);
    case typeFloat:
    case typeDouble: {
      double v = 0;
      if (value.type == typeFloat && b.size() >= 4) {
        float single;
        std::memcpy(&single, b.data(), 4);
        v = single;
      } else if (value.type == typeDouble && b.size() == 8) {
        v = doubleOf(value);
      }
      return compareOrdered(op, v, numericValue(literal));
    }
    case typeDate:
    case typeTime: {
      // Fewer than six bytes, a LIKE operator, or a literal that fails to parse rejects the row.
      if (b.size() < 6 || op == opLike || op == opNotLike) return false;
      uint16_t parts[3];
      if (value.type == typeDate) {
        DateValue date;
        if (!parseDate(literal, date)) return false;
        parts[0] = date.year, parts[1] = date.month, parts[2] = date.day;
      } else {
        TimeValue time;
        if (!parseTime(literal, time)) return false;
        parts[0] = time.hour, parts[1] = time.minute, parts[2] = time.second;
      }
      int order = 0;
      for (int part = 0; part < 3 && order == 0; ++part) {
        uint16_t v = bigEndian16(b, size_t(2 * part));
        if (v != parts[part]) order = v < parts[part] ? -1 : 1;
      }
      return compareOrdered(op, order, 0);
    }
    default:
      return false;
  }
}

// itemPositions_ starts at -1 for every item and is filled when the item's level is first opened.
// levels_ holds one Level per FROM table, outermost first.
JoinCursor::JoinCursor(objects::Object* database, void* engine, const uint32_t* engineTable,
                       std::vector<JoinTable> from, std::vector<JoinItem> items,
                       std::unique_ptr<BoundCondition> where, int32_t hiddenCount)
    : database_(database),
      engine_(engine),
      engineTable_(engineTable),
      from_(std::move(from)),
      items_(std::move(items)),
      itemPositions_(items_.size(), -1),
      where_(std::move(where)),
      hidden_(hiddenCount),
      levels_(from_.size()) {
  // One table whose filter the engine applies whole needs no second look.
  bool columnOperand = false;
  // Depth-first walk of where_ without recursion: the inner loop follows each right spine and
  // stacks left children in pending. The walk stops as soon as a comparison against a column is
  // found.
  std::vector<const BoundCondition*> pending;
  for (const BoundCondition* node = where_.get(); !columnOperand;) {
    for (; node; node = node->right.get()) {
      if (node->operandIsColumn) columnOperand = true;
      if (node->left) pending.push_back(node->left.get());
    }
    if (pending.empty()) break;
    node = pending.back();
    pending.pop_back();
  }
  // A comparison against a column of the same table gets no leaf from FilterBuilder, because
  // operandFrom >= level there. A tree containing one must therefore be checked again by passes(),
  // and so must every join of two or more tables.
  recheck_ = from_.size() > 1 || columnOperand;
}

// close() may park a built-in scan in spare, so spare is deleted only after close for each level.
JoinCursor::~JoinCursor() {
  for (int32_t level = 0; level < int32_t(levels_.size()); ++level) {
    close(level);
    delete levels_[size_t(level)].spare;
  }
}

// A built-in scan answers directly, and an engine cursor object gives its handle and table from
// its fields. A level with neither, such as one not opened or already closed, gives an empty
// reference.
CursorRef JoinCursor::refOf(int32_t level) const {
  if (QueryCursor* scan = levels_[size_t(level)].scan) return scan->ref();
  objects::Object* cursor = levels_[size_t(level)].cursor;
  if (!cursor) return {};
  return {objects::field<void*>(cursor, cursorHandleField), objects::field<const uint32_t*>(cursor, cursorTableField)};
}

// Returns -1 until the level has been opened once and its names recorded. After that it returns
// the index of the first name equal ignoring case, or -1 when there is none.
int32_t JoinCursor::positionIn(int32_t level, const std::string& column) {
  Level& state = levels_[size_t(level)];
  if (!state.named) return -1;
  for (size_t i = 0; i < state.names.size(); ++i)
    if (sameName(state.names[i], column)) return int32_t(i);
  return -1;
}

// value is made NULL first, so it reads as NULL whenever false is returned: a level out of range,
// a negative position from an unknown column, or a level without a cursor.
bool JoinCursor::valueOf(int32_t from, int32_t position, ColumnValue& value) {
  value.type = typeNull;
  value.bytes.clear();
  if (from < 0 || from >= int32_t(levels_.size()) || position < 0 || !hasCursor(from)) return false;
  refOf(from).value(position, value);
  return true;
}

// The filter of one level: null stands for "true here". Nodes makes the
// filter's nodes: DbFilter records for an engine's table select, or the
// built-in engine's resolved RowFilters.
namespace {
// Builds the part of the WHERE tree a level can check when it is opened. A comparison on this
// level's table against a literal is kept as it is. A comparison against a column of an earlier
// level becomes a literal comparison, using that column's current value through currentText. Every
// other condition becomes null, meaning true here, so the level's filter only drops conditions and
// next() rechecks the full tree.
template <typename Nodes>
struct FilterBuilder {
  using Node = typename Nodes::Node;
  Nodes& nodes;
  int32_t level;
  std::function<bool(int32_t, const std::string&, std::string&)> currentText;

  Node* leaf(const BoundCondition& node) {
    if (node.from == level) {
      if (!node.operandIsColumn) return nodes.leaf(node.op, node.column, node.literal);
      std::string literal;
      // A column operand on this or a later level has no current row yet, and a NULL operand has
      // no literal text, so in both cases the leaf is left out.
      if (node.operandFrom >= level || !currentText(node.operandFrom, node.operandColumn, literal)) return nullptr;
      return nodes.leaf(node.op, node.column, literal);
    }
    // Handles the comparison written the other way round, earlier column op this level's column.
    // The operator is mirrored so this level's column stays on the left: a.x < b.y at b's level,
    // with a.x = 5, becomes b.y > 5.
    if (node.from < level && node.operandIsColumn && node.operandFrom == level) {
      std::string literal;
      if (!currentText(node.from, node.column, literal)) return nullptr;
      return nodes.leaf(reversed(node.op), node.operandColumn, literal);
    }
    return nullptr;
  }

  // Collects the right spine up to its first comparison, then folds it from the end backwards.
  // Each AND or OR node thus joins its built left child with what was already built to its right.
  Node* build(const BoundCondition* node) {
    if (node && isComparison(node->op)) return leaf(*node);
    std::vector<const BoundCondition*> spine;
    for (; node; node = node->right.get()) {
      spine.push_back(node);
      if (isComparison(node->op)) break;
    }
    Node* result = nullptr;
    for (size_t i = spine.size(); i-- > 0;) {
      const BoundCondition* at = spine[i];
      if (isComparison(at->op)) {
        result = leaf(*at);
        continue;
      }
      Node* left = build(at->left.get());
      if (at->op == opAnd) {
        // AND with one side true here is just the other side.
        if (!left) continue;
        if (!result) {
          result = left;
          continue;
        }
      } else if (!left || !result) {
        // OR with a side that is true here is true here.
        nodes.free(left);
        nodes.free(result);
        result = nullptr;
        continue;
      }
      result = nodes.join(at->op, left, result);
    }
    return result;
  }
};

// Nodes for an engine's table select: runtime DbFilter records holding their own strings. open()
// frees them with freeFilter right after the select call.
struct DbFilterNodes {
  using Node = DbFilter;
  DbFilter* leaf(int32_t op, const std::string& column, const std::string& literal) {
    DbFilter* made = newFilter(op);
    made->column = stringOf(column);
    made->literal = stringOf(literal);
    return made;
  }
  DbFilter* join(int32_t op, DbFilter* left, DbFilter* right) {
    DbFilter* joined = newFilter(op);
    joined->left = left;
    joined->right = right;
    return joined;
  }
  void free(DbFilter* node) { freeFilter(node); }
};

// A leaf whose column the table lacks keeps a null column; the select fails
// only when such a leaf is still in the finished filter, as resolving the
// finished filter would.
struct RowFilterNodes {
  using Node = RowFilter;
  const TableDefinition& table;
  RowFilter* leaf(int32_t op, const std::string& column, const std::string& literal) {
    auto* made = new RowFilter;
    // A failed resolve keeps the leaf with a null column instead of failing at once, because an OR
    // above it may still drop it. op is set again after resolveLeaf either way.
    if (!resolveLeaf(op, column, literal, table, *made)) made->column = nullptr;
    made->op = op;
    return made;
  }
  RowFilter* join(int32_t op, RowFilter* left, RowFilter* right) {
    auto* joined = new RowFilter;
    joined->op = op;
    joined->left.reset(left);
    joined->right.reset(right);
    return joined;
  }
  void free(RowFilter* node) { delete node; }
  // True when no leaf left on the spine or in any left subtree has a null column. A null tree
  // counts as complete.
  static bool complete(const RowFilter* node) {
    for (; node; node = node->right.get()) {
      if (node->op != opAnd && node->op != opOr) return node->column != nullptr;
      if (!complete(node->left.get())) return false;
    }
    return true;
  }
};
}  // namespace

// Opens a level's table with the filter built for it from the current rows of the earlier levels,
// and reports whether it has a first row. The first opening of each level also records its column
// names and the positions of the select items it supplies.
bool JoinCursor::open(int32_t level) {
  auto select = slotOf<EngineTableSelect>(engineTable_, engineTableSelectSlot);
  if (!select) return false;
  auto currentText = [this](int32_t from, const std::string& column, std::string& text) {
    ColumnValue value;
    if (!valueOf(from, positionIn(from, column), value) || value.type == typeNull) return false;
    text = literalText(value);
    return true;
  };
  Level& state = levels_[size_t(level)];
  bool hasRow;
  if (engineTable_ == builtinEngineTable()) {
    // The built-in engine's cursor is used as it is, with its filter made
    // resolved: it reaches its engine itself and needs no cursor object.
    TableDefinition* table = builtinTableNamed(engine_, from_[size_t(level)].table);
    if (!table) return false;
    RowFilterNodes nodes{*table};
    std::unique_ptr<RowFilter> filter(FilterBuilder<RowFilterNodes>{nodes, level, currentText}.build(where_.get()));
    if (!RowFilterNodes::complete(filter.get())) return false;
    // A parked scan is reused with the new filter when builtinRestartAll accepts it; otherwise it
    // is deleted and a new scan is made.
    if (state.spare && builtinRestartAll(state.spare, *table, filter)) {
      state.scan = state.spare;
      state.spare = nullptr;
    } else {
      delete state.spare;
      state.spare = nullptr;
      state.scan = builtinSelectAll(engine_, *table, std::move(filter));
    }
    // The built-in scan stands before its first row, so it is moved onto it here.
    hasRow = state.scan->next();
  } else {
    DbFilterNodes nodes;
    DbFilter* filter = FilterBuilder<DbFilterNodes>{nodes, level, currentText}.build(where_.get());
    values::String* table = stringOf(from_[size_t(level)].table);
    DbName all{nullptr, values::makeCString("*")};
    objects::Object* cursor = select(engine_, table, &all, filter);
    values::unlockString(all.name);
    values::unlockString(table);
    freeFilter(filter);
    state.cursor = cursor;
    if (!cursor) return false;
    // A cursor object that has no database gets this join's database, which is locked before the
    // field is set.
    if (database_ && !objects::field<objects::Object*>(cursor, cursorDatabaseField)) {
      objects::lockObject(database_);
      objects::field<objects::Object*>(cursor, cursorDatabaseField) = database_;
    }
    hasRow = objects::field<uint8_t>(cursor, cursorEOFField) == 0;   // not at its end after the first move
  }
  // Names are read only on a level's first opening; later openings reuse them, so itemPositions_
  // and the cached positions in conditions stay valid.
  if (!state.named) {
    CursorRef ref = refOf(level);
    int32_t count = ref.columnCount();
    state.names.reserve(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) state.names.push_back(ref.columnName(i));
    state.named = true;
    for (size_t item = 0; item < items_.size(); ++item)
      if (items_[item].from == level) itemPositions_[item] = positionIn(level, items_[item].column);
  }
  return hasRow;
}

bool JoinCursor::step(int32_t level) { return refOf(level).next(); }

// An engine cursor object is dropped through assignObject. A built-in scan is finished and parked
// in spare when spare is empty; otherwise it is deleted.
void JoinCursor::close(int32_t level) {
  Level& state = levels_[size_t(level)];
  if (state.cursor) objects::assignObject(state.cursor, nullptr);
  if (state.scan && !state.spare) {
    // Ended as a deleted scan would be; kept for the next opening.
    builtinFinishAll(state.scan);
    state.spare = state.scan;
  } else {
    delete state.scan;
  }
  state.scan = nullptr;
}

// Moves the nested loop to its next full combination. A level with no more rows is closed and the
// level above it is stepped, while a level with a row opens the level below it fresh. With two
// tables, when level 1 runs out it closes, level 0 steps, and level 1 reopens with a filter built
// from the new row. Returns false once level 0 runs out.
bool JoinCursor::settle(int32_t level, bool opening) {
  auto last = int32_t(levels_.size()) - 1;
  while (level >= 0) {
    bool hasRow = opening ? open(level) : step(level);
    if (!hasRow) {
      close(level);
      --level;
      opening = false;
      continue;
    }
    if (level == last) return true;
    ++level;
    opening = true;
  }
  return false;
}

// The first call opens every level from 0, and later calls step the innermost level. Rows failing
// the full WHERE are skipped when recheck_ is set. Once false is returned, every later call
// returns false.
bool JoinCursor::next() {
  if (ended_ || levels_.empty()) return false;
  bool row = started_ ? settle(int32_t(levels_.size()) - 1, false) : settle(0, true);
  started_ = true;
  while (row && recheck_ && !passes(where_.get())) row = settle(int32_t(levels_.size()) - 1, false);
  if (!row) ended_ = true;
  return row;
}

// Column positions are looked up by name on first use and cached in the condition. A position
// still unknown is looked up again next time and reads as NULL until then.
bool JoinCursor::leafPasses(BoundCondition& leaf) {
  if (leaf.position < 0) leaf.position = positionIn(leaf.from, leaf.column);
  valueOf(leaf.from, leaf.position, scratch_);
  std::string literal = leaf.literal;
  if (leaf.operandIsColumn) {
    if (leaf.operandPosition < 0) leaf.operandPosition = positionIn(leaf.operandFrom, leaf.operandColumn);
    valueOf(leaf.operandFrom, leaf.operandPosition, operandScratch_);
    // A NULL operand makes the comparison false whatever the operator; otherwise the operand's
    // value is turned into text and compared by the literal rules.
    if (operandScratch_.type == typeNull) return false;
    literal = literalText(operandScratch_);
  }
  return valuePasses(leaf.op, scratch_, literal);
}

bool JoinCursor::passes(BoundCondition* condition) {
  while (condition) {
    if (condition->op == opAnd) {
      if (!passes(condition->left.get())) return false;
    } else if (condition->op == opOr) {
      if (passes(condition->left.get())) return true;
    } else {
      return leafPasses(*condition);
    }
    condition = condition->right.get();
  }
  return true;
}

std::string JoinCursor::columnName(int32_t column) {
  return column >= 0 && column < int32_t(items_.size()) ? items_[size_t(column)].name : std::string();
}

// Reads straight from the table cursor of the item's level. An item whose column that level lacks
// reads as NULL. lastRead_ records the level read, so releaseValue releases through the same
// cursor.
void JoinCursor::columnValue(int32_t column, const void*& bytes, uint8_t& type, int32_t& length) {
  bytes = nullptr, type = typeNull, length = 0;
  if (column < 0 || column >= int32_t(items_.size())) return;
  int32_t level = items_[size_t(column)].from;
  CursorRef ref = refOf(level);
  auto read = slotOf<CursorColumnValue>(ref.table, cursorColumnValueSlot);
  int32_t position = itemPositions_[size_t(column)];
  if (!read || position < 0) return;
  read(ref.handle, position, &bytes, &type, &length);
  lastRead_ = level;
}

void JoinCursor::releaseValue() {
  if (lastRead_ < 0) return;
  CursorRef ref = refOf(lastRead_);
  lastRead_ = -1;
  if (auto release = slotOf<CursorReleaseValue>(ref.table, cursorReleaseValueSlot)) release(ref.handle);
}

// Changes go only to level 0's current row, and only when canChangeRows() allows.
void JoinCursor::deleteRow() {
  if (!canChangeRows()) return;
  CursorRef ref = refOf(0);
  if (auto remove = slotOf<CursorDelete>(ref.table, cursorDeleteSlot)) remove(ref.handle);
}

void JoinCursor::updateInfo(int32_t column, std::string& target, std::string& where) {
  target.clear(), where.clear();
  if (!canChangeRows() || column < 0 || column >= columnCount()) return;
  CursorRef ref = refOf(0);
  auto info = slotOf<CursorUpdateInfo>(ref.table, cursorUpdateInfoSlot);
  if (!info) return;
  const char *text1 = nullptr, *text2 = nullptr;
  int32_t length1 = 0, length2 = 0;
  // The item's column is renumbered to the table cursor's position before asking it.
  info(ref.handle, itemPositions_[size_t(column)], &text1, &length1, &text2, &length2);
  if (text1) target.assign(text1, size_t(length1));
  if (text2) where.assign(text2, size_t(length2));
}

void JoinCursor::replace(DbEdit* edits) {
  if (!canChangeRows()) return;
  CursorRef ref = refOf(0);
  auto replaceRow = slotOf<CursorReplace>(ref.table, cursorReplaceSlot);
  // The same edits, renumbered to the table cursor's columns.
  std::vector<DbEdit> mapped;
  // Edits outside the items, or on items whose column the level lacks (position -1), are dropped.
  // The text pointers are passed along as they are.
  for (DbEdit* edit = edits; edit; edit = edit->next)
    if (edit->column >= 0 && edit->column < int32_t(items_.size()) && itemPositions_[size_t(edit->column)] >= 0)
      mapped.push_back({nullptr, itemPositions_[size_t(edit->column)], edit->text});
  if (mapped.empty()) return;
  if (replaceRow) {
    // The copies are chained through next in their original order just before the call, once the
    // vector no longer grows.
    for (size_t i = 0; i + 1 < mapped.size(); ++i) mapped[i].next = &mapped[i + 1];
    replaceRow(ref.handle, mapped.data());
    return;
  }
  // A table cursor that cannot replace its row updates it the way any
  // cursor object does: through its engine or as SQL.
  objects::Object* cursor = levels_[0].cursor;
  cursorEdit(cursor);
  for (auto it = mapped.rbegin(); it != mapped.rend(); ++it)
    setCursorEdit(cursor, it->column,
                  std::string(values::stringCText(it->text), size_t(values::stringLength(it->text))));
  cursorUpdate(cursor);
}

}  // namespace kova::database
