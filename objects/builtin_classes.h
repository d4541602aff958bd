// The engine's built-in classes: 103 named records and ten unnamed
// placeholders, registered once at start-up in a 256-chain hash registry
// (the hash is fixed: names fold a-z to upper case, bytes count as signed).
#pragma once
#include <cstdint>

#include "objects/class_record.h"

namespace kova::objects {

constexpr int32_t builtinNamedClassCount = 103;
constexpr int32_t builtinPlaceholderCount = 10;
constexpr int32_t registryChains = 256;

// Makes every built-in class record (once; later calls do nothing).
void registerBuiltinClasses();
// Registry lookup without regard to case; null when there is no such class.
ClassRecord* findBuiltinClass(const char* name);
// Placeholder classes: no name, no members, the base instance size.
ClassRecord* placeholderClass(int32_t index);
// The registry's hash of a name.
int32_t builtinClassHash(const char* name);

// Classes the engine itself needs by name.
ClassRecord* applicationClass();
ClassRecord* runtimeExceptionClass();

}  // namespace kova::objects
