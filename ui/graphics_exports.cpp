// Graphics, pictures and colours in the runtime export table.
#include "runtime/exports.h"
#include "ui/graphics.h"

namespace kova::ui {

void registerGraphicsClasses() {}

extern const runtime::ExportList graphicsExports = {nullptr, 0};

}  // namespace kova::ui
