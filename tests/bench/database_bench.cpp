// Database tables against SQLite: the same rows (integer key, varchar,
// double) inserted in one transaction and committed, read back by a full
// scan, and 10,000 of them found by key in the same random order, under the
// same Wine in one run. Both files keep a rollback journal made durable
// before pages are overwritten, and are flushed on commit. The engine gets
// each row as (column name, text) pairs, as an INSERT gives them, and
// converts the text; SQLite gets bound integer, text and double values for a
// prepared INSERT. The two sides take turns for a few rounds, each with a new
// file, and each line prints both sides' best time and the engine's share of
// SQLite's (the goal is 1.0 or less): the machine's noise falls on both
// sides alike. Checksums of what each side read must agree in every round.
// Built without SQLite, the bench says so and times the engine alone. The
// files are deleted at the end.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/file_format.h"
#include "database/key_encoding.h"
#include "database/record.h"
#include "database/table_cursor.h"
#include "database/tables.h"
#include "database/tree_cursor.h"
#include "runtime/allocator.h"

#ifdef KOVA_HAVE_SQLITE
#include "sqlite3.h"
#endif

using namespace kova::database;

namespace {

constexpr int32_t rowCount = 100000;
constexpr int32_t lookupCount = 10000;
constexpr int32_t rounds = 3;

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Row {
  int32_t id;
  std::string name;
  double value;
  std::string valueText;
};

// What a reader saw: every id, name byte and value bit folded in order.
struct Checksum {
  uint64_t hash = 1469598103934665603ull;
  int64_t rows = 0;
  void add(int32_t id, const uint8_t* name, uint32_t nameLength, double value) {
    mix(uint32_t(id));
    for (uint32_t i = 0; i < nameLength; ++i) mix(name[i]);
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    mix(uint32_t(bits));
    mix(uint32_t(bits >> 32));
    ++rows;
  }
  void mix(uint32_t word) { hash = (hash ^ word) * 1099511628211ull; }
  bool operator==(const Checksum&) const = default;
};

struct Timings {
  double insert = 0, scan = 0, lookup = 0;
  Checksum scanned, found;
  int64_t fileBytes = -1;
  bool ok = false;
};

std::string scratchPath(const char* tag) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "kvbench_" + tag + "_" + std::to_string(GetCurrentProcessId()) + ".db";
}

void removeFiles(const std::string& path) {
  DeleteFileA(path.c_str());
  DeleteFileA((path + "-journal").c_str());
}

int64_t fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// ---- the engine

bool readEngineRow(const std::vector<uint8_t>& record, Checksum& sum) {
  Field id, name, value;
  const uint8_t* bytes = record.data();
  uint32_t length = uint32_t(record.size());
  if (findField(bytes, length, 0, id) != Status::ok || findField(bytes, length, 1, name) != Status::ok ||
      findField(bytes, length, 2, value) != Status::ok)
    return false;
  uint64_t bits = uint64_t(load32(value.value)) << 32 | load32(value.value + 4);
  double number;
  std::memcpy(&number, &bits, 8);
  sum.add(int32_t(load32(id.value)), name.value, name.size, number);
  return true;
}

Timings runEngine(const std::vector<Row>& rows, const std::vector<int32_t>& keys) {
  Timings t;
  std::string path = scratchPath("engine");
  removeFiles(path);
  std::unique_ptr<EngineDatabase> db(EngineDatabase::create(path.c_str()));
  if (!db) return t;
  // Items: Id integer primary key, Name varchar, Value double.
  int32_t key[] = {0};
  if (!db->createTable("Items", {{"Id", typeInteger, 0}, {"Name", typeVarchar, 1}, {"Value", typeDouble, 1}}, key, 1) ||
      !db->commit()) {
    std::printf("engine: %s\n", db->errorMessage().c_str());
    return t;
  }
  // The values arrive as text, as an INSERT gives them; the pairs are made
  // before the clock starts, as SQLite's bound values are.
  std::vector<ColumnValues> values;
  values.reserve(rows.size());
  for (const Row& row : rows)
    values.push_back({{"Id", std::to_string(row.id)}, {"Name", row.name}, {"Value", row.valueText}});

  Clock::time_point start = Clock::now();
  for (const ColumnValues& row : values)
    if (!db->insert("Items", row)) {
      std::printf("engine insert: %s\n", db->errorMessage().c_str());
      return t;
    }
  if (!db->commit()) return t;
  t.insert = millisecondsSince(start);

  start = Clock::now();
  {
    TableCursor cursor(*db, *db->findTable("Items"));
    std::vector<uint8_t> record;
    if (cursor.first() != Status::ok) return t;
    while (!cursor.atEnd()) {
      if (cursor.current(record) != Status::ok || !readEngineRow(record, t.scanned)) return t;
      if (cursor.next() != Status::ok) return t;
    }
  }
  t.scan = millisecondsSince(start);

  start = Clock::now();
  {
    TableDefinition* table = db->findTable("Items");
    TreeCursor cursor(db->store());
    if (cursor.open(std::to_string(table->id).c_str(), {table->keyColumns, table->keyCount}) != Status::ok) return t;
    std::vector<uint8_t> record;
    Key search;
    for (int32_t id : keys) {
      uint8_t bytes[4];
      store32(bytes, uint32_t(id));
      search.clear();
      appendKeyPart(search, typeInteger, bytes, 4);
      bool found = false;
      if (cursor.search(search, found) != Status::ok || !found) return t;
      if (cursor.current(record) != Status::ok || !readEngineRow(record, t.found)) return t;
    }
  }
  t.lookup = millisecondsSince(start);
  if (!db->close()) return t;
  db.reset();
  t.fileBytes = fileSize(path);
  removeFiles(path);
  t.ok = true;
  return t;
}

// ---- SQLite

#ifdef KOVA_HAVE_SQLITE
bool exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::printf("sqlite: %s: %s\n", sql, message ? message : "?");
  sqlite3_free(message);
  return false;
}

Timings runSqlite(const std::vector<Row>& rows, const std::vector<int32_t>& keys) {
  Timings t;
  std::string path = scratchPath("sqlite");
  removeFiles(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return t;
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  if (!exec(db, "PRAGMA journal_mode=DELETE") || !exec(db, "PRAGMA synchronous=FULL") ||
      !exec(db, "CREATE TABLE Items(Id INTEGER PRIMARY KEY, Name VARCHAR, Value DOUBLE)"))
    return t;

  Clock::time_point start = Clock::now();
  sqlite3_stmt* insert = nullptr;
  if (!exec(db, "BEGIN") ||
      sqlite3_prepare_v2(db, "INSERT INTO Items(Id, Name, Value) VALUES(?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK)
    return t;
  for (const Row& row : rows) {
    sqlite3_bind_int(insert, 1, row.id);
    sqlite3_bind_text(insert, 2, row.name.data(), int(row.name.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, row.value);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      sqlite3_finalize(insert);
      return t;
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!exec(db, "COMMIT")) return t;
  t.insert = millisecondsSince(start);

  start = Clock::now();
  sqlite3_stmt* scan = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT Id, Name, Value FROM Items", -1, &scan, nullptr) != SQLITE_OK) return t;
  while (sqlite3_step(scan) == SQLITE_ROW)
    t.scanned.add(sqlite3_column_int(scan, 0), sqlite3_column_text(scan, 1), uint32_t(sqlite3_column_bytes(scan, 1)),
                  sqlite3_column_double(scan, 2));
  sqlite3_finalize(scan);
  t.scan = millisecondsSince(start);

  start = Clock::now();
  // One read transaction around the lookups, so each one is a tree search
  // rather than a file lock taken and released.
  if (!exec(db, "BEGIN")) return t;
  sqlite3_stmt* lookup = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT Name, Value FROM Items WHERE Id = ?", -1, &lookup, nullptr) != SQLITE_OK)
    return t;
  for (int32_t id : keys) {
    sqlite3_bind_int(lookup, 1, id);
    if (sqlite3_step(lookup) != SQLITE_ROW) {
      sqlite3_finalize(lookup);
      return t;
    }
    t.found.add(id, sqlite3_column_text(lookup, 0), uint32_t(sqlite3_column_bytes(lookup, 0)),
                sqlite3_column_double(lookup, 1));
    sqlite3_reset(lookup);
  }
  sqlite3_finalize(lookup);
  if (!exec(db, "COMMIT")) return t;
  t.lookup = millisecondsSince(start);
  sqlite3_close(db);
  closer.db = nullptr;
  t.fileBytes = fileSize(path);
  removeFiles(path);
  t.ok = true;
  return t;
}
#endif

void report(const char* what, double engine, double sqlite, bool same) {
  if (sqlite > 0)
    std::printf("%-40s engine %8.1f ms, sqlite %8.1f ms, ratio %.2f%s\n", what, engine, sqlite, engine / sqlite,
                same ? "" : "  (RESULTS DIFFER)");
  else
    std::printf("%-40s engine %8.1f ms\n", what, engine);
  std::fflush(stdout);
}

}  // namespace

int main() {
  kova::runtime::initAllocator();
  // Keys 1..rowCount inserted in order; names of varying length; values
  // that text gives back exactly.
  std::vector<Row> rows;
  rows.reserve(rowCount);
  uint32_t seed = 12345;
  auto random = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int32_t id = 1; id <= rowCount; ++id) {
    Row row{id, "item " + std::to_string(random() % 1000000) + std::string(random() % 24, 'a' + id % 26),
            id * 1.5 + 0.125, ""};
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", row.value);
    row.valueText = text;
    rows.push_back(std::move(row));
  }
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < lookupCount; ++i) keys.push_back(int32_t(random() % rowCount) + 1);

  // Each side's best time of each step over the rounds; what it read must
  // be the same every round.
  auto keepBest = [](Timings& best, const Timings& round) {
    if (!best.ok) {
      best = round;
      return true;
    }
    best.insert = std::min(best.insert, round.insert);
    best.scan = std::min(best.scan, round.scan);
    best.lookup = std::min(best.lookup, round.lookup);
    return best.scanned == round.scanned && best.found == round.found && best.fileBytes == round.fileBytes;
  };
  Timings engine, sqlite;
  for (int32_t round = 0; round < rounds; ++round) {
    Timings engineRound = runEngine(rows, keys);
    if (!engineRound.ok || !keepBest(engine, engineRound)) {
      std::printf("database bench: the engine side failed\n");
      return 1;
    }
#ifdef KOVA_HAVE_SQLITE
    Timings sqliteRound = runSqlite(rows, keys);
    if (!sqliteRound.ok || !keepBest(sqlite, sqliteRound)) {
      std::printf("database bench: the SQLite side failed\n");
      return 1;
    }
#endif
  }
#ifdef KOVA_HAVE_SQLITE
  std::printf("SQLite %s, journal_mode=DELETE, synchronous=FULL; best of %d rounds\n", sqlite3_libversion(), rounds);
#else
  std::printf("SQLite is unavailable: timing the engine alone, best of %d rounds\n", rounds);
#endif
  bool compare = sqlite.ok;
  report("insert 100,000 rows, one transaction", engine.insert, sqlite.insert, true);
  report("full scan of 100,000 rows", engine.scan, sqlite.scan, !compare || engine.scanned == sqlite.scanned);
  report("10,000 lookups by key", engine.lookup, sqlite.lookup, !compare || engine.found == sqlite.found);
  if (engine.scanned.rows != rowCount) std::printf("engine scan read %lld rows\n", (long long)engine.scanned.rows);
  std::printf("file size: engine %lld bytes", (long long)engine.fileBytes);
  if (compare) std::printf(", sqlite %lld bytes (ratio %.2f)", (long long)sqlite.fileBytes,
                           double(engine.fileBytes) / double(sqlite.fileBytes));
  std::printf("\n");
  return compare && !(engine.scanned == sqlite.scanned && engine.found == sqlite.found) ? 1 : 0;
}
