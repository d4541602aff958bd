// Code generation: the checked syntax tree to an application image through
// the kit's emitter and data builder. Every method keeps the standard frame
// (exception slot at frame - 4, locals below it, arguments from frame + 8)
// and ends with an exception table that releases each String slot it owns,
// so Strings are released on every path, raised exceptions included.
#pragma once
#include "compiler/checker.h"
#include "compiler/syntax.h"
#include "tools/kit/kit.h"

namespace kova::compiler {

// Needs a project the checker passed without errors. Adds an error (for
// limits such as the frame size) and returns an empty image on failure.
kit::Image generateImage(Project& project, const CheckedProject& checked, Diagnostics& diagnostics);

}  // namespace kova::compiler
