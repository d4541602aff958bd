// SQL statements as the parser leaves them: plain records with names and
// texts exactly as written (quotes already removed where the grammar says
// so), ready for name resolution and execution. Parsing needs no database;
// every syntax error comes back as a code and message.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kova::database {

struct SqlError {
  int32_t code = 0;
  std::string message;
};

// A WHERE tree. AND (64) and OR (65) use left and right; a comparison
// (codes 0-9, as in the engine filter) uses the column, its qualifier and
// the operand (a literal text or, when operandIsColumn, a column with its
// qualifier).
struct Condition {
  std::unique_ptr<Condition> left, right;
  uint8_t op = 0;
  std::string qualifier, column;
  std::string operand, operandQualifier;
  bool operandIsColumn = false;
  // In a statement kept for reuse: the literal's place among the literals
  // given with each use (-1: the operand as written).
  int32_t slot = -1;

  Condition() = default;
  Condition(Condition&&) = default;
  Condition& operator=(Condition&&) = default;
  // Frees the subtrees without recursing: a chain of 100,000 predicates
  // must not take 100,000 stack frames to destroy.
  ~Condition();
};

enum SelectKind : uint8_t { selectColumn = 0, selectCount = 1, selectAvg = 2, selectSum = 3, selectMin = 4, selectMax = 5 };

struct SelectItem {
  bool star = false;       // "*": every column of every FROM table
  std::string qualifier, column;
  uint8_t kind = selectColumn;
};

struct FromEntry {
  std::string table, alias;   // alias: the table name when none was written
};

constexpr int32_t noSuchColumn = INT32_MAX;
constexpr size_t maxSortEntries = 32;   // ORDER BY entries plus the GROUP BY entry

// An ORDER BY or GROUP BY entry: a 1-based result-column number, or a
// column name with its qualifier.
struct SortEntry {
  int32_t number = 0;         // 0 when a name was written; a written 0, or a
                              // number too large for int32_t, is kept as
                              // noSuchColumn, which no result has
  std::string qualifier, column;
  bool descending = false;
};

struct SelectStatement {
  std::vector<SelectItem> items;
  std::vector<FromEntry> from;
  std::unique_ptr<Condition> where;
  std::vector<SortEntry> orderBy;
  bool grouped = false;
  SortEntry groupBy;
};

struct ColumnSpec {
  std::string name;
  uint8_t type = 0;
  uint8_t nullable = 1;
};

enum class StatementKind {
  ignored,        // an unrecognised first word: nothing done, reports false, no error
  doneNothing,    // CREATE/ALTER with an unexpected word: nothing done, reports true
  commit,
  rollback,
  select,
  insert,
  update,
  remove,         // DELETE
  createTable,
  alterTable,
};

struct Statement {
  StatementKind kind = StatementKind::ignored;
  std::string table;                                       // insert, update, delete, create, alter
  SelectStatement select;
  std::vector<std::pair<std::string, std::string>> values; // insert: (column, value); update: assignments
  std::unique_ptr<Condition> where;                        // update, delete
  std::vector<ColumnSpec> columns;                         // create table (definition order); alter: one
  std::vector<uint8_t> keyColumns;                         // create table: positions in columns
};

// What a parse notes for reusing the statement with other literals: each
// comparison whose operand was a literal and each INSERT value, with the
// number of the token it was (tokens numbered as the scanner numbers them),
// and the tokens taken back and whether each reads back as itself.
struct ParseRecording {
  std::vector<std::pair<size_t, Condition*>> operands;
  std::vector<std::pair<size_t, size_t>> values;   // INSERT: (token number, value position)
  std::vector<size_t> takenBack;
  bool replayable = true;
};

// Parses one statement. False with the error set on a syntax error; the
// statement is then not to be used. A first word "select" gives a select
// statement; the execute path decides what to do with it.
bool parseStatement(const std::string& text, Statement& statement, SqlError& error,
                    ParseRecording* recording = nullptr);

// The select path: the first token must be "select" ("Expected 'SELECT'").
bool parseSelect(const std::string& text, SelectStatement& select, SqlError& error,
                 ParseRecording* recording = nullptr);

// The parts the statement parser is made of, usable on their own. Each
// call rewrites the remaining text; the parser itself reads through a
// scanner (sql_tokenizer.h) and never copies the rest of a statement.
std::string nextToken(std::string& remaining);   // removes the token (and the blanks before it)
void pushBack(std::string& remaining, const std::string& token);
bool validIdentifier(const std::string& text);
bool allDigits(const std::string& text);
std::unique_ptr<Condition> parseCondition(std::string& remaining, SqlError& error);

}  // namespace kova::database
