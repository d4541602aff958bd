// Trees: key encoding and collation order, the three ways a full page splits
// (checked byte for byte with the parent entries and the new root), root
// growth recorded in the catalog record or the header, prefix scans, and a
// large mixed workload checked against an ordered map across a reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "database/record.h"
#include "database/system_trees.h"
#include "tests/database/database_fixture.h"

using namespace dbtest;

namespace {

// Tests key encoding and trees on a page store. keyOfValue drops the 4-byte count of varchar and
// bytes values before building a key part, and the value helpers below write floats, doubles and
// smallints as big-endian bytes with the high word first. The key tests check that each type's
// order matches its values' order, and that comparing a record's key in place agrees with the
// built key. TreeFixture makes a new file with tree "17" keyed on column 0 and reads raw pages to
// check split layouts byte for byte, record size limits, catalog root growth, prefix scans and a
// random workload against std::map across a close and open.
Key keyOfValue(uint8_t type, const Bytes& value) {
  Key key;
  bool counted = type == typeVarchar || type == typeBytes;
  appendKeyPart(key, type, value.data() + (counted ? 4 : 0), uint32_t(value.size() - (counted ? 4 : 0)));
  return key;
}
// The float's bits are written in the same 4-byte layout as an integer.
Bytes floatValue(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return intValue(int32_t(bits));
}
Bytes doubleValue(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  Bytes bytes = intValue(int32_t(bits >> 32)), low = intValue(int32_t(bits));
  bytes.insert(bytes.end(), low.begin(), low.end());
  return bytes;
}
// Big-endian: high byte first.
Bytes smallValue(int16_t value) { return Bytes{uint8_t(uint16_t(value) >> 8), uint8_t(value)}; }

// Every pair of neighbours in each list must compare strictly less, so -0.0 and 0.0 get different
// keys, -0.0 first.
TEST(DatabaseKeys, EachTypeOrdersAsItsValues) {
  struct Case {
    const char* what;
    uint8_t type;
    std::vector<Bytes> ascending;
  } cases[] = {
      {"smallint", typeSmallint, {smallValue(-32768), smallValue(-1), smallValue(0), smallValue(1), smallValue(32767)}},
      {"integer", typeInteger, {intValue(INT32_MIN), intValue(-5), intValue(0), intValue(7), intValue(INT32_MAX)}},
      {"float", typeFloat, {floatValue(-1e30f), floatValue(-2.5f), floatValue(-0.0f), floatValue(0.0f), floatValue(1e-3f), floatValue(3.0f)}},
      {"double", typeDouble, {doubleValue(-1e300), doubleValue(-1.5), doubleValue(0.0), doubleValue(0.25), doubleValue(1e300)}},
      // A, its accented capitals (Ä is 0x80), then a; then B.
      {"text", typeVarchar, {textValue(""), textValue("A"), textValue("\x80"), textValue("a"), textValue("B"), textValue("b"), textValue("ba"), textValue("z")}},
      {"date", typeDate, {Bytes{0x07, 0xD0, 0, 12, 0, 31}, Bytes{0x07, 0xD1, 0, 1, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 1; i < c.ascending.size(); ++i)
      EXPECT_LT(compareKeys(keyOfValue(c.type, c.ascending[i - 1]), keyOfValue(c.type, c.ascending[i])), 0) << i;
  }
  // NULL sorts before every value; a key part starts with 0x01.
  EXPECT_EQ(keyOfValue(typeInteger, intValue(INT32_MIN)), (Key{0x01, 0x00, 0x00, 0x00, 0x00}));
  // Text becomes one weight byte per character followed by 0x00; A and b weigh 0x48 and 0x59, not
  // their character codes.
  EXPECT_EQ(keyOfValue(typeVarchar, textValue("Ab")), (Key{0x01, 0x48, 0x59, 0x00}));
  EXPECT_LT(compareKeys(Key{keyNull}, keyOfValue(typeInteger, intValue(INT32_MIN))), 0);
  // A catalog key carries one more leading 0x01 before the name's part.
  EXPECT_EQ(catalogKey(reinterpret_cast<const uint8_t*>("a$"), 2), (Key{0x01, 0x01, 0x4F, 0x29, 0x00}));
}

// A search compares each probed record's key where it lies; the order and
// the prefix test must be those of the built key, for keys that differ in
// each column, stop inside a part, or run past the record's key.
TEST(DatabaseKeys, ComparingInPlaceAgreesWithTheBuiltKey) {
  const uint8_t columns[] = {1, 2};
  KeyColumns keyColumns{columns, 2};
  // The fields come in varying orders, record 3 has no column 2, and record 4 has an extra column
  // that is not part of the key.
  std::vector<Bytes> records = {
      dataRecord(1, {{2, typeVarchar, textValue("ab")}, {1, typeInteger, intValue(5)}}),
      dataRecord(2, {{1, typeInteger, intValue(5)}, {2, typeVarchar, textValue("abc")}}),
      dataRecord(3, {{1, typeInteger, intValue(-3)}}),   // column 2 NULL
      dataRecord(4, {{3, typeDouble, doubleValue(1.5)}, {1, typeInteger, intValue(6)}, {2, typeVarchar, textValue("")}}),
  };
  // Besides a few single-byte keys, the probes below are every prefix of each built key, and each
  // prefix followed by 0x00, 0x42 or 0xFF.
  std::vector<Key> keys = {Key{}, Key{0x01}, Key{0x00}, Key{0xFF}};
  for (const Bytes& record : records) {
    Key built;
    ASSERT_EQ(recordKey(dataLeafPage, record.data(), uint32_t(record.size()), keyColumns, built), Status::ok);
    for (size_t cut = 0; cut <= built.size(); ++cut) {
      Key part(built.begin(), built.begin() + ptrdiff_t(cut));
      keys.push_back(part);
      for (uint8_t extra : {0x00, 0x42, 0xFF}) {
        keys.push_back(part);
        keys.back().push_back(extra);
      }
    }
  }
  for (size_t r = 0; r < records.size(); ++r) {
    const Bytes& record = records[r];
    Key built;
    ASSERT_EQ(recordKey(dataLeafPage, record.data(), uint32_t(record.size()), keyColumns, built), Status::ok);
    for (size_t k = 0; k < keys.size(); ++k) {
      // 9 is outside -1..1, so a call that left order unset would fail the check.
      int order = 9;
      bool prefixed = false;
      ASSERT_EQ(compareRecordKey(dataLeafPage, record.data(), uint32_t(record.size()), keyColumns, keys[k].data(),
                                 uint32_t(keys[k].size()), order, &prefixed),
                Status::ok);
      int expected = compareKeys(built, keys[k]);
      // compareRecordKey gives only -1, 0 or 1, while compareKeys is compared just by its sign.
      EXPECT_EQ(order, expected < 0 ? -1 : expected > 0 ? 1 : 0) << "record " << r << " key " << k;
      EXPECT_EQ(prefixed, keyHasPrefix(built, keys[k])) << "record " << r << " key " << k;
    }
  }
  // A field of unknown type before the second key column: the record is
  // malformed although its first key column already decides the order.
  Bytes broken = dataRecord(5, {{1, typeInteger, intValue(9)}, {7, 0x63, Bytes{}}, {2, typeVarchar, textValue("x")}});
  int order;
  EXPECT_EQ(compareRecordKey(dataLeafPage, broken.data(), uint32_t(broken.size()), keyColumns, keys[3].data(),
                             uint32_t(keys[3].size()), order),
            Status::corrupt);
}

struct TreeFixture : ::testing::Test {
  ScratchFile file{"tree"};
  PageStore store;
  TreeCursor tree{store};
  void SetUp() override {
    // Each test gets a new file with one tree named "17", opened with a key on column 0.
    ASSERT_EQ(createDatabaseFile(store, file.path.c_str()), Status::ok);
    ASSERT_EQ(TreeCursor::createTree(store, "17"), Status::ok);
    ASSERT_EQ(tree.open("17", byColumn0()), Status::ok);
  }
  // Builds a record of the given total length with the key in column 0 and inserts it.
  void put(int32_t key, uint32_t length) {
    ASSERT_EQ(insertRecord(tree, sizedRecord(store.nextId(), key, length, store.transaction())), Status::ok);
    Bytes current;
    ASSERT_EQ(tree.current(current), Status::ok);
    EXPECT_EQ(keyColumnValue(current), key) << "the cursor stands on the new record";
  }
  // The page is unpinned right after the read, and its cached bytes are returned for immediate
  // inspection.
  const uint8_t* page(uint32_t number) {
    CachedPage* cached;
    EXPECT_EQ(store.readPage(number, cached), Status::ok);
    store.unpin(cached);
    return cached->bytes;
  }
  std::vector<int32_t> keysOnPage(uint32_t number) {
    std::vector<int32_t> keys;
    const uint8_t* bytes = page(number);
    EXPECT_EQ(load32(bytes + pageType), dataLeafPage);
    // Each record starts with its 2-byte length. The key is read at dataFields + 2, past the first
    // field's index and type bytes, since sizedRecord puts the key column first.
    for (uint32_t at = recordAreaStart; at < uint32_t(recordAreaStart) + load16(bytes + pageUsed); at += load16(bytes + at))
      keys.push_back(int32_t(load32(bytes + at + dataFields + 2)));
    return keys;
  }
  struct Entry {
    uint16_t count;
    uint32_t child;
    Key key;
  };
  std::vector<Entry> entriesOf(uint32_t number) {
    std::vector<Entry> entries;
    const uint8_t* bytes = page(number);
    EXPECT_EQ(load32(bytes + pageType), interiorPage);
    // Each interior entry holds a count, a child page and a key running from interiorKey to the
    // end of the entry.
    for (uint32_t at = recordAreaStart; at < uint32_t(recordAreaStart) + load16(bytes + pageUsed); at += load16(bytes + at))
      entries.push_back({load16(bytes + at + interiorCount), load32(bytes + at + interiorChild),
                         Key(bytes + at + interiorKey, bytes + at + load16(bytes + at))});
    return entries;
  }
  // Returns the root recorded for tree "17" in the catalog, or noPage if no catalog record has
  // that name.
  uint32_t catalogRootOf17() {
    TreeCursor catalog(store);
    catalog.openCatalog();
    for (const Bytes& record : scan(catalog))
      if (std::string(record.begin() + catalogName, record.end()) == "17") return load32(record.data() + catalogRoot);
    return noPage;
  }
};

// The leaf holds 10, 20, 30 and one record goes in between; the expected
// pages after the split, left to right, and the parent's entries.
TEST_F(TreeFixture, SplitMovesTheTailToANewPage) {
  uint32_t leaf = tree.root();
  for (int32_t key : {10, 20, 30}) put(key, 2700);
  // 2700 + 100 = 2800 bytes stay on the old leaf, and the tail of 5400 bytes moves to the new
  // page.
  put(15, 100);   // a + c fits: the page keeps 10, 15; the tail 20, 30 moves
  uint32_t root = tree.root();
  EXPECT_NE(root, leaf);
  EXPECT_EQ(catalogRootOf17(), root) << "the catalog record names the new root";
  std::vector<Entry> entries = entriesOf(root);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].child, leaf);
  EXPECT_EQ(entries[0].count, 0);
  // The first entry points at the old leaf with an empty key and a count of 0.
  EXPECT_TRUE(entries[0].key.empty());
  EXPECT_EQ(entries[1].count, 2);
  EXPECT_EQ(entries[1].key, intKey(20));
  EXPECT_EQ(keysOnPage(leaf), (std::vector<int32_t>{10, 15}));
  EXPECT_EQ(keysOnPage(entries[1].child), (std::vector<int32_t>{20, 30}));
  EXPECT_EQ(load16(page(leaf) + pageUsed), 2800u);
  const uint8_t* leafBytes = page(leaf);
  // Everything past the 2800 used bytes on the old leaf is zero after the split.
  EXPECT_TRUE(std::all_of(leafBytes + recordAreaStart + 2800, leafBytes + pageSize, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(load32(page(entries[1].child) + pageOwner), leaf) << "a split page copies the owner";
  EXPECT_EQ(load32(page(root) + pageOwner), root) << "a new root owns itself";
  EXPECT_EQ(keysOf(scan(tree)), (std::vector<int32_t>{10, 15, 20, 30}));
}

TEST_F(TreeFixture, SplitPutsALargeRecordAloneBetweenPageAndTail) {
  uint32_t leaf = tree.root();
  for (int32_t key : {10, 20, 30}) put(key, 2700);
  // 2700 + 5500 and 5500 + 5400 both exceed a page, so 15 gets a page of its own between 10 and
  // the tail.
  put(15, 5500);   // neither a + c nor c + t fits
  std::vector<Entry> entries = entriesOf(tree.root());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].child, leaf);
  EXPECT_EQ(entries[1].key, intKey(15));
  EXPECT_EQ(entries[1].count, 1);
  EXPECT_EQ(entries[2].key, intKey(20));
  EXPECT_EQ(entries[2].count, 2);
  EXPECT_EQ(keysOnPage(leaf), (std::vector<int32_t>{10}));
  EXPECT_EQ(keysOnPage(entries[1].child), (std::vector<int32_t>{15}));
  EXPECT_EQ(keysOnPage(entries[2].child), (std::vector<int32_t>{20, 30}));
  EXPECT_EQ(entries[1].child + 1, entries[2].child) << "the record's page is allocated first";
  EXPECT_EQ(keysOf(scan(tree)), (std::vector<int32_t>{10, 15, 20, 30}));
}

TEST_F(TreeFixture, SplitMovesRecordAndTailTogether) {
  uint32_t leaf = tree.root();
  put(10, 5000);
  put(20, 3000);
  // 5000 + 3500 = 8500 does not fit, but 3500 + 3000 = 6500 does, which is the used size checked
  // below.
  put(15, 3500);   // a + c is too much, c + t fits
  std::vector<Entry> entries = entriesOf(tree.root());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].key, intKey(15));
  EXPECT_EQ(entries[1].count, 2);
  EXPECT_EQ(keysOnPage(leaf), (std::vector<int32_t>{10}));
  EXPECT_EQ(keysOnPage(entries[1].child), (std::vector<int32_t>{15, 20}));
  EXPECT_EQ(load16(page(entries[1].child) + pageUsed), 6500u);
  EXPECT_EQ(keysOf(scan(tree)), (std::vector<int32_t>{10, 15, 20}));
}

TEST_F(TreeFixture, RecordsOfExactlyAPageFitAndLargerOnesAreRefused) {
  // Two records of 8174 bytes fit, each on a page of its own.
  put(1, 8174);
  put(2, 8174);
  bool found;
  // The search places the cursor where key 3 would go before the oversized insert is tried.
  ASSERT_EQ(tree.search(intKey(3), found), Status::ok);
  Bytes tooLong = sizedRecord(store.nextId(), 3, 8175);
  EXPECT_EQ(tree.insert(tooLong.data(), uint32_t(tooLong.size())), Status::tooLong);
  // The refused insert leaves the tree as it was.
  EXPECT_EQ(keysOf(scan(tree)), (std::vector<int32_t>{1, 2}));
}

// Many trees split the catalog; the header then names the catalog's root.
TEST_F(TreeFixture, CatalogGrowsItsOwnRootIntoTheHeader) {
  std::string padding(400, 'n');
  // Forty names of over 400 characters fill the catalog until it splits.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(TreeCursor::createTree(store, (padding + std::to_string(i)).c_str()), Status::ok);
  EXPECT_NE(store.catalogRoot(), 0u);
  ASSERT_EQ(store.close(), Status::ok);
  Bytes bytes = readWhole(file.path);
  // After the close, the header's catalog root points at an interior page.
  uint32_t root = load32(&bytes[headerCatalogRoot]);
  EXPECT_EQ(load32(pageAt(bytes, root) + pageType), interiorPage);
  ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
  TreeCursor named(store);
  EXPECT_EQ(named.open((padding + "39").c_str(), {}), Status::ok);
  EXPECT_EQ(named.open("SYS$FIELDS", {}), Status::ok) << "names compare without regard to case";
  EXPECT_EQ(named.open("missing", {}), Status::notFound);
  TreeCursor catalog(store);
  catalog.openCatalog();
  // 3 system trees + "17" + the 40 new trees = 44 catalog records.
  EXPECT_EQ(scan(catalog).size(), 44u);
}

TEST_F(TreeFixture, PrefixScanReturnsOnlyMatchingKeys) {
  // The key is columns 0 and 2, so a prefix holding only column 0's part selects one table number.
  const uint8_t columns[] = {0, 2};
  ASSERT_EQ(TreeCursor::createTree(store, "pairs"), Status::ok);
  TreeCursor pairs(store);
  ASSERT_EQ(pairs.open("pairs", {columns, 2}), Status::ok);
  for (int32_t table : {5, 6, 7})
    for (const char* name : {"b", "A", "a", "c"})
      ASSERT_EQ(insertRecord(pairs, dataRecord(store.nextId(), {{0, typeInteger, intValue(table)}, {2, typeVarchar, textValue(name)}})),
                Status::ok);
  Key prefix = intKey(6);
  TreeCursor scanOf6(store);
  ASSERT_EQ(scanOf6.open("pairs", {columns, 2}, &prefix), Status::ok);
  std::vector<std::string> names;
  for (const Bytes& record : scan(scanOf6)) {
    Field table, name;
    ASSERT_EQ(findField(record.data(), uint32_t(record.size()), 0, table), Status::ok);
    ASSERT_EQ(load32(table.value), 6u);
    ASSERT_EQ(findField(record.data(), uint32_t(record.size()), 2, name), Status::ok);
    names.emplace_back(reinterpret_cast<const char*>(name.value), name.size);
  }
  // Within table 6 the names come back in collation order: A, a, b, c.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "c"}));
}

// Random inserts and deletes of records of random sizes with long text keys
// (so interior pages split too), checked against a map before and after a
// reopen.
TEST_F(TreeFixture, MixedWorkloadKeepsKeyOrderAcrossLevels) {
  const uint8_t textColumn[] = {1};
  ASSERT_EQ(TreeCursor::createTree(store, "words"), Status::ok);
  TreeCursor words(store);
  ASSERT_EQ(words.open("words", {textColumn, 1}), Status::ok);
  std::mt19937 random(7);
  std::map<std::string, uint32_t> expected;   // key text -> record length
  // Keys are 300 to 799 copies of one letter followed by the number, which makes them long enough
  // to split interior pages.
  auto keyText = [&](int n) { return std::string(300 + n % 500, char('a' + n % 26)) + std::to_string(n); };
  for (int step = 0; step < 1500; ++step) {
    int n = int(random() % 3000);
    std::string text = keyText(n);
    Key key;
    Bytes value = textValue(text);
    appendKeyPart(key, typeVarchar, value.data() + 4, uint32_t(text.size()));
    bool found;
    ASSERT_EQ(words.search(key, found), Status::ok);
    ASSERT_EQ(found, expected.count(text) == 1) << step;
    // One found key in three is removed; found keys that are kept, and not-found keys, are checked
    // against the map each time.
    if (found && random() % 3 == 0) {
      ASSERT_EQ(words.remove(), Status::ok);
      expected.erase(text);
    } else if (!found) {
      Bytes record = dataRecord(store.nextId(), {{1, typeVarchar, value}, {2, typeVarchar, textValue(std::string(random() % 3000, 'p'))}},
                                store.transaction());
      ASSERT_EQ(words.insert(record.data(), uint32_t(record.size())), Status::ok) << step;
      expected[text] = uint32_t(record.size());
    }
    // The commit halfway means the later steps change trees already written by a commit.
    if (step == 700) {
      ASSERT_EQ(store.commit(), Status::ok);
    }
  }
  auto check = [&](TreeCursor& cursor) {
    Status outcome;
    // The scan must end with status ok and return exactly the map's keys, in its order and with
    // the same record lengths.
    std::vector<Bytes> records = scan(cursor, &outcome);
    ASSERT_EQ(outcome, Status::ok);
    ASSERT_EQ(records.size(), expected.size());
    auto want = expected.begin();
    for (const Bytes& record : records) {
      Field field;
      ASSERT_EQ(findField(record.data(), uint32_t(record.size()), 1, field), Status::ok);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.value), field.size), want->first);
      EXPECT_EQ(record.size(), want->second);
      ++want;
    }
  };
  check(words);
  uint32_t depth = 0;
  // Follows the first child of each interior page down to a leaf; the number of interior levels
  // passed is the depth.
  for (uint32_t at = words.root();; ++depth) {
    const uint8_t* bytes = page(at);
    if (load32(bytes + pageType) != interiorPage) break;
    at = load32(bytes + recordAreaStart + interiorChild);
  }
  EXPECT_GE(depth, 2u) << "interior pages split as well";
  ASSERT_EQ(store.close(), Status::ok);
  // After a close and open the same tree must hold the same records in the same order.
  ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
  TreeCursor reopened(store);
  ASSERT_EQ(reopened.open("words", {textColumn, 1}), Status::ok);
  check(reopened);
}

}  // namespace
