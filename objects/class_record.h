// Class records and their member records. Built-in records are made once at
// start-up and application and plug-in records by start-up and registration;
// all live until the process ends. Field order mirrors the record every
// class of the engine, a plug-in or the image shares, and must not change.
#pragma once
#include <cstdint>

#include "values/string.h"

namespace kova::objects {

struct ClassRecord;

constexpr int32_t classMarker = 3;
constexpr int32_t objectHeaderBytes = 24;
constexpr uint32_t interfaceMethodFlag = 8;

struct MethodRecord {
  MethodRecord* next;
  values::String* name;
  const void* entry;
  const void* setterEntry;
  int32_t ordinal;          // 1-based position in an interface's list, else 0
  uint32_t flags;           // interfaceMethodFlag for interface methods
  const void* definition;   // built-in methods: their static definition
};

// Value-type descriptors for members that are not objects.
struct ValueType {
  const char* name;         // "String", "Integer", "Boolean", "Color", "Single", "Double"
};

struct PropertyRecord {
  PropertyRecord* next;
  values::String* name;
  const void* type;         // a ClassRecord or a ValueType
  bool typeIsClass;
  const void* getter;
  const void* setter;
  int32_t fieldOffset;      // stored properties: byte offset in the instance; else -1
};

struct EventDeclaration {
  EventDeclaration* next;
  values::String* name;
  const char* parameters;
  const char* resultType;
  uint32_t flags;
};

struct HandlerRecord {
  HandlerRecord* next;
  values::String* eventName;
  int32_t hook;
  const void* code;
};

struct NamedValue {
  NamedValue* next;
  values::String* name;
  uint32_t value;
};

struct InterfaceImplementation {
  InterfaceImplementation* next;
  ClassRecord* interfaceClass;
  const void** table;       // slot 0 empty, slots 1..n the interface's methods
  int32_t tableLength;      // n + 1
};

// A list whose records are appended (declaration order) or pushed (newest first).
template <typename Record>
struct RecordList {
  Record* head = nullptr;
  Record* tail = nullptr;
  void append(Record* record) {
    record->next = nullptr;
    if (tail) tail->next = record; else head = record;
    tail = record;
  }
  void push(Record* record) {
    record->next = head;
    head = record;
    if (!tail) tail = record;
  }
};

using Constructor = void (*)(void* object, ClassRecord* owner);
using Destructor = void (*)(void* object, ClassRecord* owner);

struct ClassRecord {
  int32_t marker;
  ClassRecord* superclass;
  const void* const* virtualTable;
  int32_t generation;
  int32_t virtualCount;
  values::String* name;
  values::String* alternateName;
  uint8_t builtIn;
  uint8_t secondFlag;
  ClassRecord* nextClass;
  int32_t instanceSize;
  int32_t reserved1;
  RecordList<PropertyRecord> properties;
  RecordList<MethodRecord> methods;
  RecordList<EventDeclaration> eventDeclarations;
  RecordList<HandlerRecord> eventHandlers;
  RecordList<NamedValue> namedValues;
  RecordList<InterfaceImplementation> interfaces;
  uint8_t isInterface;
  Constructor constructor;
  Destructor destructor;
  uint8_t constructorFlag;
  uint8_t destructorFlag;
  int32_t reserved2;
};

// A new record (marker 3, instance size 24, reserved word -1), linked at the
// head of the list of all class records. `name` may be null.
ClassRecord* newClassRecord(const char* name);
// The list of all class records, newest first.
ClassRecord* allClassRecords();

// Member records, allocated as engine records.
MethodRecord* addMethod(ClassRecord* owner, const char* name, const void* entry, const void* setter);
PropertyRecord* addProperty(ClassRecord* owner, const char* name, const void* type, bool typeIsClass,
                            const void* getter, const void* setter, int32_t fieldOffset);
EventDeclaration* declareEvent(ClassRecord* owner, const char* name, const char* parameters,
                               const char* resultType);
HandlerRecord* addHandler(ClassRecord* owner, values::String* eventName, int32_t hook, const void* code);
InterfaceImplementation* addInterface(ClassRecord* owner, ClassRecord* interfaceClass);

// The first non-empty name along the class chain, or null.
values::String* nearestClassName(const ClassRecord* record);

}  // namespace kova::objects
