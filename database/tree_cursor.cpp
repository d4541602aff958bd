// Search, walk, insertion with page splits and root growth, and deletion.
// A split keeps key order across the page, its new pages and the entries the
// parent receives for them; the bytes that leave a page are zeroed there.
#include "database/tree_cursor.h"

#include <cstring>

#include "values/case_folding.h"

namespace kova::database {

namespace {

// A page pinned for the length of one step.
struct PinnedPage {
  PageStore& store;
  CachedPage* page = nullptr;
  explicit PinnedPage(PageStore& owner) : store(owner) {}
  // Unpins on scope exit, so every early return through RETURN_IF_FAILED releases the page.
  ~PinnedPage() {
    if (page) store.unpin(page);
  }
  PinnedPage(const PinnedPage&) = delete;
  PinnedPage& operator=(const PinnedPage&) = delete;
  // Releases the page held before reading the next one, so one PinnedPage holds at most one pin.
  Status read(uint32_t number) {
    if (page) store.unpin(page);
    page = nullptr;
    return store.readPage(number, page);
  }
  uint8_t* bytes() const { return page->bytes; }
  // One past the last used byte of the record area; walks over the page stop here.
  uint32_t end() const { return recordAreaStart + usedBytes(page->bytes); }
  uint32_t type() const { return load32(page->bytes + pageType); }
};

// The do-while makes the macro act as one statement after an unbraced if.
#define RETURN_IF_FAILED(expression)        \
  do {                                      \
    Status status_ = (expression);          \
    if (status_ != Status::ok) return status_; \
  } while (0)

}  // namespace

// type selects the record layout, leaf or interior, that the key columns are read from.
Status TreeCursor::keyOf(const uint8_t* record, uint32_t length, uint32_t type, Key& key) const {
  KeyColumns columns{keyColumns_, keyCount_};
  return recordKey(type, record, length, columns, key);
}

// The catalog tree has no key columns and no prefix, and its root comes from the store; like open,
// this leaves the cursor at the end until first or search positions it.
Status TreeCursor::openCatalog() {
  catalog_ = true;
  keyCount_ = 0;
  hasPrefix_ = false;
  depth_ = 0;
  atEnd_ = true;
  root_ = store_.catalogRoot();
  generation_ = store_.rootGeneration();
  return Status::ok;
}

// The live catalog records, read again only when the catalog may have changed.
Status TreeCursor::readCatalog(PageStore& store) {
  // Cached in the store: once the catalog is known, opens and root lookups use the entries without
  // walking it.
  if (store.catalogKnown()) return Status::ok;
  std::vector<PageStore::CatalogEntry>& entries = store.catalogEntries();
  entries.clear();
  TreeCursor catalog(store);
  catalog.openCatalog();
  RETURN_IF_FAILED(catalog.first());
  std::vector<uint8_t> record;
  for (; !catalog.atEnd(); ) {
    RETURN_IF_FAILED(catalog.current(record));
    // Each catalog record gives the tree's id, its root page and its name, counted by the stored
    // length.
    entries.push_back({load32(record.data() + catalogId), load32(record.data() + catalogRoot),
                       std::string(reinterpret_cast<const char*>(record.data() + catalogName),
                                   load32(record.data() + catalogNameLength))});
    RETURN_IF_FAILED(catalog.next());
  }
  // Set only after a full walk; a failure returns earlier and leaves it unset, so the next call
  // walks again.
  store.setCatalogKnown();
  return Status::ok;
}

Status TreeCursor::open(const char* name, KeyColumns keyColumns, const Key* prefix) {
  // Checked before any lookup, because keyColumns_ holds at most maxKeyColumns entries.
  if (keyColumns.count < 0 || keyColumns.count > maxKeyColumns) return Status::tooLong;
  RETURN_IF_FAILED(readCatalog(store_));
  auto nameLength = int32_t(std::strlen(name));
  for (const PageStore::CatalogEntry& entry : store_.catalogEntries()) {
    // Folding maps byte to byte: names of other lengths never match.
    if (int32_t(entry.name.size()) == nameLength &&
        values::foldCompareCounted(reinterpret_cast<const uint8_t*>(entry.name.data()), nameLength,
                                   reinterpret_cast<const uint8_t*>(name), nameLength) == 0) {
      catalog_ = false;
      treeId_ = entry.id;
      root_ = entry.root;
      generation_ = store_.rootGeneration();
      // The column list is copied, so the caller's array need not outlive the cursor.
      if (keyColumns.count > 0) std::memcpy(keyColumns_, keyColumns.columns, size_t(keyColumns.count));
      keyCount_ = keyColumns.count;
      hasPrefix_ = prefix != nullptr;
      // The prefix is kept for first and settle, which walk only records whose keys begin with it.
      if (prefix) keepPrefix(prefix->data(), uint32_t(prefix->size()));
      depth_ = 0;
      atEnd_ = true;
      return Status::ok;
    }
  }
  return Status::notFound;
}

Status TreeCursor::createTree(PageStore& store, const char* name) {
  uint32_t nameLength = uint32_t(std::strlen(name));
  // The catalog record is the fixed fields plus the name, and it must fit one record area.
  if (nameLength > uint32_t(recordAreaSize - catalogName)) return Status::tooLong;
  CachedPage* leaf;
  // The tree starts as one empty leaf, which is its root.
  RETURN_IF_FAILED(store.allocatePage(dataLeafPage, noPage, leaf));
  uint32_t rootPage = leaf->number;
  store.unpin(leaf);
  std::vector<uint8_t> record(catalogName + nameLength);
  store16(record.data() + recordLength, uint32_t(record.size()));
  stampRecord(record.data(), liveRecord, store.transaction());
  store32(record.data() + catalogId, store.nextId());
  store32(record.data() + catalogRoot, rootPage);
  store32(record.data() + catalogNameLength, nameLength);
  std::memcpy(record.data() + catalogName, name, nameLength);
  TreeCursor catalog(store);
  catalog.openCatalog();
  bool found;
  // The search places the catalog cursor at the name's key position, so the insert keeps the
  // catalog in name order.
  RETURN_IF_FAILED(catalog.search(catalogKey(record.data() + catalogName, nameLength), found));
  return catalog.insert(record.data(), uint32_t(record.size()));
}

Status TreeCursor::findRoot() {
  // A changed generation means some root has moved since this cursor last looked.
  if (generation_ == store_.rootGeneration()) return Status::ok;
  if (catalog_) {
    root_ = store_.catalogRoot();
  } else {
    RETURN_IF_FAILED(readCatalog(store_));
    const PageStore::CatalogEntry* found = nullptr;
    for (const PageStore::CatalogEntry& entry : store_.catalogEntries())
      if (!found && entry.id == treeId_) found = &entry;
    if (!found) return Status::notFound;
    root_ = found->root;
  }
  generation_ = store_.rootGeneration();
  return Status::ok;
}

Status TreeCursor::search(const uint8_t* key, uint32_t keyLength, bool& found) {
  found = false;
  atEnd_ = true;
  depth_ = 0;
  leavesWalked_ = 0;
  RETURN_IF_FAILED(findRoot());
  Level path[maxDepth + 1];
  int32_t count = 0;
  PinnedPage page(store_);
  for (uint32_t number = root_;;) {
    // A path deeper than maxDepth, or a page already on the path, means a damaged tree rather than
    // an endless descent.
    if (count > maxDepth) return Status::corrupt;
    for (int32_t i = 0; i < count; ++i)
      if (path[i].page == number) return Status::corrupt;
    RETURN_IF_FAILED(page.read(number));
    const uint8_t* bytes = page.bytes();
    uint32_t end = page.end();
    // Live records and entries are in key order (deleted ones may stand
    // anywhere), so a binary search over the live ones finds what a walk
    // from the start would.
    int32_t liveCount;
    const uint16_t* live = PageStore::liveRecords(page.page, liveCount);
    if (page.type() == interiorPage) {
      // The last live entry whose key is not above the search key, else the first.
      if (liveCount == 0) return Status::corrupt;
      int32_t low = 0, high = liveCount;   // entries before low are not above the key
      // Ascending keys again: a key not below the last entry's goes down
      // the last entry after one comparison.
      uint32_t last = live[liveCount - 1];
      // With live entries keyed 10, 20 and 30, a search for 25 fails the check against 30, narrows
      // to the first two entries and descends under 20; a search for 5 descends under 10, the
      // first entry.
      if (compareKeys(bytes + last + interiorKey, recordLengthAt(bytes, last) - interiorKey, key, keyLength) <= 0)
        low = liveCount;
      else
        high = liveCount - 1;
      while (low < high) {
        int32_t middle = low + (high - low) / 2;
        uint32_t at = live[middle];
        if (compareKeys(bytes + at + interiorKey, recordLengthAt(bytes, at) - interiorKey, key, keyLength) <= 0)
          low = middle + 1;
        else
          high = middle;
      }
      // low counts the entries not above the key; low 0 means the key is below every entry, and
      // the first entry is taken.
      uint32_t chosen = live[low > 0 ? low - 1 : 0];
      path[count++] = {number, chosen};
      number = load32(bytes + chosen + interiorChild);
      continue;
    }
    if (page.type() != leafPageType()) return Status::corrupt;
    // end is the position when every live record is below the key, so an insert there appends.
    uint32_t position = end;
    // Each probed record's key is compared where it lies, without being built.
    KeyColumns columns{keyColumns_, keyCount_};
    uint32_t type = page.type();
    // Keys mostly arrive in ascending order: a key after the leaf's last live
    // record goes at the end after one comparison.
    int32_t low = 0, high = liveCount;   // records before low are below the key
    int order;
    if (liveCount > 0) {
      uint32_t last = live[liveCount - 1];
      RETURN_IF_FAILED(compareRecordKey(type, bytes + last, recordLengthAt(bytes, last), columns, key, keyLength, order));
      // With live keys 10, 20 and 30, a search for 20 sets high to 2 here, then finds 20 at index
      // 1 (found) and rules out 10, ending with low 1.
      if (order < 0) low = liveCount;
      else if (order == 0) low = high = liveCount - 1, found = true;
      else high = liveCount - 1;
    }
    while (low < high) {
      int32_t middle = low + (high - low) / 2;
      uint32_t at = live[middle];
      RETURN_IF_FAILED(compareRecordKey(type, bytes + at, recordLengthAt(bytes, at), columns, key, keyLength, order));
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
        found = order == 0;
      }
    }
    // The position is the first live record whose key is not below the search key; found holds
    // only when that record's key equals it.
    if (low < liveCount) position = live[low];
    else found = false;
    path[count++] = {number, position};
    break;
  }
  depth_ = count;
  // Stored leaf first: levels_[0] is the leaf and levels_[depth_ - 1] the root, the order that
  // climbToNextLeaf and insertAt rely on.
  for (int32_t i = 0; i < count; ++i) levels_[i] = path[count - 1 - i];
  atEnd_ = false;
  return Status::ok;
}

Status TreeCursor::first() {
  bool found;
  // Without a prefix the empty key puts the cursor on the first record; with one, on the first key
  // not below it.
  RETURN_IF_FAILED(search(prefixBytes(), hasPrefix_ ? prefixLength_ : 0, found));
  // Found: the search compared the record it stands on with the prefix itself.
  return settle(false, found);
}

Status TreeCursor::next() {
  // Once at the end, next stays there and succeeds.
  if (atEnd_) return Status::ok;
  return settle(true);
}

// Moves forward from the leaf position (past the record there, when
// stepping) to a live record (with the prefix). The leaf stays pinned while
// the walk stays on it. prefixKnown: the record at the position has a key
// equal to the prefix (a search found it).
Status TreeCursor::settle(bool step, bool prefixKnown) {
  PinnedPage leaf(store_);
  while (!atEnd_) {
    bool known = prefixKnown;
    prefixKnown = false;
    // The leaf is read again only when the walk has moved to another page.
    if (!leaf.page || leaf.page->number != levels_[0].page) RETURN_IF_FAILED(leaf.read(levels_[0].page));
    if (step) {
      step = false;
      // Stepping moves past the current record, deleted or not; the loop then skips deleted ones.
      if (levels_[0].offset < leaf.end()) levels_[0].offset += recordLengthAt(leaf.bytes(), levels_[0].offset);
    }
    uint32_t at = levels_[0].offset;
    if (at >= leaf.end()) {
      // Past the leaf's last record the walk moves to the next leaf, which may set atEnd_.
      RETURN_IF_FAILED(climbToNextLeaf());
      continue;
    }
    uint32_t length = recordLengthAt(leaf.bytes(), at);
    // A record that starts before the record area, is shorter than its header or runs past the
    // used bytes marks the page as damaged.
    if (at < uint32_t(recordAreaStart) || length < uint32_t(recordHeaderSize) || at + length > leaf.end())
      return Status::corrupt;
    if (leaf.bytes()[at + recordState] == deletedRecord) {
      levels_[0].offset = at + length;
      continue;
    }
    if (hasPrefix_ && !known) {
      int order;
      // prefixed tells whether the record's key begins with the prefix; when it does not, a
      // positive order puts the record past the prefix.
      bool prefixed;
      RETURN_IF_FAILED(compareRecordKey(leaf.type(), leaf.bytes() + at, length, {keyColumns_, keyCount_}, prefixBytes(),
                                        prefixLength_, order, &prefixed));
      if (!prefixed) {
        // Keys are in order: past the prefix, nothing later can match.
        if (order > 0) atEnd_ = true;
        else levels_[0].offset = at + length;
        continue;
      }
    }
    return Status::ok;
  }
  return Status::ok;
}

Status TreeCursor::climbToNextLeaf() {
  // Walking more leaves than the file has pages can only come from a cycle among the pages.
  if (++leavesWalked_ > store_.pageCount()) return Status::corrupt;
  PinnedPage page(store_);
  // Level 0 is the leaf, so the climb starts at its parent and goes up until a level has a live
  // entry after the one the walk came down.
  for (int32_t i = 1; i < depth_; ++i) {
    RETURN_IF_FAILED(page.read(levels_[i].page));
    const uint8_t* bytes = page.bytes();
    uint32_t end = page.end();
    uint32_t at = levels_[i].offset;
    if (at < end) at += recordLengthAt(bytes, at);
    while (at < end && bytes[at + recordState] == deletedRecord) at += recordLengthAt(bytes, at);
    levels_[i].offset = at < end ? at : end;
    // This level is used up too: its offset stays at the end and the next level up is tried.
    if (at >= end) continue;
    uint32_t child = load32(bytes + at + interiorChild);
    // Descends back to the leaf through the first live entry of each interior page, checking each
    // child's type and that it does not repeat a page above it.
    for (int32_t j = i - 1; j >= 0; --j) {
      for (int32_t k = j + 1; k < depth_; ++k)
        if (levels_[k].page == child) return Status::corrupt;
      RETURN_IF_FAILED(page.read(child));
      uint32_t expected = j > 0 ? interiorPage : leafPageType();
      if (page.type() != expected) return Status::corrupt;
      uint32_t entry = recordAreaStart;
      if (j > 0) {
        uint32_t childEnd = page.end();
        while (entry < childEnd && page.bytes()[entry + recordState] == deletedRecord)
          entry += recordLengthAt(page.bytes(), entry);
        if (entry >= childEnd) return Status::corrupt;
        child = load32(page.bytes() + entry + interiorChild);
      }
      // At the leaf the offset is the start of the area even if that record is deleted; settle
      // skips it.
      levels_[j] = {page.page->number, entry};
    }
    return Status::ok;
  }
  // No level above has another entry, or the tree is a single leaf, so the walk is over.
  atEnd_ = true;
  return Status::ok;
}

// Shared by both current overloads; fails with notFound at the end or on a record deleted since
// the cursor settled.
template <typename Buffer>
Status TreeCursor::copyCurrent(Buffer& record) {
  if (atEnd_ || depth_ == 0) return Status::notFound;
  PinnedPage leaf(store_);
  RETURN_IF_FAILED(leaf.read(levels_[0].page));
  uint32_t at = levels_[0].offset;
  if (at >= leaf.end() || leaf.bytes()[at + recordState] == deletedRecord) return Status::notFound;
  uint32_t length = recordLengthAt(leaf.bytes(), at);
  if (at + length > leaf.end()) return Status::corrupt;
  record.assign(leaf.bytes() + at, leaf.bytes() + at + length);
  return Status::ok;
}

Status TreeCursor::current(std::vector<uint8_t>& record) { return copyCurrent(record); }

Status TreeCursor::current(RecordBuffer& record) { return copyCurrent(record); }

Status TreeCursor::currentKey(Key& key) {
  std::vector<uint8_t> record;
  RETURN_IF_FAILED(current(record));
  return keyOf(record.data(), uint32_t(record.size()), leafPageType(), key);
}

Status TreeCursor::remove() {
  if (atEnd_ || depth_ == 0) return Status::notFound;
  PinnedPage leaf(store_);
  RETURN_IF_FAILED(leaf.read(levels_[0].page));
  uint32_t at = levels_[0].offset;
  if (at >= leaf.end() || leaf.bytes()[at + recordState] == deletedRecord) return Status::notFound;
  // The page is marked modified before its bytes change.
  RETURN_IF_FAILED(store_.markModified(leaf.page));
  // Deleting only restamps the record as deleted by this transaction; its bytes stay in place and
  // walks skip it.
  stampRecord(leaf.bytes() + at, deletedRecord, store_.transaction());
  return Status::ok;
}

Status TreeCursor::markCurrentPageModified() {
  if (depth_ == 0) return Status::notFound;
  PinnedPage leaf(store_);
  RETURN_IF_FAILED(leaf.read(levels_[0].page));
  return store_.markModified(leaf.page);
}

Status TreeCursor::insert(const uint8_t* record, uint32_t length) {
  // Needs a positioned cursor, normally from search; the record goes at the leaf offset that
  // search chose.
  if (depth_ == 0) return Status::notFound;
  if (length > uint32_t(recordAreaSize)) return Status::tooLong;
  uint32_t smallest = catalog_ ? catalogName : dataFields;
  // The length stored at the record's start must equal length; catalog records need at least the
  // fields up to the name, data records at least the data header.
  if (length < smallest || load16(record) != length) return Status::corrupt;
  // follow is true, so the cursor ends on the new record.
  RETURN_IF_FAILED(insertAt(0, levels_[0].offset, record, length, true));
  atEnd_ = false;
  return Status::ok;
}

Status TreeCursor::growRoot() {
  // levels_ has room for one more level only while depth_ is within maxDepth.
  if (depth_ > maxDepth) return Status::corrupt;
  uint32_t oldRoot = levels_[depth_ - 1].page;
  CachedPage* rootPage;
  RETURN_IF_FAILED(store_.allocatePage(interiorPage, noPage, rootPage));
  // The new root's single entry has an empty key and a count of 0 and points at the old root, so
  // every key descends through it.
  uint8_t* entry = rootPage->bytes + recordAreaStart;
  store16(entry + recordLength, interiorKey);
  stampRecord(entry, liveRecord, store_.transaction());
  store16(entry + interiorCount, 0);
  store32(entry + interiorChild, oldRoot);
  store16(rootPage->bytes + pageUsed, interiorKey);
  uint32_t newRoot = rootPage->number;
  store_.unpin(rootPage);
  // The new root becomes the top level, positioned on its one entry, and insertParentEntry places
  // the split's entry after it.
  levels_[depth_++] = {newRoot, uint32_t(recordAreaStart)};
  root_ = newRoot;
  if (catalog_) {
    store_.setCatalogRoot(newRoot);
  } else {
    // The tree's catalog record names its root.
    TreeCursor catalog(store_);
    catalog.openCatalog();
    RETURN_IF_FAILED(catalog.first());
    for (;; ) {
      if (catalog.atEnd()) return Status::corrupt;
      PinnedPage leaf(store_);
      RETURN_IF_FAILED(leaf.read(catalog.levels_[0].page));
      uint8_t* stored = leaf.bytes() + catalog.levels_[0].offset;
      // The tree's record is found by id, and its root field is rewritten in place.
      if (load32(stored + catalogId) == treeId_) {
        RETURN_IF_FAILED(store_.markModified(leaf.page));
        store32(stored + catalogRoot, newRoot);
        break;
      }
      RETURN_IF_FAILED(catalog.next());
    }
    // Bumps the root generation so other cursors on this tree pick up the new root in findRoot;
    // this cursor takes the new generation at once.
    store_.noteRootChange();
  }
  generation_ = store_.rootGeneration();
  return Status::ok;
}

Status TreeCursor::insertParentEntry(int32_t level, uint32_t child, const Key& key, uint32_t count, bool follow) {
  uint32_t length = uint32_t(interiorKey + key.size());
  if (length > uint32_t(recordAreaSize)) return Status::tooLong;
  uint32_t position;
  {
    PinnedPage parent(store_);
    RETURN_IF_FAILED(parent.read(levels_[level].page));
    // The entry goes right after the parent entry the cursor came down, because the new child's
    // keys follow that child's.
    position = levels_[level].offset + recordLengthAt(parent.bytes(), levels_[level].offset);
  }
  std::vector<uint8_t> entry(length);
  store16(entry.data() + recordLength, length);
  stampRecord(entry.data(), liveRecord, store_.transaction());
  // The count is capped at 0xFFFF to fit its 16-bit field.
  store16(entry.data() + interiorCount, count > 0xFFFF ? 0xFFFF : count);
  store32(entry.data() + interiorChild, child);
  if (!key.empty()) std::memcpy(entry.data() + interiorKey, key.data(), key.size());
  return insertAt(level, position, entry.data(), length, follow);
}

// Inserts a record at a byte position of the page at a level. follow: the
// cursor at this level (and the levels above) ends on the new record.
Status TreeCursor::insertAt(int32_t level, uint32_t position, const uint8_t* record, uint32_t length, bool follow) {
  PinnedPage page(store_);
  RETURN_IF_FAILED(page.read(levels_[level].page));
  uint8_t* bytes = page.bytes();
  uint32_t used = usedBytes(bytes);
  if (position < uint32_t(recordAreaStart) || position > recordAreaStart + used) return Status::corrupt;
  uint32_t before = position - recordAreaStart;   // a: bytes ahead of the position
  uint32_t tail = used - before;                  // t
  bool liveKnown = page.page->liveKnown;
  RETURN_IF_FAILED(store_.markModified(page.page));

  // There is room on the page: the tail slides up by length and the record fills the gap.
  if (before + tail + length <= uint32_t(recordAreaSize)) {
    std::memmove(bytes + position + length, bytes + position, tail);
    std::memcpy(bytes + position, record, length);
    store16(bytes + pageUsed, used + length);
    if (liveKnown) PageStore::recordInserted(page.page, position, length);
    if (follow) levels_[level].offset = position;
    else if (levels_[level].offset >= position) levels_[level].offset += length;
    return Status::ok;
  }

  // Splitting the top page needs a parent, so the root grows first.
  if (level == depth_ - 1) RETURN_IF_FAILED(growRoot());
  uint32_t type = page.type();
  uint32_t owner = load32(bytes + pageOwner);
  bool leaf = type != interiorPage;
  Key newKey, tailKey;
  RETURN_IF_FAILED(keyOf(record, length, type, newKey));
  // tailCount is the number of records in the tail, carried as the new page's count; newCount is 1
  // for a leaf record and the entry's own count otherwise.
  uint32_t tailCount = 0;
  for (uint32_t at = position; at < position + tail; at += recordLengthAt(bytes, at)) ++tailCount;
  // The first key of the tail becomes the key of its parent entry.
  if (tail) RETURN_IF_FAILED(keyOf(bytes + position, recordLengthAt(bytes, position), type, tailKey));
  uint32_t newCount = leaf ? 1 : load16(record + interiorCount);

  // Three layouts, with recordAreaSize 8174: before 5000, tail 3000 and record 1000 keep the
  // record here (6000 fits); before 3000, tail 3000 and record 6000 put the record and the tail on
  // separate pages (9000 fits neither way); before 7000, tail 500 and record 1500 put the record
  // and the tail together (2000 fits).
  if (before + length <= uint32_t(recordAreaSize)) {
    // The tail moves to a new page; the record takes its place.
    CachedPage* moved;
    RETURN_IF_FAILED(store_.allocatePage(type, owner, moved));
    std::memcpy(moved->bytes + recordAreaStart, bytes + position, tail);
    store16(moved->bytes + pageUsed, tail);
    uint32_t movedPage = moved->number;
    store_.unpin(moved);
    std::memcpy(bytes + position, record, length);
    // The bytes the tail left beyond the record are zeroed.
    if (length < tail) std::memset(bytes + position + length, 0, tail - length);
    store16(bytes + pageUsed, before + length);
    if (follow) levels_[level].offset = position;
    // The new page's entry goes after this page's own parent entry; follow is false, so the
    // cursor's parent entry stays the current one.
    return insertParentEntry(level + 1, movedPage, tailKey, tailCount, false);
  }
  if (length + tail > uint32_t(recordAreaSize)) {
    // The record alone on one new page, the tail on another.
    CachedPage* alone;
    CachedPage* moved;
    RETURN_IF_FAILED(store_.allocatePage(type, owner, alone));
    Status second = store_.allocatePage(type, owner, moved);
    // If the second page cannot be had, the first is unpinned before returning.
    if (second != Status::ok) {
      store_.unpin(alone);
      return second;
    }
    std::memcpy(alone->bytes + recordAreaStart, record, length);
    store16(alone->bytes + pageUsed, length);
    std::memcpy(moved->bytes + recordAreaStart, bytes + position, tail);
    store16(moved->bytes + pageUsed, tail);
    uint32_t alonePage = alone->number, movedPage = moved->number;
    store_.unpin(alone);
    store_.unpin(moved);
    std::memset(bytes + position, 0, tail);
    store16(bytes + pageUsed, before);
    // Both entries go right after the current parent entry, tail first, so the record's entry
    // lands between them and the key order is before, record, tail.
    RETURN_IF_FAILED(insertParentEntry(level + 1, movedPage, tailKey, tailCount, false));
    RETURN_IF_FAILED(insertParentEntry(level + 1, alonePage, newKey, newCount, follow));
    // The cursor follows the record to its own page, where it is the first record.
    if (follow) levels_[level] = {alonePage, uint32_t(recordAreaStart)};
    return Status::ok;
  }
  // The record and the tail together on one new page.
  CachedPage* moved;
  RETURN_IF_FAILED(store_.allocatePage(type, owner, moved));
  std::memcpy(moved->bytes + recordAreaStart, record, length);
  std::memcpy(moved->bytes + recordAreaStart + length, bytes + position, tail);
  store16(moved->bytes + pageUsed, length + tail);
  uint32_t movedPage = moved->number;
  store_.unpin(moved);
  std::memset(bytes + position, 0, tail);
  store16(bytes + pageUsed, before);
  // One entry covers both, keyed by the record, which now comes first on the new page.
  RETURN_IF_FAILED(insertParentEntry(level + 1, movedPage, newKey, tailCount + newCount, follow));
  if (follow) levels_[level] = {movedPage, uint32_t(recordAreaStart)};
  return Status::ok;
}

}  // namespace kova::database
