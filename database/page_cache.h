// The page cache: every page the store has read or allocated, found through
// 32 buckets by page number mod 32 and kept in most-recently-used order.
// A page is pinned while a cursor works on it; a dirty page stays until it
// is written. Clean, unpinned pages beyond the capacity leave the cache,
// least recently used first.
#pragma once
#include <cstdint>

#include "database/file_format.h"

namespace kova::database {

struct CachedPage {
  uint8_t bytes[pageSize];
  uint32_t number;
  bool dirty;
  int32_t pins;
  CachedPage* bucketPrevious;
  CachedPage* bucketNext;
  CachedPage* newer;   // most-recently-used order
  CachedPage* older;
};

class PageCache {
 public:
  static constexpr int32_t bucketCount = 32;
  static constexpr int32_t defaultCapacity = 2048;   // pages (16 MiB)

  PageCache() = default;
  ~PageCache() { clear(); }
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The cached page, moved to the front of the use order; null when absent.
  CachedPage* find(uint32_t number);
  // A new page entered at the front, unpinned and clean; null when memory is short.
  CachedPage* add(uint32_t number);
  void remove(CachedPage* page);
  void clear();
  // Drops clean unpinned pages, oldest first, while more than capacity are cached.
  void trim();

  int32_t size() const { return size_; }
  // Walks the pages from the most recently used; for writing dirty pages.
  CachedPage* newest() const { return newest_; }

 private:
  void unlinkUse(CachedPage* page);
  void linkFront(CachedPage* page);

  CachedPage* buckets_[bucketCount] = {};
  CachedPage* newest_ = nullptr;
  CachedPage* oldest_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = defaultCapacity;
};

}  // namespace kova::database
