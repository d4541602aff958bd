// Screenshots of the virtual display, kept as bitmap files under
// artefacts/ in the build tree for a person to look at.
#pragma once
#include <windows.h>

#include <string>

namespace kova::test {

// The whole screen as it is now, as artefacts/<name>.bmp.
void keepScreen(const std::string& name);
// A rectangle of the screen (screen coordinates) as artefacts/<name>.bmp.
void keepScreen(const RECT& area, const std::string& name);
// The folder the screenshots go to (made when missing).
std::string artefactsDirectory();

}  // namespace kova::test
