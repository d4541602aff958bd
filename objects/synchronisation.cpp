// Semaphore (one unit, starting free) and CriticalSection: thin wrappers of
// the Windows objects, made by the constructors and freed by the
// destructors. A section is only left by the thread that holds it.
#include <windows.h>

#include "objects/builtin_classes.h"
#include "objects/concurrency.h"

namespace kova::objects {
namespace {

constexpr int32_t semaphoreField = 24, sectionField = 24;
constexpr LONG semaphoreUnits = 1;

static_assert(sizeof(CRITICAL_SECTION) == 24, "the section is stored inline in a 48-byte instance");

HANDLE& semaphoreHandle(Object* semaphore) { return field<HANDLE>(semaphore, semaphoreField); }
CRITICAL_SECTION& section(Object* object) { return field<CRITICAL_SECTION>(object, sectionField); }

void constructSemaphore(void* object, ClassRecord*) {
  semaphoreHandle(static_cast<Object*>(object)) = CreateSemaphoreA(nullptr, semaphoreUnits, semaphoreUnits, nullptr);
}
void destroySemaphore(void* object, ClassRecord*) {
  HANDLE& handle = semaphoreHandle(static_cast<Object*>(object));
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

void constructSection(void* object, ClassRecord*) { InitializeCriticalSection(&section(static_cast<Object*>(object))); }
void destroySection(void* object, ClassRecord*) { DeleteCriticalSection(&section(static_cast<Object*>(object))); }

}  // namespace

void registerSynchronisationClasses() {
  ClassRecord* semaphore = findBuiltinClass("Semaphore");
  semaphore->constructor = constructSemaphore;
  semaphore->destructor = destroySemaphore;
  addMethod(semaphore, "Signal", reinterpret_cast<const void*>(&semaphore_signal), nullptr);
  addMethod(semaphore, "Release", reinterpret_cast<const void*>(&semaphore_release), nullptr);

  ClassRecord* criticalSection = findBuiltinClass("CriticalSection");
  criticalSection->constructor = constructSection;
  criticalSection->destructor = destroySection;
  addMethod(criticalSection, "Enter", reinterpret_cast<const void*>(&criticalsection_enter), nullptr);
  addMethod(criticalSection, "Leave", reinterpret_cast<const void*>(&criticalsection_leave), nullptr);
}

}  // namespace kova::objects

using kova::objects::Object;

extern "C" {

void semaphore_signal(Object* semaphore) {
  if (semaphore) WaitForSingleObject(kova::objects::semaphoreHandle(semaphore), INFINITE);
}

void semaphore_release(Object* semaphore) {
  // Giving back a unit that was never taken fails quietly: the count stays at one.
  if (semaphore) ReleaseSemaphore(kova::objects::semaphoreHandle(semaphore), 1, nullptr);
}

void criticalsection_enter(Object* section) {
  if (section) EnterCriticalSection(&kova::objects::section(section));
}

void criticalsection_leave(Object* section) {
  if (!section) return;
  CRITICAL_SECTION& held = kova::objects::section(section);
  // Leaving a section this thread does not hold would unbalance its count and
  // let two threads in, or lock everyone out; such a call does nothing. Only
  // this thread can make the owner its own identifier, so the read is safe.
  if (reinterpret_cast<uintptr_t>(held.OwningThread) != GetCurrentThreadId()) return;
  LeaveCriticalSection(&held);
}

}  // extern "C"
