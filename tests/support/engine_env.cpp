// Every in-process test program starts the engine's process-wide services
// the way the Windows entry does, before any test runs.
#include "runtime/allocator.h"

namespace {
const bool engineReady = (kova::runtime::initAllocator(), true);
}
