// The process-wide font cache: one Win32 font per (face, size, styles),
// shared by every graphics port and control that asks for it and deleted
// when the last user gives it back. Requested names go through the face
// name table (Macintosh names to their Windows faces) and every font is
// made in the character set of the system's script.
#pragma once
#include <windows.h>

#include <cstdint>

namespace kova::ui {

enum FontStyle : uint32_t { fontBold = 1, fontItalic = 2, fontUnderline = 4 };

// The face used for a requested name (compared without regard to case);
// names outside the table are used unchanged.
const char* mappedFontName(const char* requested);
// The character set of a script code (1, DEFAULT_CHARSET, for any other),
// and that of the system's own script.
uint8_t scriptCharacterSet(int32_t script);
uint8_t systemCharacterSet();

// A font with one more reference: an equal request (name without regard
// to case, size, styles) shares the font made before. Null when Windows
// cannot make it.
HFONT acquireFont(const char* name, int32_t size, uint32_t styles);
// Gives one reference back; the last one deletes the font.
void releaseFont(HFONT font);

}  // namespace kova::ui
