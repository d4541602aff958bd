// The page store: owns an open database file, its header, its page cache,
// page allocation, the database-wide id counter and the one implicit write
// transaction. The first change to a page begins the transaction (journal
// made durable, in-transaction flag written); commit writes the changed pages
// and the header, makes the file durable and deletes the journal; rollback
// throws the transaction's changes away. Pages are never written while a
// transaction is open, so the file holds the last committed state until
// commit. Every page read from the file is checked before use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/database_file.h"
#include "database/file_format.h"
#include "database/journal.h"
#include "database/page_cache.h"

namespace kova::database {

class PageStore {
 public:
  PageStore() = default;
  ~PageStore() { close(); }
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // ---- open and close
  // A new file: the header and page 0, an empty catalog leaf (not yet committed).
  Status create(const char* path);
  // An existing file: a journal beside it is played back first; then the
  // header must have the magic, version 1 and a clear in-transaction flag.
  Status open(const char* path);
  // Commits, then closes the file. Safe to call twice.
  Status close();
  // Closes without committing or rolling back, as a crash would: the journal
  // stays beside the file for the next open to play back.
  void abandon();
  bool isOpen() const { return file_.isOpen(); }
  bool readOnly() const { return readOnly_; }

  // ---- pages: every page returned is pinned until unpin(); on failure the
  // page pointer is null
  Status readPage(uint32_t number, CachedPage*& page) {
    // A page in the cache is found here, without a call.
    CachedPage* cached = number < pageCount_ ? cache_.find(number) : nullptr;
    if (!cached) return readPageFromFile(number, page);
    ++cached->pins;
    page = cached;
    return Status::ok;
  }
  void unpin(CachedPage* page) { --page->pins; }
  // A new empty page of the type and owner at the end of the file, modified.
  Status allocatePage(uint32_t type, uint32_t owner, CachedPage*& page);
  // Called before every change to a page's bytes: the page joins the
  // transaction and drops its offsets of live records.
  Status markModified(CachedPage* page);
  // The offsets of the page's live records in page order, found once and
  // kept with the cached page until it changes.
  static const uint16_t* liveRecords(CachedPage* page, int32_t& count);
  // After a record of length bytes went in at position (the later records
  // moved up, nothing else changed) on a page whose live records were known
  // just before: the list again, without a walk of the page.
  static void recordInserted(CachedPage* page, uint32_t position, uint32_t length);
  uint32_t pageCount() const { return pageCount_; }

  // ---- the header's counters
  uint32_t nextId() { return nextId_++; }
  uint32_t catalogRoot() const { return catalogRoot_; }
  void setCatalogRoot(uint32_t page);
  // Changes whenever a tree may have a new root; cursors find their root again.
  uint32_t rootGeneration() const { return rootGeneration_; }
  void noteRootChange() {
    ++rootGeneration_;
    catalogKnown_ = false;
  }

  // ---- the live catalog records in catalog order, read once by the tree
  // cursor and kept until the catalog may have changed: any change to a
  // catalog leaf, a root that moves, a rollback, another file
  struct CatalogEntry {
    uint32_t id;
    uint32_t root;
    std::string name;
  };
  bool catalogKnown() const { return catalogKnown_; }
  std::vector<CatalogEntry>& catalogEntries() { return catalogEntries_; }
  void setCatalogKnown() { catalogKnown_ = true; }

  // ---- the write transaction
  bool inTransaction() const { return inTransaction_; }
  uint32_t transaction() const { return transaction_; }
  uint32_t modifiedChainHead() const { return chainHead_; }
  Status begin();
  Status commit();
  Status rollback();
  // Crash tests: the next commit stops, as if the process died, after
  // writing this many pages (negative: never).
  void stopCommitAfter(int32_t pageWrites) { stopCommitAfter_ = pageWrites; }

 private:
  Status readPageFromFile(uint32_t number, CachedPage*& page);
  Status writeHeader();
  void reclaimDeleted(CachedPage* page);

  DiskFile file_;
  std::string path_;
  Journal journal_;
  PageCache cache_;
  uint8_t header_[headerSize] = {};        // the header as last written
  uint8_t startHeader_[headerSize] = {};   // the header when the transaction began
  bool readOnly_ = false;
  bool inTransaction_ = false;
  uint32_t pageCount_ = 0;
  uint32_t nextId_ = 1;
  uint32_t catalogRoot_ = 0;
  uint32_t transaction_ = 1;
  uint32_t chainHead_ = noPage;
  uint32_t rootGeneration_ = 0;
  bool catalogKnown_ = false;
  std::vector<CatalogEntry> catalogEntries_;
  int32_t stopCommitAfter_ = -1;
};

}  // namespace kova::database
