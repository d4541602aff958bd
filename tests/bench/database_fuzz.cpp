// Fuzzes the database page reader and record decoder: a sound file with
// several trees over interior pages, long values and a damaged-free catalog
// is mutated (bytes, 16- and 32-bit words, lengths, page numbers) and each
// mutant is opened, every tree walked, every record's fields and keys
// decoded, long values read, keys searched and rows inserted and committed.
// Every mutant must end with ok or a failure status: never a crash or a hang
// (a watchdog ends the run when one mutant takes longer than 10 s).
//
//   database_fuzz [seconds] [first seed]   mutants seeded first, first + 1, ...
//                                          until the budget is spent (30 s)
//
// The seed of each mutant is printed before it runs; exit status 1 on a hang.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "database/file_format.h"
#include "database/long_values.h"
#include "database/page_store.h"
#include "database/record.h"
#include "database/system_trees.h"
#include "database/tables.h"
#include "database/tree_cursor.h"
#include "runtime/allocator.h"

using namespace kova::database;
using Bytes = std::vector<uint8_t>;

namespace {

volatile LONG progress = 0;

DWORD WINAPI watchdog(void*) {
  for (LONG seen = -1;;) {
    Sleep(10000);
    if (progress == seen) {
      std::printf("hang in the mutant above\n");
      std::fflush(stdout);
      ExitProcess(1);
    }
    seen = progress;
  }
}

std::string scratch(const char* tag) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "kvdb_fuzz_" + tag + ".db";
}

Bytes readWhole(const std::string& path) {
  Bytes bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD size = GetFileSize(file, nullptr), done = 0;
  bytes.resize(size);
  ReadFile(file, bytes.data(), size, &done, nullptr);
  CloseHandle(file);
  return bytes;
}

void writeWhole(const std::string& path, const Bytes& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD done = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr);
  CloseHandle(file);
}

// The seed file: two tables (one keyed), rows enough for interior pages, and
// long values of one chunk and of nested index chunks.
Bytes makeSeedFile(const std::string& path) {
  DeleteFileA(path.c_str());
  EngineDatabase* db = EngineDatabase::create(path.c_str());
  int32_t key[] = {0};
  db->createTable("Keyed", {{"Id", typeInteger, 0}, {"Name", typeVarchar, 1}, {"Notes", typeLongVarchar, 1}}, key, 1);
  db->createTable("Plain", {{"When", typeDate, 1}, {"Score", typeDouble, 1}, {"Raw", typeBytes, 1}}, nullptr, 0);
  for (int i = 0; i < 300; ++i) {
    std::string notes = i % 50 == 0 ? std::string(9000 + i, 'n') : "short";
    db->insert("Keyed", {{"Id", std::to_string(i * 7 % 300)}, {"Name", std::string(20 + i % 200, 'a' + i % 26)}, {"Notes", notes}});
    db->insert("Plain", {{"When", "2020-01-02"}, {"Score", std::to_string(i) + ".5"}, {"Raw", std::string(i % 90, 'r')}});
  }
  db->insert("Keyed", {{"Id", "1000"}, {"Notes", std::string(2100000, 'L')}});
  db->close();
  delete db;
  return readWhole(path);
}

void mutate(Bytes& file, std::mt19937& random) {
  int changes = 1 + int(random() % 6);
  for (int i = 0; i < changes; ++i) {
    // Mostly page headers and the first records, where the lengths are.
    size_t pages = (file.size() - headerSize) / pageSize;
    size_t at = random() % 4 == 0 ? random() % file.size()
                                  : headerSize + (random() % pages) * pageSize + random() % 64;
    if (at + 4 > file.size()) continue;
    switch (random() % 5) {
      case 0: file[at] ^= uint8_t(1 << (random() % 8)); break;
      case 1: file[at] = uint8_t(random()); break;
      case 2: store16(&file[at], random() % 3 == 0 ? 8175 + random() % 100 : uint32_t(random())); break;
      case 3: store32(&file[at], uint32_t(random() % (pages + 3))); break;
      default: store32(&file[at], uint32_t(random())); break;
    }
  }
}

// Everything a reader does with a file; any status is fine.
void exercise(const std::string& path) {
  PageStore store;
  if (store.open(path.c_str()) != Status::ok) return;
  TreeCursor catalog(store);
  catalog.openCatalog();
  std::vector<std::string> names;
  Bytes record;
  for (Status status = catalog.first(); status == Status::ok && !catalog.atEnd(); status = catalog.next()) {
    if (catalog.current(record) != Status::ok) break;
    uint32_t length = load32(record.data() + catalogNameLength);
    if (record.size() >= size_t(catalogName) + length) names.emplace_back(record.begin() + catalogName, record.begin() + catalogName + length);
  }
  const uint8_t keyColumn[] = {0};
  for (const std::string& name : names) {
    TreeCursor tree(store);
    if (tree.open(name.c_str(), {keyColumn, 1}) != Status::ok) continue;
    int walked = 0;
    for (Status status = tree.first(); status == Status::ok && !tree.atEnd() && walked < 100000; status = tree.next(), ++walked) {
      if (tree.current(record) != Status::ok) break;
      Key key;
      tree.keyOf(record.data(), uint32_t(record.size()), dataLeafPage, key);
      FieldReader fields(record.data(), uint32_t(record.size()));
      Field field;
      while (fields.next(field)) {
        if (field.type == typeLongVarchar && name != blobTree) {
          Bytes value;
          readLongValue(store, load32(field.value), value);
        }
      }
    }
    InterlockedIncrement(&progress);
    Key probe{0x01, 0x80, 0x00, 0x00, 0x10};
    bool found;
    if (tree.search(probe, found) == Status::ok) {
      Bytes row(dataFields + 6);
      store16(row.data(), uint32_t(row.size()));
      stampRecord(row.data(), liveRecord, store.transaction());
      row[dataFields] = 0;
      row[dataFields + 1] = typeInteger;
      store32(row.data() + dataFields + 2, 0x10);
      tree.insert(row.data(), uint32_t(row.size()));
    }
  }
  store.close();
}

}  // namespace

int main(int argc, char** argv) {
  kova::runtime::initAllocator();
  double budget = argc > 1 ? std::atof(argv[1]) : 30.0;
  uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;
  std::string seedPath = scratch("seed"), mutantPath = scratch("mutant");
  Bytes sound = makeSeedFile(seedPath);
  std::printf("seed file: %u bytes, %u pages\n", unsigned(sound.size()), unsigned((sound.size() - headerSize) / pageSize));
  CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
  auto start = std::chrono::steady_clock::now();
  int mutants = 0;
  for (;; ++seed, ++mutants) {
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (spent.count() > budget) break;
    std::mt19937 random(seed);
    Bytes file = sound;
    mutate(file, random);
    std::printf("mutant %u\r", seed);
    std::fflush(stdout);
    DeleteFileA((mutantPath + "-journal").c_str());
    writeWhole(mutantPath, file);
    exercise(mutantPath);
    InterlockedIncrement(&progress);
  }
  std::printf("\n%d mutants, none crashed or hung\n", mutants);
  DeleteFileA(seedPath.c_str());
  DeleteFileA(mutantPath.c_str());
  DeleteFileA((mutantPath + "-journal").c_str());
  return 0;
}
