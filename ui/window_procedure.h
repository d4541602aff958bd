// The engine windows' message handling, called by the procedures of
// "KVWindow" and "KV_MDICHILD" before their default processing.
#pragma once
#include <windows.h>

namespace kova::ui {

// On WM_NCCREATE: keeps the window pane given as creation parameter in the
// window's extra bytes (for an MDI child, inside its MDI creation record).
void attachPaneOnCreate(HWND window, UINT message, LPARAM lParam, bool mdiChild);
// True when the message was handled, with its result; false for default processing.
bool handleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The same for "KV_Pane" windows, the panes the engine draws: painting in
// window coordinates, clicks given to the top-level pane at window
// coordinates, the end of tracking, and their back colour.
bool handlePaneMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace kova::ui
