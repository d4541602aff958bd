// The Thread class: "Run" starts a native thread that raises the object's
// "Run" event. The started flag goes from 0 to 1 once and stays, so an
// object runs at most one native thread; the thread holds a reference to
// its object until the handler returns, and that reference is dropped on
// the GUI thread.
#include <windows.h>

#include "objects/builtin_classes.h"
#include "runtime/compiled_call.h"
#include "runtime/startup.h"
#include "objects/concurrency.h"
#include "objects/dispatch.h"
#include "objects/timer_window.h"

namespace kova::objects {
namespace {

constexpr int32_t startedField = 24, threadIdField = 28;

DWORD WINAPI threadMain(void* parameter) {
  // Compiled code on this thread checks its stack against this thread's
  // own limit, the same distance below its start as the main thread's.
  char here;
  runtime::setThreadStackLimit(uintptr_t(&here) - runtime::stackReserveBytes);
  auto* thread = static_cast<Object*>(parameter);
  const void* code = findEventHandler(thread, findEventDeclaration(thread->classRecord, "Run"));
  int32_t result = code ? int32_t(runtime::callCompiledWords(code, thread)) : 0;
  releaseOnGuiThread(thread);
  return DWORD(result);
}

}  // namespace

void registerThreadClass() {
  ClassRecord* record = findBuiltinClass("Thread");
  addMethod(record, "Run", reinterpret_cast<const void*>(&threadRun), nullptr);
  addMethod(record, "ThreadID", reinterpret_cast<const void*>(&threadID), nullptr);
  declareEvent(record, "Run", "", "");
}

}  // namespace kova::objects

using kova::objects::Object;
using kova::objects::field;

extern "C" {

void threadRun(Object* thread) {
  namespace objects = kova::objects;
  if (!thread) return;
  // Claimed atomically: two threads calling Run at once start one thread.
  auto* started = reinterpret_cast<volatile LONG*>(&field<int32_t>(thread, objects::startedField));
  if (InterlockedCompareExchange(started, 1, 0) != 0) return;
  objects::timerWindow();   // made now, on the GUI thread, to take the object back later
  objects::lockObject(thread);
  objects::expectHandBack();
  DWORD id = 0;
  // Suspended until the identifier is stored, so the handler can read it.
  HANDLE handle = CreateThread(nullptr, kova::runtime::threadStackBytes, objects::threadMain, thread,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (!handle) {
    objects::releaseOnGuiThread(thread);
    InterlockedExchange(started, 0);
    return;
  }
  field<int32_t>(thread, objects::threadIdField) = int32_t(id);
  ResumeThread(handle);
  CloseHandle(handle);
}

int32_t threadID(Object* thread) { return thread ? field<int32_t>(thread, kova::objects::threadIdField) : 0; }

}  // extern "C"
