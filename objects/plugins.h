// Plug-ins: libraries carried by the image, installed at start-up, that
// register global methods, classes, class extensions, controls and
// database engines. Registrations are accepted only while a library's
// KOVAPluginMain runs (the current plug-in); everything registered lives
// until the process ends and libraries are never unloaded. The records a
// plug-in passes stay in its own memory; their layouts are part of the
// plug-in interface and cannot change without a compatibility break.
#pragma once
#include <cstdint>

#include "objects/class_record.h"

namespace kova::objects {

// One entry of a plug-in's exports table (RegisterPluginExports).
struct PluginExport {
  uint32_t reserved0;
  const void* entry;
  uint32_t reserved1;
};

struct PluginRecord {
  PluginRecord* next;              // plug-ins, newest first
  const PluginExport* exports;     // null until RegisterPluginExports
  int32_t version;                 // 1 until RegisterPluginVersion
  uint8_t flag;                    // copied into the classes it registers
  int32_t reserved[4];             // -1, -1, 0, 0
  uint8_t usesSockets;
  int32_t id;                      // 1 for the first installed, and so on
};

// Property definition: 40 bytes. Accessor words: -1 the stored field, 0 none.
struct PluginProperty {
  uint32_t reserved0;
  const char* name;
  const char* typeName;
  uint32_t flags;                  // propertyRedraws
  const void* getter;
  const void* setter;
  int32_t fieldOffset;             // within the plug-in's data
  uint32_t reserved[3];
};
constexpr uint32_t propertyRedraws = 1;
inline const void* const storedFieldAccessor = reinterpret_cast<const void*>(intptr_t(-1));

struct PluginMethod {              // interface version 3 on
  const void* entry;
  const void* setterEntry;
  const char* declaration;
};
struct PluginIndexedMethod {       // interface version 1: the entry is an exports entry
  int32_t exportIndex;
  const char* declaration;
};
struct PluginEvent {
  const char* declaration;
  EventDeclaration* record;        // filled in when the declaration is accepted
};
struct PluginHandler {
  const char* eventName;
  int32_t exportIndex;
};

// Class and control definition (an extension uses words 1 and 7 to 12).
struct PluginClass {
  uint32_t reserved0;
  const char* name;
  const char* superclassName;      // empty or null: none
  int32_t dataSize;
  int32_t dataOffset;              // set by the engine
  Constructor constructor;
  Destructor destructor;
  const PluginProperty* properties;
  int32_t propertyCount;
  const PluginMethod* methods;
  int32_t methodCount;
  PluginEvent* events;
  int32_t eventCount;
  const PluginHandler* handlers;
  int32_t handlerCount;
  const char* interfaceNames;      // separated by ","; empty or null: none
};

// Start-up: the image's list, then installation from RuntimeInit.
void rememberPluginList(const void* head);
void installPlugins();

PluginRecord* installedPlugins();
PluginRecord* currentPlugin();
void setCurrentPlugin(PluginRecord* plugin);

// Lookup without regard to case; null when none has the name.
ClassRecord* findPluginClass(const char* name);
ClassRecord* findPluginControl(const char* name);
// Global methods, newest first, by their whole declaration text.
const MethodRecord* findPluginGlobalMethod(const char* declaration);
// Classes as declarations and definitions name them: built-in, then
// plug-in controls, then plug-in classes.
ClassRecord* findAnyClass(const char* name);

// Finishes every plug-in class once all libraries are installed.
void finishPluginClasses();

// Where registered database engine and cursor tables are kept until the
// database classes take them up.
struct PluginTable {
  PluginTable* next;
  uint32_t* table;
  PluginRecord* owner;
};
PluginTable* pluginDatabaseEngines();
PluginTable* pluginDatabaseCursors();

}  // namespace kova::objects
