// Names and types: resolves every name of the project to a local, a method or
// an engine global, gives each expression its type, inserts the implicit
// conversions (Integer to Double, Double to Integer on assignment) and checks
// statements against the method they are in. Errors go to the diagnostics;
// the tree is complete enough for code generation only when there are none.
#pragma once
#include "compiler/syntax.h"

namespace kova::compiler {

struct CheckedProject {
  TypeDecl* applicationClass = nullptr;   // the class that inherits Application
};

CheckedProject checkProject(Project& project, Diagnostics& diagnostics);

}  // namespace kova::compiler
