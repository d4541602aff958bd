// Long values in sys$blob: one data chunk up to 4000 bytes, data chunks under
// an index chunk beyond, nested index chunks beyond 500 pairs; values read
// back whole after a reopen, deletion of every chunk, and index chunks that
// lead in a circle or nowhere.
#include <gtest/gtest.h>

#include "database/long_values.h"
#include "database/system_trees.h"
#include "tests/database/database_fixture.h"

using namespace dbtest;

namespace {

struct LongValueFixture : ::testing::Test {
  ScratchFile file{"blob"};
  PageStore store;
  void SetUp() override { ASSERT_EQ(createDatabaseFile(store, file.path.c_str()), Status::ok); }
  // Every record of the blob tree in scan order.
  std::vector<Bytes> chunks() {
    TreeCursor blob(store);
    EXPECT_EQ(blob.open(blobTree, {}), Status::ok);
    return scan(blob);
  }
  // Linear search by the id word; an empty Bytes when no chunk has that id.
  Bytes chunk(uint32_t id) {
    for (const Bytes& record : chunks())
      if (load32(record.data() + dataRowId) == id) return record;
    return {};
  }
  // Adding i / 4000 makes a byte depend on its chunk as well as its position: byte 0 is 0, byte
  // 4000 is (28000 + 1) mod 256 = 97, so chunks read back in the wrong order would not compare
  // equal.
  Bytes pattern(uint32_t size) {
    Bytes bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 4000);
    return bytes;
  }
};

TEST_F(LongValueFixture, ChunkLayoutBySize) {
  struct Case {
    uint32_t size;
    size_t dataChunks, indexChunks;
  } cases[] = {{0, 1, 0}, {1, 1, 0}, {4000, 1, 0}, {4001, 2, 1}, {8000, 2, 1}, {2000000, 500, 1}, {2000001, 501, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    size_t before = chunks().size();
    Bytes value = pattern(c.size);
    uint32_t id;
    ASSERT_EQ(writeLongValue(store, value.data(), c.size, id), Status::ok);
    std::vector<Bytes> all = chunks();
    size_t data = 0, index = 0;
    // Records past the earlier count are taken as this write's chunks and sorted by their kind
    // word.
    for (size_t i = before; i < all.size(); ++i) (load32(all[i].data() + chunkKind) == dataChunk ? data : index)++;
    EXPECT_EQ(data, c.dataChunks);
    EXPECT_EQ(index, c.indexChunks);
    EXPECT_EQ(load32(all.back().data() + dataRowId), id) << "the value's id is its last chunk";
    Bytes back;
    ASSERT_EQ(readLongValue(store, id, back), Status::ok);
    EXPECT_TRUE(back == value);
  }
}

TEST_F(LongValueFixture, ChunkRecordsByteForByte) {
  Bytes value = pattern(4001);
  uint32_t id;
  ASSERT_EQ(writeLongValue(store, value.data(), 4001, id), Status::ok);
  Bytes index = chunk(id);
  // A 20-byte header and two 8-byte pairs, one per data chunk.
  ASSERT_EQ(index.size(), 20u + 16);
  EXPECT_EQ(index[10], 1);
  EXPECT_EQ(index[11], 14);
  EXPECT_EQ(load32(&index[12]), 16u) << "8 bytes a pair";
  EXPECT_EQ(load32(&index[16]), indexChunk);
  uint32_t first = load32(&index[20]), second = load32(&index[28]);
  // Each pair holds a chunk id, then its length: 4000 for the first and 1 for the second.
  EXPECT_EQ(load32(&index[24]), 4000u);
  EXPECT_EQ(load32(&index[32]), 1u);
  // Ids run consecutively: data chunks first, the index last.
  EXPECT_EQ(first + 1, second);
  EXPECT_EQ(second + 1, id);
  Bytes data = chunk(first);
  ASSERT_EQ(data.size(), 20u + 4000);
  EXPECT_EQ(load16(&data[0]), 4020u);
  EXPECT_EQ(load32(&data[12]), 4004u) << "data length + 4";
  EXPECT_EQ(load32(&data[16]), dataChunk);
  EXPECT_TRUE(std::equal(data.begin() + 20, data.end(), value.begin()));
}

TEST_F(LongValueFixture, NestedIndexesReadBackAfterReopenAndDeleteEveryChunk) {
  // 4012345 bytes need 1004 data chunks, more than one index holds.
  const uint32_t size = 500 * 4000 * 2 + 12345;   // two nested index chunks
  Bytes value = pattern(size);
  uint32_t id, small;
  ASSERT_EQ(writeLongValue(store, value.data(), size, id), Status::ok);
  // A small value written after the large one must survive its deletion.
  ASSERT_EQ(writeLongValue(store, value.data(), 10, small), Status::ok);
  Bytes last = chunk(id);
  uint32_t inner = load32(&last[20]);
  EXPECT_EQ(load32(&chunk(inner)[16]), indexChunk) << "the first pair names the earlier index";
  ASSERT_EQ(store.close(), Status::ok);
  ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
  Bytes back;
  ASSERT_EQ(readLongValue(store, id, back), Status::ok);
  EXPECT_TRUE(back == value);
  ASSERT_EQ(deleteLongValue(store, id), Status::ok);
  // Both the value's own id and the inner index are gone after the delete.
  EXPECT_EQ(readLongValue(store, id, back), Status::notFound);
  EXPECT_EQ(readLongValue(store, inner, back), Status::notFound);
  ASSERT_EQ(store.close(), Status::ok);
  ASSERT_EQ(store.open(file.path.c_str()), Status::ok);
  std::vector<Bytes> left = chunks();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(load32(left[0].data() + dataRowId), small);
  ASSERT_EQ(readLongValue(store, small, back), Status::ok);
  EXPECT_EQ(back, Bytes(value.begin(), value.begin() + 10));
}

// Hand-made index chunks: one that names itself, one that names a missing
// chunk, one of an unknown kind.
TEST_F(LongValueFixture, DamagedChunksGiveNoValue) {
  TreeCursor blob(store);
  ASSERT_EQ(blob.open(blobTree, {}), Status::ok);
  // Builds an index record by hand: a 0 in named stands for the record's own id. Only each pair's
  // id word is set; its length word stays 0.
  auto put = [&](uint32_t kind, std::vector<uint32_t> named) {
    uint32_t id = store.nextId();
    Bytes pairs(8 * named.size());
    for (size_t i = 0; i < named.size(); ++i) store32(&pairs[8 * i], named[i] ? named[i] : id);
    Bytes record(20 + pairs.size());
    store16(record.data(), uint32_t(record.size()));
    stampRecord(record.data(), liveRecord, store.transaction());
    store32(&record[6], id);
    record[10] = 1;
    record[11] = 14;
    store32(&record[12], uint32_t(pairs.size()));
    store32(&record[16], kind);
    std::copy(pairs.begin(), pairs.end(), record.begin() + 20);
    EXPECT_EQ(insertRecord(blob, record), Status::ok);
    return id;
  };
  uint32_t self = put(indexChunk, {0});
  uint32_t missing = put(indexChunk, {999999});
  uint32_t unknown = put(7, {});
  // Names the missing chunk twice; any failure is accepted.
  uint32_t twice = put(indexChunk, {missing, missing});
  Bytes back;
  EXPECT_EQ(readLongValue(store, self, back), Status::corrupt);
  EXPECT_EQ(deleteLongValue(store, self), Status::corrupt);
  EXPECT_EQ(readLongValue(store, missing, back), Status::notFound);
  EXPECT_EQ(readLongValue(store, unknown, back), Status::notFound);
  EXPECT_NE(readLongValue(store, twice, back), Status::ok);
  // An id never written.
  EXPECT_EQ(readLongValue(store, 424242, back), Status::notFound);
}

}  // namespace
