// The failed-assertion report: every broken internal rule, and every fault
// found in the application image, ends here. OK continues; Cancel ends the
// process at once with exit code 0.
#pragma once
#include <cstdint>

namespace kova::runtime {

constexpr int32_t assertInternal = 131;   // an internal check
constexpr int32_t assertBadImage = 132;   // an error in the application image

// Shows the report and returns the message-box result (IDOK when the user
// continues). The category is not shown.
int failedAssertion(int32_t category, int32_t code, const char* source, int32_t line);

}  // namespace kova::runtime
