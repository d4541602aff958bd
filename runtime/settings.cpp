// Storage of the application's settings.
#include "runtime/settings.h"

#include <vector>

namespace kova::runtime {
namespace {
std::vector<values::String*> messageTable;
}  // namespace

const values::String* applicationMessage(int32_t index) {
  return index >= 0 && index < int32_t(messageTable.size()) ? messageTable[size_t(index)] : nullptr;
}

void setApplicationMessages(values::String* const* messages, int32_t count) {
  std::vector<values::String*> old;
  old.swap(messageTable);
  for (int32_t i = 0; i < count; ++i) {
    values::lockString(messages[i]);
    messageTable.push_back(messages[i]);
  }
  for (values::String* s : old) values::unlockString(s);
}

}  // namespace kova::runtime
