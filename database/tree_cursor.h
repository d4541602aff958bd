// The tree cursor: finds a tree by name in the catalog, searches it by key,
// walks its live records in key order (optionally only those that begin with
// a prefix), inserts records where a search left it, splitting full pages and
// growing a new root, and marks records deleted. Between calls it keeps only
// page numbers and byte positions, one level per tree level from the leaf
// (level 0) up to the root; no page stays pinned between calls. After an
// insert the cursor stands on the new record. A tree whose pages lead in a
// circle, or deeper than maxDepth, is reported corrupt.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/file_format.h"
#include "database/key_encoding.h"
#include "database/page_store.h"
#include "database/record.h"

namespace kova::database {

// A copy of one record: short ones are held in place, without a heap block.
class RecordBuffer {
 public:
  const uint8_t* data() const { return size_ <= inlineBytes ? inline_ : long_.data(); }
  uint32_t size() const { return size_; }
  void assign(const uint8_t* first, const uint8_t* last) {
    size_ = uint32_t(last - first);
    if (size_ <= inlineBytes) std::memcpy(inline_, first, size_);
    else long_.assign(first, last);
  }

 private:
  static constexpr uint32_t inlineBytes = 240;
  uint8_t inline_[inlineBytes];
  std::vector<uint8_t> long_;
  uint32_t size_ = 0;
};

class TreeCursor {
 public:
  static constexpr int32_t maxDepth = 32;
  static constexpr int32_t maxKeyColumns = 256;

  explicit TreeCursor(PageStore& store) : store_(store) {}

  // ---- open
  Status openCatalog();
  // The tree of that name (compared without regard to case); key columns
  // order its data records, none orders them by row id. A prefix limits
  // first()/next() to the keys that begin with it.
  Status open(const char* name, KeyColumns keyColumns, const Key* prefix = nullptr);
  // Makes an empty tree (a data leaf) and its catalog record.
  static Status createTree(PageStore& store, const char* name);
  // Limits the walk to another prefix (none: the whole tree); first() starts it.
  void setPrefix(const Key* prefix) {
    if (prefix) setPrefix(prefix->data(), uint32_t(prefix->size()));
    else hasPrefix_ = false, atEnd_ = true;
  }
  void setPrefix(const uint8_t* prefix, uint32_t length) {
    hasPrefix_ = true;
    keepPrefix(prefix, length);
    atEnd_ = true;
  }

  // ---- search and walk
  // Positions at the insertion point of key: the first live record whose key
  // is not smaller. found: that record's key equals key.
  Status search(const Key& key, bool& found) { return search(key.data(), uint32_t(key.size()), found); }
  Status search(const uint8_t* key, uint32_t keyLength, bool& found);
  // The first live record (of the prefix, when one is set), then the next.
  Status first();
  Status next();
  bool atEnd() const { return atEnd_; }

  // ---- the record at the cursor
  Status current(std::vector<uint8_t>& record);
  Status current(RecordBuffer& record);
  Status currentKey(Key& key);
  Status insert(const uint8_t* record, uint32_t length);
  Status remove();                 // marks the current record deleted
  Status markCurrentPageModified();

  uint32_t root() const { return root_; }
  uint32_t treeId() const { return treeId_; }
  uint32_t leafPageType() const { return catalog_ ? catalogLeafPage : dataLeafPage; }
  Status keyOf(const uint8_t* record, uint32_t length, uint32_t type, Key& key) const;

 private:
  struct Level {
    uint32_t page;
    uint32_t offset;   // byte offset in the page of the current record or entry
  };
  struct Landing {
    uint32_t page;
    uint32_t offset;
  };

  static Status readCatalog(PageStore& store);
  Status findRoot();
  Status settle(bool step = false, bool prefixKnown = false);
  template <typename Buffer>
  Status copyCurrent(Buffer& record);
  Status climbToNextLeaf();
  Status insertAt(int32_t level, uint32_t position, const uint8_t* record, uint32_t length, bool follow);
  Status growRoot();
  Status insertParentEntry(int32_t level, uint32_t child, const Key& key, uint32_t count, bool follow);
  void keepPrefix(const uint8_t* prefix, uint32_t length) {
    prefixLength_ = length;
    if (length <= shortPrefix) std::memcpy(prefixShort_, prefix, length);
    else prefixLong_.assign(prefix, prefix + length);
  }
  const uint8_t* prefixBytes() const { return prefixLength_ <= shortPrefix ? prefixShort_ : prefixLong_.data(); }

  PageStore& store_;
  bool catalog_ = false;
  uint32_t treeId_ = 0;
  uint32_t root_ = 0;
  uint32_t generation_ = 0;
  // Only the first keyCount_ key columns, the first depth_ levels and the
  // first prefixLength_ prefix bytes are ever read: left unfilled until set.
  uint8_t keyColumns_[maxKeyColumns];
  int32_t keyCount_ = 0;
  // The prefix: most are short and kept here without a heap block.
  static constexpr uint32_t shortPrefix = 48;
  uint8_t prefixShort_[shortPrefix];
  Key prefixLong_;
  uint32_t prefixLength_ = 0;
  bool hasPrefix_ = false;
  Level levels_[maxDepth + 1];
  int32_t depth_ = 0;
  bool atEnd_ = true;
  uint32_t leavesWalked_ = 0;
};

}  // namespace kova::database
