// The rows of a list: each row's cell chain, and the row store with the
// hierarchy rules. A folder's children lie directly after it, deeper than
// it; removing a folder's children and sorting keep that shape (a sort moves
// each top-level row with the deeper rows after it). Every operation on the
// row vector takes the store's critical section; nothing here raises or
// calls application code while holding it.
#include <algorithm>

#include "objects/object.h"
#include "ui/listbox.h"
#include "values/string.h"

namespace kova::ui {

void freeRow(ListRow* row) {
  if (!row) return;
  for (ListCell* cell = row->first.next; cell;) {
    ListCell* next = cell->next;
    values::unlockString(cell->text);
    objects::unlockObject(cell->tag);
    delete cell;
    cell = next;
  }
  values::unlockString(row->first.text);
  objects::unlockObject(row->first.tag);
  objects::unlockObject(row->picture);
  objects::unlockObject(row->tag);
  delete row;
}

ListCell* cellOf(ListRow* row, int32_t column, bool create) {
  if (column == 0) return &row->first;
  if (column < 0 || column > 255) return nullptr;
  ListCell* last = &row->first;
  for (ListCell* cell = row->first.next; cell; cell = cell->next) {
    if (cell->column == column) return cell;
    last = cell;
  }
  if (!create) return nullptr;
  auto* made = new ListCell;
  made->column = uint8_t(column);
  last->next = made;
  return made;
}

RowStore::~RowStore() {
  clear();
  DeleteCriticalSection(&lock_);
}

int32_t RowStore::count() {
  enter();
  auto n = int32_t(rows.size());
  leave();
  return n;
}

int32_t RowStore::insert(int32_t index, ListRow* row) {
  enter();
  index = std::clamp<int32_t>(index, 0, int32_t(rows.size()));
  rows.insert(rows.begin() + index, row);
  leave();
  return index;
}

void RowStore::remove(int32_t index) {
  ListRow* gone = nullptr;
  enter();
  if (index >= 0 && index < int32_t(rows.size())) {
    gone = rows[size_t(index)];
    rows.erase(rows.begin() + index);
  }
  leave();
  freeRow(gone);
}

void RowStore::clear() {
  enter();
  std::vector<ListRow*> gone;
  gone.swap(rows);
  leave();
  for (ListRow* row : gone) freeRow(row);
}

int32_t RowStore::removeChildren(int32_t index) {
  std::vector<ListRow*> gone;
  enter();
  if (index >= 0 && index < int32_t(rows.size())) {
    uint16_t depth = rows[size_t(index)]->depth;
    auto first = rows.begin() + index + 1, end = first;
    while (end != rows.end() && (*end)->depth > depth) ++end;
    gone.assign(first, end);
    rows.erase(first, end);
  }
  leave();
  for (ListRow* row : gone) freeRow(row);
  return int32_t(gone.size());
}

void RowStore::sortGroups(int32_t column) {
  enter();
  struct Group {
    size_t first, count;
    values::String* key;
  };
  std::vector<Group> groups;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (groups.empty() || rows[i]->depth == 0) {
      ListCell* cell = cellOf(rows[i], column, false);
      groups.push_back({i, 0, cell ? cell->text : nullptr});
    }
    ++groups.back().count;
  }
  // The string comparison is the engine's own and never raises.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return RuntimeStringCompare(a.key, b.key) < 0; });
  std::vector<ListRow*> sorted;
  sorted.reserve(rows.size());
  for (const Group& group : groups)
    sorted.insert(sorted.end(), rows.begin() + ptrdiff_t(group.first),
                  rows.begin() + ptrdiff_t(group.first + group.count));
  rows.swap(sorted);
  leave();
}

}  // namespace kova::ui
