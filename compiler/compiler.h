// The compiler's front door: source files in, an application image or the
// errors out. The image is built only when no file has an error.
#pragma once
#include <string>
#include <vector>

#include "compiler/source.h"
#include "tools/kit/kit.h"

namespace kova::compiler {

struct Compilation {
  bool ok = false;
  kit::Image image;
  std::vector<Diagnostic> errors;
  std::string errorText;   // errors formatted one per line
};

Compilation compile(const std::vector<SourceFile>& files);

}  // namespace kova::compiler
