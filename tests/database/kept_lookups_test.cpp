// What the tree cursor keeps between calls must follow every change: the
// catalog read once for opening trees by name (new trees, moved roots,
// rollback), and each cached page's list of live records (records deleted
// and inserted on a page that is already changed, deleted records standing
// out of key order, rollback).
#include <gtest/gtest.h>

#include "database/system_trees.h"
#include "tests/database/database_fixture.h"

using namespace dbtest;

namespace {

struct KeptFixture : ::testing::Test {
  ScratchFile file{"kept"};
  PageStore store;
  TreeCursor tree{store};
  void SetUp() override {
    ASSERT_EQ(createDatabaseFile(store, file.path.c_str()), Status::ok);
    ASSERT_EQ(TreeCursor::createTree(store, "17"), Status::ok);
    ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
  }
  void put(TreeCursor& cursor, int32_t key, uint32_t length = 40) {
    Bytes record = sizedRecord(store.nextId(), key, length, store.transaction());
    bool found;
    ASSERT_EQ(cursor.search(intKey(key), found), Status::ok);
    ASSERT_EQ(cursor.insert(record.data(), uint32_t(record.size())), Status::ok);
  }
  // Searches for key; the key of the record the cursor lands on (-1 at the end).
  int32_t landing(int32_t key, bool& found) {
    EXPECT_EQ(tree.search(intKey(key), found), Status::ok);
    Bytes record;
    return tree.current(record) == Status::ok ? keyColumnValue(record) : -1;
  }
  uint32_t catalogRootOf17() {
    TreeCursor catalog(store);
    catalog.openCatalog();
    for (const Bytes& record : scan(catalog))
      if (std::string(record.begin() + catalogName, record.end()) == "17") return load32(record.data() + catalogRoot);
    return noPage;
  }
};

TEST_F(KeptFixture, OpenByNameSeesNewTreesMovedRootsAndRollback) {
  ASSERT_EQ(store.commit(), Status::ok);
  uint32_t committedRoot = tree.root();
  TreeCursor named(store);
  ASSERT_EQ(named.open("17", byColumn0()), Status::ok);
  EXPECT_EQ(named.open("made later", {}), Status::notFound);
  ASSERT_EQ(TreeCursor::createTree(store, "made later"), Status::ok);
  EXPECT_EQ(named.open("MADE LATER", {}), Status::ok);
  for (int32_t key = 0; key < 40; ++key) put(tree, key, 1000);
  ASSERT_NE(tree.root(), committedRoot) << "the tree grew a new root";
  ASSERT_EQ(named.open("17", byColumn0()), Status::ok);
  EXPECT_EQ(named.root(), tree.root());
  EXPECT_EQ(named.root(), catalogRootOf17());
  Bytes first;
  ASSERT_EQ(named.first(), Status::ok);
  ASSERT_EQ(named.current(first), Status::ok);
  EXPECT_EQ(keyColumnValue(first), 0);
  ASSERT_EQ(store.rollback(), Status::ok);
  EXPECT_EQ(named.open("made later", {}), Status::notFound);
  ASSERT_EQ(named.open("17", byColumn0()), Status::ok);
  EXPECT_EQ(named.root(), committedRoot);
  ASSERT_EQ(named.first(), Status::ok);
  EXPECT_TRUE(named.atEnd()) << "the rolled back rows are gone";
}

// One leaf throughout: every search below runs over the same cached page.
TEST_F(KeptFixture, SearchFollowsDeletesAndInsertsOnAChangedPage) {
  for (int32_t key : {10, 20, 30, 40, 50}) put(tree, key);
  ASSERT_EQ(store.commit(), Status::ok);
  bool found;
  EXPECT_EQ(landing(30, found), 30);
  EXPECT_TRUE(found);
  ASSERT_EQ(tree.remove(), Status::ok);
  // The page is dirty from here on: later changes do not pass through a clean page.
  struct Case {
    int32_t key, lands;
    bool found;
  };
  auto check = [&](std::initializer_list<Case> cases, const char* when) {
    for (const Case& c : cases) {
      EXPECT_EQ(landing(c.key, found), c.lands) << when << ", key " << c.key;
      EXPECT_EQ(found, c.found) << when << ", key " << c.key;
    }
  };
  check({{30, 40, false}, {25, 40, false}, {20, 20, true}, {55, -1, false}}, "30 deleted");
  // 25 lands after the deleted 30, so the page holds a deleted record out of key order.
  put(tree, 25);
  check({{25, 25, true}, {30, 40, false}, {21, 25, false}, {10, 10, true}, {50, 50, true}}, "25 after the deleted 30");
  EXPECT_EQ(keysOf(scan(tree)), (std::vector<int32_t>{10, 20, 25, 40, 50}));
  ASSERT_EQ(store.rollback(), Status::ok);
  check({{30, 30, true}, {25, 30, false}, {20, 20, true}}, "rolled back");
  EXPECT_EQ(keysOf(scan(tree)), (std::vector<int32_t>{10, 20, 30, 40, 50}));
}

}  // namespace
