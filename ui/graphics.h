// Graphics ports, Graphics objects, pictures and the engine-drawn controls:
// what the rest of the engine may use of them.
#pragma once

namespace kova::ui {

// Adds the members of Graphics, Picture, RGBSurface and the engine-drawn
// control classes to their built-in class records.
void registerGraphicsClasses();

}  // namespace kova::ui
