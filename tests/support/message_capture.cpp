// Message-box capture for in-process tests.
#include "tests/support/message_capture.h"

namespace kova::test {
namespace {

// Shared by every instance, which is why instances must not nest; the constructor clears it, and
// the destructor leaves it as it is.
std::vector<MessageCapture::Box> shown;
int reply = IDOK;

// Null text or caption is recorded as an empty string; every box gets the same reply.
int record(HWND, const char* text, const char* caption, UINT type) {
  shown.push_back({text ? text : "", caption ? caption : "", type});
  return reply;
}

}  // namespace

MessageCapture::MessageCapture(int answer) {
  shown.clear();
  reply = answer;
  previous_ = runtime::setMessageBoxHook(record);
}

MessageCapture::~MessageCapture() { runtime::setMessageBoxHook(previous_); }

const std::vector<MessageCapture::Box>& MessageCapture::boxes() const { return shown; }

std::string MessageCapture::lastText() const { return shown.empty() ? std::string() : shown.back().text; }

}  // namespace kova::test
