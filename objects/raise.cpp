// The raise path. Until compiled code's catch clauses are searched, every
// exception takes the unhandled path: the application's message, then exit.
#include "objects/raise.h"

#include <windows.h>

#include <string>

#include "objects/builtin_classes.h"
#include "runtime/message_box.h"
#include "runtime/settings.h"

namespace kova::objects {
namespace {

constexpr int32_t unhandledMessage = 4;
constexpr char placeholder[] = "%1";

std::string replacePlaceholder(const std::string& text, const std::string& className) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (i + 1 < text.size() && text[i] == placeholder[0] && text[i + 1] == placeholder[1]) {
      out += className;
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

void endUnhandled(Object* exception) {
  ClassRecord* endClass = findBuiltinClass("EndException");
  bool quiet = false;
  for (ClassRecord* c = exception ? exception->classRecord : nullptr; c; c = c->superclass) quiet |= c == endClass;
  if (!quiet) {
    const values::String* message = runtime::applicationMessage(unhandledMessage);
    std::string text(values::stringCText(message), size_t(values::stringLength(message)));
    std::string name = exception ? values::stringCText(nearestClassName(exception->classRecord)) : "";
    runtime::showMessageBox(nullptr, replacePlaceholder(text, name).c_str(), "", MB_OK | MB_ICONINFORMATION);
  }
  ExitProcess(0);
}

void raiseException(Object* exception) {
  lockObject(exception);
  endUnhandled(exception);
}

void raiseNew(const char* exceptionClassName) {
  raiseException(createObject(findBuiltinClass(exceptionClassName)));
}

}  // namespace kova::objects
