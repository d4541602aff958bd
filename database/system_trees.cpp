// Creation of a database file with its three system trees.
#include "database/system_trees.h"

#include "database/tree_cursor.h"

namespace kova::database {

Status createDatabaseFile(PageStore& store, const char* path) {
  Status outcome = store.create(path);
  for (const char* name : {tablesTree, fieldsTree, blobTree})
    if (outcome == Status::ok) outcome = TreeCursor::createTree(store, name);
  if (outcome == Status::ok) outcome = store.commit();
  if (outcome != Status::ok) store.abandon();
  return outcome;
}

}  // namespace kova::database
