// The one place where the engine shows a message box. In-process tests
// redirect it with setMessageBoxHook so that nothing waits on a person.
#pragma once
#include <windows.h>

namespace kova::runtime {

using MessageBoxHook = int (*)(HWND owner, const char* text, const char* caption, UINT type);

int showMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// nullptr restores the real MessageBoxA. Returns the previous hook.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// The application's own message box: information icon, OK, owned by the
// active window; titled with the application's title when it runs in a
// frame window, else "Message".
int showApplicationMessage(const char* text);

}  // namespace kova::runtime
