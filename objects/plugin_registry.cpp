// What plug-ins register: global methods, classes, class extensions and
// controls, and how plug-in classes are finished once every library is
// installed (superclasses first, whatever the registration order). A
// registration made outside KOVAPluginMain, or one the plug-in's interface
// version does not allow, is ignored; a member whose declaration does not
// parse, or whose stored field would lie outside the instance, is dropped.
// The engine's debug output goes to OutputDebugStringA.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "objects/plugin_declaration.h"
#include "objects/plugin_entries.h"
#include "objects/plugin_fields.h"
#include "objects/plugins.h"
#include "runtime/allocator.h"
#include "ui/window_object.h"
#include "values/case_folding.h"

namespace kova::objects {
namespace {

// Data of a plug-in class with no superclass starts right after the object header. An extension's
// stored fields are bounded from here too, so they may lie anywhere in the instance past the
// header.
constexpr int32_t classFieldBase = objectHeaderBytes;
// Classes, extensions and the PluginMethod form of a global method need at least this version. A
// version-2 global method matches neither form and is ignored.
constexpr int32_t versionWithDefinitions = 3;
constexpr int32_t firstVersion = 1;

// An entry of the plug-in class or control list.
struct PluginClassEntry {
  // Entries are prepended by listEntry, so lookups by findEntry see the newest registration first.
  PluginClassEntry* next;          // newest first
  ClassRecord* record;
  PluginClass* definition;
  PluginRecord* owner;
  // Set once the record has its superclass, sizes and members. PluginNewInstance refuses a class
  // whose entry is not finished.
  bool finished;
  // True only while finishClass is working on this entry. A superclass found in this state means
  // the superclass chain loops back to a class still being finished.
  bool finishing;
};

// A global method: its record carries the whole declaration as its name.
struct PluginGlobalMethod {
  PluginGlobalMethod* next;        // newest first
  // Unlike class methods, the name here is the whole declaration text, so findPluginGlobalMethod
  // must be given that same text.
  MethodRecord method;
  PluginRecord* owner;
};

// The plug-in whose registrations are accepted. While it is null every registration entry point
// returns without effect.
PluginRecord* current = nullptr;
PluginClassEntry* pluginClasses = nullptr;
PluginClassEntry* pluginControls = nullptr;
PluginGlobalMethod* globalMethods = nullptr;

// The record comes from the runtime allocator and no constructor runs. Callers assign every field
// they rely on.
template <typename Record>
Record* newRecord() {
  return static_cast<Record*>(runtime::createRecord(sizeof(Record)));
}

// Copies the text with its terminator into a runtime record, so the result outlives the
// std::string it came from.
char* keepText(const std::string& text) {
  auto* copy = static_cast<char*>(runtime::createRecord(int32_t(text.size() + 1)));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void debugOutput(const std::string& text) { OutputDebugStringA(text.c_str()); }

// Linear, case-insensitive match on the record's name. The first hit is the most recently
// registered entry with that name.
PluginClassEntry* findEntry(PluginClassEntry* list, const char* name) {
  for (PluginClassEntry* entry = list; entry; entry = entry->next)
    if (values::foldCompare(values::stringCText(entry->record->name), name) == 0) return entry;
  return nullptr;
}

// Adapts findAnyClass to the lookup callback parseDeclaration takes.
const ClassRecord* findDeclaredClass(const char* name) { return findAnyClass(name); }

// Null and empty text both count as absent.
bool hasText(const char* text) { return text && text[0]; }

// The entry of a plug-in's exports table, or null.
const void* exportEntry(const PluginRecord* plugin, int32_t index) {
  // A plug-in that never called RegisterPluginExports, or a negative index, gives null. Handlers
  // and version-1 methods are then skipped.
  if (!plugin || !plugin->exports || index < 0) return nullptr;
  return plugin->exports[index].entry;
}

// Where stored fields of a class's own properties may lie: [base, limit).
struct FieldSpan {
  int32_t base;
  int32_t limit;
  // Only controls get setters that redraw the control after storing.
  bool control;
};

// Picks how a stored field is read and written. A class-typed property is an object reference.
// Integer and Color are words. Any other resolved value type, such as String, is text. It fails
// only when the type resolved to nothing.
bool storedKind(const PropertyRecord& property, StoredKind& kind) {
  if (property.typeIsClass) {
    kind = StoredKind::object;
    return true;
  }
  if (!property.type) return false;
  const char* name = static_cast<const ValueType*>(property.type)->name;
  if (!std::strcmp(name, "Integer") || !std::strcmp(name, "Color")) kind = StoredKind::word;
  else if (!std::strcmp(name, "Boolean")) kind = StoredKind::boolean;
  else if (!std::strcmp(name, "Single")) kind = StoredKind::single;
  else if (!std::strcmp(name, "Double")) kind = StoredKind::real;
  else kind = StoredKind::text;
  return true;
}

// Matched case-insensitively against a property's type name. A property's type then points at one
// of these entries.
const ValueType valueTypes[] = {{"Color"}, {"Integer"}, {"Boolean"}, {"Single"}, {"Double"}, {"String"}};

void addProperty(ClassRecord* owner, const PluginProperty& definition, const FieldSpan& span) {
  if (!hasText(definition.name)) return;
  auto* property = newRecord<PropertyRecord>();
  // A value of -1 means the property has no stored field.
  property->fieldOffset = -1;
  const char* typeName = definition.typeName ? definition.typeName : "";
  for (const ValueType& type : valueTypes)
    if (values::foldCompare(type.name, typeName) == 0) property->type = &type;
  // A class type is tried only when no value type matched. An unknown name leaves the type null,
  // which fails a stored property but not one with plug-in accessors.
  if (!property->type && hasText(typeName)) {
    property->type = findAnyClass(typeName);
    property->typeIsClass = property->type != nullptr;
  }
  property->getter = definition.getter;
  property->setter = definition.setter;
  // The accessor word -1 asks the engine to supply an accessor for the stored field. Getter and
  // setter are checked separately, so only one of them may be engine-supplied.
  bool storedGetter = definition.getter == storedFieldAccessor;
  bool storedSetter = definition.setter == storedFieldAccessor;
  if (storedGetter || storedSetter) {
    StoredKind kind;
    if (!storedKind(*property, kind)) {
      debugOutput(std::string("Couldn't find property type: ") + typeName + "\n");
      runtime::destroyRecord(property);
      return;
    }
    StoredAccessors stored = storedAccessors(kind, span.control && (definition.flags & propertyRedraws));
    // The sum is computed in 64 bits so a large offset cannot wrap. For example, with base 16,
    // offset 4 and a 4-byte field, the field ends at 24 and the span's limit must be at least 24.
    int64_t at = int64_t(span.base) + definition.fieldOffset;
    if (definition.fieldOffset < 0 || at + stored.fieldBytes > span.limit) {
      debugOutput(std::string("Property ") + definition.name + " lies outside its object\n");
      runtime::destroyRecord(property);
      return;
    }
    property->fieldOffset = int32_t(at);
    if (storedGetter) property->getter = stored.getter;
    if (storedSetter) property->setter = stored.setter;
  }
  // The name string is made only once the property passed every check, so a dropped property
  // leaves nothing behind.
  property->name = values::makeCString(definition.name);
  owner->properties.append(property);
}

void addMethods(ClassRecord* owner, const PluginMethod* methods, int32_t count) {
  for (int32_t i = 0; methods && i < count; ++i) {
    ParsedDeclaration parsed;
    std::string error;
    // A method whose declaration does not parse is skipped without output. The parse error is not
    // used.
    if (!parseDeclaration(methods[i].declaration, findDeclaredClass, parsed, error)) continue;
    auto* method = newRecord<MethodRecord>();
    method->name = values::makeCString(parsed.name.c_str());
    method->entry = methods[i].entry;
    method->setterEntry = methods[i].setterEntry;
    // Points into the plug-in's own array, which stays in the plug-in's memory.
    method->definition = &methods[i];
    owner->methods.push(method);
  }
}

void addEvents(ClassRecord* owner, PluginEvent* events, int32_t count) {
  for (int32_t i = 0; events && i < count; ++i) {
    ParsedDeclaration parsed;
    std::string error;
    if (!parseDeclaration(events[i].declaration, findDeclaredClass, parsed, error)) continue;
    auto* event = newRecord<EventDeclaration>();
    event->name = values::makeCString(parsed.name.c_str());
    // The parsed parameter text is copied to a runtime record because the ParsedDeclaration is
    // destroyed at the end of this iteration.
    event->parameters = keepText(parsed.parameters);
    const char* result = "";
    if (parsed.hasResult)
      result = parsed.result.classRecord ? values::stringCText(parsed.result.classRecord->name)
                                         : keepText(parsed.result.keyword);
    event->resultType = result;
    owner->eventDeclarations.push(event);
    // Written back into the plug-in's array so the plug-in can hand this record to
    // PluginEventHandler later.
    events[i].record = event;
  }
}

void addMembers(ClassRecord* owner, const PluginClass& definition, const FieldSpan& span) {
  // Properties, then methods, then events. Each member is checked on its own, so one bad member
  // does not stop the others.
  for (int32_t i = 0; definition.properties && i < definition.propertyCount; ++i)
    addProperty(owner, definition.properties[i], span);
  addMethods(owner, definition.methods, definition.methodCount);
  addEvents(owner, definition.events, definition.eventCount);
}

void addHandlers(ClassRecord* owner, const PluginClass& definition, const PluginRecord* plugin) {
  for (int32_t i = 0; definition.handlers && i < definition.handlerCount; ++i) {
    const PluginHandler& handler = definition.handlers[i];
    const void* code = exportEntry(plugin, handler.exportIndex);
    // A handler needs both an event name and an export entry. Otherwise it is skipped without
    // output.
    if (!hasText(handler.eventName) || !code) continue;
    values::String* name = values::makeCString(handler.eventName);
    addHandler(owner, name, 0, code);
    // The name string made above is unlocked once addHandler has returned.
    values::unlockString(name);
  }
}

void addInterfaces(ClassRecord* owner, const char* names) {
  if (!names) return;
  std::string list(names);
  size_t start = 0;
  // Using <= runs once more after a final comma, or once for empty text. That piece is empty and
  // skipped. For example, "A, B," yields "A", then "B" (after trimming spaces only), then an empty
  // piece.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string name = list.substr(start, comma - start);
    size_t first = name.find_first_not_of(' '), last = name.find_last_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    start = comma + 1;
    if (name.empty()) continue;
    ClassRecord* found = findAnyClass(name.c_str());
    // A class that is found but is not an interface is reported like a missing one.
    if (found && found->isInterface) addInterface(owner, found);
    else debugOutput("Couldn't find interface: " + name + "\n");
  }
}

bool validDataSize(const PluginClass* definition) {
  // Classes and controls share one bound. Using the control's fixed bytes keeps
  // controlInstanceBytes plus dataSize within maxInstanceBytes.
  return definition->dataSize >= 0 && definition->dataSize <= maxInstanceBytes - ui::controlInstanceBytes;
}

void finishClass(PluginClassEntry* entry) {
  PluginClass& definition = *entry->definition;
  ClassRecord* record = entry->record;
  entry->finishing = true;
  const char* name = values::stringCText(record->name);
  ClassRecord* superclass = nullptr;
  if (hasText(definition.superclassName)) {
    // The superclass may be built-in, a control or a plug-in class. Only a plug-in class has an
    // entry here that may need finishing first.
    superclass = findAnyClass(definition.superclassName);
    PluginClassEntry* superEntry = findEntry(pluginClasses, definition.superclassName);
    // A chain that leads back to this class has no root to build on.
    if (superclass == record || (superEntry && superEntry->finishing)) superclass = nullptr;
    if (!superclass) {
      debugOutput(std::string("Couldn't find superclass: ") + definition.superclassName + "\n");
    } else if (superEntry && !superEntry->finished) {
      debugOutput("Recursively calling Finalize\n");
      finishClass(superEntry);
    }
  }
  int32_t dataOffset;
  if (superclass) {
    dataOffset = superclass->instanceSize;
    record->superclass = superclass;
    // For example, a superclass of 40 bytes and a dataSize of 8 give dataOffset 40 and
    // instanceSize 48.
    record->instanceSize = dataOffset + definition.dataSize;
    debugOutput(std::string("class ") + name + " has super " + values::stringCText(superclass->name) + "\n");
    debugOutput("declaration dataSize = " + std::to_string(definition.dataSize));
    debugOutput("forSystemUse = " + std::to_string(dataOffset));
    debugOutput("objectSize = " + std::to_string(record->instanceSize));
  } else {
    dataOffset = classFieldBase;
    record->instanceSize = definition.dataSize + classFieldBase;
    debugOutput(std::string("class ") + name + " has no super\n");
  }
  // Written back into the plug-in's own definition so the plug-in knows where its data begins in
  // each instance.
  definition.dataOffset = dataOffset;
  // Stored fields are bounded to this class's own data, [dataOffset, instanceSize), not the
  // superclass's part.
  addMembers(record, definition, {dataOffset, record->instanceSize, false});
  addHandlers(record, definition, entry->owner);
  addInterfaces(record, definition.interfaceNames);
  entry->finishing = false;
  entry->finished = true;
}

// The plug-in's flag is copied into both the constructor and destructor flags.
ClassRecord* newPluginClassRecord(PluginClass* definition, PluginRecord* plugin) {
  ClassRecord* record = newClassRecord(definition->name);
  record->constructor = definition->constructor;
  record->destructor = definition->destructor;
  record->constructorFlag = plugin->flag;
  record->destructorFlag = plugin->flag;
  return record;
}

// The owner is the current plug-in. The finished and finishing flags are left for callers to set.
PluginClassEntry* listEntry(PluginClassEntry*& list, ClassRecord* record, PluginClass* definition) {
  auto* entry = newRecord<PluginClassEntry>();
  entry->record = record;
  entry->definition = definition;
  entry->owner = current;
  entry->next = list;
  list = entry;
  return entry;
}

}  // namespace

PluginRecord* currentPlugin() { return current; }
void setCurrentPlugin(PluginRecord* plugin) { current = plugin; }

// A null name finds nothing.
ClassRecord* findPluginClass(const char* name) {
  PluginClassEntry* entry = name ? findEntry(pluginClasses, name) : nullptr;
  return entry ? entry->record : nullptr;
}

ClassRecord* findPluginControl(const char* name) {
  PluginClassEntry* entry = name ? findEntry(pluginControls, name) : nullptr;
  return entry ? entry->record : nullptr;
}

// Built-in classes shadow plug-in controls, which shadow plug-in classes. Registration refuses any
// name this already finds.
ClassRecord* findAnyClass(const char* name) {
  if (!hasText(name)) return nullptr;
  if (ClassRecord* record = findBuiltinClass(name)) return record;
  if (ClassRecord* record = findPluginControl(name)) return record;
  return findPluginClass(name);
}

const MethodRecord* findPluginGlobalMethod(const char* declaration) {
  for (PluginGlobalMethod* node = globalMethods; node; node = node->next)
    if (values::foldCompare(values::stringCText(node->method.name), declaration) == 0) return &node->method;
  return nullptr;
}

void finishPluginClasses() {
  // Resetting first lets this run again over the whole list, with each data offset recomputed.
  for (PluginClassEntry* entry = pluginClasses; entry; entry = entry->next) {
    entry->finished = false;
    entry->definition->dataOffset = 0;
  }
  // Walks newest first. finishClass recurses into unfinished superclasses, so each class is
  // finished exactly once, whatever the list order.
  for (PluginClassEntry* entry = pluginClasses; entry; entry = entry->next)
    if (!entry->finished) finishClass(entry);
}

}  // namespace kova::objects

namespace objects = kova::objects;
using objects::PluginClass;

extern "C" {

void RegisterPluginExports(const objects::PluginExport* table) {
  // Like every registration, this is ignored unless a plug-in is current.
  if (objects::current) objects::current->exports = table;
}

void RegisterPluginVersion(int32_t version) {
  if (objects::current) objects::current->version = version;
}

void PluginRegisterMethod(const void* definition) {
  objects::PluginRecord* plugin = objects::current;
  if (!plugin || !definition) return;
  const void* entry;
  const void* setter = nullptr;
  const char* declaration;
  // Version 1 names its entry by export index and has no setter. Version 3 and later give entry
  // pointers directly. Version 2 falls through to the early return.
  if (plugin->version == objects::firstVersion) {
    const auto* indexed = static_cast<const objects::PluginIndexedMethod*>(definition);
    entry = objects::exportEntry(plugin, indexed->exportIndex);
    declaration = indexed->declaration;
  } else if (plugin->version >= objects::versionWithDefinitions) {
    const auto* method = static_cast<const objects::PluginMethod*>(definition);
    entry = method->entry;
    setter = method->setterEntry;
    declaration = method->declaration;
  } else {
    return;
  }
  objects::ParsedDeclaration parsed;
  std::string error;
  // Methods without an entry, or with a declaration that does not parse, are dropped silently.
  if (!entry || !objects::parseDeclaration(declaration, objects::findDeclaredClass, parsed, error)) return;
  auto* node = objects::newRecord<objects::PluginGlobalMethod>();
  node->method.name = kova::values::makeCString(declaration);
  node->method.entry = entry;
  node->method.setterEntry = setter;
  node->method.definition = definition;
  node->owner = plugin;
  node->next = objects::globalMethods;
  objects::globalMethods = node;
}

void PluginRegisterClass(PluginClass* definition) {
  objects::PluginRecord* plugin = objects::current;
  if (!plugin || plugin->version < objects::versionWithDefinitions || !definition) return;
  // A nameless class, or one whose name any class already has, is ignored without output.
  if (!objects::hasText(definition->name) || objects::findAnyClass(definition->name)) return;
  if (!objects::validDataSize(definition)) {
    objects::debugOutput(std::string("Invalid data size of class ") + definition->name + "\n");
    return;
  }
  // Only the record is made here. Superclass, sizes and members wait for finishPluginClasses.
  objects::listEntry(objects::pluginClasses, objects::newPluginClassRecord(definition, plugin), definition);
}

void PluginRegisterClassExtension(PluginClass* definition) {
  objects::PluginRecord* plugin = objects::current;
  if (!plugin || plugin->version < objects::versionWithDefinitions || !definition) return;
  // A null name finds nothing and is reported with empty text.
  objects::ClassRecord* record = objects::findAnyClass(definition->name);
  if (!record) {
    objects::debugOutput(std::string("Couldn't find class to extend: ") +
                         (definition->name ? definition->name : "") + "\n");
    return;
  }
  // An extension brings no data of its own: its stored fields must be ones
  // the class already has.
  objects::addMembers(record, *definition, {objects::classFieldBase, record->instanceSize, false});
}

void PluginRegisterControl(PluginClass* definition) {
  objects::PluginRecord* plugin = objects::current;
  // Controls are accepted at any interface version, unlike classes and extensions.
  if (!plugin || !definition) return;
  if (!objects::hasText(definition->name) || objects::findAnyClass(definition->name)) return;
  objects::ClassRecord* rectControl = objects::findBuiltinClass("RectControl");
  if (!rectControl || !objects::validDataSize(definition)) return;
  objects::ClassRecord* record = objects::newPluginClassRecord(definition, plugin);
  // The plug-in's data follows every field the engine keeps in a control.
  int32_t dataOffset = kova::ui::controlInstanceBytes;
  record->superclass = rectControl;
  record->instanceSize = dataOffset + definition->dataSize;
  definition->dataOffset = dataOffset;
  // A control's superclass is fixed and already complete, so it is finished at once and its
  // members are added here rather than in finishPluginClasses.
  objects::listEntry(objects::pluginControls, record, definition)->finished = true;
  objects::addMembers(record, *definition, {dataOffset, record->instanceSize, true});
  objects::addHandlers(record, *definition, plugin);
  objects::addInterfaces(record, definition->interfaceNames);
}

objects::Object* PluginNewInstance(const char* className) {
  // Interfaces cannot be instantiated, and an unknown name gives null.
  objects::ClassRecord* record = objects::findAnyClass(className);
  if (!record || record->isInterface) return nullptr;
  // Until it is finished a plug-in class has neither its size nor its data
  // offset: its constructor would write into the object header.
  if (objects::PluginClassEntry* entry = objects::findEntry(objects::pluginClasses, className); entry && !entry->finished)
    return nullptr;
  return objects::createObject(record);
}

}  // extern "C"
