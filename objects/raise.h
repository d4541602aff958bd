// Raising run-time exceptions from engine code. Every engine entry that
// raises goes through raiseException, which never returns.
#pragma once
#include "objects/class_record.h"
#include "objects/object.h"

namespace kova::objects {

[[noreturn]] void raiseException(Object* exception);
// A new instance of a built-in exception class, raised.
[[noreturn]] void raiseNew(const char* exceptionClassName);
// Shows message 4 of the application's message table with "%1" (any case)
// replaced by the class name, unless the exception is an EndException, then
// ends the process with exit code 0.
[[noreturn]] void endUnhandled(Object* exception);

}  // namespace kova::objects
