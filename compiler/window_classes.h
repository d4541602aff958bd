// The engine's window, control, menu, drawing, database, timer, thread and
// clipboard classes as the language names them:
// their place in the engine's class tree, the size of their instances (a
// subclass of the program puts its own fields after them) and the members a
// program reaches through member links. A member of an ancestor is found
// from any descendant, linked under the ancestor that declares it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/builtins.h"

namespace kova::compiler {

// Null when the engine has no window or control class of that (folded) name.
const EngineClass* findWindowClass(const std::string& lower);
// The instance size of an engine class, header included; 0 for the classes
// this table does not describe.
uint32_t windowClassInstanceBytes(const std::string& lower);
// Every form of the member (folded names) of the class or of its nearest
// ancestor in this table that has one.
std::vector<const EngineMember*> findWindowMembers(const std::string& cls, const std::string& member);

// Engine globals of printing, and the one that opens a window.
std::vector<const Builtin*> findWindowBuiltins(const std::string& lower);

// The hidden member of Window that looks a control up by name in the
// window's registry, with a reference.
inline constexpr const char* controlLookupMember = "control$named";
// The one that looks up the member of a control array at an index.
inline constexpr const char* controlArrayMember = "control$item";
// The one that makes a new member of a control array, with a reference.
inline constexpr const char* controlCloneMember = "control$clone";

}  // namespace kova::compiler
