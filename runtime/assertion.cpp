// Failed-assertion report: formats the fixed text and asks the user whether to go on.
#include "runtime/assertion.h"

#include <windows.h>

#include <cstdio>

#include "runtime/message_box.h"

namespace kova::runtime {

int failedAssertion(int32_t category, int32_t code, const char* source, int32_t line) {
  (void)category;
  char text[512];
  // The code is narrowed to 16 bits before printing, so 65535 shows as -1; a null source prints as
  // empty text, and a longer report is cut to fit the 512-byte buffer.
  std::snprintf(text, sizeof text,
                "Failed Assertion: %d\nPress OK to Continue\nPress Cancel to Quit.\n\n"
                "Please report what caused this error\nalong with the information below.\n\n"
                " %s : %d",
                static_cast<int>(static_cast<int16_t>(code)), source ? source : "",
                static_cast<int>(line));
  // The second button, Cancel, is the default, so pressing Enter quits rather than continues.
  int answer = showMessageBox(nullptr, text, "",
                              MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2);
  if (answer == IDCANCEL) ExitProcess(0);
  return answer;
}

}  // namespace kova::runtime
