// Engine message boxes go through showMessageBox, which tests may redirect.
#include "runtime/message_box.h"

#include "runtime/settings.h"

namespace kova::runtime {
namespace {
// Null means showMessageBox calls MessageBoxA itself.
MessageBoxHook currentHook = nullptr;
}

int showMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  // The hook's return value stands in for the button MessageBoxA would report.
  if (currentHook) return currentHook(owner, text, caption, type);
  return MessageBoxA(owner, text, caption, type);
}

int showApplicationMessage(const char* text) {
  const char* caption = multipleDocumentMode() ? values::stringCText(applicationTitle()) : "Message";
  return showMessageBox(GetActiveWindow(), text, caption, MB_OK | MB_ICONINFORMATION);
}

// Returning the previous hook lets a test put it back when it is done.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook previous = currentHook;
  currentHook = hook;
  return previous;
}

}  // namespace kova::runtime
