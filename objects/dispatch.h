// Finding code for an object: type tests and casts, virtual and interface
// dispatch, hook numbers and event handlers, and the numbering of interface
// methods that the dispatch tables depend on.
#pragma once
#include <cstdint>

#include "objects/class_record.h"
#include "objects/object.h"

namespace kova::objects {

// True when `target` is in the object's class chain or, for an interface,
// implemented by a class of the chain. Nil is of no class.
bool objectIsa(const Object* object, const ClassRecord* target);
// The implementation record of an interface target, or the target itself
// for a class; null when the object is not of that type.
const void* castTarget(const Object* object, const ClassRecord* target);
// The first implementation of `interfaceClass` along the object's class
// chain, own class first; null for nil or when none implements it.
const InterfaceImplementation* findImplementation(const Object* object, const ClassRecord* interfaceClass);

const void* findHookCode(const Object* object, int32_t hook);
const void* findInterfaceCode(const Object* object, int32_t slot, const ClassRecord* interfaceClass);
// The handler the object's classes supply for the declared event, honouring
// redeclarations that hide handlers of the same name; null when none.
const void* findEventHandler(const Object* object, const EventDeclaration* event);
// The declaration named `name` (any case) in the class chain, nearest first.
const EventDeclaration* findEventDeclaration(const ClassRecord* record, const char* name);
// The property named `name` (any case) in the class chain, nearest first.
const PropertyRecord* findPropertyRecord(const ClassRecord* record, const char* name);

// Numbers interface methods and rebuilds every class's dispatch tables.
void rebuildInterfaceTables();
int32_t interfaceGeneration();

}  // namespace kova::objects
