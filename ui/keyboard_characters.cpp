// The character table of KeyDown.
#include "ui/keyboard_characters.h"

#include <windows.h>

namespace kova::ui {
namespace {

// F1 to F24 map to 200 to 223. For example, VK_F3 gives 202.
constexpr uint8_t firstFunctionCharacter = 200;
// Indexed by digit, so Shift+2 gives '@' and Shift+0 gives ')'.
constexpr char shiftedDigits[] = ")!@#$%^&*(";
// Indexed by key − 186, so VK_OEM_PLUS (187) gives '=' plain and '+' with Shift.
constexpr char oemPlain[] = ";=,-./`";     // virtual keys 186 .. 192
constexpr char oemShifted[] = ":+<_>?~";
// Indexed by key − 219, so 222 gives an apostrophe plain and a double quote with Shift.
constexpr char bracketPlain[] = "[\\]'";    // virtual keys 219 .. 222
constexpr char bracketShifted[] = "{|}\"";

}  // namespace

uint8_t keyCharacter(uint32_t key, bool shift) {
  // The ranges tested here do not overlap (F keys 112–135, digits 48–57, keypad 96–105, letters
  // 65–90), so their order does not matter.
  if (key >= VK_F1 && key <= VK_F24) return uint8_t(firstFunctionCharacter + (key - VK_F1));
  if (key >= '0' && key <= '9') return shift ? uint8_t(shiftedDigits[key - '0']) : uint8_t(key);
  // Keypad digits ignore Shift.
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return uint8_t('0' + (key - VK_NUMPAD0));
  // An unshifted letter gives lower case, so 'A' without Shift gives 'a'.
  if (key >= 'A' && key <= 'Z') return shift ? uint8_t(key) : uint8_t(key - 'A' + 'a');
  switch (key) {
    case VK_LEFT: return 28;
    case VK_RIGHT: return 29;
    case VK_UP: return 30;
    case VK_DOWN: return 31;
    case VK_HOME: return 1;
    case VK_END: return 4;
    case VK_PRIOR: return 11;
    case VK_NEXT: return 12;
    case VK_INSERT: return 5;
    case VK_DELETE: return 127;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: break;
  }
  if (key >= 186 && key <= 192) return uint8_t((shift ? oemShifted : oemPlain)[key - 186]);
  if (key >= 219 && key <= 222) return uint8_t((shift ? bracketShifted : bracketPlain)[key - 219]);
  return uint8_t(key);
}

}  // namespace kova::ui
