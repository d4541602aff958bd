// Objects: a six-word header (count, class, previous and next live object,
// two reserved words) followed by the class's fields. Objects are made with
// count 1 through the constructor chain and finalised, never recursively,
// when the count returns to 0: destructors that release further objects
// only queue them for the same loop.
#pragma once
#include <cstdint>

#include "objects/class_record.h"

namespace kova::objects {

struct Object {
  int32_t refCount;
  ClassRecord* classRecord;
  Object* previousLive;
  Object* nextLive;        // while finalising: the next object waiting
  uint32_t reserved[2];
};
static_assert(sizeof(Object) == objectHeaderBytes, "the header is shared with compiled code");

// The largest instance size a class may declare: far beyond any real class,
// and small enough that the rounding below never wraps. Image classes that
// declare more are refused as damage.
constexpr int32_t maxInstanceBytes = 1 << 24;

// Bytes allocated for an instance: the instance size rounded up to 4.
int32_t allocationSize(const ClassRecord* record);

// A new object of count 1, constructed root class first, at the head of the live list.
Object* createObject(ClassRecord* record);
void lockObject(Object* object);
void unlockObject(Object* object);
// Stores `value` in a variable that holds a reference: the new value is
// locked before the old one is given back, so storing an object over itself
// is safe.
void assignObject(Object*& variable, Object* value);

// Called before an exception is caught by the function whose frame is
// `catchingFrame`: when the catch leaves a finalisation loop behind (a
// destructor raised), the object whose destructors raised is freed without
// its remaining destructors, and the loop state is reset.
void recoverFinalisation(uintptr_t catchingFrame);

// Live objects, newest first.
Object* liveObjects();
int32_t liveObjectCount();

// Fields after the header, by byte offset from the object's start.
template <typename T>
T& field(Object* object, int32_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(object) + offset);
}

}  // namespace kova::objects
