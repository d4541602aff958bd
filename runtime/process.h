// Process-wide state stored by the Windows entry.
#pragma once
#include <windows.h>

namespace kova::runtime {

void setProcessStart(HINSTANCE instance, const char* commandLine);
HINSTANCE instanceHandle();
// The arguments after the program name, as Windows handed them over.
const char* commandLineText();

}  // namespace kova::runtime
