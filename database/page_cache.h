// The page cache: every page the store has read or allocated, found by its
// page number in a table indexed by number. Each use stamps the page from a
// running clock, so a lookup touches no other page; the use order is the
// order of the stamps. A page is pinned while a cursor works on it; a dirty
// page stays until it is written. Clean, unpinned pages beyond the capacity
// leave the cache, least recently used first. Each cached page may carry the
// offsets of its live records; whoever changes a page's bytes drops them
// (forgetLive).
#pragma once
#include <cstdint>
#include <vector>

#include "database/file_format.h"

namespace kova::database {

struct CachedPage {
  // The most records a page can hold: the smallest record of any page kind
  // is a data record without fields.
  static constexpr int32_t maxRecords = recordAreaSize / dataFields + 1;

  uint8_t bytes[pageSize];
  uint32_t number;
  bool dirty;
  int32_t pins;
  uint64_t lastUse;    // the clock at the page's last use
  CachedPage* newer;   // the list of every cached page, in no set order
  CachedPage* older;
  // Offsets of the live records in page order, valid while liveKnown.
  bool liveKnown;
  int32_t liveCount;
  uint16_t live[maxRecords];

  void forgetLive() { liveKnown = false; }
};

class PageCache {
 public:
  static constexpr int32_t defaultCapacity = 2048;   // pages (16 MiB)

  PageCache() = default;
  ~PageCache() { clear(); }
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The cached page, stamped as just used; null when absent.
  CachedPage* find(uint32_t number) {
    if (number >= byNumber_.size()) return nullptr;
    CachedPage* page = byNumber_[number];
    if (page) page->lastUse = ++clock_;
    return page;
  }
  // A new page, just used, unpinned and clean; null when memory is short.
  CachedPage* add(uint32_t number);
  void remove(CachedPage* page);
  void clear();
  // When more than capacity are cached, drops clean unpinned pages, oldest
  // first, down to a little below the capacity, so the pages are sorted by
  // use once for many reads.
  void trim();

  int32_t size() const { return size_; }
  // Every cached page (dirty ones only, when asked), the most recently used first.
  std::vector<CachedPage*> byRecentUse(bool dirtyOnly) const;
  // Walks every cached page in no set order.
  CachedPage* first() const { return newest_; }

 private:
  void unlinkUse(CachedPage* page);
  void linkFront(CachedPage* page);

  static constexpr int32_t trimBatch = defaultCapacity / 8;

  std::vector<CachedPage*> byNumber_;   // slot n: page n when cached, else null
  uint64_t clock_ = 0;
  CachedPage* newest_ = nullptr;
  CachedPage* oldest_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = defaultCapacity;
};

}  // namespace kova::database
