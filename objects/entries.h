// The object model's runtime entries.
#pragma once
#include <cstdint>

#include "objects/object.h"

extern "C" {
kova::objects::Object* RuntimeNewObject(int32_t classIndex);
kova::objects::Object* RuntimeLockObject(kova::objects::Object* object);
void RuntimeUnlockObject(kova::objects::Object* object);
void RuntimeNilObject();
uint8_t RuntimeObjectIsa(kova::objects::Object* object, int32_t classIndex);
const void* RuntimeCheckCast(kova::objects::Object* object, int32_t classIndex);
const void* FindVTableCode(kova::objects::Object* object, int32_t slot);
const void* FindInterfaceVTableCode(kova::objects::Object* object, int32_t slot, int32_t interfaceIndex);
const void* RuntimeFindHookCode(kova::objects::Object* object, int32_t hook);
// The object stored at that byte offset inside `object`, with a new
// reference; nil for a nil object. The getter of stored object properties.
kova::objects::Object* objGetter(kova::objects::Object* object, int32_t fieldOffset);
// Exceptions: these never return to their caller (except a passing stack check).
void RuntimeRaiseException(kova::objects::Object* exception);
void RuntimeReraiseException(kova::objects::Object* exception);
void RuntimeStackCheck();
}
