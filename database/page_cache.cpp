// The number table, the list of cached pages and their use order.
#include "database/page_cache.h"

#include <algorithm>
#include <new>

namespace kova::database {

// Splices the page out of the list of cached pages. A page with no newer neighbour is the head, so
// newest_ takes its older page instead; oldest_ is handled the same way at the other end.
void PageCache::unlinkUse(CachedPage* page) {
  (page->newer ? page->newer->older : newest_) = page->older;
  (page->older ? page->older->newer : oldest_) = page->newer;
  page->newer = page->older = nullptr;
}

// Pushes the page at the head of the list. When the list is empty, the page also becomes oldest_.
void PageCache::linkFront(CachedPage* page) {
  page->newer = nullptr;
  page->older = newest_;
  (newest_ ? newest_->newer : oldest_) = page;
  newest_ = page;
}

CachedPage* PageCache::add(uint32_t number) {
  // Grows the table to take the slot. With 100 slots and number 100, wanted is 101 and grown is
  // 150, so 150 are reserved and 101 used. With number 400, wanted (401) wins.
  if (number >= byNumber_.size()) {
    // Grows by half again so a file that grows page by page copies the table rarely.
    size_t wanted = size_t(number) + 1;
    size_t grown = byNumber_.size() + byNumber_.size() / 2;
    try {
      byNumber_.reserve(wanted > grown ? wanted : grown);
      byNumber_.resize(wanted, nullptr);
    } catch (...) {
      // A table that cannot grow gives null, just as when the page itself cannot be allocated.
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
  // A new page counts as just used, so the next trim does not drop it first.
  page->lastUse = ++clock_;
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
  if (size_ <= capacity_) return;
  std::vector<CachedPage*> candidates;
  try {
    candidates.reserve(size_t(size_));
  } catch (...) {
    return;   // stays over capacity until memory allows the sort
  }
  for (CachedPage* page = newest_; page; page = page->older)
    if (!page->dirty && page->pins == 0) candidates.push_back(page);
  std::sort(candidates.begin(), candidates.end(),
            [](const CachedPage* a, const CachedPage* b) { return a->lastUse < b->lastUse; });
  // With the default capacity of 2048 and a batch of 256, the target is 1792. Dirty and pinned
  // pages are never candidates, so the cache can stay above the target.
  int32_t target = capacity_ > trimBatch ? capacity_ - trimBatch : 0;
  for (size_t i = 0; i < candidates.size() && size_ > target; ++i) remove(candidates[i]);
}

std::vector<CachedPage*> PageCache::byRecentUse(bool dirtyOnly) const {
  std::vector<CachedPage*> pages;
  for (CachedPage* page = newest_; page; page = page->older)
    if (!dirtyOnly || page->dirty) pages.push_back(page);
  // The stamps are sorted because the list's own order is not the use order.
  std::sort(pages.begin(), pages.end(), [](const CachedPage* a, const CachedPage* b) { return a->lastUse > b->lastUse; });
  return pages;
}

}  // namespace kova::database
