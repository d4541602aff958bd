// The registry of open databases and cursors, and closing them all at
// shutdown. Lists are guarded by one lock, which is never held while a
// cursor or database is closed (closing re-enters the registry).
#include "database/database_registry.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "database/database_entries.h"
#include "runtime/main_loop.h"

namespace kova::database {
namespace {

struct Registry {
  CRITICAL_SECTION lock;
  std::vector<objects::Object*> databases, cursors;
  Registry() { InitializeCriticalSection(&lock); }
};

Registry& registry() {
  static Registry* kept = new Registry;   // outlives every static destructor
  return *kept;
}

void add(std::vector<objects::Object*>& list, objects::Object* object) {
  Registry& r = registry();
  EnterCriticalSection(&r.lock);
  if (std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
  LeaveCriticalSection(&r.lock);
}

void remove(std::vector<objects::Object*>& list, objects::Object* object) {
  Registry& r = registry();
  EnterCriticalSection(&r.lock);
  list.erase(std::remove(list.begin(), list.end(), object), list.end());
  LeaveCriticalSection(&r.lock);
}

// The last entry of the list that matches, or null.
template <typename Match>
objects::Object* lastWhere(std::vector<objects::Object*>& list, Match match) {
  Registry& r = registry();
  EnterCriticalSection(&r.lock);
  objects::Object* found = nullptr;
  for (auto it = list.rbegin(); it != list.rend() && !found; ++it)
    if (match(*it)) found = *it;
  LeaveCriticalSection(&r.lock);
  return found;
}

void closeAtExit(void*) { closeAllDatabases(); }

}  // namespace

void registerDatabase(objects::Object* database) { add(registry().databases, database); }
void forgetDatabase(objects::Object* database) { remove(registry().databases, database); }
void registerCursor(objects::Object* cursor) { add(registry().cursors, cursor); }
void forgetCursor(objects::Object* cursor) { remove(registry().cursors, cursor); }

void closeCursorsOf(objects::Object* database) {
  // Each close takes the cursor out of the list.
  while (objects::Object* cursor = lastWhere(registry().cursors, [&](objects::Object* c) {
           return objects::field<objects::Object*>(c, cursorDatabaseField) == database;
         }))
    cursorClose(cursor);
}

void closeAllDatabases() {
  while (objects::Object* cursor = lastWhere(registry().cursors, [](objects::Object*) { return true; }))
    cursorClose(cursor);
  while (objects::Object* database = lastWhere(registry().databases, [](objects::Object*) { return true; }))
    databaseClose(database);
}

void registerDatabaseClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  registerDatabaseObjectClass();
  registerCursorClasses();
  registerRecordClasses();
  registerQueryClass();
  runtime::addToExitList(nullptr, closeAtExit);
}

}  // namespace kova::database
