// Gives the key translation and the menu commands what they need of the
// windows: window panes for keys, the focus chain, the front window.
#pragma once

namespace kova::ui {

void connectWindowsToKeysAndMenus();

}  // namespace kova::ui
