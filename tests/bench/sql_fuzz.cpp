// Fuzzes the SQL tokenizer and parser. Statements are generated from the
// grammar (SELECT with functions, aliases, AND/OR chains, ORDER BY and
// GROUP BY; INSERT, UPDATE, DELETE, CREATE TABLE, ALTER TABLE, COMMIT,
// ROLLBACK) in random letter case and spacing; each one must parse as
// generated. Then each is mutated (inserted and deleted bytes, zero bytes,
// quotes and brackets, truncation, a slice repeated into a long text) and
// parsed on both the execute and the select path: every result must be a
// parse with no error, or a failure with a code from 200 to 208 and a
// message. A watchdog ends the run when one statement takes over 10 s.
//
//   sql_fuzz [seconds] [first seed]   statements seeded first, first + 1, ...
//                                     until the budget is spent (10 s)
//
// Exit status 1 on a failed check or a hang, with the seed that caused it.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "database/sql_statement.h"

using namespace kova::database;

namespace {

// Incremented by main once per mutant, after both parse paths return; the watchdog only compares
// successive samples of it.
volatile LONG progress = 0;
// Set by main before each generated statement, so a hang inside any of that seed's nine parses is
// reported under the seed that replays it.
volatile uint32_t currentSeed = 0;

// Samples progress every 10 s and exits when two samples match; seen starts at -1 so the first
// sample never matches the initial 0, and a stall is caught between 10 and 20 s after the last
// increment, depending on where it falls between samples.
DWORD WINAPI watchdog(void*) {
  for (LONG seen = -1;;) {
    Sleep(10000);
    if (progress == seen) {
      std::printf("\nhang in statement seed %u\n", unsigned(currentSeed));
      std::fflush(stdout);
      ExitProcess(1);
    }
    seen = progress;
  }
}

// One mt19937 per seed drives both statement() and the mutate() calls that follow, so a seed alone
// replays the generated text and all eight mutants in the same order.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  std::string statement() {
    // Three of the nine picks go to SELECT, so about a third of statements are queries; picks 7
    // and 8 fall to the default.
    switch (below(9)) {
      case 0: case 1: case 2: return select();
      case 3: return insert();
      case 4: return update();
      case 5: return remove();
      case 6: return createTable();
      case 7: return alterTable();
      default: return word(below(2) ? "commit" : "rollback");
    }
  }

  // Runs 1 to 4 rounds; each later round edits the result of the earlier ones, so positions and
  // lengths are drawn against the current text.
  void mutate(std::string& text) {
    for (int round = 1 + below(4); round > 0; --round) {
      // at ranges over 0..size inclusive, so insertions can append; at == size makes erase,
      // overwrite and the slice case do nothing.
      size_t at = text.empty() ? 0 : below(int(text.size()) + 1);
      switch (below(8)) {
        case 0: text.insert(at, 1, char(below(256))); break;
        case 1: text.erase(at, 1 + below(8)); break;
        case 2: text.insert(at, 1 + below(3), '\0'); break;
        case 3: text.insert(at, 1, "'\"[]()"[below(6)]); break;
        // Truncation; at 0 leaves an empty text for the remaining rounds.
        case 4: text.resize(at); break;
        case 5: {   // a slice repeated into a long text
          // At most 20000 copies of at most 12 bytes, e.g. 12 bytes x 20000 = 240,000 inserted
          // bytes; a slice taken at the end is empty and inserts nothing.
          std::string slice = text.substr(at, 1 + below(12)), repeated;
          for (int copies = 1 + below(20000); copies > 0 && repeated.size() < (1u << 20); --copies) repeated += slice;
          text.insert(at, repeated);
          break;
        }
        // Splices a bare connective, often leaving a dangling and/or for the parser to reject with
        // a clean error.
        case 6: text.insert(at, " " + std::string(below(2) ? "and" : "or") + " "); break;
        default: if (at < text.size()) text[at] = char(below(256)); break;
      }
    }
  }

 private:
  // Modulo of a 32-bit draw, giving 0..n-1; n must be positive.
  int below(int n) { return int(random_() % uint32_t(n)); }

  // Each lowercase letter flips to uppercase with even odds, e.g. "not like" may become "nOt
  // LiKe"; spaces and digits stay.
  std::string word(const char* keyword) {
    std::string text = keyword;
    for (char& c : text)
      if (below(2) && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
  }
  // Six equal picks: five blank strings from the table or a single zero byte, so generated
  // statements carry embedded NULs that the generated check still requires to parse.
  std::string gap() {
    static const char* const blanks[] = {" ", "  ", "\t", "\r\n", " \x01 "};
    int pick = below(6);
    return pick == 5 ? std::string(1, '\0') : std::string(blanks[pick]);
  }
  // Two of six picks give the bracketed name with a space or the byte string; the other four draw
  // one of eight plain names.
  std::string name() {
    static const char* const names[] = {"a", "Name", "age", "t", "People", "x_1", "Cost#", "pets"};
    switch (below(6)) {
      case 0: return "[first name]";
      case 1: return "\xC3\xA9t\xC3\xA9";
      default: return names[below(8)];
    }
  }
  // Two thirds plain names; otherwise a qualified name, with the dot sometimes spaced as "a . b".
  std::string column() { return below(3) ? name() : name() + (below(2) ? "." : " . ") + name(); }
  std::string literal() {
    switch (below(5)) {
      case 0: return "'it''s'";
      case 1: return "\"x\"";
      // A negative decimal such as "-42.5"; the fraction is not zero-padded, so 5 prints as ".5".
      case 2: return "-" + std::to_string(below(1000)) + "." + std::to_string(below(100));
      case 3: return std::to_string(below(100000));
      default: return "'" + std::string(size_t(below(40)), 'v') + "'";
    }
  }
  std::string condition() {
    std::string text;
    // Nine times in ten 1 to 4 predicates; otherwise up to 2000, building long AND/OR chains.
    for (int predicates = 1 + below(below(10) ? 4 : 2000); predicates > 0; --predicates) {
      static const char* const ops[] = {"=", "<", ">", "<=", ">=", "<>", "like", "not like", "is null", "is not null"};
      // Ops 8 and 9 (is null, is not null) take no right operand, which the op < 8 test below
      // skips.
      int op = below(10);
      text += column() + gap() + word(ops[op]);
      // The operand is a literal three times in four, else another column.
      if (op < 8) text += gap() + (below(4) ? literal() : column());
      // A connective goes only between predicates, never after the last.
      if (predicates > 1) text += gap() + word(below(2) ? "and" : "or") + gap();
    }
    return text;
  }
  std::string select() {
    std::string text = word("select") + gap();
    for (int items = 1 + below(5); items > 0; --items) {
      static const char* const functions[] = {"min", "max", "sum", "avg"};
      switch (below(5)) {
        case 0: text += "*"; break;
        case 1: text += word("count") + "(*)"; break;
        case 2: text += word(functions[below(4)]) + "(" + column() + ")"; break;
        default: text += column(); break;
      }
      // Items are comma-separated; the last one is followed only by a gap before FROM.
      text += items > 1 ? "," + gap() : gap();
    }
    text += word("from");
    for (int tables = 1 + below(3); tables > 0; --tables) {
      text += gap() + name();
      // An optional second name after each table, as an alias.
      if (below(2)) text += gap() + name();
      if (tables > 1) text += ",";
    }
    if (below(2)) text += gap() + word("where") + gap() + condition();
    // ORDER BY in one statement of three; otherwise GROUP BY in a third of the rest, so never
    // both.
    if (below(3) == 0) {
      text += gap() + word("order") + gap() + word("by");
      for (int entries = 1 + below(5); entries > 0; --entries) {
        // Entries are either a column position 1..9 or a column.
        text += gap() + (below(2) ? std::to_string(1 + below(9)) : column());
        if (below(2)) text += gap() + word(below(2) ? "asc" : "desc");
        if (entries > 1) text += ",";
      }
    } else if (below(3) == 0) {
      text += gap() + word("group") + gap() + word("by") + gap() + column();
    }
    return text;
  }
  std::string insert() {
    std::string columns, values;
    // Columns and values grow together, so both lists always have the same count.
    for (int count = 1 + below(6); count > 0; --count) {
      columns += name() + (count > 1 ? "," : "");
      values += literal() + (count > 1 ? "," + gap() : "");
    }
    return word("insert") + gap() + word("into") + gap() + name() + "(" + columns + ")" + gap() + word("values") +
           gap() + "(" + values + ")";
  }
  std::string update() {
    std::string text = word("update") + gap() + name() + gap() + word("set");
    for (int count = 1 + below(4); count > 0; --count)
      text += gap() + name() + gap() + "=" + gap() + literal() + (count > 1 ? "," : "");
    if (below(2)) text += gap() + word("where") + gap() + condition();
    return text;
  }
  std::string remove() {
    std::string text = word("delete") + gap() + word("from") + gap() + name();
    if (below(2)) text += gap() + word("where") + gap() + condition();
    return text;
  }
  std::string type(bool longTypes) {
    static const char* const types[] = {"smallint", "integer", "float", "double", "date", "time", "timestamp",
                                        "varchar", "char", "character", "boolean", "long varchar", "long varbinary"};
    // Long types (indexes 10 to 12) are offered only to CREATE TABLE; ALTER TABLE draws from the
    // first ten.
    int pick = below(longTypes ? 13 : 10);
    std::string text = word(types[pick]);
    // Only varchar, char and character (7..9) may take a length, 0..299.
    if (pick >= 7 && pick <= 9 && below(2)) text += "(" + std::to_string(below(300)) + ")";
    if (below(3) == 0) text += gap() + word("not") + gap() + word("null");
    return text;
  }
  std::string createTable() {
    std::string text = word("create") + gap() + word("table") + gap() + name() + gap() + "(";
    int columns = 1 + below(6);
    // Columns are named c0 upward, so the primary key below always names a declared column.
    for (int i = 0; i < columns; ++i) text += gap() + "c" + std::to_string(i) + gap() + type(true) + (i + 1 < columns ? "," : "");
    if (below(2)) text += ", " + word("primary") + gap() + word("key") + " (c" + std::to_string(below(columns)) + ")";
    return text + ")";
  }
  std::string alterTable() {
    return word("alter") + gap() + word("table") + gap() + name() + gap() + word("add") + gap() + name() + gap() +
           type(false);
  }

  std::mt19937 random_;
};

// A parse must report code 0 and no message; a refusal must carry a code in 200..208 and a
// message. Anything else is a failed check.
bool cleanResult(bool parsed, const SqlError& error) {
  if (parsed) return error.code == 0 && error.message.empty();
  return error.code >= 200 && error.code <= 208 && !error.message.empty();
}

// Prints at most 200 bytes of the text, and %s stops at the first zero byte; returns false so
// callers can return its result.
bool report(uint32_t seed, const char* what, const std::string& text, const SqlError& error) {
  std::printf("\nseed %u: %s (code %d, \"%s\") for: %.200s\n", unsigned(seed), what, int(error.code),
              error.message.c_str(), text.c_str());
  return false;
}

// Parses the text on both paths; false after printing a failed check.
bool exercise(uint32_t seed, const std::string& text, bool generated) {
  Statement statement;
  SqlError error;
  // error is reused by parseSelect below, so that check passes only if the select path leaves it
  // matching its own result.
  bool parsed = parseStatement(text, statement, error);
  if (!cleanResult(parsed, error)) return report(seed, "unclean result", text, error);
  // Generated text must parse into a real statement, not one classified as ignored or doneNothing.
  if (generated && (!parsed || statement.kind == StatementKind::ignored || statement.kind == StatementKind::doneNothing))
    return report(seed, "generated statement refused", text, error);
  SelectStatement select;
  bool selected = parseSelect(text, select, error);
  if (!cleanResult(selected, error)) return report(seed, "unclean select result", text, error);
  // Only generated text is held to this: the select path must accept exactly the statements whose
  // kind is select.
  if (generated && selected != (statement.kind == StatementKind::select))
    return report(seed, "select path disagrees", text, error);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Budget in seconds, default 10; seeds start at 1 unless given.
  double budget = argc > 1 ? std::atof(argv[1]) : 10.0;
  uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;
  // The watchdog runs until the process exits; its handle is never closed.
  CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
  auto start = std::chrono::steady_clock::now();
  long statements = 0, bytes = 0;
  for (;; ++seed) {
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (spent.count() > budget) break;
    currentSeed = seed;
    Generator generator(seed);
    std::string text = generator.statement();
    if (!exercise(seed, text, true)) return 1;
    // Each of the eight mutants starts from the unmutated generated text.
    for (int mutant = 0; mutant < 8; ++mutant) {
      std::string mutated = text;
      generator.mutate(mutated);
      if (!exercise(seed, mutated, false)) return 1;
      bytes += long(mutated.size());
      InterlockedIncrement(&progress);
    }
    // Nine parses per seed: the generated statement plus eight mutants.
    statements += 9;
    bytes += long(text.size());
  }
  std::printf("%ld statements (%ld bytes) parsed; every result was clean\n", statements, bytes);
  return 0;
}
