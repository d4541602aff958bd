// The shared Runtime object and the members that walk the live-object list.
// Invariant: sharedRuntime is null or a Runtime object whose destructors have
// not run yet; the class's destructor clears it, so it never outlives its object.
#include "debug/runtime_object.h"

#include "debug/memory.h"
#include "objects/builtin_classes.h"

namespace kova::debug {
namespace {

using objects::ClassRecord;
using objects::Object;

constexpr const char* runtimeClassName = "Runtime";
constexpr const char* unnamedClassText = "<Unnamed object class>";

ClassRecord* runtimeClass = nullptr;
Object* sharedRuntime = nullptr;

void forgetSharedRuntime(void* object, ClassRecord*) {
  if (object == sharedRuntime) sharedRuntime = nullptr;
}

// An object leaves the live list as soon as its count reaches 0, before its
// destructors run; a destructor that asks for the instance meanwhile must
// not get the dying one back.
bool isLive(const Object* object) {
  return object->previousLive || objects::liveObjects() == object;
}

// The index-th live object, newest first, not counting the shared Runtime object.
Object* nthObject(int32_t index) {
  if (index < 0) return nullptr;
  for (Object* object = objects::liveObjects(); object; object = object->nextLive) {
    if (object == sharedRuntime) continue;
    if (index-- == 0) return object;
  }
  return nullptr;
}

}  // namespace

void registerDebugClass() {
  ClassRecord* record = objects::findBuiltinClass(runtimeClassName);
  if (!record || record == runtimeClass) return;
  runtimeClass = record;
  record->destructor = forgetSharedRuntime;
  objects::addMethod(record, "ObjectCount", reinterpret_cast<const void*>(&RuntimeDebugObjectCount), nullptr);
  objects::addMethod(record, "ObjectID", reinterpret_cast<const void*>(&RuntimeDebugObjectID), nullptr);
  objects::addMethod(record, "ObjectClass", reinterpret_cast<const void*>(&RuntimeDebugObjectClass), nullptr);
  objects::addMethod(record, "ObjectRefs", reinterpret_cast<const void*>(&RuntimeDebugObjectRefs), nullptr);
  objects::addMethod(record, "MemoryUsed", reinterpret_cast<const void*>(&RuntimeDebugMemoryUsed), nullptr);
}

values::String* objectClassName(const Object* object) {
  values::String* name = objects::nearestClassName(object->classRecord);
  if (!name) return values::makeCString(unnamedClassText);
  values::lockString(name);
  return name;
}

}  // namespace kova::debug

using kova::objects::Object;

extern "C" Object* RuntimeDebugInstance() {
  using namespace kova::debug;
  if (sharedRuntime && !isLive(sharedRuntime)) sharedRuntime = nullptr;
  if (sharedRuntime) {
    kova::objects::lockObject(sharedRuntime);
    return sharedRuntime;
  }
  if (!runtimeClass) return nullptr;
  // The creator's reference is the caller's; the engine keeps none.
  sharedRuntime = kova::objects::createObject(runtimeClass);
  return sharedRuntime;
}

extern "C" int32_t RuntimeDebugObjectCount(Object*) {
  int32_t count = 0;
  for (Object* object = kova::objects::liveObjects(); object; object = object->nextLive)
    if (object != kova::debug::sharedRuntime) ++count;
  return count;
}

extern "C" int32_t RuntimeDebugObjectID(Object*, int32_t index) {
  Object* object = kova::debug::nthObject(index);
  if (!object) return 0;
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(object) ^ kova::debug::objectIdentityMask);
}

extern "C" kova::values::String* RuntimeDebugObjectClass(Object*, int32_t index) {
  Object* object = kova::debug::nthObject(index);
  return object ? kova::debug::objectClassName(object) : nullptr;
}

extern "C" int32_t RuntimeDebugObjectRefs(Object*, int32_t index) {
  Object* object = kova::debug::nthObject(index);
  return object ? object->refCount : 0;
}
