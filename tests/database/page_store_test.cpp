// The database file and its page store: the bytes of a new file, the header
// through a write transaction, commit and rollback, the rollback journal
// played back after a crash part way through a commit, reclamation of deleted
// records on reopening, and damaged files refused with a clear failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "database/record.h"
#include "database/system_trees.h"
#include "tests/database/database_fixture.h"

using namespace dbtest;

namespace {

struct CatalogEntry {
  uint32_t id, root;
  std::string name;
};
// Walks one catalog leaf straight from the file bytes: each record's first 16-bit word is its
// length, and the walk stops at recordAreaStart plus the page's used count.
std::vector<CatalogEntry> catalogOf(const Bytes& file, uint32_t page = 0) {
  std::vector<CatalogEntry> entries;
  const uint8_t* bytes = pageAt(file, page);
  for (uint32_t at = uint32_t(recordAreaStart); at < uint32_t(recordAreaStart) + load16(bytes + pageUsed); at += load16(bytes + at))
    entries.push_back({load32(bytes + at + catalogId), load32(bytes + at + catalogRoot),
                       std::string(reinterpret_cast<const char*>(bytes + at + catalogName), load32(bytes + at + catalogNameLength))});
  return entries;
}

// A database with one user tree "17" keyed by column 0, holding the given keys.
void makeDatabase(const ScratchFile& file, const std::vector<int32_t>& keys, uint32_t recordLength = 100) {
  PageStore store;
  ASSERT_EQ(createDatabaseFile(store, file.path.c_str()), Status::ok);
  ASSERT_EQ(TreeCursor::createTree(store, "17"), Status::ok);
  TreeCursor tree(store);
  ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
  for (int32_t key : keys)
    ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), key, recordLength, store.transaction())), Status::ok);
  ASSERT_EQ(store.close(), Status::ok);
}

// Opens the file (which may also replay a journal or reclaim deleted records), scans tree "17" and
// reads field 1 of every record. outcome ends as the first failing status; keys of records already
// read are returned even then, and an empty list if open fails.
std::vector<int32_t> keysInDatabase(const std::string& path, Status* outcome = nullptr) {
  PageStore store;
  Status opened = store.open(path.c_str());
  if (outcome) *outcome = opened;
  if (opened != Status::ok) return {};
  TreeCursor tree(store);
  Status status = tree.open("17", byColumn0());
  std::vector<Bytes> records;
  if (status == Status::ok) records = scan(tree, &status);
  // Every field is read, as a query would.
  for (const Bytes& record : records) {
    Field text;
    if (status == Status::ok) status = findField(record.data(), uint32_t(record.size()), 1, text);
  }
  if (outcome) *outcome = status;
  return keysOf(records);
}

// Both ends included: range(1, 5) is 1 to 5.
std::vector<int32_t> range(int32_t from, int32_t to) {
  std::vector<int32_t> keys;
  for (int32_t key = from; key <= to; ++key) keys.push_back(key);
  return keys;
}

TEST(DatabaseFile, NewFileHoldsHeaderCatalogAndThreeSystemTrees) {
  ScratchFile file("new");
  PageStore store;
  ASSERT_EQ(createDatabaseFile(store, file.path.c_str()), Status::ok);
  ASSERT_EQ(store.close(), Status::ok);
  Bytes bytes = readWhole(file.path);
  // A 64-byte header, then four 8192-byte pages: the catalog and the three system trees.
  ASSERT_EQ(bytes.size(), size_t(64 + 4 * 8192));
  EXPECT_EQ(load32(&bytes[0]), 0xFEEDDBDBu);
  EXPECT_EQ(load32(&bytes[4]), 1u);
  EXPECT_EQ(load32(&bytes[8]), 1u) << "the transaction that made the file";
  EXPECT_EQ(load32(&bytes[12]), 0u) << "no transaction open";
  EXPECT_EQ(load32(&bytes[16]), 4u) << "next id after ids 1 to 3";
  EXPECT_EQ(load32(&bytes[20]), 0u) << "catalog root";
  EXPECT_TRUE(std::all_of(bytes.begin() + 24, bytes.begin() + 64, [](uint8_t b) { return b == 0; }));

  const uint8_t* catalog = pageAt(bytes, 0);
  EXPECT_EQ(load32(catalog + pageType), catalogLeafPage);
  EXPECT_EQ(load32(catalog + pageOwner), 0u);
  // Catalog records in key order of their names.
  std::vector<CatalogEntry> entries = catalogOf(bytes);
  ASSERT_EQ(entries.size(), 3u);
  // Expected in name order: "sys$blob" before "sys$fields" before "sys$tables".
  struct { const char* name; uint32_t id; } expected[] = {{"sys$blob", 3}, {"sys$fields", 2}, {"sys$tables", 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].id, expected[i].id);
    EXPECT_EQ(entries[i].root, expected[i].id) << "roots on pages 1 to 3 in creation order";
  }
  const uint8_t* first = catalog + recordAreaStart;
  // The first record's length is 18 plus the 8 bytes of "sys$blob".
  EXPECT_EQ(load16(first), 18u + 8);
  EXPECT_EQ(first[2], 'A');
  EXPECT_EQ(load24(first + 3), 1u);
  for (uint32_t page = 1; page <= 3; ++page) {
    const uint8_t* leaf = pageAt(bytes, page);
    EXPECT_EQ(load32(leaf + pageType), dataLeafPage) << page;
    EXPECT_EQ(load32(leaf + pageOwner), page) << page;
    EXPECT_EQ(load16(leaf + pageUsed), 0u) << page;
    EXPECT_EQ(load32(leaf + pageTransaction), 1u) << page;
  }
  // The chain of pages modified by transaction 1: 3 -> 2 -> 1 -> 0 -> end.
  EXPECT_EQ(load32(pageAt(bytes, 3) + pageNextModified), 2u);
  // Page 2's link is not checked; the chain is 3, 2, 1, 0.
  EXPECT_EQ(load32(pageAt(bytes, 1) + pageNextModified), 0u);
  EXPECT_EQ(load32(pageAt(bytes, 0) + pageNextModified), noPage);
  EXPECT_FALSE(fileExists(file.journal()));
}

TEST(DatabaseFile, WriteTransactionSetsFlagKeepsJournalAndCommitClearsBoth) {
  ScratchFile file("commit");
  makeDatabase(file, {1, 2, 3});
  uint32_t committed = load32(&readWhole(file.path)[8]);
  PageStore store;
  ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
  // Opening already numbers the next transaction; the file changes only at the first write.
  EXPECT_EQ(store.transaction(), committed + 1);
  TreeCursor tree(store);
  ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
  ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), 4, 100, store.transaction())), Status::ok);
  Bytes during = readWhole(file.path);
  EXPECT_EQ(load32(&during[8]), committed + 1);
  // Mid-transaction, the flag word is 1 and the journal exists until commit.
  EXPECT_EQ(load32(&during[12]), 1u);
  EXPECT_TRUE(fileExists(file.journal()));
  ASSERT_EQ(store.commit(), Status::ok);
  Bytes after = readWhole(file.path);
  EXPECT_EQ(load32(&after[12]), 0u);
  EXPECT_EQ(load32(&after[16]), store.nextId() - 0) << "next id stored at commit";
  EXPECT_FALSE(fileExists(file.journal()));
  // Commit moves the store on to the next transaction number.
  EXPECT_EQ(store.transaction(), committed + 2);
  store.close();
  EXPECT_EQ(keysInDatabase(file.path), range(1, 4));
}

// Pages a transaction allocates reach the file only at commit; every commit
// leaves it exactly as long as its pages.
TEST(DatabaseFile, NewPagesExtendTheFileAtCommit) {
  ScratchFile file("growth");
  makeDatabase(file, {1});
  PageStore store;
  ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
  TreeCursor tree(store);
  ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
  int32_t key = 2;
  // Many new pages, then one, then none.
  for (int32_t rows : {900, 8, 1}) {
    SCOPED_TRACE(rows);
    uint32_t before = store.pageCount();
    for (int32_t i = 0; i < rows; ++i, ++key)
      ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), key, 1000, store.transaction())), Status::ok);
    // Before commit, the file keeps the length it had when the rows began.
    EXPECT_EQ(readWhole(file.path).size(), size_t(headerSize) + size_t(before) * pageSize);
    ASSERT_EQ(store.commit(), Status::ok);
    EXPECT_EQ(readWhole(file.path).size(), size_t(headerSize) + size_t(store.pageCount()) * pageSize);
    if (rows > 1) {
      EXPECT_GT(store.pageCount(), before);
    }
  }
  ASSERT_EQ(store.close(), Status::ok);
  EXPECT_EQ(keysInDatabase(file.path), range(1, key - 1));
}

// Five records of 100 bytes give five pages: the catalog, three system trees and the root of tree
// "17".
TEST(DatabaseFile, RollbackReversesInsertsAndDeletes) {
  ScratchFile file("rollback");
  makeDatabase(file, range(1, 5));
  Bytes committed = readWhole(file.path);
  {
    PageStore store;
    ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
    TreeCursor tree(store);
    ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
    bool found;
    ASSERT_EQ(tree.search(intKey(2), found), Status::ok);
    ASSERT_TRUE(found);
    ASSERT_EQ(tree.remove(), Status::ok);
    ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), 6, 100, store.transaction())), Status::ok);
    // Inserted and deleted in the same transaction: gone after the rollback too.
    ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), 7, 100, store.transaction())), Status::ok);
    // Removes key 7, the record the cursor stands on after its insert.
    ASSERT_EQ(tree.remove(), Status::ok);
    // Enough rows to split the leaf and grow a root.
    for (int32_t key = 100; key < 200; ++key)
      ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), key, 400, store.transaction())), Status::ok);
    // The 100 rows of 400 bytes split the leaf, so pages past the first five exist.
    EXPECT_GT(store.pageCount(), 5u);
    EXPECT_EQ(keysOf(scan(tree)).size(), 105u);
    ASSERT_EQ(store.rollback(), Status::ok);
    EXPECT_EQ(store.pageCount(), 5u);
    EXPECT_EQ(keysOf(scan(tree)), range(1, 5)) << "the same cursor after a new search";
    EXPECT_FALSE(fileExists(file.journal()));
    ASSERT_EQ(store.close(), Status::ok);
  }
  Bytes after = readWhole(file.path);
  ASSERT_EQ(after.size(), committed.size());
  // Compared from headerSize on, so only the pages are checked byte for byte.
  EXPECT_TRUE(std::equal(after.begin() + headerSize, after.end(), committed.begin() + headerSize))
      << "every page as committed";
  EXPECT_EQ(load32(&after[12]), 0u);
  EXPECT_EQ(keysInDatabase(file.path), range(1, 5));
}

// A commit stopped after k page writes (a crash) leaves a file that mixes old
// and new pages; opening it plays the journal back to the committed state.
TEST(DatabaseFile, JournalRestoresCommittedStateAfterCrashInCommit) {
  ScratchFile file("crash");
  for (int32_t stopAfter : {0, 1, 3, 7}) {
    SCOPED_TRACE(stopAfter);
    file.remove();
    // Records of 600 bytes give a tree of several pages, so one commit writes many of them.
    makeDatabase(file, range(1, 40), 600);
    Bytes committed = readWhole(file.path);
    {
      PageStore store;
      ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
      TreeCursor tree(store);
      ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
      // Deletes keys 1, 4, …, 40: fourteen of them.
      for (int32_t key = 1; key <= 40; key += 3) {
        bool found;
        ASSERT_EQ(tree.search(intKey(key), found), Status::ok);
        ASSERT_EQ(tree.remove(), Status::ok);
      }
      for (int32_t key = 41; key <= 120; ++key)
        ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), key, 600, store.transaction())), Status::ok);
      // The commit fails after that many page writes and abandon leaves the store without cleaning
      // up, as a crash would.
      store.stopCommitAfter(stopAfter);
      ASSERT_EQ(store.commit(), Status::ioFailure);
      store.abandon();
    }
    Bytes crashed = readWhole(file.path);
    EXPECT_EQ(load32(&crashed[12]), 1u) << "left in a transaction";
    ASSERT_TRUE(fileExists(file.journal()));
    // With no writes done the file may equal the committed one, so a difference is checked only
    // when stopAfter > 0.
    if (stopAfter > 0) {
      EXPECT_NE(crashed, committed) << "some pages were overwritten";
    }

    Status outcome;
    // Opening inside keysInDatabase plays the journal back; then the old keys 1 to 40 return and
    // the journal is gone.
    EXPECT_EQ(keysInDatabase(file.path, &outcome), range(1, 40));
    EXPECT_EQ(outcome, Status::ok);
    EXPECT_FALSE(fileExists(file.journal()));
    Bytes recovered = readWhole(file.path);
    ASSERT_EQ(recovered.size(), committed.size());
    EXPECT_EQ(load32(&recovered[12]), 0u);
  }
}

TEST(DatabaseFile, OpenTransactionWithoutJournalIsRefused) {
  ScratchFile file("nojournal");
  makeDatabase(file, range(1, 3));
  {
    PageStore store;
    ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
    TreeCursor tree(store);
    ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
    ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), 9, 100, store.transaction())), Status::ok);
    store.abandon();
  }
  // Without its journal, a file flagged as mid-transaction cannot be restored.
  ASSERT_TRUE(DeleteFileA(file.journal().c_str()));
  PageStore store;
  EXPECT_EQ(store.open(file.path.c_str()), Status::corrupt);
  EXPECT_FALSE(store.isOpen());
}

TEST(DatabaseFile, DeletedRecordsLeaveTheirPageWhenItIsNextRead) {
  ScratchFile file("reclaim");
  makeDatabase(file, range(1, 5));
  // Ids 1 to 3 and pages 1 to 3 go to the system trees, so tree "17" gets page 4.
  uint32_t leaf = 4;   // the user tree's root, after the three system trees
  {
    PageStore store;
    ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
    TreeCursor tree(store);
    ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
    ASSERT_EQ(tree.root(), leaf);
    for (int32_t key : {2, 4}) {
      bool found;
      ASSERT_EQ(tree.search(intKey(key), found), Status::ok);
      ASSERT_EQ(tree.remove(), Status::ok);
    }
    ASSERT_EQ(store.close(), Status::ok);
  }
  Bytes deleted = readWhole(file.path);
  const uint8_t* page = pageAt(deleted, leaf);
  // Five records of 100 bytes stay in place; key 2's record at offset 100 is marked 'D'.
  EXPECT_EQ(load16(page + pageUsed), 500u) << "deleted records stay in place";
  EXPECT_EQ(page[recordAreaStart + 100 + recordState], 'D');
  // Reading the tree rewrites the page, so the file changes here.
  EXPECT_EQ(keysInDatabase(file.path), (std::vector<int32_t>{1, 3, 5}));   // reads and reclaims
  Bytes reclaimed = readWhole(file.path);
  page = pageAt(reclaimed, leaf);
  ASSERT_EQ(load16(page + pageUsed), 300u);
  // The three live records lie packed from the start; the rest of the page is zero.
  for (uint32_t at = uint32_t(recordAreaStart); at < uint32_t(recordAreaStart) + 300; at += 100) EXPECT_EQ(page[at + recordState], 'A');
  EXPECT_TRUE(std::all_of(page + recordAreaStart + 300, page + pageSize, [](uint8_t b) { return b == 0; }));
}

// Damaged files: every fault gives a failure (at open or when the tree is
// read), never a crash, a hang or a read outside a page.
TEST(DatabaseFile, DamagedFilesFailClearly) {
  ScratchFile file("damaged");
  // Sixty records of 700 bytes need several leaves under an interior root.
  makeDatabase(file, range(1, 60), 700);   // a root interior page over several leaves
  Bytes good = readWhole(file.path);
  uint32_t root = 0;
  for (const CatalogEntry& entry : catalogOf(good))
    if (entry.name == "17") root = entry.root;
  ASSERT_EQ(load32(pageAt(good, root) + pageType), interiorPage);
  uint32_t rootOffset = headerSize + root * pageSize;
  // The first interior entry's child is the leftmost leaf; lastEntry ends at the root's last
  // entry, the path a search for key 60 takes.
  uint32_t firstLeaf = load32(pageAt(good, root) + recordAreaStart + interiorChild);
  uint32_t leafOffset = headerSize + firstLeaf * pageSize;
  uint32_t lastEntry = uint32_t(recordAreaStart);
  for (uint32_t at = uint32_t(recordAreaStart); at < uint32_t(recordAreaStart) + load16(pageAt(good, root) + pageUsed);
       at += load16(pageAt(good, root) + at))
    lastEntry = at;

  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
  } damages[] = {
      {"bad magic", [](Bytes& f) { f[0] = 0; }},
      {"version 2", [](Bytes& f) { store32(&f[4], 2); }},
      {"transaction flag set", [](Bytes& f) { store32(&f[12], 1); }},
      {"catalog root past the end", [](Bytes& f) { store32(&f[20], 999); }},
      {"file shorter than its header", [](Bytes& f) { f.resize(40); }},
      {"bad page type", [&](Bytes& f) { store32(&f[leafOffset], 0xBEEF0009); }},
      {"used count past 8174", [&](Bytes& f) { store16(&f[leafOffset + pageUsed], 8175); }},
      {"record length past the used bytes", [&](Bytes& f) { store16(&f[leafOffset + recordAreaStart], 8000); }},
      {"record length zero", [&](Bytes& f) { store16(&f[leafOffset + recordAreaStart], 0); }},
      {"unknown record state", [&](Bytes& f) { f[leafOffset + recordAreaStart + recordState] = 'X'; }},
      {"field past its record", [&](Bytes& f) { store32(&f[leafOffset + recordAreaStart + 18], 0x7FFFFFFF); }},
      {"child page past the end", [&](Bytes& f) { store32(&f[rootOffset + lastEntry + interiorChild], 5000); }},
      {"child that is the root (cycle)", [&](Bytes& f) { store32(&f[rootOffset + lastEntry + interiorChild], root); }},
      {"leaf where an interior page belongs",
       [&](Bytes& f) { store32(&f[rootOffset + lastEntry + interiorChild], 0); }},
      {"catalog name length lies", [&](Bytes& f) { store32(&f[headerSize + recordAreaStart + catalogNameLength], 70000); }},
      {"tree root is the catalog", [&](Bytes& f) {
         // Finds the catalog record with id 4, tree "17" (the first id after the system trees' 1
         // to 3), and points its root at page 0.
         for (uint32_t at = uint32_t(recordAreaStart); at < uint32_t(recordAreaStart) + load16(&f[headerSize + pageUsed]);
              at += load16(&f[headerSize + at]))
           if (load32(&f[headerSize + at + catalogId]) == 4) store32(&f[headerSize + at + catalogRoot], 0);
       }},
  };
  // Each damage goes onto a fresh copy of the good file, so faults never combine.
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Bytes bad = good;
    damage.apply(bad);
    writeWhole(file.path, bad);
    Status outcome;
    std::vector<int32_t> keys = keysInDatabase(file.path, &outcome);
    EXPECT_NE(outcome, Status::ok);
    // A search for the last key goes down the damaged path too.
    PageStore store;
    if (store.open(file.path.c_str()) == Status::ok) {
      TreeCursor tree(store);
      bool found = false;
      if (tree.open("17", byColumn0()) == Status::ok) {
        Status searched = tree.search(intKey(60), found);
        // When the damaged search still succeeds, it must find key 60.
        if (searched == Status::ok) {
          EXPECT_TRUE(found);
        }
      }
      store.abandon();
    }
  }
  // The good bytes written back still read whole, so no damage case left a lasting change.
  writeWhole(file.path, good);
  EXPECT_EQ(keysInDatabase(file.path), range(1, 60));
}

}  // namespace

namespace {

// Beyond its capacity the cache lets the least recently used clean pages
// go; pages used again, pinned or dirty stay, however old.
TEST(DatabasePageCache, TrimDropsTheLeastRecentlyUsedCleanUnpinnedPages) {
  PageCache cache;
  // One page more than capacity, so trim has something to drop.
  const uint32_t count = uint32_t(PageCache::defaultCapacity) + 1;
  for (uint32_t number = 0; number < count; ++number) ASSERT_NE(cache.add(number), nullptr);
  // find also counts as a use, so pages 0 to 9 become more recent than pages added after them.
  for (uint32_t number = 0; number < 10; ++number) ASSERT_NE(cache.find(number), nullptr);   // used again
  cache.find(10)->pins = 1;
  cache.find(11)->dirty = true;
  // Page 12 is now the oldest page that is clean and unpinned.
  cache.trim();
  EXPECT_LE(cache.size(), PageCache::defaultCapacity);
  for (uint32_t number = 0; number < 12; ++number) EXPECT_NE(cache.find(number), nullptr) << number;
  EXPECT_EQ(cache.find(12), nullptr) << "the least recently used clean page";
  EXPECT_NE(cache.find(count - 1), nullptr) << "the most recently added page";
  // The pages in use order, newest first: the ones just found, in the order found.
  std::vector<CachedPage*> recent = cache.byRecentUse(false);
  ASSERT_GE(recent.size(), 2u);
  // The finds at 879 to 881 reorder use: page count - 1 was found last and page 11 just before it.
  EXPECT_EQ(recent[0]->number, count - 1);
  EXPECT_EQ(recent[1]->number, 11u);
  // With true, only dirty pages are listed.
  std::vector<CachedPage*> dirty = cache.byRecentUse(true);
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0]->number, 11u);
  // Unpins page 10 so the cache holds no pin when the test ends.
  cache.find(10)->pins = 0;
}

}  // namespace
