// Graphics ports, Graphics objects, pictures and the engine-drawn controls:
// what the rest of the engine may use of them.
#pragma once

namespace kova::ui {

class WindowPane;

// Adds the members of Graphics, Picture, RGBSurface and the engine-drawn
// control classes to their built-in class records.
void registerGraphicsClasses();

// A window's paint: its Backdrop, then its Paint event with a Graphics for
// the paint under way (the pane's paint context).
void paintWindow(WindowPane* pane);

}  // namespace kova::ui
