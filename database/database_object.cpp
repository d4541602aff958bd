// The Database class: its engine and connection data, reopening a closed
// database, the SQL layer's error, and the registry of open databases and
// cursors. Invariant: a database with a handle has its engine table; a
// registered object is live (objects leave the registry as they die).
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/database_entries.h"
#include "database/database_registry.h"
#include "database/tables.h"
#include "devices/folder_item.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "values/case_folding.h"

namespace kova::database {
namespace {

// Each accessor returns a reference into the object at its field offset, so callers can both read
// and assign through it.
void*& handleOf(objects::Object* database) { return objects::field<void*>(database, databaseHandleField); }
const uint32_t*& tableOf(objects::Object* database) {
  return objects::field<const uint32_t*>(database, databaseTableField);
}
int32_t& sqlCodeOf(objects::Object* database) { return objects::field<int32_t>(database, databaseErrorCodeField); }
values::String*& sqlMessageOf(objects::Object* database) {
  return objects::field<values::String*>(database, databaseErrorMessageField);
}

// The built-in engine's connection block: "Z", then fields separated by
// ":"; the second is a path under the executable's folder with 0x01 for
// each backslash.
bool openFromBlock(objects::Object* database) {
  values::String* engineName = objects::field<values::String*>(database, databaseEngineNameField);
  const auto* block = objects::field<const uint8_t*>(database, databaseBlockField);
  int32_t length = objects::field<int32_t>(database, databaseBlockLengthField);
  if (!block || length <= 0) return false;
  if (values::foldCompare(values::stringCText(engineName), "kovadb") != 0) return false;   // no plug-in engine opens blocks
  // The length is known to be positive here, so text[0] exists.
  std::string text(reinterpret_cast<const char*>(block), size_t(length));
  if (text[0] != 'Z') return false;
  size_t first = text.find(':');
  if (first == std::string::npos) return false;
  size_t second = text.find(':', first + 1);
  // With no second ':' the path runs to the end of the block.
  std::string relative = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  std::replace(relative.begin(), relative.end(), '\x01', '\\');
  char module[MAX_PATH];
  DWORD got = GetModuleFileNameA(nullptr, module, MAX_PATH);
  // A result equal to MAX_PATH means the name was cut short, so it is refused rather than used.
  if (got == 0 || got >= MAX_PATH) return false;
  std::string folder(module, got);
  // Keeps the trailing backslash so the relative path joins directly.
  folder.resize(folder.find_last_of('\\') + 1);
  EngineDatabase* engine = EngineDatabase::open((folder + relative).c_str());
  if (!engine) return false;
  handleOf(database) = engine;
  tableOf(database) = builtinEngineTable();
  registerDatabase(database);
  return true;
}

// databaseClose forgets the database only when it still has a handle; the extra forgetDatabase
// also covers one closed earlier or never opened, so no dead object stays registered.
void destroyDatabase(void* object, objects::ClassRecord*) {
  auto* database = static_cast<objects::Object*>(object);
  databaseClose(database);
  forgetDatabase(database);
  values::unlockString(objects::field<values::String*>(database, databaseEngineNameField));
  objects::field<values::String*>(database, databaseEngineNameField) = nullptr;
  values::unlockString(sqlMessageOf(database));
  sqlMessageOf(database) = nullptr;
}

}  // namespace

// The old message is always dropped; a new one is made only for a nonzero code, so code 0 leaves
// the message nil.
void setDatabaseError(objects::Object* database, int32_t code, const std::string& message) {
  if (!database) return;
  sqlCodeOf(database) = code;
  values::assignString(sqlMessageOf(database), nullptr);
  if (code) sqlMessageOf(database) = values::makeString(message.data(), int32_t(message.size()));
}

// Both outputs are cleared first, so every failure leaves them null. A closed database with
// connection data is reopened here on first use.
bool databaseEngine(objects::Object* database, void*& handle, const uint32_t*& table) {
  // Both outputs start null so that every early return leaves them null.
  handle = nullptr, table = nullptr;
  if (!database) return false;
  if (!handleOf(database) && !openFromBlock(database)) return false;
  handle = handleOf(database);
  table = tableOf(database);
  return handle && table;
}

void registerDatabaseObjectClass() {
  objects::ClassRecord* record = objects::findBuiltinClass("Database");
  if (!record || record->destructor) return;
  record->instanceSize = databaseSize;
  // Setting the destructor marks the class as set up, so later calls return at once; without a
  // Database class record nothing is registered.
  record->destructor = destroyDatabase;
}

}  // namespace kova::database

namespace database = kova::database;
using database::slotOf;
using kova::objects::Object;
using kova::values::String;

extern "C" {

// The true flag asks builtinDatabase for a new file, where openKOVADatabase passes false for an
// existing one.
Object* newKOVADatabase(Object* folderItem) {
  if (!folderItem) return nullptr;
  return database::builtinDatabase(kova::devices::folderItemPath(folderItem).c_str(), true);
}

Object* openKOVADatabase(Object* folderItem) {
  if (!folderItem) return nullptr;
  return database::builtinDatabase(kova::devices::folderItemPath(folderItem).c_str(), false);
}

// Wraps a handle opened elsewhere with the table it came with; this code sets no connection block,
// so once closed such a database cannot be reopened by databaseEngine.
Object* KOVAdbDatabaseFromDBDatabase(void* handle, const uint32_t* engineTable) {
  if (!handle) return nullptr;
  Object* made = kova::objects::createObject(kova::objects::findBuiltinClass("Database"));
  if (!made) return nullptr;
  database::handleOf(made) = handle;
  database::tableOf(made) = engineTable;
  database::registerDatabase(made);
  return made;
}

// Statements too large for memory fail with an error instead of an
// exception leaving the entry.
Object* databaseSQLSelect(Object* db, String* text) {
  if (!db) return nullptr;
  // Clearing the SQL layer's error first keeps an error from an earlier call from showing after
  // this one succeeds.
  database::setDatabaseError(db, 0, "");
  try {
    std::string_view statement(reinterpret_cast<const char*>(kova::values::stringBytes(text)),
                               size_t(kova::values::stringLength(text)));
    return database::sqlSelect(db, statement);
  } catch (...) {
    // A failure while copying the text or running the select reaches the caller as this error code
    // and message.
    database::setDatabaseError(db, 203, "Internal validation error");
    return nullptr;
  }
}

uint8_t databaseSQLExecute(Object* db, String* text) {
  if (!db) return 0;
  database::setDatabaseError(db, 0, "");
  try {
    std::string statement(reinterpret_cast<const char*>(kova::values::stringBytes(text)),
                          size_t(kova::values::stringLength(text)));
    return database::sqlExecute(db, statement) ? 1 : 0;
  } catch (...) {
    database::setDatabaseError(db, 203, "Internal validation error");
    return 0;
  }
}

Object* databaseTableSchema(Object* db) {
  void* handle;
  const uint32_t* table;
  if (!database::databaseEngine(db, handle, table)) return nullptr;
  // An engine whose table lacks the slot yields nil rather than failing.
  auto schema = slotOf<database::EngineSchema>(table, database::engineTableSchemaSlot);
  return schema ? schema(handle) : nullptr;
}

Object* databaseFieldSchema(Object* db, String* tableName) {
  void* handle;
  const uint32_t* table;
  if (!database::databaseEngine(db, handle, table)) return nullptr;
  auto schema = slotOf<database::EngineFieldSchema>(table, database::engineFieldSchemaSlot);
  return schema ? schema(handle, tableName) : nullptr;
}

Object* getDatabaseProperty(Object* db, String* name) {
  void* handle;
  const uint32_t* table;
  if (!database::databaseEngine(db, handle, table)) return nullptr;
  auto property = slotOf<database::EngineProperty>(table, database::enginePropertySlot);
  return property ? property(handle, name) : nullptr;
}

// The engine's own commit or rollback slot wins; without it the statement text goes through the
// engine's SQL execute slot, and with neither nothing happens. The temporary string is unlocked
// after the call.
static void transaction(Object* db, int32_t slot, const char* statement) {
  void* handle;
  const uint32_t* table;
  if (!database::databaseEngine(db, handle, table)) return;
  if (auto run = slotOf<database::EngineTransaction>(table, slot)) {
    run(handle);
  } else if (auto execute = slotOf<database::EngineSQLExecute>(table, database::engineSQLExecuteSlot)) {
    String* text = kova::values::makeCString(statement);
    execute(handle, text);
    kova::values::unlockString(text);
  }
}

void databaseCommit(Object* db) { transaction(db, database::engineCommitSlot, "commit"); }
void databaseRollback(Object* db) { transaction(db, database::engineRollbackSlot, "rollback"); }

void databaseClose(Object* db) {
  // A database without a handle is already closed, so a second close does nothing.
  if (!db || !database::handleOf(db)) return;
  // Cursors go first, while the engine handle they depend on is still open.
  database::closeCursorsOf(db);
  void* handle = database::handleOf(db);
  const uint32_t* table = database::tableOf(db);
  // The fields are cleared before the engine's close runs, so re-entry sees a closed database and
  // the next databaseEngine call reopens from the connection data.
  database::handleOf(db) = nullptr;
  database::tableOf(db) = nullptr;
  database::forgetDatabase(db);
  if (auto close = slotOf<database::EngineClose>(table, database::engineCloseSlot)) close(handle);
}

int32_t databaseErrorCodeGetter(Object* db) {
  if (!db) return 0;
  // The SQL layer's error takes precedence; the engine's code is asked only when that is 0, and a
  // closed database reports 0 from the engine.
  if (database::sqlCodeOf(db)) return database::sqlCodeOf(db);
  void* handle = database::handleOf(db);
  auto code = slotOf<database::EngineErrorCode>(database::tableOf(db), database::engineErrorCodeSlot);
  return handle && code ? code(handle) : 0;
}

uint8_t databaseErrorGetter(Object* db) { return databaseErrorCodeGetter(db) != 0 ? 1 : 0; }

String* databaseErrorStringGetter(Object* db) {
  if (!db) return nullptr;
  if (database::sqlCodeOf(db)) {
    // The stored message is locked before returning, so the caller gets its own hold while the
    // database keeps its reference.
    kova::values::lockString(database::sqlMessageOf(db));
    return database::sqlMessageOf(db);
  }
  void* handle = database::handleOf(db);
  auto message = slotOf<database::EngineErrorMessage>(database::tableOf(db), database::engineErrorMessageSlot);
  return handle && message ? message(handle) : nullptr;
}

// Code 0 clears the error, as setDatabaseError does.
void KOVADatabaseSetError(Object* db, int32_t code, String* message) {
  database::setDatabaseError(db, code,
                             std::string(reinterpret_cast<const char*>(kova::values::stringBytes(message)),
                                         size_t(kova::values::stringLength(message))));
}

}  // extern "C"
