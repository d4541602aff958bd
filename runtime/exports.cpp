// The image and start-up subsystem's entries in the runtime export table.
#include "runtime/exports.h"

namespace kova::runtime {

// Start-up and the main loop add their entries here.
extern const ExportList runtimeExports = {nullptr, 0};

}  // namespace kova::runtime
