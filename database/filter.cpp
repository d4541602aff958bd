// Resolving and testing row filters against stored records.
#include "database/filter.h"

#include <cstring>

#include "database/record.h"
#include "values/case_folding.h"

namespace kova::database {
namespace {

// Linear scan of the table's columns. A column matches only when its name has exactly length bytes
// and foldCompareCounted finds them equal, so "Name" matches "NAME" but not "Names". The first
// match wins; null when none matches.
const ColumnDefinition* columnNamed(const TableDefinition& table, const uint8_t* bytes, int32_t length) {
  for (const ColumnDefinition& column : table.columns)
    if (int32_t(column.name.size()) == length &&
        values::foldCompareCounted(reinterpret_cast<const uint8_t*>(column.name.data()), length, bytes, length) == 0)
      return &column;
  return nullptr;
}

// Copies the counted string into a std::string by its stored length, so embedded zero bytes are
// kept.
std::string textOf(const values::String* text) {
  return std::string(reinterpret_cast<const char*>(values::stringBytes(text)), size_t(values::stringLength(text)));
}

// The literal converted once for the leaf's column.
bool convertLiteral(RowFilter& leaf) {
  // Only integer, floating, date and time columns get a converted literal. Varchar and every other
  // type are compared against the literal text itself in leafPasses. The date or time parts go
  // into parts in the order leafPasses compares them against the stored value's three u16 parts.
  switch (leaf.column->type) {
    case typeSmallint:
    case typeInteger:
      leaf.integer = decimalInteger(leaf.literal);
      break;
    case typeFloat:
    case typeDouble:
      leaf.number = numericValue(leaf.literal);
      break;
    case typeDate: {
      DateValue date;
      // partsValid records whether the text parsed. The parts are copied either way, but
      // leafPasses rejects every row for this leaf when partsValid is false.
      leaf.partsValid = parseDate(leaf.literal, date);
      leaf.parts[0] = date.year, leaf.parts[1] = date.month, leaf.parts[2] = date.day;
      break;
    }
    case typeTime: {
      TimeValue time;
      leaf.partsValid = parseTime(leaf.literal, time);
      leaf.parts[0] = time.hour, leaf.parts[1] = time.minute, leaf.parts[2] = time.second;
      break;
    }
    default:
      break;
  }
  return true;
}

// A comparison leaf, resolved and its literal converted for the column.
bool resolveLeaf(const DbFilter* node, const TableDefinition& table, RowFilter& leaf) {
  // op is copied before the column lookup, so a leaf whose column is unknown still carries its
  // operator when false is returned.
  leaf.op = node->op;
  leaf.column = columnNamed(table, values::stringBytes(node->column), values::stringLength(node->column));
  if (!leaf.column) return false;
  leaf.literal = textOf(node->literal);
  return convertLiteral(leaf);
}

// A field missing from the record counts as NULL. IS NULL and IS NOT NULL test only whether it is
// present, and every other operator fails on it. The stored field's own type code picks the
// comparison, not the column's declared type.
bool leafPasses(const RowFilter& leaf, const uint8_t* record, uint32_t length) {
  Field field;
  bool present = findField(record, length, uint8_t(leaf.column->index), field) == Status::ok;
  if (leaf.op == opIsNull) return !present;
  if (leaf.op == opIsNotNull) return present;
  if (!present) return false;
  switch (field.type) {
    case typeSmallint:
    case typeInteger: {
      // LIKE applies only to varchar; on a number both LIKE and NOT LIKE give false.
      if (leaf.op == opLike || leaf.op == opNotLike) return false;
      // Stored integers are big-endian, and a smallint is sign-extended through int16_t, so stored
      // bytes FF FE read as -2.
      int32_t value = field.type == typeSmallint ? int16_t(load16(field.value)) : int32_t(load32(field.value));
      return compareOrdered(leaf.op, value, leaf.integer);
    }
    case typeVarchar: {
      const auto* literal = reinterpret_cast<const uint8_t*>(leaf.literal.data());
      if (leaf.op == opLike || leaf.op == opNotLike)
        return likeMatches(field.value, field.size, literal, leaf.literal.size()) == (leaf.op == opLike);
      // Equality uses the counted compare, which respects the field's exact length. The ordered
      // operators use foldCompareToZero, which reads both sides as zero-terminated.
      if (leaf.op == opEqual)
        return values::foldCompareCounted(field.value, int32_t(field.size), literal, int32_t(leaf.literal.size())) == 0;
      return compareOrdered(leaf.op, foldCompareToZero(field.value, field.size, leaf.literal), 0);
    }
    case typeFloat:
    case typeDouble: {
      double value;
      if (field.type == typeFloat) {
        uint32_t bits = load32(field.value);
        float single;
        std::memcpy(&single, &bits, 4);
        value = single;
      } else {
        // A double is stored as two big-endian u32 halves, high half first, and the assembled bits
        // are copied into the double unchanged.
        uint64_t bits = uint64_t(load32(field.value)) << 32 | load32(field.value + 4);
        std::memcpy(&value, &bits, 8);
      }
      return compareOrdered(leaf.op, value, leaf.number);
    }
    case typeDate:
    case typeTime: {
      if (!leaf.partsValid || leaf.op == opLike || leaf.op == opNotLike) return false;
      int order = 0;
      // The loop stops at the first part that differs. Stored parts (1, 3, 10) against literal
      // parts (1, 5, 1) give order -1 at the second part, so opLess passes.
      for (int part = 0; part < 3 && order == 0; ++part) {
        uint16_t value = load16(field.value + 2 * part);
        if (value != leaf.parts[part]) order = value < leaf.parts[part] ? -1 : 1;
      }
      return compareOrdered(leaf.op, order, 0);
    }
    default:
      return false;
  }
}

}  // namespace

// Same resolution as the DbFilter overload, for callers holding std::string names and literals,
// such as RowFilterNodes::leaf in the join cursor.
bool resolveLeaf(int32_t op, const std::string& column, const std::string& literal, const TableDefinition& table,
                 RowFilter& leaf) {
  leaf.op = op;
  leaf.column = columnNamed(table, reinterpret_cast<const uint8_t*>(column.data()), int32_t(column.size()));
  if (!leaf.column) return false;
  leaf.literal = literal;
  return convertLiteral(leaf);
}

// Past the end of either side the byte read is zero, so both behave as zero-terminated. "AB"
// against "abc" folds equal for two bytes, then compares 0 with the folded 'C' and gives -1. The
// result is 0 at the first position where both fold equal and the counted side's byte is zero.
int foldCompareToZero(const uint8_t* bytes, size_t length, const std::string& text) {
  for (size_t i = 0;; ++i) {
    uint8_t x = i < length ? bytes[i] : 0;
    uint8_t y = i < text.size() ? uint8_t(text[i]) : 0;
    uint8_t fx = values::upperFold[x], fy = values::upperFold[y];
    if (fx != fy) return fx < fy ? -1 : 1;
    if (x == 0) return 0;
  }
}

// Each assignment destroys the previous node only after its right child has been moved out. That
// node's destructor therefore finds right empty, and stack depth stays constant however long the
// chain is. Left children are still freed recursively.
RowFilter::~RowFilter() {
  std::unique_ptr<RowFilter> spine = std::move(right);
  while (spine) spine = std::move(spine->right);
}

// resolved is reset first. On false it keeps only the nodes already linked in, and the failing
// copy is freed.
bool resolveFilter(const DbFilter* filter, const TableDefinition& table, std::unique_ptr<RowFilter>& resolved) {
  resolved.reset();
  // slot is the unique_ptr the next node goes into: first resolved itself, then the right member
  // of the last AND/OR node linked, so the copy keeps the input's right-spine shape.
  std::unique_ptr<RowFilter>* slot = &resolved;
  // Along the right spine iteratively; left children recurse (one level for
  // the trees the SQL layer builds).
  for (const DbFilter* node = filter; node; node = node->right) {
    auto copy = std::make_unique<RowFilter>();
    // The left subtree is resolved by recursion into copy->left before the node is linked, and the
    // node's right is followed by this loop. A chain whose last right is null leaves a null slot,
    // which rowPasses treats as true.
    if (node->op == opAnd || node->op == opOr) {
      copy->op = node->op;
      if (!resolveFilter(node->left, table, copy->left)) return false;
      *slot = std::move(copy);
      slot = &(*slot)->right;
      continue;
    }
    // A comparison ends the spine; its own right child is not followed.
    if (!resolveLeaf(node, table, *copy)) return false;
    *slot = std::move(copy);
    break;
  }
  return true;
}

// Walks the right spine. AND fails as soon as its left fails, OR succeeds as soon as its left
// passes, and otherwise the walk moves right. The first comparison on the spine decides the rest:
// for a AND (b OR c) with a passing and b failing, c's result is returned.
bool rowPasses(const RowFilter* filter, const uint8_t* record, uint32_t length) {
  while (filter) {
    if (filter->op == opAnd) {
      if (!rowPasses(filter->left.get(), record, length)) return false;
    } else if (filter->op == opOr) {
      if (rowPasses(filter->left.get(), record, length)) return true;
    } else {
      return leafPasses(*filter, record, length);
    }
    filter = filter->right.get();
  }
  return true;   // a missing subtree is true
}

bool likeMatches(const uint8_t* text, size_t textLength, const uint8_t* pattern, size_t patternLength) {
  // Whether some choice of runs matches does not depend on the order the
  // runs are tried in; one back-tracking point (the last "%") is enough.
  size_t t = 0, p = 0;
  // starPattern stays SIZE_MAX until a "%" is seen. starText is where the text resumes after that
  // "%". On a mismatch the "%" takes one more byte and matching restarts just after it. Example:
  // "a%c" against "abbc" retries from text positions 2 and then 3 until "c" matches.
  size_t starPattern = SIZE_MAX, starText = 0;
  while (t < textLength) {
    if (p < patternLength && pattern[p] == '%') {
      starPattern = p++;
      starText = t;
    } else if (p < patternLength && (pattern[p] == '_' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (starPattern != SIZE_MAX) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < patternLength && pattern[p] == '%') ++p;
  // Trailing "%" signs match the empty rest, so "ab%" matches "ab". Any other pattern byte left
  // over means no match. An empty text matches only an empty pattern or one made only of "%"
  // signs.
  return p == patternLength;
}

// Only the top right spine is inspected. An OR anywhere on it gives false, a left child that is
// itself AND or OR is skipped, and the comparison ending the spine is taken too. When two
// equalities name the same key column, the first one on the spine is kept.
bool keyEqualities(const RowFilter* filter, const TableDefinition& table, const RowFilter** fixed) {
  if (table.keyCount <= 0 || table.keyCount > maxKeyColumns || !filter) return false;
  for (int32_t position = 0; position < table.keyCount; ++position) fixed[position] = nullptr;
  auto take = [&](const RowFilter* leaf) {
    // A leaf whose column did not resolve, or any operator other than "=", fixes nothing.
    if (!leaf || leaf->op != opEqual || !leaf->column) return;
    for (int32_t position = 0; position < table.keyCount; ++position)
      if (table.keyColumns[position] == leaf->column->index && !fixed[position]) fixed[position] = leaf;
  };
  for (const RowFilter* node = filter; node; node = node->right.get()) {
    if (node->op == opOr) return false;
    if (node->op != opAnd) {
      take(node);
      break;
    }
    if (node->left && (node->left->op == opAnd || node->left->op == opOr)) continue;   // nested: not used
    take(node->left.get());
  }
  // Every key position must be filled, so a filter fixing only the first of two key columns gives
  // false.
  for (int32_t position = 0; position < table.keyCount; ++position)
    if (!fixed[position]) return false;
  return true;
}

}  // namespace kova::database
