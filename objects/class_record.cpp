// Making class records and their member records. Every record is an engine
// record (tagged) and lives until the process ends.
#include "objects/class_record.h"

#include "runtime/allocator.h"

namespace kova::objects {
namespace {

constexpr int32_t reservedAtConstruction = -1;

// Head of the list threaded through `nextClass`: every record made by newClassRecord is linked
// here, newest first, and nothing unlinks it, so allClassRecords reaches every class ever made.
ClassRecord* classList = nullptr;

template <typename Record>
Record* newRecord() {
  return static_cast<Record*>(runtime::createRecord(sizeof(Record)));
}

}  // namespace

// The record goes to the head of the list before it is returned, so a class made later is visited
// earlier by every walk of allClassRecords.
ClassRecord* newClassRecord(const char* name) {
  auto* record = newRecord<ClassRecord>();
  record->marker = classMarker;
  record->instanceSize = objectHeaderBytes;
  record->reserved1 = reservedAtConstruction;
  record->name = name ? values::makeCString(name) : nullptr;
  record->nextClass = classList;
  classList = record;
  return record;
}

ClassRecord* allClassRecords() { return classList; }

// Appending keeps declaration order, and rebuildInterfaceTables numbers an interface's methods in
// this order, so the order of addMethod calls fixes their dispatch slots.
MethodRecord* addMethod(ClassRecord* owner, const char* name, const void* entry, const void* setter) {
  auto* method = newRecord<MethodRecord>();
  method->name = values::makeCString(name);
  method->entry = entry;
  method->setterEntry = setter;
  owner->methods.append(method);
  return method;
}

// Appended, so findPropertyRecord meets a class's properties in declaration order and returns the
// first of two with the same name.
PropertyRecord* addProperty(ClassRecord* owner, const char* name, const void* type, bool typeIsClass,
                            const void* getter, const void* setter, int32_t fieldOffset) {
  auto* property = newRecord<PropertyRecord>();
  property->name = values::makeCString(name);
  property->type = type;
  property->typeIsClass = typeIsClass;
  property->getter = getter;
  property->setter = setter;
  property->fieldOffset = fieldOffset;
  owner->properties.append(property);
  return property;
}

EventDeclaration* declareEvent(ClassRecord* owner, const char* name, const char* parameters,
                               const char* resultType) {
  auto* event = newRecord<EventDeclaration>();
  event->name = values::makeCString(name);
  event->parameters = parameters;
  event->resultType = resultType;
  owner->eventDeclarations.append(event);
  return event;
}

// The name is locked because the record keeps it for the rest of the process. Handlers are pushed,
// so a class lists its newest handler first: findHookCode answers the newest match, while
// findEventHandler keeps overwriting and ends on the oldest.
HandlerRecord* addHandler(ClassRecord* owner, values::String* eventName, int32_t hook, const void* code) {
  auto* handler = newRecord<HandlerRecord>();
  values::lockString(eventName);
  handler->eventName = eventName;
  handler->hook = hook;
  handler->code = code;
  owner->eventHandlers.push(handler);
  return handler;
}

// Pushed, newest first; findImplementation returns the first matching record it meets.
InterfaceImplementation* addInterface(ClassRecord* owner, ClassRecord* interfaceClass) {
  auto* implementation = newRecord<InterfaceImplementation>();
  implementation->interfaceClass = interfaceClass;
  owner->interfaces.push(implementation);
  return implementation;
}

// Unnamed classes are passed over: an unnamed class whose superclass is named "Timer" yields
// "Timer".
values::String* nearestClassName(const ClassRecord* record) {
  for (; record; record = record->superclass)
    if (values::stringLength(record->name) > 0) return record->name;
  return nullptr;
}

}  // namespace kova::objects
