// The events the engine raises on the application, windows, controls,
// timers and threads, as a handler must declare them: the parameters in the
// order the engine passes them (after the object itself) and the result the
// engine reads, if any. A class has the events of its ancestors too.
#pragma once
#include <string>
#include <vector>

namespace kova::compiler {

struct EventParameter {
  const char* name;   // as the engine's declaration spells it
  const char* type;   // a value type or an engine class
};

struct EngineEvent {
  const char* cls;    // the engine class that declares it
  const char* name;
  std::vector<EventParameter> parameters;
  const char* result;  // null: the engine reads no result
};

// The event (folded name) of the engine class (folded name) or of its
// nearest ancestor that declares one; null when neither has it.
const EngineEvent* findEngineEvent(const std::string& cls, const std::string& event);

// The declaration as a handler writes it: "MouseDown(X As Integer, Y As Integer) As Boolean".
std::string eventSignature(const EngineEvent& event, bool indexed);

}  // namespace kova::compiler
