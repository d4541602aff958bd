// The hidden "KVTimer" window, owned by the GUI thread: it owns every Windows
// timer of Timer objects and receives the objects of finished threads, so
// that their last reference is dropped (and any finalisation runs) on the
// GUI thread, never beside it.
#pragma once
#include <windows.h>

#include "objects/object.h"

namespace kova::objects {

constexpr const char* timerWindowClassName = "KVTimer";

void noteGuiThread();
bool onGuiThread();
// The window, registered and created on first use from the GUI thread;
// null when asked from another thread before it exists.
HWND timerWindow();
// Hands a reference the caller owns to the GUI thread, which releases it.
// Released at once when no window exists to take it. Every hand-back is
// announced first by expectHandBack, so the loop knows one is still to come.
void expectHandBack();
void releaseOnGuiThread(Object* object);
// True while an announced object has not been released yet.
bool handBacksPending();

}  // namespace kova::objects
