// A new database file: the page store's header and catalog page, then the
// system trees in their fixed order (table list, column list, long values),
// committed together.
#pragma once
#include "database/page_store.h"

namespace kova::database {

Status createDatabaseFile(PageStore& store, const char* path);

}  // namespace kova::database
