// The number table and the use order of the page cache.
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

CachedPage* PageCache::add(uint32_t number) {
  if (number >= byNumber_.size()) {
    // Grows by half again so a file that grows page by page copies the table rarely.
    size_t wanted = size_t(number) + 1;
    size_t grown = byNumber_.size() + byNumber_.size() / 2;
    try {
      byNumber_.reserve(wanted > grown ? wanted : grown);
      byNumber_.resize(wanted, nullptr);
    } catch (...) {
      return nullptr;
    }
  }
  auto* page = new (std::nothrow) CachedPage;
  if (!page) return nullptr;
  page->number = number;
  page->dirty = false;
  page->pins = 0;
  page->liveKnown = false;
  page->liveCount = 0;
  byNumber_[number] = page;
  linkFront(page);
  ++size_;
  return page;
}

void PageCache::remove(CachedPage* page) {
  byNumber_[page->number] = nullptr;
  unlinkUse(page);
  --size_;
  delete page;
}

void PageCache::clear() {
  while (newest_) remove(newest_);
  byNumber_.clear();
}

void PageCache::trim() {
  for (CachedPage* page = oldest_; page && size_ > capacity_;) {
    CachedPage* newer = page->newer;
    if (!page->dirty && page->pins == 0) remove(page);
    page = newer;
  }
}

}  // namespace kova::database
