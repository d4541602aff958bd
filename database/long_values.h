// Long values: text and byte strings stored apart from their rows, in the
// sys$blob tree, as chunks of at most 4000 bytes named by index chunks of at
// most 500 (chunk id, byte count) pairs; an index chunk that would need more
// pairs is closed and named by the first pair of the next one. The value's id
// is its only data chunk, or its last index chunk. Reading walks the chunks
// without recursion and refuses a chunk named twice (a cycle).
#pragma once
#include <cstdint>
#include <vector>

#include "database/page_store.h"

namespace kova::database {

constexpr uint32_t chunkDataBytes = 4000;   // part of the stored format
constexpr uint32_t chunkIndexPairs = 500;   // part of the stored format
constexpr uint32_t dataChunk = 0;
constexpr uint32_t indexChunk = 1;
// Offsets in a chunk record (a data record with one type-14 field, column 1).
constexpr int32_t chunkFieldLength = 12;
constexpr int32_t chunkKind = 16;
constexpr int32_t chunkContent = 20;

Status writeLongValue(PageStore& store, const uint8_t* bytes, uint32_t size, uint32_t& id);
// notFound: no chunk of that id, or a chunk of an unknown kind.
Status readLongValue(PageStore& store, uint32_t id, std::vector<uint8_t>& value);
// Marks the value's chunks deleted, the index chunks with every chunk they name.
Status deleteLongValue(PageStore& store, uint32_t id);

}  // namespace kova::database
