// Raising the application's events on windows and controls: the handler is
// looked up by event name along the object's class chain and called with
// the object and the event's argument words. A Boolean result is the low
// byte of the handler's result; an absent handler answers false.
#pragma once
#include <cstdint>

#include "objects/dispatch.h"
#include "objects/object.h"
#include "runtime/compiled_call.h"

namespace kova::ui {

inline const void* eventHandler(objects::Object* object, const char* name) {
  if (!object) return nullptr;
  return objects::findEventHandler(object, objects::findEventDeclaration(object->classRecord, name));
}

// Calls the handler if there is one; true when its Boolean result is true.
// Nothing here owns memory: the handler may raise and leave this frame.
// Handlers running now: a closed window's pane is freed only at none.
inline int32_t eventsRunning = 0;

template <typename... Words>
bool raiseEvent(objects::Object* object, const char* name, Words... words) {
  const void* code = eventHandler(object, name);
  if (!code) return false;
  ++eventsRunning;
  bool result = (runtime::callCompiledWords(code, object, uint32_t(words)...) & 0xFF) != 0;
  --eventsRunning;
  return result;
}

}  // namespace kova::ui
