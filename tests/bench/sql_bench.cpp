// SQL queries on the built-in database against SQLite: the same two tables
// built on both sides, then a filtered scan, an ORDER BY on a non-key
// column, a GROUP BY with COUNT(*) and AVG, a join looking up the inner
// table by its key, and single-row lookups by key, at 10,000 and 100,000
// rows. The engine is driven through the entries compiled code calls (SQL
// text in, a cursor object out, one field object per value read); SQLite
// through prepared statements. Both sides read every value of every result
// row, and the checksums of what they read must agree. Each line prints
// both times, the engine's share of SQLite's time (the goal is 1.0 or less)
// and how each side grows from the smaller table to the larger one.
//
// Both databases are open at once and each step runs on both sides in
// turn, three rounds, keeping the best time of each, as single timings
// under Wine vary a lot from run to run. Inserts go through SQL INSERT statements (one
// per row, in one transaction) and are timed once.
//
// Arguments: --rows N runs one size only; --rounds N; --step N runs only the
// Nth query (the lookups are step 5), for a profiler; --detail splits the
// engine's time of each query into its entry calls (which itself costs some
// time), counts the C++ heap allocations of each step (Wine's heap takes a
// lock for each) and times the parts of a lookup on their own. Built without SQLite,
// the bench times the engine alone. Files are deleted at the end.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "binding/binding.h"
#include "database/database_entries.h"
#include "database/sql_statement.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "runtime/allocator.h"
#include "values/string.h"

#ifdef KOVA_HAVE_SQLITE
#include "sqlite3.h"
#endif

using kova::objects::Object;
using kova::values::String;

// Every C++ heap allocation of the program (engine and bench alike) counted.
namespace {
uint64_t heapAllocations = 0;
void* countedAllocation(size_t size) {
  ++heapAllocations;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
}  // namespace
void* operator new(size_t size) { return countedAllocation(size); }
void* operator new[](size_t size) { return countedAllocation(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace {

constexpr int32_t lookupCount = 10000;
constexpr int32_t groupCount = 100;

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- the data

struct BigRow {
  int32_t id, v, grp;
  double score;   // unique, so ORDER BY score has one right order
  std::string name;
};
struct SmallRow {
  int32_t id, ref;
  std::string label;
};
struct Data {
  int32_t rows = 0;
  std::vector<BigRow> big;
  std::vector<SmallRow> small;
  std::vector<int32_t> keys;   // lookups, in a random order
};

Data makeData(int32_t rows) {
  Data data;
  data.rows = rows;
  uint32_t seed = 12345;
  auto random = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // Scores: a shuffled permutation of 0..rows-1, scaled to exact binary fractions.
  std::vector<int32_t> order(static_cast<size_t>(rows));
  for (int32_t i = 0; i < rows; ++i) order[size_t(i)] = i;
  for (int32_t i = rows - 1; i > 0; --i) std::swap(order[size_t(i)], order[random() % uint32_t(i + 1)]);
  for (int32_t id = 1; id <= rows; ++id) {
    int32_t v = int32_t(random() % 1000), grp = int32_t(random() % groupCount);
    std::string name = "item " + std::to_string(random() % 1000000);
    name += std::string(random() % 16, char('a' + id % 26));
    data.big.push_back({id, v, grp, order[size_t(id - 1)] * 0.5 + 0.25, std::move(name)});
  }
  for (int32_t id = 1; id <= rows / 10; ++id)
    data.small.push_back({id, int32_t(random() % uint32_t(rows)) + 1, "label " + std::to_string(random() % 100000)});
  for (int32_t i = 0; i < lookupCount; ++i) data.keys.push_back(int32_t(random() % uint32_t(rows)) + 1);
  return data;
}

std::string doubleText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// ---- what a reader saw

// Each row's values hashed; "ordered" folds the rows in order, "any" is
// their sum, for results whose order SQL leaves open.
struct Checksum {
  uint64_t ordered = 1469598103934665603ull, any = 0, row = 1469598103934665603ull;
  int64_t rows = 0;
  void mix(uint32_t word) { row = (row ^ word) * 1099511628211ull; }
  void integer(int32_t value) { mix(uint32_t(value)); }
  void number(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    mix(uint32_t(bits));
    mix(uint32_t(bits >> 32));
  }
  void text(const uint8_t* bytes, size_t length) {
    mix(uint32_t(length));
    for (size_t i = 0; i < length; ++i) mix(bytes[i]);
  }
  void endRow() {
    ordered = (ordered ^ row) * 1099511628211ull;
    any += row;
    row = 1469598103934665603ull;
    ++rows;
  }
};

// The queries: SQL text and the type of each result column, read in order.
enum ValueKind { integerValue, doubleValue, textValue };
struct Query {
  const char* title;
  const char* sql;
  std::vector<ValueKind> columns;
  bool ordered;   // the result order is part of the answer
};

const Query queries[] = {
    {"WHERE v > 500 AND name LIKE '%7%'", "SELECT id, v, grp, score, name FROM big WHERE v > 500 AND name LIKE '%7%'",
     {integerValue, integerValue, integerValue, doubleValue, textValue}, false},
    {"ORDER BY score (not the key)", "SELECT id, score, name FROM big ORDER BY score",
     {integerValue, doubleValue, textValue}, true},
    {"GROUP BY grp, COUNT(*), AVG(v)", "SELECT grp, COUNT(*), AVG(v) FROM big GROUP BY grp",
     {integerValue, integerValue, doubleValue}, false},
    {"join small x big on big.id",
     "SELECT small.id, small.label, big.v, big.name FROM small, big WHERE big.id = small.ref",
     {integerValue, textValue, integerValue, textValue}, false},
};
constexpr size_t queryCount = sizeof queries / sizeof *queries;
constexpr const char* lookupSql = "SELECT id, v, name FROM big WHERE id = ";
const std::vector<ValueKind> lookupColumns{integerValue, integerValue, textValue};

std::string scratchPath(const char* tag, int32_t rows) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "kvsql_" + tag + "_" + std::to_string(rows) + "_" +
         std::to_string(GetCurrentProcessId()) + ".db";
}

void removeFiles(const std::string& path) {
  DeleteFileA(path.c_str());
  DeleteFileA((path + "-journal").c_str());
}

// ---- the engine, through its entries

// Time spent inside each kind of entry call, for --detail.
struct Detail {
  bool on = false;
  double select = 0, move = 0, read = 0, close = 0;
  void clear() { select = move = read = close = 0; }
};
Detail detail;
// --step N: only the Nth query (1-based; the lookups come last), for profiling.
int32_t onlyStep = -1;

template <typename F>
void timed(double& total, F call) {
  if (!detail.on) return call();
  Clock::time_point start = Clock::now();
  call();
  total += millisecondsSince(start);
}

String* stringOf(const std::string& text) { return kova::values::makeString(text.data(), int32_t(text.size())); }

class EngineSide {
 public:
  explicit EngineSide(int32_t rows) : path_(scratchPath("engine", rows)) {}
  ~EngineSide() {
    if (db_) {
      databaseClose(db_);
      kova::objects::unlockObject(db_);
    }
    removeFiles(path_);
  }

  // Both tables, filled by SQL INSERT statements in one transaction; the
  // time of the inserts and the commit.
  bool build(const Data& data, double& insertTime) {
    removeFiles(path_);
    Object* item = kova::devices::newFolderItemAt(path_);
    db_ = newKOVADatabase(item);
    kova::objects::unlockObject(item);
    if (!db_) {
      std::printf("engine: the database file could not be made\n");
      return false;
    }
    if (!execute("CREATE TABLE big (id integer, v integer, grp integer, score double, name varchar(40), "
                 "PRIMARY KEY (id))") ||
        !execute("CREATE TABLE small (id integer, ref integer, label varchar(40), PRIMARY KEY (id))") || !commit())
      return false;
    // The statements' texts are made before the clock starts, as SQLite's
    // bound values are.
    std::vector<std::string> inserts;
    for (const BigRow& row : data.big)
      inserts.push_back("INSERT INTO big (id, v, grp, score, name) VALUES (" + std::to_string(row.id) + ", " +
                        std::to_string(row.v) + ", " + std::to_string(row.grp) + ", " + doubleText(row.score) +
                        ", '" + row.name + "')");
    for (const SmallRow& row : data.small)
      inserts.push_back("INSERT INTO small (id, ref, label) VALUES (" + std::to_string(row.id) + ", " +
                        std::to_string(row.ref) + ", '" + row.label + "')");
    Clock::time_point start = Clock::now();
    for (const std::string& sql : inserts)
      if (!execute(sql)) return false;
    if (!commit()) return false;
    insertTime = millisecondsSince(start);
    return true;
  }

  bool query(const Query& query, Checksum& sum) { return read(query.sql, query.columns, sum); }

  // A new SQL text for each lookup, as an application builds it.
  bool lookups(const Data& data, Checksum& sum) {
    for (int32_t key : data.keys)
      if (!read(lookupSql + std::to_string(key), lookupColumns, sum)) return false;
    return true;
  }

  // The parts of a lookup on their own, for --detail: parsing its SELECT
  // text, fetching the field schema that name resolution reads, and the
  // engine's table select with the key filter, moved onto its row.
  void lookupParts(const Data& data) {
    Clock::time_point start = Clock::now();
    for (int32_t key : data.keys) {
      kova::database::SelectStatement select;
      kova::database::SqlError error;
      kova::database::parseSelect(lookupSql + std::to_string(key), select, error);
    }
    double parse = millisecondsSince(start);
    start = Clock::now();
    String* table = stringOf("big");
    for (size_t i = 0; i < data.keys.size(); ++i) {
      Object* schema = databaseFieldSchema(db_, table);
      while (!cursorEOFGetter(schema)) cursorMoveNext(schema);
      kova::objects::unlockObject(schema);
    }
    double schema = millisecondsSince(start);
    void* engine;
    const uint32_t* engineTable;
    auto select = kova::database::databaseEngine(db_, engine, engineTable)
                      ? kova::database::slotOf<kova::database::EngineTableSelect>(
                            engineTable, kova::database::engineTableSelectSlot)
                      : nullptr;
    if (!select) return;
    kova::database::DbName all{nullptr, kova::values::makeCString("*")};
    kova::database::DbFilter filter{nullptr, nullptr, kova::database::opEqual, kova::values::makeCString("id"),
                                    nullptr};
    start = Clock::now();
    for (int32_t key : data.keys) {
      filter.literal = stringOf(std::to_string(key));
      kova::objects::unlockObject(select(engine, table, &all, &filter));
      kova::values::unlockString(filter.literal);
    }
    double tableSelect = millisecondsSince(start);
    kova::values::unlockString(all.name);
    kova::values::unlockString(filter.column);
    kova::values::unlockString(table);
    std::printf("    engine lookups alone: parsing %.1f ms, field schema of big %.1f ms, table select by key %.1f ms\n",
                parse, schema, tableSelect);
  }

 private:
  std::string error() {
    String* message = databaseErrorStringGetter(db_);
    std::string text(reinterpret_cast<const char*>(kova::values::stringBytes(message)),
                     size_t(kova::values::stringLength(message)));
    kova::values::unlockString(message);
    return text;
  }

  bool execute(const std::string& sql) {
    String* text = stringOf(sql);
    bool done = databaseSQLExecute(db_, text) != 0;
    kova::values::unlockString(text);
    if (done && !databaseErrorGetter(db_)) return true;
    std::printf("engine: %s: %s\n", sql.c_str(), error().c_str());
    return false;
  }

  bool commit() {
    databaseCommit(db_);
    if (!databaseErrorGetter(db_)) return true;
    std::printf("engine commit: %s\n", error().c_str());
    return false;
  }

  // Reads every value of every row as compiled code does: a field object
  // per value, its typed getter, and the field released.
  bool read(const std::string& sql, const std::vector<ValueKind>& columns, Checksum& sum) {
    String* text = stringOf(sql);
    Object* cursor = nullptr;
    timed(detail.select, [&] { cursor = databaseSQLSelect(db_, text); });
    kova::values::unlockString(text);
    if (!cursor) {
      std::printf("engine: %s: %s\n", sql.c_str(), error().c_str());
      return false;
    }
    while (!cursorEOFGetter(cursor)) {
      timed(detail.read, [&] {
        for (size_t i = 0; i < columns.size(); ++i) {
          Object* field = cursorGetFieldByIndex(cursor, int32_t(i + 1));
          switch (columns[i]) {
            case integerValue: sum.integer(cursorFieldIntegerValueGetter(field)); break;
            case doubleValue: sum.number(cursorFieldDoubleValueGetter(field)); break;
            case textValue: {
              String* value = cursorFieldStringValueGetter(field);
              sum.text(kova::values::stringBytes(value), size_t(kova::values::stringLength(value)));
              kova::values::unlockString(value);
              break;
            }
          }
          kova::objects::unlockObject(field);
        }
      });
      sum.endRow();
      timed(detail.move, [&] { cursorMoveNext(cursor); });
    }
    timed(detail.close, [&] { kova::objects::unlockObject(cursor); });
    return true;
  }

  std::string path_;
  Object* db_ = nullptr;
};

// ---- SQLite

#ifdef KOVA_HAVE_SQLITE
// SQLite gets as much page cache as the engine keeps (2,048 pages of 8 KiB)
// instead of its default 2 MiB, which the larger table outgrows.
constexpr const char* cacheSizePragma = "PRAGMA cache_size=-16384";

class SqliteSide {
 public:
  explicit SqliteSide(int32_t rows) : path_(scratchPath("sqlite", rows)) {}
  ~SqliteSide() {
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
    removeFiles(path_);
  }

  // Both tables, filled through prepared INSERT statements in one
  // transaction; the time of the inserts and the commit.
  bool build(const Data& data, double& insertTime) {
    removeFiles(path_);
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK || !exec("PRAGMA journal_mode=DELETE") ||
        !exec("PRAGMA synchronous=FULL") || !exec(cacheSizePragma) ||
        !exec("CREATE TABLE big (id INTEGER PRIMARY KEY, v INTEGER, grp INTEGER, score DOUBLE, name VARCHAR(40))") ||
        !exec("CREATE TABLE small (id INTEGER PRIMARY KEY, ref INTEGER, label VARCHAR(40))"))
      return false;
    Clock::time_point start = Clock::now();
    if (!exec("BEGIN") || !prepare("INSERT INTO big (id, v, grp, score, name) VALUES (?, ?, ?, ?, ?)")) return false;
    for (const BigRow& row : data.big) {
      sqlite3_bind_int(statement_, 1, row.id);
      sqlite3_bind_int(statement_, 2, row.v);
      sqlite3_bind_int(statement_, 3, row.grp);
      sqlite3_bind_double(statement_, 4, row.score);
      sqlite3_bind_text(statement_, 5, row.name.data(), int(row.name.size()), SQLITE_STATIC);
      if (!stepDone()) return false;
    }
    if (!prepare("INSERT INTO small (id, ref, label) VALUES (?, ?, ?)")) return false;
    for (const SmallRow& row : data.small) {
      sqlite3_bind_int(statement_, 1, row.id);
      sqlite3_bind_int(statement_, 2, row.ref);
      sqlite3_bind_text(statement_, 3, row.label.data(), int(row.label.size()), SQLITE_STATIC);
      if (!stepDone()) return false;
    }
    finalize();
    if (!exec("COMMIT")) return false;
    insertTime = millisecondsSince(start);
    return true;
  }

  bool query(const Query& query, Checksum& sum) {
    bool done = prepare(query.sql) && read(query.columns, sum);
    finalize();
    return done;
  }

  // One prepared statement inside one read transaction, so each lookup is
  // a tree search rather than a file lock taken and released.
  bool lookups(const Data& data, Checksum& sum) {
    if (!exec("BEGIN") || !prepare((std::string(lookupSql) + "?").c_str())) return false;
    for (int32_t key : data.keys) {
      sqlite3_bind_int(statement_, 1, key);
      if (!read(lookupColumns, sum)) return false;
      sqlite3_reset(statement_);
    }
    finalize();
    return exec("COMMIT");
  }

 private:
  bool exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::printf("sqlite: %s: %s\n", sql, message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
  }

  bool prepare(const char* sql) {
    finalize();
    if (sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr) == SQLITE_OK) return true;
    std::printf("sqlite: %s: %s\n", sql, sqlite3_errmsg(db_));
    return false;
  }

  void finalize() {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }

  bool stepDone() {
    bool done = sqlite3_step(statement_) == SQLITE_DONE;
    sqlite3_reset(statement_);
    if (!done) std::printf("sqlite: %s\n", sqlite3_errmsg(db_));
    return done;
  }

  // Steps the statement to its end, reading every value of every row.
  bool read(const std::vector<ValueKind>& columns, Checksum& sum) {
    int step;
    while ((step = sqlite3_step(statement_)) == SQLITE_ROW) {
      for (size_t i = 0; i < columns.size(); ++i) {
        int column = int(i);
        switch (columns[i]) {
          case integerValue: sum.integer(sqlite3_column_int(statement_, column)); break;
          case doubleValue: sum.number(sqlite3_column_double(statement_, column)); break;
          case textValue:
            sum.text(sqlite3_column_text(statement_, column), size_t(sqlite3_column_bytes(statement_, column)));
            break;
        }
      }
      sum.endRow();
    }
    if (step == SQLITE_DONE) return true;
    std::printf("sqlite: %s\n", sqlite3_errmsg(db_));
    return false;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};
#endif

// ---- timing both sides

// Best times of each step over the rounds, and what each side read.
struct Timings {
  double insert = 0;
  double step[queryCount + 1] = {};   // the queries, then the lookups
  Checksum sums[queryCount + 1];
};

struct Run {
  int32_t rows = 0;
  Timings engine, sqlite;
  bool haveSqlite = false;
};

bool orderMatters(size_t step) { return step == queryCount || queries[step].ordered; }

bool same(const Checksum& a, const Checksum& b, bool ordered) {
  return a.rows == b.rows && a.any == b.any && (!ordered || a.ordered == b.ordered);
}

// Times one step of one side and keeps the best; every round must read the same.
template <typename Side>
bool timeStep(Side& side, const Data& data, size_t step, int32_t round, Timings& t) {
  Checksum sum;
  Clock::time_point start = Clock::now();
  bool done = step < queryCount ? side.query(queries[step], sum) : side.lookups(data, sum);
  double time = millisecondsSince(start);
  if (!done) return false;
  if (round == 0) {
    t.step[step] = time;
    t.sums[step] = sum;
    return true;
  }
  t.step[step] = std::min(t.step[step], time);
  if (same(sum, t.sums[step], orderMatters(step))) return true;
  std::printf("step %zu read something else in round %d\n", step + 1, round + 1);
  return false;
}

bool runSize(int32_t rows, int32_t rounds, Run& run) {
  run.rows = rows;
  Data data = makeData(rows);
  EngineSide engine(rows);
  if (!engine.build(data, run.engine.insert)) return false;
#ifdef KOVA_HAVE_SQLITE
  SqliteSide sqlite(rows);
  if (!sqlite.build(data, run.sqlite.insert)) return false;
  run.haveSqlite = true;
#endif
  // Rounds alternate the two sides step by step, so a busy moment of the
  // machine falls on both alike.
  for (int32_t round = 0; round < rounds; ++round)
    for (size_t step = 0; step <= queryCount; ++step) {
      if (onlyStep >= 0 && step != size_t(onlyStep)) continue;
      bool last = round + 1 == rounds;
      detail.clear();
      uint64_t allocationsBefore = heapAllocations;
      if (!timeStep(engine, data, step, round, run.engine)) return false;
      if (last && detail.on)
        std::printf("    engine %-34s select %.1f, move %.1f, read %.1f, close %.1f ms, %llu heap allocations\n",
                    step < queryCount ? queries[step].title : "lookups by key", detail.select, detail.move,
                    detail.read, detail.close, (unsigned long long)(heapAllocations - allocationsBefore));
#ifdef KOVA_HAVE_SQLITE
      if (!timeStep(sqlite, data, step, round, run.sqlite)) return false;
#endif
    }
  if (detail.on) engine.lookupParts(data);
  return true;
}

// One line: both times and their ratio at each size, then the growth of each side.
void line(const char* what, const std::vector<Run>& runs, double Timings::*single, size_t step) {
  std::printf("%-36s", what);
  for (const Run& run : runs) {
    double engine = single ? run.engine.*single : run.engine.step[step];
    double sqlite = single ? run.sqlite.*single : run.sqlite.step[step];
    if (run.haveSqlite)
      std::printf(" | %8.1f %8.1f %6.2f%s", engine, sqlite, engine / sqlite,
                  single || same(run.engine.sums[step], run.sqlite.sums[step], orderMatters(step)) ? "" : " DIFFERS");
    else
      std::printf(" | %8.1f", engine);
  }
  if (runs.size() == 2) {
    auto time = [&](const Timings& t) { return single ? t.*single : t.step[step]; };
    std::printf(" | x%.1f", time(runs[1].engine) / time(runs[0].engine));
    if (runs[0].haveSqlite) std::printf(" x%.1f", time(runs[1].sqlite) / time(runs[0].sqlite));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  kova::runtime::initAllocator();
  kova::objects::registerBuiltinClasses();
  kova::binding::registerBindingClasses();
  kova::devices::registerFolderItemClass();
  kova::database::registerDatabaseClasses();

  std::vector<int32_t> sizes{10000, 100000};
  int32_t rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--detail") == 0) detail.on = true;
    else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) sizes = {std::atoi(argv[++i])};
    else if (std::strcmp(argv[i], "--step") == 0 && i + 1 < argc) onlyStep = std::atoi(argv[++i]) - 1;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  std::vector<Run> runs;
  for (int32_t rows : sizes) {
    if (rows < 10) {
      std::printf("sql bench: --rows takes at least 10\n");
      return 2;
    }
    runs.emplace_back();
    if (!runSize(rows, rounds, runs.back())) {
      std::printf("sql bench: failed at %d rows\n", rows);
      return 1;
    }
  }

#ifdef KOVA_HAVE_SQLITE
  std::printf("SQLite %s, journal_mode=DELETE, synchronous=FULL, %s; best of %d rounds, in ms\n",
              sqlite3_libversion(), cacheSizePragma + 7, rounds);
#else
  std::printf("SQLite is unavailable: timing the engine alone; best of %d rounds, in ms\n", rounds);
#endif
  std::printf("%-36s", "");
  for (const Run& run : runs) std::printf(" | %7d rows: engine sqlite ratio", run.rows);
  if (runs.size() == 2) std::printf(" | growth");
  std::printf("\n");
  line("insert (SQL INSERT, one transaction)", runs, &Timings::insert, 0);
  for (size_t q = 0; q < queryCount; ++q) line(queries[q].title, runs, nullptr, q);
  line("10,000 lookups by key", runs, nullptr, queryCount);
  bool agree = true;
  for (const Run& run : runs) {
    std::printf("%d rows: rows read", run.rows);
    for (size_t step = 0; step <= queryCount; ++step) {
      std::printf(" %lld", (long long)run.engine.sums[step].rows);
      if (!run.haveSqlite) continue;
      if (run.sqlite.sums[step].rows != run.engine.sums[step].rows)
        std::printf(" (SQLite %lld)", (long long)run.sqlite.sums[step].rows);
      agree = agree && same(run.engine.sums[step], run.sqlite.sums[step], orderMatters(step));
    }
    std::printf("\n");
  }
  return agree ? 0 : 1;
}
