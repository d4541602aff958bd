// The object dump: a text file listing the allocator's bytes in use, the
// number of live objects and each live object's class name, newest first.
#pragma once

#include "values/string.h"

extern "C" {
// Creates (or truncates) the file at path and writes the dump, each line
// ending in one carriage return; the file is closed at the end. A null path
// or a file that cannot be created writes nothing.
void debugDumpObjects(kova::values::String* path);
}
