// The engine's window classes and the list of its open windows. "KVWindow"
// (top-level windows) and "KV_Pane" (engine-drawn panes) are registered at
// start-up; the MDI frame classes when the application runs in a frame.
#pragma once
#include <windows.h>

#include <cstdint>

namespace kova::ui {

constexpr const char* windowClassName = "KVWindow";
constexpr const char* paneClassName = "KV_Pane";
constexpr const char* frameClassName = "KV_MDIFRAME";
constexpr const char* mdiChildClassName = "KV_MDICHILD";
constexpr WORD engineIconId = 102;

void registerWindowClasses();

// Top-level engine windows that are open ("KVWindow" and MDI children).
int32_t openWindowCount();
// Destroys them one at a time until none is left.
void closeAllWindows();

// The multiple-document frame: 640 x 480, titled, with its MDI client.
HWND createFrameWindow(const char* title);
HWND frameWindow();
HWND mdiClient();

}  // namespace kova::ui
