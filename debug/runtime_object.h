// The shared `Runtime` debug object and its members, which enumerate the live
// objects newest first while skipping that object itself. The engine holds
// no reference to it: it is created on request and forgotten when finalised.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::debug {

// Identity numbers are object addresses XOR this constant. Its low two bits
// are set, so no 4-aligned address gives 0, the "no such object" result.
constexpr uint32_t objectIdentityMask = 0x2359B3;

// Gives the built-in class "Runtime" its destructor and its members
// ObjectCount, ObjectID, ObjectClass, ObjectRefs and MemoryUsed. Runs after
// the built-in classes are registered; later calls do nothing.
void registerDebugClass();

// The class name the debug aids show for an object: the first non-empty name
// from its class upwards, else "<Unnamed object class>". A new reference.
values::String* objectClassName(const objects::Object* object);

}  // namespace kova::debug

extern "C" {
// The shared Runtime object with a new reference; nil before registerDebugClass.
kova::objects::Object* RuntimeDebugInstance();
// Live objects other than the shared Runtime object. Indexes out of range
// give 0 (nil for the class name).
int32_t RuntimeDebugObjectCount(kova::objects::Object* runtime);
int32_t RuntimeDebugObjectID(kova::objects::Object* runtime, int32_t index);
kova::values::String* RuntimeDebugObjectClass(kova::objects::Object* runtime, int32_t index);
int32_t RuntimeDebugObjectRefs(kova::objects::Object* runtime, int32_t index);
}
