// The SQL tokenizer and parser: tokens and taken-back tokens, the name and
// digit tests, every syntax error with its code and message, the shape of
// parsed WHERE trees and statements, and hostile texts (megabyte
// statements, 100,000-predicate chains, zero bytes, unterminated quotes)
// that must end quickly with a parse or a clean error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "database/sql_statement.h"
#include "database/sql_tokenizer.h"

using namespace kova::database;

namespace {

// Collects tokens until next() returns an empty string, which marks the end; an empty quoted text
// still comes back as "''", so it does not stop the loop early.
std::vector<std::string> tokensOf(const std::string& text) {
  std::vector<std::string> tokens;
  SqlScanner scanner(text);
  for (std::string token; !(token = scanner.next()).empty();) tokens.push_back(token);
  return tokens;
}

// Builds the string with an explicit length so embedded zero bytes are kept; a plain const char*
// would end at the first zero.
std::string z(const char* text, size_t length) { return std::string(text, length); }

// The tokens read as views where they stand as written, by next() where
// not; each with its number, which must be next()'s.
std::vector<std::string> tokensAsWritten(const std::string& text, int& fallbacks) {
  // Two scanners walk the same text in step: `scanner` tries nextAsWritten() first, while `plain`
  // only ever calls next() and serves as the reference for the end flag, lastIndex() and each
  // token.
  std::vector<std::string> tokens;
  SqlScanner scanner(text), plain(text);
  fallbacks = 0;
  for (;;) {
    std::string_view view;
    std::string token;
    bool end;
    if (scanner.nextAsWritten(view, end)) token = std::string(view);
    else ++fallbacks, end = scanner.atEnd(), token = end ? std::string() : scanner.next();
    // The end flags are compared before `plain` reads its token, so both scanners are checked at
    // the same position.
    EXPECT_EQ(end, plain.atEnd()) << "text: " << text;
    if (end) break;
    std::string expected = plain.next();
    // lastIndex() is compared after both scanners have read, whichever way `scanner` got its
    // token.
    EXPECT_EQ(scanner.lastIndex(), plain.lastIndex()) << "text: " << text;
    EXPECT_EQ(token, expected) << "text: " << text;
    tokens.push_back(token);
  }
  return tokens;
}

// The table fixes the token rules. "=>" and "><" split into single characters, while "<=", "<>"
// and ">=" stay whole. A doubled quote collapses inside a quoted token, which keeps its quotes,
// and an unclosed quote gets a closing one. Brackets are stripped and need no closing bracket. A
// minus joins a following digit ("7-2" gives "-2"), but "1e5" splits in two. Zero bytes separate
// tokens outside quotes and are kept inside them.
TEST(SqlTokenizer, SplitsTextIntoTokens) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"a.b,c(d)", {"a", ".", "b", ",", "c", "(", "d", ")"}},
      {"x<=1 y<>2 z>=3 w<4 v>5 u=6", {"x", "<=", "1", "y", "<>", "2", "z", ">=", "3", "w", "<", "4", "v", ">", "5", "u", "=", "6"}},
      {"a=>b a><b", {"a", "=", ">", "b", "a", ">", "<", "b"}},
      {"name<>'x'", {"name", "<>", "'x'"}},
      {"'it''s' rest", {"'it's'", "rest"}},
      {"\"say \"\"hi\"\"\"x", {"\"say \"hi\"\"", "x"}},
      {"'a\"b' \"c'd\"", {"'a\"b'", "\"c'd\""}},
      {"''", {"''"}},
      {"'unterminated and long", {"'unterminated and long'"}},
      {"'ends with doubled''", {"'ends with doubled''"}},
      {"[first name] = [x]y", {"first name", "=", "x", "y"}},
      {"[no end", {"no end"}},
      {"[a''b]", {"a''b"}},
      {"-12.5.3x 7-2", {"-12.5.3", "x", "7", "-2"}},
      {"- 5 -", {"-", "5", "-"}},
      {"1e5", {"1", "e5"}},
      {"name,age.x>1", {"name", ",", "age", ".", "x", ">", "1"}},
      {"a*b * count(*)", {"a*b", "*", "count", "(", "*", ")"}},
      {"a'b c", {"a'b", "c"}},
      {z("a\0b\0\0c", 6), {"a", "b", "c"}},
      {z("'x\0y'", 5), {z("'x\0y'", 5)}},
      {"\xC3\xA9t\xC3\xA9 \x81", {"\xC3\xA9t\xC3\xA9", "\x81"}},
  };
  // Each case is checked twice, once through next() alone and once through the view path with its
  // fallbacks.
  for (const Case& c : cases) {
    EXPECT_EQ(tokensOf(c.text), c.tokens) << "text: " << c.text;
    // Only a quoted text with a doubled quote or without its closing quote
    // does not stand in the text as its token.
    int fallbacks;
    EXPECT_EQ(tokensAsWritten(c.text, fallbacks), c.tokens) << "text: " << c.text;
    // A case is expected to need a fallback when it has a doubled quote of either kind or an
    // unclosed quote, which these cases mark with the word "unterminated".
    bool rewritten = c.text.find("''") != std::string::npos || c.text.find("\"\"") != std::string::npos ||
                     c.text.find("unterminated") != std::string::npos;
    // Bracketed texts keep a doubled quote as written (see "[a''b]"), and the bare "''" is a whole
    // token standing as written, so neither of these may fall back.
    EXPECT_EQ(fallbacks > 0, rewritten && c.text[0] != '[' && c.text != "''") << "text: " << c.text;
  }
}

// Taking a token back is the same as writing it and a blank in front of the
// remaining text, also when the token reads back differently.
TEST(SqlTokenizer, TakingBackEqualsPrefixingTheText) {
  // Each case fixes how many tokens are read before the last one read is pushed back.
  struct Case {
    std::string text;
    int taken;          // tokens read before taking the last one back
  } cases[] = {
      {"a b c", 1},        {"'it''s' x", 1},       {"[a b] c", 1},       {"[x'] y' z", 1},
      {"'open", 1},        {"[[x] y] z", 1},       {"a <= b", 2},        {"12.5.6 x", 1},
      {"\"q\"\"\" r", 1},  {"", 1},
  };
  // The scanner and the string functions nextToken() and pushBack() run side by side: nextToken()
  // consumes from `remaining`, and the two must hand out the same tokens at every step.
  for (const Case& c : cases) {
    SqlScanner scanner(c.text);
    std::string remaining = c.text, token;
    for (int i = 0; i < c.taken; ++i) {
      token = scanner.next();
      EXPECT_EQ(nextToken(remaining), token);
    }
    // The token goes back on both sides. For `remaining` this means the token and a blank are
    // written in front of the rest, and the scanner must behave the same way even when the token
    // reads back differently, as with "'it''s'" coming back as "'it's'".
    scanner.pushBack(token);
    pushBack(remaining, token);
    // Twice more: taking back a token that came out of a taken-back one.
    token = scanner.next();
    EXPECT_EQ(nextToken(remaining), token) << "text: " << c.text;
    scanner.pushBack(token);
    pushBack(remaining, token);
    // After both pushes, rest() must equal the prefixed string exactly, and the two must then give
    // the same token streams to the end.
    EXPECT_EQ(scanner.rest(), remaining);
    std::vector<std::string> fromScanner, fromText;
    for (std::string t; !(t = scanner.next()).empty();) fromScanner.push_back(t);
    for (std::string t; !(t = nextToken(remaining)).empty();) fromText.push_back(t);
    EXPECT_EQ(fromScanner, fromText) << "text: " << c.text;
  }
}

// The table expects a name to start with a letter or a byte of 0x81 or above, never 0x80. After
// that it may hold letters, digits, '_', '#', blanks and high bytes, but no '-', '.', tab or zero
// byte. allDigits() needs a non-empty run of ASCII digits only, with no sign or point.
TEST(SqlTokenizer, IdentifiersAndDigits) {
  struct Case {
    std::string text;
    bool identifier, digits;
  } cases[] = {
      {"", false, false},           {"name", true, false},        {"Name_2#x", true, false},
      {"first name", true, false},  {"_x", false, false},         {"2x", false, false},
      {"a-b", false, false},        {"a.b", false, false},        {"a\tb", false, false},
      {"\x81x", true, false},       {"\x80x", false, false},      {"a\x80", false, false},
      {"a\xFF", true, false},       {"'a'", false, false},        {"0123", false, true},
      {"12a", false, false},        {"-1", false, false},         {"1.5", false, false},
      {z("a\0", 2), false, false},  {"Z", true, false},           {"7", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validIdentifier(c.text), c.identifier) << "text: " << c.text;
    EXPECT_EQ(allDigits(c.text), c.digits) << "text: " << c.text;
  }
}

// Leaves the column list open with a trailing ", " so the caller must add the closing part. For
// example, count 2 gives "create table t (c0 integer, c1 integer, ".
std::string manyColumns(int count) {
  std::string text = "create table t (";
  for (int i = 0; i < count; ++i) text += "c" + std::to_string(i) + " integer, ";
  return text;
}

// Makes `count` ORDER BY entries in all. For example, 3 gives "order by a, a, a". The cases use 33
// to go past the limit and 32 to stay inside it.
std::string orderByEntries(int count) {
  std::string text = "select a from t order by a";
  for (int i = 1; i < count; ++i) text += ", a";
  return text;
}

// One expected failure: the text, the numeric error code and the exact message.
struct ErrorCase {
  std::string text;
  int32_t code;
  std::string message;
};

// `selectPath` picks parseSelect() or parseStatement(). Every case must fail with both the code
// and the message matching, and failure output is cut to 200 characters because some texts are
// long.
void expectErrors(const std::vector<ErrorCase>& cases, bool selectPath) {
  for (const ErrorCase& c : cases) {
    SqlError error;
    bool parsed;
    if (selectPath) {
      SelectStatement select;
      parsed = parseSelect(c.text, select, error);
    } else {
      Statement statement;
      parsed = parseStatement(c.text, statement, error);
    }
    EXPECT_FALSE(parsed) << c.text.substr(0, 200);
    EXPECT_EQ(error.code, c.code) << c.text.substr(0, 200);
    EXPECT_EQ(error.message, c.message) << c.text.substr(0, 200);
  }
}

// In these cases code 200 goes with the expected-keyword or expected-punctuation messages, and 201
// with bad names, bad sort or group entries and unsupported forms. A text that does not start with
// the word SELECT, including a quoted 'select', is rejected with 200.
TEST(SqlParser, SelectErrors) {
  expectErrors({
      {"", 200, "Expected 'SELECT'"},
      {"insert into t (a) values (1)", 200, "Expected 'SELECT'"},
      {"'select' a from t", 200, "Expected 'SELECT'"},
      {"select count(* from t", 200, "Expected ')'"},
      {"select min(a from t", 200, "Expected ')'"},
      {"select max(t.a, b) from t", 200, "Expected ')'"},
      {"select a b from t", 200, "Expecting ','"},
      {"select a", 200, "Expecting ','"},
      {"select a from t x y", 200, "Expecting ','"},
      {"select a from t order a", 200, "Expecting 'BY'"},
      {"select a from t where a = 1 group a", 200, "Expecting 'BY'"},
      {"select 1 from t", 201, "Invalid column/table name"},
      {"select a, 'b' from t", 201, "Invalid column/table name"},
      {"select sum(*) from t", 201, "Invalid column/table name"},
      {"select t.1 from t", 201, "Invalid column name"},
      {"select t.* from t", 201, "Invalid column name"},
      {"select avg(t.'x') from t", 201, "Invalid column name"},
      {"select count(a) from t", 201, "Only COUNT(*) supported"},
      {"select COUNT() from t", 201, "Only COUNT(*) supported"},
      {"select median(x) from t", 201, "Unsupported SELECT function"},
      {"select a from t 1", 201, "Invalid table name"},
      {"select a from t, u 'v'", 201, "Invalid table name"},
      {"select a from t order by 'x'", 201, "Invalid ORDER BY column"},
      {"select a from t order by t.5", 201, "Invalid ORDER BY column"},
      {"select a from t order by a, 'x'", 201, "Invalid column index"},
      {"select a from t order by 1 desc, -2", 201, "Invalid column index"},
      {"select a from t order by a group by a", 201, "ORDER BY can't be used in conjunction with GROUP BY"},
      {"select a from t group by 1", 201, "Invalid GROUP BY column"},
      {"select a from t group by t.'x'", 201, "Invalid GROUP BY column"},
      {"select a, b from t group by a, b", 201, "Only single GROUP BY columns currently supported"},
      {"select a from t where 1 = a", 201, "Invalid column/table identifier"},
      {"select a from t where t.1 = a", 201, "Invalid column/table identifier"},
      {"select a from t where a = t.'x'", 201, "Invalid column/table identifier"},
      {"select a from t where", 201, "Invalid column/table identifier"},
      {"select a from t where a = 1 and", 201, "Invalid column/table identifier"},
      {"select a from t where a ! 1", 201, "Invalid operator"},
      {"select a from t where a not = 1", 201, "Invalid operator"},
      {"select a from t where a is 1", 201, "Invalid operator"},
      {"select a from t where a is not 1", 201, "Invalid operator"},
      {"select a from t where a", 201, "Invalid operator"},
      {orderByEntries(33), 201, "Too many sort entries"},
  }, true);
}

// Besides 200 and 201, a count mismatch between INSERT columns and values gives 208, and an empty
// column list gives 206. Key columns are stored as single-byte indexes: a key on c256 gives "Too
// many columns", while a key on c255 parses (see CreateTable).
TEST(SqlParser, StatementErrors) {
  expectErrors({
      {"insert t (a) values (1)", 200, "Expecting 'INTO'"},
      {"insert into 1t (a) values (1)", 201, "Invalid table name"},
      {"insert into t values (1)", 200, "Expecting '('"},
      {"insert into t (a) values 1", 200, "Expecting '('"},
      {"insert into t (1) values (1)", 201, "Invalid column name"},
      {"insert into t () values ()", 201, "Invalid column name"},
      {"insert into t (a b) values (1)", 200, "Expecting ')'"},
      {"insert into t (a", 200, "Expecting ')'"},
      {"insert into t (a) values (1 2)", 200, "Expecting ')'"},
      {"insert into t (a) values ('open", 200, "Expecting ')'"},
      {"insert into t (a) (1)", 200, "Expecting 'VALUES'"},
      {"insert into t (a, b) values (1)", 208, "Mismatched INSERT columns"},
      {"insert into t (a) values (1, 2)", 208, "Mismatched INSERT columns"},
      {"update t a = 1", 200, "Expecting 'SET'"},
      {"update t set 1 = 2", 201, "Invalid column name"},
      {"update t set a 1", 200, "Expecting '='"},
      {"update t set a = 1, b", 200, "Expecting '='"},
      {"update t set a = 1 where b", 201, "Invalid operator"},
      {"delete t", 200, "Expecting 'FROM'"},
      {"delete from t where 'a' = 1", 201, "Invalid column/table identifier"},
      {"create table t a integer", 200, "Expecting '('"},
      {"create table t (a text)", 200, "Expecting field type"},
      {"create table t (a long text)", 200, "Expecting field type"},
      {"create table t (a)", 200, "Expecting field type"},
      {"create table t (a integer b integer)", 200, "Expecting ',' or ')'"},
      {"create table t (a integer", 200, "Expecting ',' or ')'"},
      {"create table t (a integer not x)", 200, "Expecting 'NULL'"},
      {"create table t (a char(x))", 201, "Invalid field constraint"},
      {"create table t (a varchar(-1))", 201, "Invalid field constraint"},
      {"create table t (a character(10 x))", 200, "Expecting ')'"},
      {"create table t (a integer, primary a)", 200, "Expecting 'KEY'"},
      {"create table t (a integer, primary key a)", 200, "Expecting '('"},
      {"create table t (a integer, primary key (1))", 201, "Invalid column name"},
      {"create table t (a integer, primary key (b))", 201, "Invalid column"},
      {"create table t (primary key (a))", 201, "Invalid column"},
      {"create table t (a integer, primary key (a b))", 201, "Expecting ',' or ')'"},
      {manyColumns(257) + "primary key (c1, c256))", 201, "Too many columns"},
      {"create table t ()", 206, "CREATE TABLE requires at least one column defined"},
      {"create table t (primary key ())", 201, "Invalid column name"},
      {"alter table t add b boolean", 200, "Expecting field type"},
      {"alter table t add b long varchar", 200, "Expecting field type"},
      {"alter table t add b", 200, "Expecting field type"},
      {"alter table t add b integer not", 200, "Expecting 'NULL'"},
      {"alter table t add b char(", 201, "Invalid field constraint"},
  }, false);
}

// The error starts set to code 1 and "earlier", so every successful parse must reset it to code 0
// and an empty message. Unknown or empty texts come back as ignored, and CREATE or ALTER forms
// other than CREATE TABLE and ALTER TABLE ADD come back as doneNothing.
TEST(SqlParser, StatementKindsClearAnEarlierError) {
  struct Case {
    const char* text;
    StatementKind kind;
  } cases[] = {
      {"COMMIT", StatementKind::commit},          {"Rollback work", StatementKind::rollback},
      {"vacuum", StatementKind::ignored},         {"", StatementKind::ignored},
      {"'select' a", StatementKind::ignored},     {"create index i on t (a)", StatementKind::doneNothing},
      {"create", StatementKind::doneNothing},     {"alter view v", StatementKind::doneNothing},
      {"alter table t drop c", StatementKind::doneNothing},
      {"SeLeCt * from t", StatementKind::select}, {"delete from t", StatementKind::remove},
      {"alter table t add c date not null", StatementKind::alterTable},
  };
  for (const Case& c : cases) {
    Statement statement;
    SqlError error{1, "earlier"};
    EXPECT_TRUE(parseStatement(c.text, statement, error)) << c.text;
    EXPECT_EQ(statement.kind, c.kind) << c.text;
    EXPECT_EQ(error.code, 0) << c.text;
    EXPECT_EQ(error.message, "") << c.text;
  }
}

// A WHERE tree written out: comparisons as column op operand (a column
// operand marked with "@"), AND and OR as (left AND right).
std::string render(const Condition* node) {
  // Comparison operators 0 to 9 are written with these names. Operators 64 and 65 are the AND and
  // OR nodes, and any other value prints "?".
  static const char* const ops[] = {"=", "<", ">", "<=", ">=", "<>", "LIKE", "NOT LIKE", "IS NULL", "IS NOT NULL"};
  if (!node) return "-";
  // AND and OR nodes are written recursively with both children in parentheses; a missing child
  // prints "-".
  if (node->op == 64 || node->op == 65)
    return "(" + render(node->left.get()) + (node->op == 64 ? " AND " : " OR ") + render(node->right.get()) + ")";
  std::string text = (node->qualifier.empty() ? "" : node->qualifier + ".") + node->column + " " +
                     (node->op < 10 ? ops[node->op] : "?");
  if (node->op >= 8) return text;
  // A column operand is marked "@" and keeps its qualifier. Operators 8 and up (IS NULL, IS NOT
  // NULL, and the unknown "?" ones) return before this point and print no operand.
  if (node->operandIsColumn)
    return text + " @" + (node->operandQualifier.empty() ? "" : node->operandQualifier + ".") + node->operand;
  return text + " [" + node->operand + "]";
}

// parseCondition() consumes the condition from `remaining` and leaves what follows. The table
// shows that AND and OR have no precedence: each joins its left predicate to everything on its
// right. A missing or unclosed operand gives a literal with no error.
TEST(SqlParser, ConditionTrees) {
  struct Case {
    std::string where, tree, rest;
  } cases[] = {
      {"a = 1 AND b = 2 OR c = 3", "(a = [1] AND (b = [2] OR c = [3]))", ""},
      {"a = 1 or b = 2 and c = 3", "(a = [1] OR (b = [2] AND c = [3]))", ""},
      {"t.a <> u.b", "t.a <> @u.b", ""},
      {"a>=b order by a", "a >= @b", "order by a"},
      {"a < b, c", "a < @b", ", c"},
      {"name LIKE 'J%' and nick not like \"x\"", "(name LIKE [J%] AND nick NOT LIKE [x])", ""},
      {"x is null Or y IS NOT NULL", "(x IS NULL OR y IS NOT NULL)", ""},
      {"a = 'it''s'", "a = [it's]", ""},
      {"a = -1.5 and b > 20", "(a = [-1.5] AND b > [20])", ""},
      {"[first name] = [last name]", "first name = @last name", ""},
      {"a = ''", "a = []", ""},
      {"a =", "a = []", ""},
      {"a = 'open", "a = [open]", ""},
      {"a = *", "a = [*]", ""},
      {"a = b group by c", "a = @b", "group by c"},
      {"a = 1 xyz", "a = [1]", "xyz"},
  };
  for (const Case& c : cases) {
    std::string remaining = c.where;
    SqlError error;
    std::unique_ptr<Condition> tree = parseCondition(remaining, error);
    EXPECT_EQ(render(tree.get()), c.tree) << c.where;
    EXPECT_EQ(error.code, 0) << c.where << ": " << error.message;
    std::string rest;
    // The rest is rebuilt from its tokens joined by single blanks, so the comparison ignores the
    // original spacing.
    for (const std::string& token : tokensOf(remaining)) rest += (rest.empty() ? "" : " ") + token;
    EXPECT_EQ(rest, c.rest) << c.where;
  }
}

// One select with every item kind, three FROM forms and ORDER BY entries given by number, by name
// and by qualified name. Words after the last entry are ignored.
TEST(SqlParser, FullSelect) {
  SelectStatement select;
  SqlError error;
  ASSERT_TRUE(parseSelect(
      "SELECT *, p.name, COUNT(*), min(age), MAX(p.age), Sum(x), avg(y), [full name]\n"
      "FROM people p, pets, owners AS\tWHERE p.id = pets.owner and pets.kind = 'cat'\n"
      "ORDER BY 2 DESC, name, p.age Asc, 99999999999, 0 trailing words",
      select, error))
      << error.message;
  struct ItemCase {
    bool star;
    const char *qualifier, *column;
    uint8_t kind;
  } items[] = {{true, "", "", selectColumn},     {false, "p", "name", selectColumn}, {false, "", "", selectCount},
               {false, "", "age", selectMin},    {false, "p", "age", selectMax},     {false, "", "x", selectSum},
               {false, "", "y", selectAvg},      {false, "", "full name", selectColumn}};
  ASSERT_EQ(select.items.size(), std::size(items));
  for (size_t i = 0; i < std::size(items); ++i) {
    EXPECT_EQ(select.items[i].star, items[i].star) << i;
    EXPECT_EQ(select.items[i].qualifier, items[i].qualifier) << i;
    EXPECT_EQ(select.items[i].column, items[i].column) << i;
    EXPECT_EQ(select.items[i].kind, items[i].kind) << i;
  }
  // A table without an alias gets its own name as alias, and in "owners AS\tWHERE" the word AS
  // itself becomes the alias.
  ASSERT_EQ(select.from.size(), 3u);
  EXPECT_EQ(select.from[0].table + "/" + select.from[0].alias, "people/p");
  EXPECT_EQ(select.from[1].table + "/" + select.from[1].alias, "pets/pets");
  EXPECT_EQ(select.from[2].table + "/" + select.from[2].alias, "owners/AS");
  EXPECT_EQ(render(select.where.get()), "(p.id = @pets.owner AND pets.kind = [cat])");
  struct SortCase {
    int32_t number;
    const char *qualifier, *column;
    bool descending;
  } sorts[] = {{2, "", "", true}, {0, "", "name", false}, {0, "p", "age", false},
               {noSuchColumn, "", "", false}, {noSuchColumn, "", "", false}};
  ASSERT_EQ(select.orderBy.size(), std::size(sorts));
  for (size_t i = 0; i < std::size(sorts); ++i) {
    EXPECT_EQ(select.orderBy[i].number, sorts[i].number) << i;
    EXPECT_EQ(select.orderBy[i].qualifier, sorts[i].qualifier) << i;
    EXPECT_EQ(select.orderBy[i].column, sorts[i].column) << i;
    EXPECT_EQ(select.orderBy[i].descending, sorts[i].descending) << i;
  }
  // `select` is reused by the parses below, so each parse must clear what the previous one left
  // behind, such as orderBy and where.
  EXPECT_FALSE(select.grouped);

  // A grouped select keeps its GROUP BY column qualified, and leaves orderBy empty and no WHERE
  // tree.
  ASSERT_TRUE(parseSelect("select city, count(*) from people group by people.city", select, error));
  EXPECT_TRUE(select.grouped);
  EXPECT_TRUE(select.orderBy.empty());
  EXPECT_EQ(select.groupBy.qualifier + "." + select.groupBy.column, "people.city");
  EXPECT_EQ(select.from[0].alias, "people");
  EXPECT_FALSE(select.where);

  ASSERT_TRUE(parseSelect("select a from t where a = 1 group by a", select, error));
  EXPECT_TRUE(select.grouped);
  EXPECT_EQ(render(select.where.get()), "a = [1]");
  // 32 sort entries are accepted, while 33 fail with "Too many sort entries".
  ASSERT_TRUE(parseSelect(orderByEntries(32), select, error));
  EXPECT_EQ(select.orderBy.size(), 32u);
}

// char, character and varchar all map to type 5 in the table, and "long varchar" and "long
// varbinary" get their own codes. NOT NULL clears `nullable`, and a CHAR length written with inner
// blanks still parses.
TEST(SqlParser, CreateTable) {
  Statement statement;
  SqlError error;
  ASSERT_TRUE(parseStatement(
      "CREATE TABLE People (Name varchar(40) NOT NULL, Nick char, Initial character ( 1 ), Code CHAR NOT NULL,"
      " Age smallint, Id integer not null, Score float, Ratio double, Born date, At time, Stamp timestamp,"
      " Ok boolean, Notes long varchar, Photo LONG VARBINARY, primary key (id, NAME)) ignored words",
      statement, error))
      << error.message;
  EXPECT_EQ(statement.kind, StatementKind::createTable);
  EXPECT_EQ(statement.table, "People");
  struct Column {
    const char* name;
    uint8_t type, nullable;
  } columns[] = {{"Name", 5, 0},  {"Nick", 5, 1},  {"Initial", 5, 1}, {"Code", 5, 0},   {"Age", 2, 1},
                 {"Id", 3, 0},    {"Score", 6, 1}, {"Ratio", 7, 1},   {"Born", 8, 1},   {"At", 9, 1},
                 {"Stamp", 10, 1}, {"Ok", 12, 1},  {"Notes", 15, 1},  {"Photo", 16, 1}};
  ASSERT_EQ(statement.columns.size(), std::size(columns));
  for (size_t i = 0; i < std::size(columns); ++i) {
    EXPECT_EQ(statement.columns[i].name, columns[i].name);
    EXPECT_EQ(statement.columns[i].type, columns[i].type) << columns[i].name;
    EXPECT_EQ(statement.columns[i].nullable, columns[i].nullable) << columns[i].name;
  }
  // The key names match case-insensitively: id is column index 5 and NAME is column 0, kept in the
  // order written.
  EXPECT_EQ(statement.keyColumns, (std::vector<uint8_t>{5, 0}));

  // The key list ends the items: a column after it is not read.
  ASSERT_TRUE(parseStatement("create table t (a integer, primary key (a), b integer)", statement, error));
  EXPECT_EQ(statement.columns.size(), 1u);
  // 257 columns parse as long as the key refers to c255, the highest index a single byte holds.
  ASSERT_TRUE(parseStatement(manyColumns(257) + "primary key (c255))", statement, error));
  EXPECT_EQ(statement.keyColumns, (std::vector<uint8_t>{255}));

  // ALTER TABLE ADD fills the same `columns` list with exactly one entry.
  ASSERT_TRUE(parseStatement("alter TABLE t ADD c char(8) not null", statement, error));
  EXPECT_EQ(statement.kind, StatementKind::alterTable);
  EXPECT_EQ(statement.table, "t");
  ASSERT_EQ(statement.columns.size(), 1u);
  EXPECT_EQ(statement.columns[0].name, "c");
  EXPECT_EQ(statement.columns[0].type, 5);
  EXPECT_EQ(statement.columns[0].nullable, 0);
}

// Insert values drop the single quotes and collapse a doubled quote, but a double-quoted value
// keeps its quotes. Bare words and signed numbers pass through as written.
TEST(SqlParser, InsertUpdateDelete) {
  Statement statement;
  SqlError error;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  ASSERT_TRUE(parseStatement("insert into t (a, [b c], d, e) values ('it''s', \"q\", -3.5, x)", statement, error))
      << error.message;
  EXPECT_EQ(statement.kind, StatementKind::insert);
  EXPECT_EQ(statement.table, "t");
  EXPECT_EQ(statement.values, (Pairs{{"a", "it's"}, {"b c", "\"q\""}, {"d", "-3.5"}, {"e", "x"}}));

  // The same `statement` is reused, and each parse replaces values and where; "update t set a = b"
  // must come back with no WHERE tree.
  ASSERT_TRUE(parseStatement("update People set Name = 'Ann', Age = 30 where Id = 4 or Age is null", statement, error))
      << error.message;
  EXPECT_EQ(statement.kind, StatementKind::update);
  EXPECT_EQ(statement.table, "People");
  EXPECT_EQ(statement.values, (Pairs{{"Name", "Ann"}, {"Age", "30"}}));
  EXPECT_EQ(render(statement.where.get()), "(Id = [4] OR Age IS NULL)");
  ASSERT_TRUE(parseStatement("update t set a = b", statement, error));
  EXPECT_EQ(statement.values, (Pairs{{"a", "b"}}));
  EXPECT_FALSE(statement.where);

  ASSERT_TRUE(parseStatement("delete from Pets where kind like 'c%'", statement, error));
  EXPECT_EQ(statement.kind, StatementKind::remove);
  EXPECT_EQ(statement.table, "Pets");
  EXPECT_EQ(render(statement.where.get()), "kind LIKE [c%]");
  ASSERT_TRUE(parseStatement("DELETE FROM Pets", statement, error));
  EXPECT_FALSE(statement.where);
}

// Hostile texts: each must end within a generous bound with a parse or a
// clean error; a quadratic or per-predicate-recursive parser fails here.
TEST(SqlParser, HostileTextsEndQuicklyAndCleanly) {
  // 100,000 predicates, with every third joiner an OR and the rest ANDs, so a parser that recurses
  // once per predicate or rescans the text would go past the time bound.
  const int predicates = 100000;
  std::string chain;
  for (int i = 0; i < predicates; ++i) chain += (i ? (i % 3 ? " and " : " OR ") : "") + std::string("a = 1");
  // The whole chain sits inside one bracket token that the operand parser reads back a piece at a
  // time.
  std::string bracketed;   // a chain inside one bracketed token, read back piece by piece
  for (int i = 0; i < predicates; ++i) bracketed += " and b = c";
  // Three texts are built together: 100,000 select items, 100,000 insert columns and 100,000
  // matching values.
  std::string items = "select ", columns = "insert into t (", values = ") values (";
  for (int i = 0; i < predicates; ++i) {
    items += "a,";
    columns += (i ? ",c" : "c") + std::to_string(i);
    values += i ? ",'v'" : "'v'";
  }
  // A megabyte run of one byte, used as a name, a quoted or bracketed operand, or a run of
  // repeated characters.
  const std::string megabyte(1 << 20, 'x');
  struct Case {
    std::string text;
    bool parses;
    int32_t code;
  } cases[] = {
      {"select a from t where " + chain, true, 0},
      {"delete from t where " + chain + " and", false, 201},
      {"select a from t where x = y [" + bracketed + "]", true, 0},
      {"select a from t where x = y [" + bracketed + " and ]", false, 201},
      {items + "b from t", true, 0},
      {items + ",b from t", false, 201},
      {columns + values + ")", true, 0},
      {columns + values + ",'w')", false, 208},
      {"select " + megabyte + " from t", true, 0},
      {"select a from t where a = '" + megabyte, true, 0},
      {"select a from t where a = [" + megabyte, true, 0},
      {"select a from t where a = " + std::string(1 << 20, '('), true, 0},
      {"select " + std::string(1 << 20, '('), false, 201},
      {"select min(" + std::string(1 << 20, '('), false, 201},
      {std::string(1 << 20, '\0'), true, 0},
      {"select" + std::string(1 << 20, '\0') + "a from t", true, 0},
      {"insert into t (a) values (" + std::string(1 << 20, '\''), false, 200},
      {"create table t (a char(" + std::string(1 << 20, '9') + "))", true, 0},
      {"select a from t order by " + std::string(1 << 20, '1'), true, 0},
      {"update t set a = 1" + std::string(1 << 20, ','), false, 201},
  };
  // The cases expect unclosed quotes or brackets in a WHERE operand to parse, while a megabyte of
  // quotes inside INSERT values fails with 200. A text made only of zero bytes parses as an
  // ignored statement.
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    Statement statement;
    SqlError error;
    EXPECT_EQ(parseStatement(c.text, statement, error), c.parses) << c.text.substr(0, 60) << ": " << error.message;
    EXPECT_EQ(error.code, c.code) << c.text.substr(0, 60);
    // A message must be present exactly when the code is not zero.
    EXPECT_EQ(error.message.empty(), c.code == 0) << c.text.substr(0, 60);
    // The statement is reset inside the timed span, so freeing a deep WHERE tree counts toward the
    // three-second bound.
    statement = Statement();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0) << c.text.substr(0, 60);
  }

  // The long chain is right-leaning, one predicate per level.
  Statement statement;
  SqlError error;
  // The tree is walked down its right children. Each AND or OR node (op 64 or above) holds one "a
  // = 1" leaf on its left, and the last node is a leaf itself.
  ASSERT_TRUE(parseStatement("delete from t where " + chain, statement, error));
  int leaves = 0;
  for (const Condition* node = statement.where.get(); node; node = node->right.get()) {
    const Condition* leaf = node->op >= 64 ? node->left.get() : node;
    ASSERT_TRUE(leaf && leaf->op == 0 && leaf->column == "a" && leaf->operand == "1");
    ++leaves;
    // Reaching a plain comparison ends the walk, so `leaves` counts one predicate per level and
    // must reach all 100,000.
    if (node->op < 64) break;
  }
  EXPECT_EQ(leaves, predicates);
}

}  // namespace
