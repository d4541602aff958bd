// The SQL parser: recursive descent over the scanner's tokens for SELECT,
// INSERT, UPDATE, DELETE, CREATE TABLE, ALTER TABLE ... ADD, COMMIT and
// ROLLBACK, and the WHERE condition they share. It checks syntax only and
// leaves names as written for the execution layer to resolve. The first
// error ends the parse: its code and message are set and the half-built
// statement is abandoned. A chain of AND/OR predicates is built in a loop,
// never by one call per predicate, so its length does not reach the stack.
#include <utility>

#include "database/file_format.h"
#include "database/sql_statement.h"
#include "database/sql_tokenizer.h"
#include "values/case_folding.h"

namespace kova::database {

// The rotation keeps each node's own left and right empty by the time it is reset, so no
// destructor call reaches a child. Chains from condition() lean right, so each AND or OR node
// needs one rotation, for its leaf predicate, before the walk moves down the right side.
Condition::~Condition() {
  // Rotating each left child up turns the subtree into a chain along right,
  // which is freed one node at a time; every node dies without children.
  for (std::unique_ptr<Condition>* subtree : {&left, &right}) {
    // The subtree is taken out of this node first, so when this node's unique_ptr members are
    // destroyed they are already empty.
    std::unique_ptr<Condition> node = std::move(*subtree);
    while (node) {
      // Example: node N with left A. A is lifted up, N.left takes A.right, and N hangs off
      // A.right. The next pass then meets A with one less left child.
      if (node->left) {
        std::unique_ptr<Condition> child = std::move(node->left);
        node->left = std::move(child->right);
        child->right = std::move(node);
        node = std::move(child);
      } else {
        std::unique_ptr<Condition> following = std::move(node->right);
        // Both children were moved out above, so this reset destroys a single node.
        node.reset();
        node = std::move(following);
      }
    }
  }
}

namespace {

// Codes of the errors the parser sets.
constexpr int32_t errorSyntax = 200;     // an expected keyword or punctuation is missing
constexpr int32_t errorBadName = 201;    // a bad name, operator, function or clause
constexpr int32_t errorNoColumns = 206;
constexpr int32_t errorMismatch = 208;

// These match the AND and OR codes in the Condition comment.
constexpr uint8_t opAnd = 64, opOr = 65;
// These follow the six symbol operators, which take codes 0 to 5 in comparison().
constexpr uint8_t opLike = 6, opNotLike = 7, opIsNull = 8, opIsNotNull = 9;
// keyColumns holds uint8_t, so 255 is the largest position primaryKey can store.
constexpr size_t maxKeyPosition = 255;   // key positions are kept in a byte

struct TypeName {
  const char* word;
  uint8_t type;
};
// The one-word column types; char, character, varchar and long are read apart.
constexpr TypeName plainTypes[] = {{"smallint", typeSmallint}, {"integer", typeInteger}, {"float", typeFloat},
                                   {"double", typeDouble},     {"date", typeDate},       {"time", typeTime},
                                   {"timestamp", typeTimestamp}};

// Drops the first and last character without checking them. The scanner always closes a quoted
// token, so a quoted token is at least two long. Example: 'ab' gives ab, and '' gives the empty
// string.
std::string unquoted(const std::string& token) {
  return token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string();
}

// Case-folded comparison with explicit lengths, so names match regardless of case. primaryKey uses
// it to find key columns among the defined ones.
bool sameName(const std::string& a, const std::string& b) {
  return values::foldCompareCounted(reinterpret_cast<const uint8_t*>(a.data()), int32_t(a.size()),
                                    reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size())) == 0;
}

class Parser {
 public:
  Parser(const std::string& text, SqlError& error, ParseRecording* recording = nullptr)
      : scan_(text), error_(error), recording_(recording) {
    // Clears any earlier error, so a successful parse leaves code 0 behind.
    error_ = SqlError();
    // With a recording, each token the scanner takes back is noted, along with whether it reads
    // back as itself.
    if (recording_) scan_.watch(&recording_->takenBack, &recording_->replayable);
  }

  bool selectText(SelectStatement& select);
  bool select(SelectStatement& select);   // after "select"
  bool statement(Statement& statement);
  std::unique_ptr<Condition> condition();
  std::string rest() const { return scan_.rest(); }

 private:
  // Always returns false, so callers can write "return fail(...)" or "test || fail(...)". Because
  // nothing runs after a failure, the first error set is the one reported.
  bool fail(int32_t code, const char* message) {
    error_.code = code;
    error_.message = message;
    return false;
  }
  // Reads the next token and fails with the message unless it is the keyword.
  bool expect(const char* keyword, int32_t code, const char* message) {
    // The token is consumed whether or not it matches.
    return isKeyword(scan_.next(), keyword) || fail(code, message);
  }

  bool predicate(Condition& node);
  bool comparison(const std::string& token, uint8_t& op);
  bool selectItem(SelectItem& item);
  bool fromList(SelectStatement& select, std::string& following);
  bool orderBy(SelectStatement& select, std::string& following);
  bool groupBy(SelectStatement& select, std::string& following);
  bool whereClause(std::unique_ptr<Condition>& where);
  bool insert(Statement& statement);
  bool update(Statement& statement);
  bool remove(Statement& statement);
  bool createTable(Statement& statement);
  bool alterTable(Statement& statement);
  bool columnType(uint8_t& type, bool longTypes);
  bool columnDefinition(const std::string& name, ColumnSpec& column, bool longTypes, std::string& following);
  bool primaryKey(Statement& statement);

  SqlScanner scan_;
  SqlError& error_;
  ParseRecording* recording_;
};

// ---- conditions

std::unique_ptr<Condition> Parser::condition() {
  std::unique_ptr<Condition> root;
  // slot points at the empty pointer that the next node fills. It starts at the root and moves to
  // each junction's right side.
  std::unique_ptr<Condition>* slot = &root;
  for (;;) {
    auto node = std::make_unique<Condition>();
    // On failure the partly built tree in root is freed here, and predicate has already set the
    // error.
    if (!predicate(*node)) return nullptr;
    std::string joiner = scan_.next();
    uint8_t op = isKeyword(joiner, "and") ? opAnd : isKeyword(joiner, "or") ? opOr : 0;
    if (op == 0) {
      // A token that is neither AND nor OR ends the condition and is handed back for the caller to
      // read, for example WHERE's following ORDER.
      scan_.pushBack(joiner);
      *slot = std::move(node);
      return root;
    }
    // Right-associative: the rest of the chain becomes this node's right side.
    auto junction = std::make_unique<Condition>();
    junction->op = op;
    junction->left = std::move(node);
    *slot = std::move(junction);
    // Example: "a=1 and b=2 or c=3" becomes AND(a=1, OR(b=2, c=3)). Grouping comes from position
    // alone; AND gets no precedence over OR.
    slot = &(*slot)->right;
  }
}

// The operator starting with the token; NOT and IS read the words after them.
bool Parser::comparison(const std::string& token, uint8_t& op) {
  static constexpr const char* symbols[] = {"=", "<", ">", "<=", ">=", "<>"};
  // The index in symbols is the operator code: "=" 0, "<" 1, ">" 2, "<=" 3, ">=" 4, "<>" 5. The
  // scanner delivers "<=", ">=" and "<>" as single tokens.
  for (uint8_t code = 0; code < sizeof symbols / sizeof *symbols; ++code)
    if (token == symbols[code]) {
      op = code;
      return true;
    }
  if (isKeyword(token, "like")) {
    op = opLike;
    return true;
  }
  if (isKeyword(token, "not")) {
    op = opNotLike;
    // NOT is accepted only as the start of NOT LIKE. The word after it is consumed either way.
    return isKeyword(scan_.next(), "like");
  }
  if (!isKeyword(token, "is")) return false;
  std::string word = scan_.next();
  op = opIsNull;
  if (isKeyword(word, "null")) return true;
  op = opIsNotNull;
  // IS must be followed by NULL or by NOT NULL. Any other word makes the caller report "Invalid
  // operator".
  return isKeyword(word, "not") && isKeyword(scan_.next(), "null");
}

bool Parser::predicate(Condition& node) {
  static constexpr const char* badColumn = "Invalid column/table identifier";
  node.column = scan_.next();
  if (!validIdentifier(node.column)) return fail(errorBadName, badColumn);
  std::string op = scan_.next();
  // A dot after the first name makes it the qualifier. Example: "t.a = 1" gives qualifier t and
  // column a.
  if (op == ".") {
    node.qualifier = std::move(node.column);
    node.column = scan_.next();
    if (!validIdentifier(node.column)) return fail(errorBadName, badColumn);
    op = scan_.next();
  }
  if (!comparison(op, node.op)) return fail(errorBadName, "Invalid operator");
  // IS NULL and IS NOT NULL take no operand, so the next token is left for the joiner test in
  // condition().
  if (node.op == opIsNull || node.op == opIsNotNull) return true;

  std::string operand = scan_.next();
  // A literal in either kind of quote loses its quotes. Its token number is recorded so that a
  // reused statement can put another literal in its place.
  if (!operand.empty() && (operand[0] == '\'' || operand[0] == '"')) {
    node.operand = unquoted(operand);
    if (recording_) recording_->operands.emplace_back(scan_.lastIndex(), &node);
  } else if (validIdentifier(operand)) {
    // An operand that is a valid identifier is read as a column reference, not a literal, and it
    // is not recorded.
    node.operandIsColumn = true;
    node.operand = std::move(operand);
    std::string dot = scan_.next();
    if (dot == ".") {
      node.operandQualifier = std::move(node.operand);
      node.operand = scan_.next();
      if (!validIdentifier(node.operand)) return fail(errorBadName, badColumn);
    } else {
      // The token after an unqualified operand column is returned to the scanner for condition()
      // to test as AND or OR.
      scan_.pushBack(dot);
    }
  } else {
    // Numbers such as 12 or -1.5, which fail validIdentifier because of their first character, are
    // kept as written.
    node.operand = std::move(operand);
    if (recording_) recording_->operands.emplace_back(scan_.lastIndex(), &node);
  }
  return true;
}

bool Parser::whereClause(std::unique_ptr<Condition>& where) {
  where = condition();
  // A null result means the error was already set inside condition().
  return where != nullptr;
}

// ---- SELECT

bool Parser::selectItem(SelectItem& item) {
  std::string name = scan_.next();
  // A star takes no qualifier or function, so nothing more is read for it.
  if (name == "*") {
    item.star = true;
    return true;
  }
  if (!validIdentifier(name)) return fail(errorBadName, "Invalid column/table name");
  std::string after = scan_.next();
  if (after == "(") {
    static constexpr std::pair<const char*, uint8_t> functions[] = {
        {"avg", selectAvg}, {"sum", selectSum}, {"min", selectMin}, {"max", selectMax}};
    if (isKeyword(name, "count")) {
      // COUNT accepts only * as its argument. The closing ")" is checked at the return below.
      if (scan_.next() != "*") return fail(errorBadName, "Only COUNT(*) supported");
      item.kind = selectCount;
    } else {
      for (const auto& [word, kind] : functions)
        if (isKeyword(name, word)) item.kind = kind;
      if (item.kind == selectColumn) return fail(errorBadName, "Unsupported SELECT function");
      // The argument: a column, possibly qualified.
      item.column = scan_.next();
      if (!validIdentifier(item.column)) return fail(errorBadName, "Invalid column/table name");
      std::string closing = scan_.next();
      if (closing == ".") {
        item.qualifier = std::move(item.column);
        item.column = scan_.next();
        if (!validIdentifier(item.column)) return fail(errorBadName, "Invalid column name");
        closing = scan_.next();
      }
      return closing == ")" || fail(errorSyntax, "Expected ')'");
    }
    return expect(")", errorSyntax, "Expected ')'");
  }
  if (after == ".") {
    item.qualifier = std::move(name);
    item.column = scan_.next();
    if (!validIdentifier(item.column)) return fail(errorBadName, "Invalid column name");
    return true;
  }
  // The token after a plain column, a comma or FROM, is given back for select() to read as the
  // separator.
  scan_.pushBack(after);
  item.column = std::move(name);
  return true;
}

bool endsFromList(const std::string& token) {
  // The empty token is end of text, so a FROM list may end the statement.
  return token.empty() || isKeyword(token, "where") || isKeyword(token, "order") || isKeyword(token, "group");
}

// Table names are not checked here; they are kept as written for later resolution. Example: "t1 a,
// t2 where" gives (t1, a) and (t2, t2), and following ends as "where" for the caller.
bool Parser::fromList(SelectStatement& select, std::string& following) {
  for (;;) {
    FromEntry entry;
    entry.table = scan_.next();
    following = scan_.next();
    if (!endsFromList(following) && following != ",") {
      // A second word that is not a list end or comma is taken as the alias.
      if (!validIdentifier(following)) return fail(errorBadName, "Invalid table name");
      entry.alias = std::move(following);
      following = scan_.next();
      // After an alias only a comma or a list end may follow.
      if (!endsFromList(following) && following != ",") return fail(errorSyntax, "Expecting ','");
    }
    // With no alias written, the table name serves as the alias.
    if (entry.alias.empty()) entry.alias = entry.table;
    select.from.push_back(std::move(entry));
    if (following != ",") return true;
  }
}

// A written result-column number; 0 and numbers past int32_t name no column.
int32_t sortColumnNumber(const std::string& digits) {
  int64_t value = 0;
  for (char c : digits) {
    // Only called on all-digit text. The check after each digit keeps the int64 far from overflow.
    value = value * 10 + (c - '0');
    // Example: "2147483648" passes INT32_MAX and gives noSuchColumn; "007" gives 7.
    if (value > INT32_MAX) return noSuchColumn;
  }
  return value == 0 ? noSuchColumn : int32_t(value);
}

bool Parser::orderBy(SelectStatement& select, std::string& following) {
  if (!expect("by", errorSyntax, "Expecting 'BY'")) return false;
  do {
    // Checked before each entry is added, so at most maxSortEntries entries are kept.
    if (select.orderBy.size() == maxSortEntries) return fail(errorBadName, "Too many sort entries");
    const char* badEntry = select.orderBy.empty() ? "Invalid ORDER BY column" : "Invalid column index";
    SortEntry entry;
    std::string name = scan_.next();
    // The token after the entry is read at once. It serves as the dot test for a qualified name,
    // then as ASC or DESC, then as the comma test.
    following = scan_.next();
    if (allDigits(name)) {
      // A number names a result column by position, and a written 0 or an overflowing number
      // becomes noSuchColumn.
      entry.number = sortColumnNumber(name);
    } else {
      if (!validIdentifier(name)) return fail(errorBadName, badEntry);
      entry.column = std::move(name);
      if (following == ".") {
        entry.qualifier = std::move(entry.column);
        entry.column = scan_.next();
        if (!validIdentifier(entry.column)) return fail(errorBadName, badEntry);
        following = scan_.next();
      }
    }
    if (isKeyword(following, "asc") || isKeyword(following, "desc")) {
      // ASC or DESC is optional. Without either, descending stays false.
      entry.descending = isKeyword(following, "desc");
      following = scan_.next();
    }
    select.orderBy.push_back(std::move(entry));
  } while (following == ",");
  return true;
}

bool Parser::groupBy(SelectStatement& select, std::string& following) {
  // select() tries ORDER BY before GROUP BY. So a GROUP BY after ORDER BY is rejected here, while
  // an ORDER BY after GROUP BY is left unread.
  if (!select.orderBy.empty()) return fail(errorBadName, "ORDER BY can't be used in conjunction with GROUP BY");
  if (!expect("by", errorSyntax, "Expecting 'BY'")) return false;
  static constexpr const char* badColumn = "Invalid GROUP BY column";
  // grouped is set before the column is checked. On failure the statement is abandoned anyway.
  select.grouped = true;
  select.groupBy.column = scan_.next();
  if (!validIdentifier(select.groupBy.column)) return fail(errorBadName, badColumn);
  following = scan_.next();
  if (following == ".") {
    select.groupBy.qualifier = std::move(select.groupBy.column);
    select.groupBy.column = scan_.next();
    if (!validIdentifier(select.groupBy.column)) return fail(errorBadName, badColumn);
    following = scan_.next();
  }
  // The grouping takes a single column, so a comma after it is an error instead of a new entry.
  if (following == ",") return fail(errorBadName, "Only single GROUP BY columns currently supported");
  return true;
}

// Room for this many select items or inserted columns before a list grows.
constexpr size_t usualListLength = 8;

bool Parser::select(SelectStatement& select) {
  select.items.reserve(usualListLength);
  for (;;) {
    SelectItem item;
    if (!selectItem(item)) return false;
    select.items.push_back(std::move(item));
    std::string separator = scan_.next();
    // FROM ends the item list; any token but a comma in that place is an error.
    if (isKeyword(separator, "from")) break;
    if (separator != ",") return fail(errorSyntax, "Expecting ','");
  }
  std::string following;
  if (!fromList(select, following)) return false;
  if (isKeyword(following, "where")) {
    if (!whereClause(select.where)) return false;
    // The token after the condition was pushed back by condition(), so this reads it again to look
    // for ORDER or GROUP.
    following = scan_.next();
  }
  if (isKeyword(following, "order") && !orderBy(select, following)) return false;
  if (isKeyword(following, "group") && !groupBy(select, following)) return false;
  // Whatever follows the last clause is not read.
  return true;
}

bool Parser::selectText(SelectStatement& select) {
  // The statement's first word must be SELECT. Only then does the select grammar run.
  return expect("select", errorSyntax, "Expected 'SELECT'") && this->select(select);
}

// ---- INSERT, UPDATE, DELETE

// A value as INSERT and UPDATE take it: a single-quoted token loses its
// quotes, every other token stays as written.
std::string valueText(const std::string& token) { return !token.empty() && token[0] == '\'' ? unquoted(token) : token; }

bool Parser::insert(Statement& statement) {
  statement.kind = StatementKind::insert;
  if (!expect("into", errorSyntax, "Expecting 'INTO'")) return false;
  statement.table = scan_.next();
  if (!validIdentifier(statement.table)) return fail(errorBadName, "Invalid table name");
  // The column list is required. Each column is stored with an empty value, and the VALUES list
  // fills it in by position.
  if (!expect("(", errorSyntax, "Expecting '('")) return false;
  statement.values.reserve(usualListLength);
  // Starting from "," lets the first column be read. An empty list "()" fails because ")" is not a
  // valid identifier.
  for (std::string separator = ","; separator != ")";) {
    std::string column = scan_.next();
    if (!validIdentifier(column)) return fail(errorBadName, "Invalid column name");
    statement.values.emplace_back(std::move(column), std::string());
    separator = scan_.next();
    if (separator != "," && separator != ")") return fail(errorSyntax, "Expecting ')'");
  }
  if (!expect("values", errorSyntax, "Expecting 'VALUES'")) return false;
  if (!expect("(", errorSyntax, "Expecting '('")) return false;
  size_t count = 0;
  bool tooMany = false;
  // Surplus values are still read to the closing ")", so a syntax error in them wins over the
  // count mismatch.
  for (std::string separator = ","; separator != ")"; ++count) {
    std::string value = valueText(scan_.next());
    // Only values that land on a column are recorded, each with its token number and position.
    if (recording_ && count < statement.values.size()) recording_->values.emplace_back(scan_.lastIndex(), count);
    if (count < statement.values.size()) statement.values[count].second = std::move(value);
    else tooMany = true;
    separator = scan_.next();
    if (separator != "," && separator != ")") return fail(errorSyntax, "Expecting ')'");
  }
  // Example: columns (a, b) with values (1) gives count 1; values (1, 2, 3) sets tooMany. Both
  // report a mismatch.
  if (tooMany || count != statement.values.size()) return fail(errorMismatch, "Mismatched INSERT columns");
  return true;
}

bool Parser::update(Statement& statement) {
  statement.kind = StatementKind::update;
  // The table name is kept as written and not checked.
  statement.table = scan_.next();
  if (!expect("set", errorSyntax, "Expecting 'SET'")) return false;
  std::string following;
  do {
    std::string column = scan_.next();
    if (!validIdentifier(column)) return fail(errorBadName, "Invalid column name");
    if (!expect("=", errorSyntax, "Expecting '='")) return false;
    // Each assignment is stored as (column, value), with one layer of single quotes removed from
    // the value.
    statement.values.emplace_back(std::move(column), valueText(scan_.next()));
    following = scan_.next();
  } while (following == ",");
  // A token other than WHERE after the assignments ends the statement and is not examined further.
  return !isKeyword(following, "where") || whereClause(statement.where);
}

bool Parser::remove(Statement& statement) {
  statement.kind = StatementKind::remove;
  if (!expect("from", errorSyntax, "Expecting 'FROM'")) return false;
  statement.table = scan_.next();
  // The token after the table is consumed. If it is not WHERE, the statement ends without a
  // condition.
  return !isKeyword(scan_.next(), "where") || whereClause(statement.where);
}

// ---- CREATE TABLE and ALTER TABLE

bool Parser::columnType(uint8_t& type, bool longTypes) {
  static constexpr const char* noType = "Expecting field type";
  std::string word = scan_.next();
  if (isKeyword(word, "char") || isKeyword(word, "character") || isKeyword(word, "varchar")) {
    type = typeVarchar;
    // The size is optional; it must be all digits but is not kept.
    std::string open = scan_.next();
    if (open != "(") {
      // Without a size, the token is returned so columnDefinition reads it as what follows the
      // type.
      scan_.pushBack(open);
      return true;
    }
    // The size must be all digits, but its value is dropped.
    if (!allDigits(scan_.next())) return fail(errorBadName, "Invalid field constraint");
    return expect(")", errorSyntax, "Expecting ')'");
  }
  for (const TypeName& plain : plainTypes)
    if (isKeyword(word, plain.word)) {
      type = plain.type;
      return true;
    }
  // BOOLEAN and LONG types are accepted only in CREATE TABLE. ALTER TABLE passes false, so they
  // fail there with "Expecting field type".
  if (longTypes && isKeyword(word, "boolean")) {
    type = typeBoolean;
    return true;
  }
  if (longTypes && isKeyword(word, "long")) {
    std::string kind = scan_.next();
    // LONG must be followed by VARCHAR or VARBINARY.
    if (isKeyword(kind, "varchar")) type = typeLongVarchar;
    else if (isKeyword(kind, "varbinary")) type = typeLongVarbinary;
    else return fail(errorSyntax, noType);
    return true;
  }
  return fail(errorSyntax, noType);
}

// name type [NOT NULL]; "following" gets the token after the definition.
bool Parser::columnDefinition(const std::string& name, ColumnSpec& column, bool longTypes, std::string& following) {
  column.name = name;
  if (!columnType(column.type, longTypes)) return false;
  following = scan_.next();
  if (isKeyword(following, "not")) {
    if (!expect("null", errorSyntax, "Expecting 'NULL'")) return false;
    // NOT NULL clears nullable; without it the column stays nullable.
    column.nullable = 0;
    following = scan_.next();
  }
  return true;
}

bool Parser::primaryKey(Statement& statement) {
  // The PRIMARY word was consumed by createTable. This reads KEY and then the parenthesised list
  // of column names.
  if (!expect("key", errorSyntax, "Expecting 'KEY'")) return false;
  if (!expect("(", errorSyntax, "Expecting '('")) return false;
  for (std::string separator = ","; separator != ")";) {
    std::string name = scan_.next();
    if (!validIdentifier(name)) return fail(errorBadName, "Invalid column name");
    size_t position = 0;
    while (position < statement.columns.size() && !sameName(statement.columns[position].name, name)) ++position;
    if (position == statement.columns.size()) return fail(errorBadName, "Invalid column");
    // Positions above 255 would not fit the stored byte.
    if (position > maxKeyPosition) return fail(errorBadName, "Too many columns");
    statement.keyColumns.push_back(uint8_t(position));
    separator = scan_.next();
    if (separator != "," && separator != ")") return fail(errorBadName, "Expecting ',' or ')'");
  }
  scan_.next();   // the list's closing token, read and not checked
  return true;
}

bool Parser::createTable(Statement& statement) {
  // CREATE without TABLE succeeds as doneNothing and reads nothing further.
  if (!isKeyword(scan_.next(), "table")) {
    statement.kind = StatementKind::doneNothing;
    return true;
  }
  statement.kind = StatementKind::createTable;
  statement.table = scan_.next();
  if (!expect("(", errorSyntax, "Expecting '('")) return false;
  for (std::string item = scan_.next(); item != ")"; item = scan_.next()) {
    if (isKeyword(item, "primary")) {
      // The key clause ends the definitions. createTable stops reading after it, so no column can
      // follow it.
      if (!primaryKey(statement)) return false;
      break;
    }
    ColumnSpec column;
    std::string following;
    if (!columnDefinition(item, column, true, following)) return false;
    statement.columns.push_back(std::move(column));
    if (following == ")") break;
    if (following != ",") return fail(errorSyntax, "Expecting ',' or ')'");
  }
  // An empty list "()" ends the loop at once and gets this error. A list holding only a key clause
  // fails earlier with "Invalid column".
  if (statement.columns.empty()) return fail(errorNoColumns, "CREATE TABLE requires at least one column defined");
  return true;
}

bool Parser::alterTable(Statement& statement) {
  statement.kind = StatementKind::doneNothing;
  // Any form other than ALTER TABLE name ADD ends early, returns true and does nothing.
  if (!isKeyword(scan_.next(), "table")) return true;
  statement.table = scan_.next();
  if (!isKeyword(scan_.next(), "add")) return true;
  statement.kind = StatementKind::alterTable;
  ColumnSpec column;
  std::string following;
  // Only one column definition is read. The token after it, in following, is dropped.
  if (!columnDefinition(scan_.next(), column, false, following)) return false;
  statement.columns.push_back(std::move(column));
  return true;
}

// ---- dispatch

bool Parser::statement(Statement& statement) {
  // The first word, matched without regard to case, picks the grammar. After COMMIT, ROLLBACK or
  // an unknown word nothing more is read.
  std::string first = scan_.next();
  if (isKeyword(first, "select")) {
    statement.kind = StatementKind::select;
    return select(statement.select);
  }
  if (isKeyword(first, "commit")) statement.kind = StatementKind::commit;
  else if (isKeyword(first, "rollback")) statement.kind = StatementKind::rollback;
  else if (isKeyword(first, "insert")) return insert(statement);
  else if (isKeyword(first, "update")) return update(statement);
  else if (isKeyword(first, "delete")) return remove(statement);
  else if (isKeyword(first, "create")) return createTable(statement);
  else if (isKeyword(first, "alter")) return alterTable(statement);
  else statement.kind = StatementKind::ignored;
  return true;
}

}  // namespace

bool parseStatement(const std::string& text, Statement& statement, SqlError& error, ParseRecording* recording) {
  // Resets the statement so no field survives from an earlier parse. The parser lives only for
  // this one call.
  statement = Statement();
  return Parser(text, error, recording).statement(statement);
}

bool parseSelect(const std::string& text, SelectStatement& select, SqlError& error, ParseRecording* recording) {
  select = SelectStatement();
  return Parser(text, error, recording).selectText(select);
}

std::unique_ptr<Condition> parseCondition(std::string& remaining, SqlError& error) {
  // No recording is kept. The parser runs on a copy of the text held by the scanner.
  Parser parser(remaining, error);
  std::unique_ptr<Condition> condition = parser.condition();
  // remaining becomes the unread text, starting with any token taken back. Example: "a = 1 order
  // by x" leaves "order " followed by " by x".
  remaining = parser.rest();
  return condition;
}

}  // namespace kova::database
