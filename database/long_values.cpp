// Writing, reading and deleting the chunks of long values in sys$blob. Each
// chunk is inserted by a key search on its id, which is drawn from next id.
#include "database/long_values.h"

#include <cstring>
#include <unordered_set>

#include "database/tree_cursor.h"

namespace kova::database {

namespace {

// Evaluates the expression once and returns its status from the enclosing function unless it is
// ok; the do-while makes the macro a single statement after an if.
#define RETURN_IF_FAILED(expression)           \
  do {                                         \
    Status status_ = (expression);             \
    if (status_ != Status::ok) return status_; \
  } while (0)

// The largest value size written or read back; longer values fail with tooLong.
constexpr uint32_t largestValue = 0x7FFFFFFF;

Key idKey(uint32_t id) {
  Key key(4);
  store32(key.data(), id);
  return key;
}

// Inserts one chunk whose content follows the kind word; returns its id.
Status insertChunk(PageStore& store, TreeCursor& blob, uint32_t kind, const uint8_t* content, uint32_t size,
                   uint32_t& id) {
  // The id is drawn before the record is built because it goes both into the record's row-id field
  // and into the search key.
  id = store.nextId();
  std::vector<uint8_t> record(chunkContent + size);
  uint8_t* bytes = record.data();
  store16(bytes + recordLength, uint32_t(record.size()));
  stampRecord(bytes, liveRecord, store.transaction());
  store32(bytes + dataRowId, id);
  bytes[dataFields] = 1;
  bytes[dataFields + 1] = typeBytes;
  store32(bytes + chunkFieldLength, kind == dataChunk ? size + 4 : size);
  store32(bytes + chunkKind, kind);
  if (size) std::memcpy(bytes + chunkContent, content, size);
  bool found;
  // The search only places the cursor where this id belongs; found is ignored and insert adds the
  // record at that position.
  RETURN_IF_FAILED(blob.search(idKey(id), found));
  return blob.insert(bytes, uint32_t(record.size()));
}

// Positions the cursor on the chunk and copies its record.
Status findChunk(TreeCursor& blob, uint32_t id, std::vector<uint8_t>& record) {
  bool found;
  RETURN_IF_FAILED(blob.search(idKey(id), found));
  if (!found) return Status::notFound;
  RETURN_IF_FAILED(blob.current(record));
  // A record too short to hold the chunk header, or one whose row-id field names another id, is
  // corrupt.
  if (record.size() < size_t(chunkContent) || load32(record.data() + dataRowId) != id) return Status::corrupt;
  return Status::ok;
}

}  // namespace

Status writeLongValue(PageStore& store, const uint8_t* bytes, uint32_t size, uint32_t& id) {
  if (size > largestValue) return Status::tooLong;
  TreeCursor blob(store);
  RETURN_IF_FAILED(blob.open(blobTree, {}));
  // A value of up to 4000 bytes is a single data chunk, and that chunk's id is the value's id.
  if (size <= chunkDataBytes) return insertChunk(store, blob, dataChunk, bytes, size, id);
  std::vector<uint8_t> pairs;
  pairs.reserve(chunkIndexPairs * 8);
  uint32_t indexedBytes = 0;   // bytes the pairs gathered so far stand for
  auto addPair = [&](uint32_t chunk, uint32_t count) {
    uint8_t pair[8];
    store32(pair, chunk);
    store32(pair + 4, count);
    pairs.insert(pairs.end(), pair, pair + 8);
    indexedBytes += count;
  };
  for (uint32_t done = 0; done < size;) {
    // Each data chunk takes up to 4000 bytes: a 9000-byte value becomes chunks of 4000, 4000 and
    // 1000.
    uint32_t count = size - done < chunkDataBytes ? size - done : chunkDataBytes;
    uint32_t chunk;
    RETURN_IF_FAILED(insertChunk(store, blob, dataChunk, bytes + done, count, chunk));
    done += count;
    // With 500 pairs gathered, they are written as an index chunk. Its id and the bytes it covers
    // become the first pair of the new list, and the current chunk's pair follows. So the 501st
    // data chunk goes into a second list after a pair for the first index.
    if (pairs.size() == chunkIndexPairs * 8) {
      uint32_t index, covered = indexedBytes;
      RETURN_IF_FAILED(insertChunk(store, blob, indexChunk, pairs.data(), uint32_t(pairs.size()), index));
      pairs.clear();
      indexedBytes = 0;
      addPair(index, covered);
    }
    addPair(chunk, count);
  }
  // The last index chunk's id is the value's id; earlier indexes are reached through its first
  // pair.
  return insertChunk(store, blob, indexChunk, pairs.data(), uint32_t(pairs.size()), id);
}

Status readLongValue(PageStore& store, uint32_t id, std::vector<uint8_t>& value) {
  value.clear();
  TreeCursor blob(store);
  RETURN_IF_FAILED(blob.open(blobTree, {}));
  struct Open {
    std::vector<uint8_t> pairs;
    size_t next;
  };
  std::vector<Open> stack;
  std::unordered_set<uint32_t> seen;
  std::vector<uint8_t> record;
  // A depth-first walk: data chunks append their bytes in order, and each index chunk is pushed
  // with a read position over its pairs.
  for (uint32_t chunk = id;;) {
    // A chunk id met twice means the index chain loops, so reading stops as corrupt.
    if (!seen.insert(chunk).second) return Status::corrupt;
    RETURN_IF_FAILED(findChunk(blob, chunk, record));
    uint32_t kind = load32(record.data() + chunkKind);
    if (kind == dataChunk) {
      if (value.size() + record.size() - chunkContent > largestValue) return Status::tooLong;
      value.insert(value.end(), record.begin() + chunkContent, record.end());
    } else if (kind == indexChunk) {
      stack.push_back({std::vector<uint8_t>(record.begin() + chunkContent, record.end()), 0});
    } else {
      return Status::notFound;
    }
    // The next pair of the innermost index that has one left.
    while (!stack.empty() && stack.back().next + 8 > stack.back().pairs.size()) stack.pop_back();
    // A value that is one data chunk returns here on the first pass.
    if (stack.empty()) return Status::ok;
    chunk = load32(stack.back().pairs.data() + stack.back().next);
    stack.back().next += 8;
  }
}

Status deleteLongValue(PageStore& store, uint32_t id) {
  TreeCursor blob(store);
  RETURN_IF_FAILED(blob.open(blobTree, {}));
  std::vector<uint32_t> pending{id};
  std::unordered_set<uint32_t> seen;
  std::vector<uint8_t> record;
  while (!pending.empty()) {
    uint32_t chunk = pending.back();
    pending.pop_back();
    if (!seen.insert(chunk).second) return Status::corrupt;
    // The record is copied before removal, so an index chunk's pairs can still be read after its
    // record is removed.
    RETURN_IF_FAILED(findChunk(blob, chunk, record));
    RETURN_IF_FAILED(blob.remove());
    if (load32(record.data() + chunkKind) != indexChunk) continue;
    // Only each pair's chunk id is queued; the byte count is skipped.
    for (size_t at = chunkContent; at + 8 <= record.size(); at += 8) pending.push_back(load32(record.data() + at));
  }
  return Status::ok;
}

}  // namespace kova::database
