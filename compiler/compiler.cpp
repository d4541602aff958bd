// Compilation in order: every file is tokenized, its window declarations
// taken out and the rest parsed; the windows are completed, the whole
// project is checked, and only then is code generated.
#include "compiler/compiler.h"

#include "compiler/checker.h"
#include "compiler/codegen.h"
#include "compiler/lexer.h"
#include "compiler/parser.h"
#include "compiler/window_syntax.h"

namespace kova::compiler {

Compilation compile(const std::vector<SourceFile>& files) {
  Compilation result;
  Diagnostics diagnostics;
  Project project;
  project.files = files;
  project.windows = std::make_shared<WindowProject>();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<Token> tokens = tokenize(files[i], int32_t(i), diagnostics);
    parseFile(takeWindowDeclarations(tokens, *project.windows, diagnostics), project, diagnostics);
  }
  if (!diagnostics.any()) completeWindows(project, *project.windows, diagnostics);
  if (!diagnostics.any()) {
    const CheckedProject checked = checkProject(project, diagnostics);
    if (!diagnostics.any()) result.image = generateImage(project, checked, diagnostics);
  }
  result.ok = !diagnostics.any();
  result.errors = diagnostics.list();
  result.errorText = diagnostics.format(files);
  if (!result.ok) result.image = {};
  return result;
}

}  // namespace kova::compiler
