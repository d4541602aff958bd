// Services the engine offers plug-ins beyond registration: reference
// counting, fixed defaults for controls, the engine version, event lookup
// for the events plug-ins declare, and the database engine tables, kept in
// registration order until the database classes take them up.
#include <windows.h>

#include "objects/dispatch.h"
#include "objects/plugin_entries.h"
#include "runtime/allocator.h"

namespace kova::objects {
namespace {

constexpr double engineVersion = 3.1;
constexpr int32_t defaultControlFontSize = 12;
constexpr int32_t tableOwnerSlot = 1;

PluginTable* engines = nullptr;
PluginTable* cursors = nullptr;

int32_t keepTable(PluginTable*& list, uint32_t* table) {
  PluginRecord* plugin = currentPlugin();
  if (!plugin || !table) return 0;
  table[tableOwnerSlot] = uint32_t(plugin->id);
  auto* entry = static_cast<PluginTable*>(runtime::createRecord(sizeof(PluginTable)));
  entry->table = table;
  entry->owner = plugin;
  PluginTable** end = &list;
  while (*end) end = &(*end)->next;
  *end = entry;
  return plugin->id;
}

}  // namespace

PluginTable* pluginDatabaseEngines() { return engines; }
PluginTable* pluginDatabaseCursors() { return cursors; }

}  // namespace kova::objects

namespace objects = kova::objects;
namespace values = kova::values;
using objects::Object;

extern "C" {

int32_t PluginRegisterDBEngine(uint32_t* engineTable) { return objects::keepTable(objects::engines, engineTable); }
int32_t PluginRegisterDBCursor(uint32_t* cursorTable) { return objects::keepTable(objects::cursors, cursorTable); }

Object* KOVALockObject(Object* object) {
  objects::lockObject(object);
  return object;
}
void KOVAUnlockObject(Object* object) { objects::unlockObject(object); }
double KOVAGetKVVersion() { return objects::engineVersion; }
uint8_t KOVAinRuntime() { return 1; }
values::String* PluginDefaultControlFont() { return values::makeCString("System"); }
int32_t PluginDefaultControlFontSize() { return objects::defaultControlFontSize; }
values::String* PluginDefaultControlCaption() { return values::makeCString("Untitled"); }
values::String* PluginInterpretConstantValue(values::String* value) {
  values::lockString(value);
  return value;
}
void PluginMarkSocketUsage() {
  if (objects::PluginRecord* plugin = objects::currentPlugin()) plugin->usesSockets = 1;
}
const void* PluginEventHandler(Object* object, const objects::EventDeclaration* event) {
  return object && event ? objects::findEventHandler(object, event) : nullptr;
}

}  // extern "C"
