// The engine's global functions as the language names them: each form gives
// the export-table entry it calls, its parameter and result types, and any
// leading constant arguments the short form leaves out (InStr without a start).
#pragma once
#include <string>
#include <vector>

#include "compiler/syntax.h"

namespace kova::compiler {

struct Builtin {
  Builtin(std::string n, std::string e, std::vector<Type> p, Type r, std::vector<int32_t> leading = {})
      : name(std::move(n)), entry(std::move(e)), parameters(std::move(p)), result(r),
        leadingConstants(std::move(leading)) {}
  std::string name;              // folded language name
  std::string entry;             // export-table name
  std::vector<Type> parameters;
  Type result = Type::none;
  std::vector<int32_t> leadingConstants;   // pushed as the first arguments
};

// Every form of a language name (empty when the engine has no such global).
std::vector<const Builtin*> findBuiltins(const std::string& lower);

}  // namespace kova::compiler
