// The application's settings, read from the image's settings item: the
// message table and the other values the engine consults at run time.
#pragma once
#include <cstdint>

#include "values/string.h"

namespace kova::runtime {

// Message `index` of the table (0-based), borrowed; null (empty) past its end.
const values::String* applicationMessage(int32_t index);
// Replaces the table; the strings are locked and the old ones released.
void setApplicationMessages(values::String* const* messages, int32_t count);

}  // namespace kova::runtime
