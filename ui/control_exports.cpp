// The standard native controls in the runtime export table.
#include "runtime/exports.h"
#include "ui/standard_controls.h"

namespace kova::ui {

void registerStandardControls() {}

extern const runtime::ExportList controlExports = {nullptr, 0};

}  // namespace kova::ui
