// The standard native controls (buttons, check boxes, radio buttons, group
// boxes, popup menus, scroll bars, sliders, progress bars, tab panels): what
// the rest of the engine may use of them.
#pragma once

namespace kova::ui {

// Adds each standard control class's CreatePane handler and members to its
// built-in class record.
void registerStandardControls();

}  // namespace kova::ui
