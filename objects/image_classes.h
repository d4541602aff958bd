// The application's classes: class records built from the image's class
// entries, indexed by class index as every runtime call that takes one
// expects. Entries are read with bounds checks against the data block (code
// pointers against the code block); a damaged entry, or a class smaller than
// its superclass, ends the process with the damaged-image message. A
// reference to an unknown class is reported and leaves its slot empty.
#pragma once
#include <cstdint>

#include "objects/class_record.h"

namespace kova::objects {

// First pass, second pass and the interface tables, for the `count` class
// entries at `entries` (relocated pointers into [data, data + dataLength)).
void buildImageClasses(const uint32_t* entries, uint32_t count, const uint8_t* data, uint32_t dataLength);
int32_t imageClassCount();
// Null for an index out of range or an entry that could not be built.
ClassRecord* imageClass(int32_t index);
// The defined class with the highest index that derives from Application; null when none.
ClassRecord* chooseApplicationClass();

}  // namespace kova::objects
