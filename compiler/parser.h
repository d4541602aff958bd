// Parser: tokens of one file to modules and classes of the syntax tree.
// Recursive descent with a depth limit, so that deeply nested input gives an
// error rather than exhausting the stack. The first syntax error of a file
// ends its parse (what was parsed before it is kept).
#pragma once
#include <vector>

#include "compiler/lexer.h"
#include "compiler/syntax.h"

namespace kova::compiler {

// Appends the file's modules and classes to `project.types`.
void parseFile(const std::vector<Token>& tokens, Project& project, Diagnostics& diagnostics);

// Names the language keeps for itself (folded).
bool isReservedWord(const std::string& lower);

}  // namespace kova::compiler
