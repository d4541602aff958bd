// Method and event declarations that plug-ins register as text:
//   Name [ "(" [ByVal|ByRef] name As type { "," ... } ")" ] [ As type ]
// where a type is Integer, Single, Double, Boolean, String, color or the
// name of a class the engine can find. Keywords are matched without regard
// to case through the lexer's keyword table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "objects/class_record.h"

namespace kova::objects {

// One parameter's type: a class, or one of the six value-type keywords.
struct DeclaredType {
  const ClassRecord* classRecord = nullptr;
  std::string keyword;   // "Integer", ... as the lexer spells it; empty for a class
  bool byReference = false;
};

struct ParsedDeclaration {
  std::string name;
  std::string parameters;   // the text between the parentheses
  bool hasResult = false;
  DeclaredType result;
  std::vector<DeclaredType> parameterTypes;
};

// Finds a class named in a declaration; the registry decides where to look.
using ClassFinder = const ClassRecord* (*)(const char* name);

// True with `out` filled when the text parses; otherwise false with
// `error` set to "Invalid plugin method format: " or "Invalid return type: "
// followed by the declaration.
bool parseDeclaration(const char* text, ClassFinder findClass, ParsedDeclaration& out, std::string& error);

// The lexer's keyword number of a word (257 on), or 0 for a plain name.
int32_t keywordToken(const std::string& word);

}  // namespace kova::objects
