// The engine's global functions as the language names them: each form gives
// the export-table entry it calls, its parameter and result types, and any
// leading constant arguments the short form leaves out (InStr without a start).
// Also the members of the engine classes a program may use: methods and
// properties, called with the object first through their export entry or
// their member link ("!MFolderItem!Child", "!GDate!Year").
#pragma once
#include <string>
#include <vector>

#include "compiler/syntax.h"

namespace kova::compiler {

struct Builtin {
  Builtin(std::string n, std::string e, std::vector<Type> p, Type r, std::vector<int32_t> leading = {},
          const char* resultCls = nullptr, const char* parameterCls = nullptr, bool lastByReference = false)
      : name(std::move(n)), entry(std::move(e)), parameters(std::move(p)), result(r),
        leadingConstants(std::move(leading)), resultClass(resultCls), parameterClass(parameterCls),
        referenceLast(lastByReference) {}
  std::string name;              // folded language name
  std::string entry;             // export-table name
  std::vector<Type> parameters;
  Type result = Type::none;
  std::vector<int32_t> leadingConstants;   // pushed as the first arguments
  const char* resultClass = nullptr;       // object results: the engine class
  const char* parameterClass = nullptr;    // object parameters: the engine class
  bool referenceLast = false;              // the last argument is a variable, passed as its address,
                                           // which the engine may give a new object
};

// Every form of a language name (empty when the engine has no such global).
std::vector<const Builtin*> findBuiltins(const std::string& lower);

// An engine class the language names, and whether New may make one.
struct EngineClass {
  const char* name;
  const char* superName;   // null: a root class
  bool creatable;
};
const EngineClass* findEngineClass(const std::string& lower);

// A method, or a property read through `entry` and written through `setter`
// (empty: read-only). Object-typed parameters and results name their class
// ("Object" for any). Arguments go after the object and the leading
// constants (a Date property's selector); `trailingZeros` words of zero end
// the list (Collection.Add without a key).
struct EngineMember {
  std::string cls, name;   // folded
  bool property = false;
  std::string entry, setter;
  std::vector<Type> parameters;
  std::vector<const char*> parameterClasses;
  Type result = Type::none;
  const char* resultClass = nullptr;
  std::vector<int32_t> leadingConstants;
  int32_t trailingZeros = 0;
};
// Every form of a member of the engine class (folded names).
std::vector<const EngineMember*> findEngineMembers(const std::string& cls, const std::string& member);

}  // namespace kova::compiler
