// Page reads and allocation, reclamation of deleted records, and the write
// transaction with its journal. Order of a commit: save the previous bytes of
// every changed page to the journal, make the journal durable, write the
// pages (the pages allocated by the transaction extend the file then: it
// keeps its committed length until commit), write the header, make the file
// durable, delete the journal.
#include "database/page_store.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "database/record.h"

namespace kova::database {

namespace {
// The header comes before page 0, so page 3 starts at headerSize + 3 * pageSize.
int64_t pageOffset(uint32_t number) { return headerSize + int64_t(number) * pageSize; }
// Neighbouring changed pages written at once by a commit.
constexpr int32_t writeRunPages = 32;
}  // namespace

Status PageStore::create(const char* path) {
  close();
  catalogKnown_ = false;
  path_ = path;
  // The journal is deleted before the file is created, so a later open cannot play an old journal
  // back into the new file.
  DeleteFileA(Journal::pathFor(path).c_str());   // a stale journal belongs to an older file
  if (!file_.open(path, DiskFile::Mode::create)) return Status::ioFailure;
  readOnly_ = false;
  std::memset(header_, 0, headerSize);
  store32(header_ + headerMagic, fileMagic);
  store32(header_ + headerVersion, fileVersion);
  if (!file_.setLength(headerSize) || !file_.writeAt(0, header_, headerSize)) {
    file_.close();
    return Status::ioFailure;
  }
  pageCount_ = 0;
  nextId_ = 1;
  transaction_ = 1;
  catalogRoot_ = 0;
  CachedPage* catalog;
  // Allocating the catalog leaf begins the first transaction, so the new catalog stays uncommitted
  // until the first commit.
  Status made = allocatePage(catalogLeafPage, 0, catalog);
  if (made != Status::ok) {
    close();
    return made;
  }
  unpin(catalog);
  return Status::ok;
}

Status PageStore::open(const char* path) {
  close();
  catalogKnown_ = false;
  path_ = path;
  readOnly_ = false;
  if (!file_.open(path, DiskFile::Mode::openReadWrite)) {
    // A file that cannot be opened for writing is opened read-only. A later change then fails with
    // Status::readOnly instead of at open.
    if (!file_.open(path, DiskFile::Mode::openReadOnly)) return Status::ioFailure;
    readOnly_ = true;
  }
  Status outcome = Status::ok;
  if (Journal::exists(path))
    outcome = readOnly_ ? Status::readOnly : Journal::recover(path, file_);
  int64_t length = file_.length();
  if (outcome == Status::ok && (length < headerSize || !file_.readAt(0, header_, headerSize)))
    outcome = Status::corrupt;
  if (outcome == Status::ok) {
    // A partial page at the end of the file is not counted. A count above UINT32_MAX is held at
    // UINT32_MAX.
    int64_t pages = (length - headerSize) / pageSize;
    pageCount_ = pages > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(pages);
    nextId_ = load32(header_ + headerNextId);
    catalogRoot_ = load32(header_ + headerCatalogRoot);
    // Numbering goes on after the last committed transaction. Deleted records stamped below this
    // number become reclaimable on read.
    transaction_ = load32(header_ + headerLastTransaction) + 1;
    // A set in-transaction flag with no journal beside the file means the pages cannot be trusted,
    // so the open fails as corrupt.
    if (load32(header_ + headerMagic) != fileMagic || load32(header_ + headerVersion) != fileVersion ||
        load32(header_ + headerInTransaction) != 0 || catalogRoot_ >= pageCount_)
      outcome = Status::corrupt;
  }
  if (outcome != Status::ok) file_.close();
  return outcome;
}

Status PageStore::close() {
  if (!file_.isOpen()) return Status::ok;
  Status outcome = Status::ok;
  if (!readOnly_) {
    outcome = commit();
    // nextId() changes no page, so ids handed out without a change to a page still reach the
    // header here.
    if (outcome == Status::ok && load32(header_ + headerNextId) != nextId_) outcome = writeHeader();
  }
  cache_.clear();
  catalogKnown_ = false;
  file_.close();
  journal_.abandon();   // after a failed commit the journal stays for the next open
  inTransaction_ = false;
  chainHead_ = noPage;
  return outcome;
}

void PageStore::abandon() {
  cache_.clear();
  catalogKnown_ = false;
  file_.close();
  journal_.abandon();
  inTransaction_ = false;
  chainHead_ = noPage;
}

void PageStore::reclaimDeleted(CachedPage* page) {
  uint8_t* bytes = page->bytes;
  uint32_t end = recordAreaStart + usedBytes(bytes);
  uint32_t at = recordAreaStart;
  bool removed = false;
  while (at < end) {
    uint32_t length = recordLengthAt(bytes, at);
    // Only records deleted by an earlier transaction are reclaimed; one deleted in the current
    // transaction keeps its place. After a removal, at is not advanced, because the next record
    // has moved down to at.
    if (bytes[at + recordState] == deletedRecord && load24(bytes + at + recordStamp) < transaction_) {
      std::memmove(bytes + at, bytes + at + length, end - at - length);
      end -= length;
      // Zeroes the freed tail left behind by the move.
      std::memset(bytes + end, 0, length);
      removed = true;
    } else {
      at += length;
    }
  }
  if (!removed) return;
  store16(bytes + pageUsed, end - recordAreaStart);
  // A read-only file keeps the reclaimed copy in memory only.
  if (!readOnly_) markModified(page);
}

Status PageStore::readPageFromFile(uint32_t number, CachedPage*& page) {
  page = nullptr;
  if (number >= pageCount_) return Status::corrupt;
  // The cache is trimmed before the new page is added, so the page being read cannot be one of
  // those dropped.
  cache_.trim();
  CachedPage* fresh = cache_.add(number);
  if (!fresh) return Status::ioFailure;
  Status outcome = Status::ok;
  if (!file_.readAt(pageOffset(number), fresh->bytes, pageSize)) outcome = Status::ioFailure;
  else if (checkPage(fresh->bytes) != Status::ok) outcome = Status::corrupt;
  if (outcome != Status::ok) {
    cache_.remove(fresh);
    return outcome;
  }
  page = fresh;
  ++page->pins;
  // Deleted records are reclaimed on data leaves each time such a page is read from the file.
  if (load32(page->bytes + pageType) == dataLeafPage) reclaimDeleted(page);
  return Status::ok;
}

Status PageStore::allocatePage(uint32_t type, uint32_t owner, CachedPage*& page) {
  if (readOnly_) return Status::readOnly;
  // UINT32_MAX is the clamp value used by open(), so the count stops one below it.
  if (pageCount_ == UINT32_MAX - 1) return Status::ioFailure;
  if (!inTransaction_) {
    Status begun = begin();
    if (begun != Status::ok) return begun;
  }
  // The file is not extended here: the new page stays dirty in the cache
  // until commit writes it, in page order after the pages before it.
  uint32_t number = pageCount_;
  CachedPage* fresh = cache_.add(number);
  if (!fresh) return Status::ioFailure;
  page = fresh;
  ++pageCount_;
  std::memset(page->bytes, 0, pageSize);
  store32(page->bytes + pageType, type);
  // noPage as the owner makes the page its own owner.
  store32(page->bytes + pageOwner, owner == noPage ? number : owner);
  ++page->pins;
  // markModified() makes the page dirty and threads it onto this transaction's chain.
  return markModified(page);
}

const uint16_t* PageStore::liveRecords(CachedPage* page, int32_t& count) {
  if (!page->liveKnown) {
    const uint8_t* bytes = page->bytes;
    uint32_t end = recordAreaStart + usedBytes(bytes);
    int32_t found = 0;
    // Every page in the cache passed checkPage() or was built here, so each
    // record's length covers at least its header.
    for (uint32_t at = recordAreaStart; at < end && found < CachedPage::maxRecords;) {
      uint32_t length = recordLengthAt(bytes, at);
      // A length shorter than a record header would loop forever or walk off the page, so the walk
      // stops there.
      if (length < uint32_t(recordHeaderSize)) break;
      if (bytes[at + recordState] != deletedRecord) page->live[found++] = uint16_t(at);
      at += length;
    }
    page->liveCount = found;
    page->liveKnown = true;
  }
  count = page->liveCount;
  return page->live;
}

void PageStore::recordInserted(CachedPage* page, uint32_t position, uint32_t length) {
  int32_t count = page->liveCount;
  // A deleted record joins no list, so only the offsets at or past the insertion point move up by
  // the record's length.
  if (page->bytes[position + recordState] == deletedRecord) {
    for (int32_t i = 0; i < count; ++i)
      if (page->live[i] >= position) page->live[i] = uint16_t(page->live[i] + length);
  } else {
    if (count >= CachedPage::maxRecords) return;   // stays unknown: found again by a walk
    int32_t at = count;
    // One step of an insertion sort. With live records {24, 60, 90} and a 20-byte record inserted
    // at 60, 90 becomes 110 and 60 becomes 80, and 60 goes into the gap, giving {24, 60, 80, 110}.
    while (at > 0 && page->live[at - 1] >= position) {
      page->live[at] = uint16_t(page->live[at - 1] + length);
      --at;
    }
    page->live[at] = uint16_t(position);
    page->liveCount = count + 1;
  }
  page->liveKnown = true;
}

Status PageStore::markModified(CachedPage* page) {
  page->forgetLive();
  if (load32(page->bytes + pageType) == catalogLeafPage) catalogKnown_ = false;
  if (page->dirty) return Status::ok;
  if (readOnly_) return Status::readOnly;
  if (!inTransaction_) {
    Status begun = begin();
    if (begun != Status::ok) return begun;
  }
  page->dirty = true;
  // The transaction number is stamped into the page's bytes the first time the page changes in
  // this transaction. It then links onto the chain through pageNextModified, so the chain holds
  // each page once.
  if (load32(page->bytes + pageTransaction) != transaction_) {
    store32(page->bytes + pageTransaction, transaction_);
    store32(page->bytes + pageNextModified, chainHead_);
    chainHead_ = page->number;
  }
  return Status::ok;
}

void PageStore::setCatalogRoot(uint32_t page) {
  catalogRoot_ = page;
  noteRootChange();
}

Status PageStore::writeHeader() {
  // While a transaction is open, the header names it. Outside one, the last committed number is
  // kept.
  store32(header_ + headerLastTransaction, inTransaction_ ? transaction_ : load32(header_ + headerLastTransaction));
  store32(header_ + headerInTransaction, inTransaction_ ? 1 : 0);
  store32(header_ + headerNextId, nextId_);
  store32(header_ + headerCatalogRoot, catalogRoot_);
  return file_.writeAt(0, header_, headerSize) ? Status::ok : Status::ioFailure;
}

Status PageStore::begin() {
  if (inTransaction_) return Status::ok;
  if (readOnly_) return Status::readOnly;
  // Kept so that rollback can restore the catalog root the transaction started with.
  std::memcpy(startHeader_, header_, headerSize);
  // The journal gets the header and the page count as they were before the change, so playback can
  // restore both.
  Status journaled = journal_.begin(Journal::pathFor(path_.c_str()), header_, pageCount_);
  if (journaled != Status::ok) return journaled;
  inTransaction_ = true;
  // The header with the flag set goes to the file before any page changes. An open that then finds
  // the flag set with no journal reports corruption.
  Status written = writeHeader();
  if (written != Status::ok) {
    inTransaction_ = false;
    journal_.finish();
  }
  return written;
}

Status PageStore::commit() {
  if (!inTransaction_) return Status::ok;
  std::vector<uint8_t> previous(pageSize);
  for (CachedPage* page : cache_.byRecentUse(true)) {
    // Pages the journal does not need are skipped. Each needed page's previous bytes are read from
    // the file, which still holds the committed state.
    if (!journal_.needsPage(page->number)) continue;
    if (!file_.readAt(pageOffset(page->number), previous.data(), pageSize)) return Status::ioFailure;
    Status saved = journal_.savePage(page->number, previous.data());
    if (saved != Status::ok) return saved;
  }
  Status synced = journal_.sync();
  if (synced != Status::ok) return synced;
  // The journal is durable: the pages go out in file order, each run of
  // neighbouring pages in one write.
  std::vector<CachedPage*> dirty;
  for (CachedPage* page = cache_.first(); page; page = page->older)
    if (page->dirty) dirty.push_back(page);
  std::sort(dirty.begin(), dirty.end(), [](const CachedPage* a, const CachedPage* b) { return a->number < b->number; });
  // If the staging buffer cannot be allocated, each run is one page, written straight from the
  // cache.
  std::unique_ptr<uint8_t[]> staging(new (std::nothrow) uint8_t[size_t(writeRunPages) * pageSize]);
  int32_t pagesWritten = 0;
  for (size_t first = 0; first < dirty.size();) {
    // The crash test stops here without clearing the transaction, so the journal stays for the
    // next open.
    if (stopCommitAfter_ >= 0 && pagesWritten == stopCommitAfter_) return Status::ioFailure;
    size_t end = first + 1;
    size_t longest = staging ? size_t(writeRunPages) : 1;
    // Runs are shortened so the stop falls exactly on the count. With a stop at 5 after 3 pages, a
    // run holds at most 2.
    if (stopCommitAfter_ >= 0) longest = std::min(longest, size_t(stopCommitAfter_ - pagesWritten));
    while (end < dirty.size() && end - first < longest && dirty[end]->number == dirty[end - 1]->number + 1) ++end;
    const uint8_t* bytes = dirty[first]->bytes;
    if (end - first > 1) {
      for (size_t i = first; i < end; ++i) std::memcpy(staging.get() + (i - first) * pageSize, dirty[i]->bytes, pageSize);
      bytes = staging.get();
    }
    if (!file_.writeAt(pageOffset(dirty[first]->number), bytes, uint32_t((end - first) * pageSize)))
      return Status::ioFailure;
    // A page is marked clean only after its write has succeeded. After a failure, the rest stay
    // dirty and the transaction stays open.
    for (size_t i = first; i < end; ++i) dirty[i]->dirty = false;
    pagesWritten += int32_t(end - first);
    first = end;
  }
  // The flag is cleared before the header is written. The header still carries this transaction's
  // number from begin(), so it now records it as the last committed one.
  inTransaction_ = false;
  Status written = writeHeader();
  if (written != Status::ok || !file_.sync()) {
    // A failed header write or sync leaves the transaction open and the journal in place, so
    // close() reports the failure and keeps the journal.
    inTransaction_ = true;
    return Status::ioFailure;
  }
  Status finished = journal_.finish();
  // Records deleted in this transaction become reclaimable from now on.
  ++transaction_;
  chainHead_ = noPage;
  return finished;
}

Status PageStore::rollback() {
  if (!inTransaction_) return Status::ok;
  uint32_t startPages = journal_.startPageCount();
  // The file still holds every page as the transaction found it: the changed
  // copies are dropped and read again when next needed.
  for (CachedPage* page : cache_.byRecentUse(false)) {
    // Pages that are unpinned are dropped. Pinned pages must stay valid for their cursors: old
    // ones are read back from the file, and pages allocated in the transaction have no bytes in
    // the file, so they are zeroed.
    if (page->dirty || page->number >= startPages) {
      if (page->pins == 0) {
        cache_.remove(page);
      } else if (page->number < startPages) {
        page->dirty = false;
        page->forgetLive();
        if (!file_.readAt(pageOffset(page->number), page->bytes, pageSize)) return Status::ioFailure;
      } else {
        page->dirty = false;
        page->forgetLive();
        std::memset(page->bytes, 0, pageSize);
      }
    }
  }
  pageCount_ = startPages;
  catalogRoot_ = load32(startHeader_ + headerCatalogRoot);
  noteRootChange();
  inTransaction_ = false;
  // The file is cut back to the page count it had when the transaction began.
  if (!file_.setLength(pageOffset(startPages)) || writeHeader() != Status::ok || !file_.sync())
    return Status::ioFailure;
  Status finished = journal_.finish();
  ++transaction_;
  chainHead_ = noPage;
  return finished;
}

}  // namespace kova::database
