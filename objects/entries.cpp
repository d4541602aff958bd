// Runtime entries of the object model: creation by class index, counts,
// type tests and casts, and code lookup for compiled dispatch.
#include "objects/entries.h"

#include "objects/dispatch.h"
#include "objects/image_classes.h"
#include "objects/raise.h"
#include "runtime/assertion.h"

using kova::objects::ClassRecord;
using kova::objects::Object;
namespace objects = kova::objects;

namespace {
constexpr int32_t badIndexCode = 4, badIndexLine = 1139;
}  // namespace

extern "C" {

Object* RuntimeNewObject(int32_t classIndex) {
  ClassRecord* record = objects::imageClass(classIndex);
  if (!record) {
    kova::runtime::failedAssertion(kova::runtime::assertInternal, badIndexCode, "RuntimeMain", badIndexLine);
    return nullptr;   // no class to make an instance of
  }
  return objects::createObject(record);
}

Object* RuntimeLockObject(Object* object) {
  objects::lockObject(object);
  return object;
}

void RuntimeUnlockObject(Object* object) { objects::unlockObject(object); }

void RuntimeNilObject() { objects::raiseNew("NilObjectException"); }

uint8_t RuntimeObjectIsa(Object* object, int32_t classIndex) {
  return objects::objectIsa(object, objects::imageClass(classIndex)) ? 1 : 0;
}

const void* RuntimeCheckCast(Object* object, int32_t classIndex) {
  const ClassRecord* target = objects::imageClass(classIndex);
  if (!object) return target;
  const void* result = objects::castTarget(object, target);
  if (!result) objects::raiseNew("IllegalCastException");
  return result;
}

const void* FindVTableCode(Object* object, int32_t slot) {
  // Compiled code asks only for slots its class has: the table is not
  // bounds-checked, but a class without one answers null, not a fault.
  const void* const* table = object->classRecord->virtualTable;
  return table ? table[slot] : nullptr;
}

const void* FindInterfaceVTableCode(Object* object, int32_t slot, int32_t interfaceIndex) {
  return objects::findInterfaceCode(object, slot, objects::imageClass(interfaceIndex));
}

const void* RuntimeFindHookCode(Object* object, int32_t hook) { return objects::findHookCode(object, hook); }

Object* objGetter(Object* object, int32_t fieldOffset) {
  if (!object) return nullptr;
  Object* value = objects::field<Object*>(object, fieldOffset);
  objects::lockObject(value);
  return value;
}

}  // extern "C"
