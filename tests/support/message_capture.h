// Redirects the engine's message boxes while an instance lives: each box is
// recorded and answered with the chosen button, so that nothing waits on a
// person. Instances do not nest.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "runtime/message_box.h"

namespace kova::test {

class MessageCapture {
 public:
  struct Box {
    std::string text;
    std::string caption;
    UINT type;
  };

  explicit MessageCapture(int answer = IDOK);
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<Box>& boxes() const;
  int count() const { return int(boxes().size()); }
  // The last box's text, or "" when none was shown.
  std::string lastText() const;

 private:
  runtime::MessageBoxHook previous_;
};

}  // namespace kova::test
