// Object lifecycle: creation with the constructor chain, plain reference
// counts, and the finalisation loop. Invariant: an object is on exactly one
// of the live list and the waiting list until its memory is released.
#include "objects/object.h"

#include <cstring>

#include "runtime/allocator.h"
#include "runtime/assertion.h"
#include "runtime/compiled_call.h"

namespace kova::objects {
namespace {

// Header word 4 marks an object already handed to the finalisation loop, so
// that a release to 0 from its own destructors does not queue it again.
constexpr uint32_t stateFinalising = 1;
constexpr int32_t unlockAssertCode = 4, unlockAssertLine = 416;

Object* liveHead = nullptr;
Object* waitingHead = nullptr;
Object* waitingTail = nullptr;
bool finalising = false;
uintptr_t loopFrame = 0;   // stack address of the running finalisation loop

void unlinkLive(Object* object) {
  if (object->previousLive) object->previousLive->nextLive = object->nextLive;
  else liveHead = object->nextLive;
  if (object->nextLive) object->nextLive->previousLive = object->previousLive;
  object->previousLive = object->nextLive = nullptr;
}

void runDestructors(Object* object) {
  for (ClassRecord* record = object->classRecord; record; record = record->superclass)
    if (record->destructor) runtime::callCompiledWords(reinterpret_cast<const void*>(record->destructor), object, record);
}

void finalise(Object* object) {
  if (object->reserved[0] == stateFinalising) return;
  object->reserved[0] = stateFinalising;
  unlinkLive(object);
  object->refCount += 1;   // held by the loop while its destructors run
  object->nextLive = nullptr;
  // Objects left waiting by a loop that an exception abandoned are picked up
  // by the next loop.
  if (waitingTail) waitingTail->nextLive = object; else waitingHead = object;
  waitingTail = object;
  if (finalising) return;
  finalising = true;
  loopFrame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  while (waitingHead) {
    Object* next = waitingHead;
    runDestructors(next);
    waitingHead = next->nextLive;
    if (!waitingHead) waitingTail = nullptr;
    runtime::release(next, allocationSize(next->classRecord));
  }
  finalising = false;
}

}  // namespace

int32_t allocationSize(const ClassRecord* record) {
  int32_t size = record->instanceSize < objectHeaderBytes ? objectHeaderBytes : record->instanceSize;
  return (size + 3) & ~3;
}

Object* createObject(ClassRecord* record) {
  int32_t size = allocationSize(record);
  auto* object = static_cast<Object*>(runtime::allocate(size, runtime::AllocMode::mustSucceed));
  std::memset(object, 0, size_t(size));
  object->refCount = 1;
  object->classRecord = record;
  // Constructors run root first. The chain is walked again for each level
  // rather than collected, to keep this frame small: constructors are
  // compiled code, and an exception may walk the stack through here.
  int32_t depth = 0;
  for (ClassRecord* c = record; c; c = c->superclass) ++depth;
  for (int32_t level = depth - 1; level >= 0; --level) {
    ClassRecord* c = record;
    for (int32_t i = 0; i < level; ++i) c = c->superclass;
    if (c->constructor) runtime::callCompiledWords(reinterpret_cast<const void*>(c->constructor), object, c);
  }
  object->nextLive = liveHead;
  if (liveHead) liveHead->previousLive = object;
  liveHead = object;
  return object;
}

void lockObject(Object* object) {
  if (object) ++object->refCount;
}

void assignObject(Object*& variable, Object* value) {
  lockObject(value);
  Object* old = variable;
  variable = value;
  unlockObject(old);
}

void unlockObject(Object* object) {
  if (!object) return;
  if (object->refCount <= 0) {
    runtime::failedAssertion(runtime::assertInternal, unlockAssertCode, "objects", unlockAssertLine);
    return;
  }
  if (--object->refCount == 0) finalise(object);
}

void recoverFinalisation(uintptr_t catchingFrame) {
  // The stack grows down: a catching frame above the loop's means the loop
  // was left by the raise, inside the destructors of the waiting list's head.
  if (!finalising || loopFrame >= catchingFrame) return;
  Object* broken = waitingHead;
  waitingHead = broken->nextLive;
  if (!waitingHead) waitingTail = nullptr;
  runtime::release(broken, allocationSize(broken->classRecord));
  finalising = false;
}

Object* liveObjects() { return liveHead; }

int32_t liveObjectCount() {
  int32_t count = 0;
  for (Object* o = liveHead; o; o = o->nextLive) ++count;
  return count;
}

}  // namespace kova::objects
