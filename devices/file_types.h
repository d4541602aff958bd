// The application's declared file types (read from its settings at start-up)
// as folder items and the file dialogs use them: choosing a file's type by
// its name, and the filter and default extension of the open and save
// dialogs.
#pragma once
#include <string>

#include "values/string.h"

namespace kova::devices {

// The name of the best-matching declared type for a file name: a type with
// no extensions scores 1, one with an extension that ends the name
// (without regard to case) 2; the first highest score wins. Null (empty)
// when no type scores.
values::String* matchFileType(const std::string& fileName);

// True when a declared type of that name (any case) has no extensions or
// has one that ends the file name (any case).
bool fileTypeTakes(const std::string& typeName, const std::string& fileName);

// The dialog filter for type names separated by ";": one entry per name
// that has patterns ("name" NUL "*.a;*.b" NUL), the whole ended by a
// further NUL. Empty when no name has a pattern (the dialog then lists
// every file). `defaultExtension`, when given, receives the first extension
// found, without its dot.
std::string dialogFilter(const std::string& typeNames, std::string* defaultExtension);

}  // namespace kova::devices
