// Bucket lists and the use order of the page cache.
#include "database/page_cache.h"

#include <new>

namespace kova::database {

void PageCache::unlinkUse(CachedPage* page) {
  (page->newer ? page->newer->older : newest_) = page->older;
  (page->older ? page->older->newer : oldest_) = page->newer;
  page->newer = page->older = nullptr;
}

void PageCache::linkFront(CachedPage* page) {
  page->newer = nullptr;
  page->older = newest_;
  (newest_ ? newest_->newer : oldest_) = page;
  newest_ = page;
}

CachedPage* PageCache::find(uint32_t number) {
  for (CachedPage* page = buckets_[number % bucketCount]; page; page = page->bucketNext) {
    if (page->number != number) continue;
    if (page != newest_) {
      unlinkUse(page);
      linkFront(page);
    }
    return page;
  }
  return nullptr;
}

CachedPage* PageCache::add(uint32_t number) {
  auto* page = new (std::nothrow) CachedPage;
  if (!page) return nullptr;
  page->number = number;
  page->dirty = false;
  page->pins = 0;
  CachedPage*& bucket = buckets_[number % bucketCount];
  page->bucketPrevious = nullptr;
  page->bucketNext = bucket;
  if (bucket) bucket->bucketPrevious = page;
  bucket = page;
  linkFront(page);
  ++size_;
  return page;
}

void PageCache::remove(CachedPage* page) {
  (page->bucketPrevious ? page->bucketPrevious->bucketNext : buckets_[page->number % bucketCount]) =
      page->bucketNext;
  if (page->bucketNext) page->bucketNext->bucketPrevious = page->bucketPrevious;
  unlinkUse(page);
  --size_;
  delete page;
}

void PageCache::clear() {
  while (newest_) remove(newest_);
}

void PageCache::trim() {
  for (CachedPage* page = oldest_; page && size_ > capacity_;) {
    CachedPage* newer = page->newer;
    if (!page->dirty && page->pins == 0) remove(page);
    page = newer;
  }
}

}  // namespace kova::database
