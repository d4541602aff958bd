// Engine message boxes go through showMessageBox, which tests may redirect.
#include "runtime/message_box.h"

namespace kova::runtime {
namespace {
MessageBoxHook currentHook = nullptr;
}

int showMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (currentHook) return currentHook(owner, text, caption, type);
  return MessageBoxA(owner, text, caption, type);
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook previous = currentHook;
  currentHook = hook;
  return previous;
}

}  // namespace kova::runtime
