// The accelerator list, key texts, the key translation and the Keyboard
// object. The list lives for the process; registering a target and kind
// again replaces the entry. GUI thread only.
#include "ui/keyboard.h"

#include "values/case_folding.h"

#include <commctrl.h>

#include <cstring>
#include <vector>

#include "objects/builtin_classes.h"
#include "runtime/main_loop.h"
#include "ui/menu.h"
#include "ui/window_classes.h"

namespace kova::ui {
namespace {

using objects::Object;

// A registered shortcut: `target` is read as a menu command, a control's window handle or a
// plug-in pane depending on `kind`, and `keyText` is the text a typed key must match, compared
// without regard to ASCII case.
struct Accelerator {
  uint32_t target;
  uint32_t kind;
  std::string keyText;
};

std::vector<Accelerator> accelerators;   // newest last; searched from the end
// Set by the window side through keyHooks(); while a member is null, its fallback in this file is
// used.
KeyHooks hooks;
// The word last given to noteModifiers; ShiftKey and its kin read this rather than the live key
// state.
uint32_t lastModifiers = 0;
// The one Keyboard object, created on first request and let go at process exit by releaseKeyboard.
Object* keyboard = nullptr;
// An Alt accelerator was taken: the Alt key's release that follows is taken
// too, or the window would put its menu bar into keyboard mode.
bool altReleaseDue = false;

// For a tab entry, the tab number sits above bit 16 and the kind below. Tab 3 gives kind
// 0x00030002: kind & kindMask is 2 (acceleratorTab) and kind >> 16 is 3.
constexpr uint32_t tabNumberShift = 16, kindMask = 0xFFFF;
constexpr uint32_t firstFunctionKey = VK_F1, lastFunctionKey = VK_F24;
// Indexed directly by virtual key, from 0 to 27 (Escape). A null slot falls through to the later
// rules in keyText.
const char* const lowKeyNames[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   "Bsp",   "Tab",   nullptr, nullptr, "Clr",   "Enter", nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, "Esc"};
// The sixteen virtual keys 32 to 47, in order, indexed by key − 32. For example, 33 (Page Up)
// gives "PgUp".
const char* const navigationKeyNames[] = {"Space", "PgUp", "PgDn", "End", "Home", "Left", "Up", "Right",
                                          "Down", "Select", "Print", "Execute", "Snapshot", "Ins", "Del", "Help"};
constexpr uint32_t firstNavigationKey = 32;

// Comparing the lengths first rejects texts of unequal length, so the shared helper only compares
// strings that have the same size.
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && values::equalIgnoringAsciiCase(a.c_str(), b.c_str());
}

const Accelerator* findAccelerator(const std::string& text) {
  // The search runs from the end, so when two entries share a key text, the one registered last
  // wins.
  for (size_t i = accelerators.size(); i > 0; --i)
    if (equalIgnoringAsciiCase(accelerators[i - 1].keyText, text)) return &accelerators[i - 1];
  return nullptr;
}

bool isModifierKey(uint32_t key) {
  // The two ranges are VK_SHIFT to VK_CAPITAL and VK_LWIN to VK_APPS, plus Num Lock and Scroll
  // Lock. Such keys still go to paneKeys, but with hasKeyText false.
  return (key >= VK_SHIFT && key <= VK_CAPITAL) || (key >= VK_LWIN && key <= VK_APPS) || key == VK_NUMLOCK ||
         key == VK_SCROLL;
}

bool isEngineWindow(HWND window) {
  // A class name longer than the buffer is cut short by GetClassNameA, so it cannot match any of
  // the three names.
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  return std::strcmp(name, windowClassName) == 0 || std::strcmp(name, mdiChildClassName) == 0 ||
         std::strcmp(name, frameClassName) == 0;
}

// Without the window side's panes, the engine's own top-level windows stand
// for window panes.
void* windowPaneOf(HWND window) {
  // With no hook, the walk goes from the window up through its parents, and the first engine-class
  // window's handle serves as the pane pointer. A null result means the message is not a shortcut
  // candidate.
  if (hooks.windowPaneOf) return hooks.windowPaneOf(window);
  for (HWND at = window; at; at = GetAncestor(at, GA_PARENT))
    if (isEngineWindow(at)) return at;
  return nullptr;
}

// A destroyed, disabled or hidden control ignores its accelerator.
bool paneUsable(HWND control) { return IsWindow(control) && IsWindowEnabled(control) && IsWindowVisible(control); }

// kind 1: a native button, clicked as its parent would hear it.
void clickButton(HWND button) {
  if (!paneUsable(button)) return;
  SetFocus(button);
  // This builds the same WM_COMMAND/BN_CLICKED that a mouse click makes the button send to its
  // parent, with the control's ID and handle.
  SendMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), LPARAM(button));
}

// kind 2: selects a tab and tells the control's parent, as a click would.
void selectTab(HWND tabs, uint32_t tab) {
  // If the tab is already the current one, nothing is sent, so a repeated shortcut raises no
  // selection-change notification.
  if (!paneUsable(tabs) || SendMessageA(tabs, TCM_GETCURSEL, 0, 0) == LRESULT(tab)) return;
  SetFocus(tabs);
  SendMessageA(tabs, TCM_SETCURSEL, WPARAM(tab), 0);
  // TCM_SETCURSEL sends no notification of its own, so the TCN_SELCHANGE that a click would
  // produce is built here and sent to the parent.
  NMHDR notice{tabs, UINT_PTR(GetDlgCtrlID(tabs)), UINT(TCN_SELCHANGE)};
  SendMessageA(GetParent(tabs), WM_NOTIFY, WPARAM(notice.idFrom), LPARAM(&notice));
}

// Given the entry's words, not the entry: what it runs may change the list.
void perform(uint32_t target, uint32_t kind) {
  // Only the low 16 bits choose the action. A kind outside the four known values does nothing.
  switch (kind & kindMask) {
    case acceleratorMenu:
      // A menu accelerator is run as a menu command of the front window, whatever window had the
      // key.
      handleMenuCommand(frontWindowObject(), target);
      break;
    case acceleratorButton:
      clickButton(reinterpret_cast<HWND>(uintptr_t(target)));
      break;
    case acceleratorTab:
      selectTab(reinterpret_cast<HWND>(uintptr_t(target)), kind >> tabNumberShift);
      break;
    case acceleratorPlugin:
      if (hooks.pluginAccelerator) hooks.pluginAccelerator(reinterpret_cast<void*>(uintptr_t(target)));
      break;
  }
}

// The accelerator for a typed key, as its target and kind; false when none.
bool acceleratorFor(uint32_t key, uint32_t modifiers, uint32_t& target, uint32_t& kind);

const objects::ValueType booleanType{"Boolean"};

// AsyncKeyDown codes 0 ... 127: keys of the other platform's keyboard and
// the Windows virtual keys they stand for; codes not listed have no key.
struct KeyCode {
  uint8_t code;
  uint8_t virtualKey;
};
const KeyCode otherPlatformKeys[] = {
    {0, 'A'}, {1, 'S'}, {2, 'D'}, {3, 'F'}, {4, 'H'}, {5, 'G'}, {6, 'Z'}, {7, 'X'}, {8, 'C'}, {9, 'V'},
    {11, 'B'}, {12, 'Q'}, {13, 'W'}, {14, 'E'}, {15, 'R'}, {16, 'Y'}, {17, 'T'}, {18, '1'}, {19, '2'},
    {20, '3'}, {21, '4'}, {22, '6'}, {23, '5'}, {24, VK_OEM_PLUS}, {25, '9'}, {26, '7'}, {27, VK_OEM_MINUS},
    {28, '8'}, {29, '0'}, {30, VK_OEM_6}, {31, 'O'}, {32, 'U'}, {33, VK_OEM_4}, {34, 'I'}, {35, 'P'},
    {36, VK_RETURN}, {37, 'L'}, {38, 'J'}, {39, VK_OEM_7}, {40, 'K'}, {41, VK_OEM_1}, {42, VK_OEM_5},
    {43, VK_OEM_COMMA}, {44, VK_OEM_2}, {45, 'N'}, {46, 'M'}, {47, VK_OEM_PERIOD}, {48, VK_TAB},
    {49, VK_SPACE}, {50, VK_OEM_3}, {51, VK_BACK}, {53, VK_ESCAPE}, {55, VK_LWIN}, {56, VK_LSHIFT},
    {57, VK_CAPITAL}, {58, VK_LMENU}, {59, VK_LCONTROL}, {60, VK_RSHIFT}, {61, VK_RMENU}, {62, VK_RCONTROL},
    {65, VK_DECIMAL}, {67, VK_MULTIPLY}, {69, VK_ADD}, {71, VK_NUMLOCK}, {75, VK_DIVIDE}, {76, VK_RETURN},
    {78, VK_SUBTRACT}, {81, VK_OEM_PLUS}, {82, VK_NUMPAD0}, {83, VK_NUMPAD1}, {84, VK_NUMPAD2},
    {85, VK_NUMPAD3}, {86, VK_NUMPAD4}, {87, VK_NUMPAD5}, {88, VK_NUMPAD6}, {89, VK_NUMPAD7},
    {91, VK_NUMPAD8}, {92, VK_NUMPAD9}, {96, VK_F5}, {97, VK_F6}, {98, VK_F7}, {99, VK_F3}, {100, VK_F8},
    {101, VK_F9}, {103, VK_F11}, {105, VK_SNAPSHOT}, {107, VK_SCROLL}, {109, VK_F10}, {111, VK_F12},
    {113, VK_PAUSE}, {114, VK_INSERT}, {115, VK_HOME}, {116, VK_PRIOR}, {117, VK_DELETE}, {118, VK_F4},
    {119, VK_END}, {120, VK_F2}, {121, VK_NEXT}, {122, VK_F1}, {123, VK_LEFT}, {124, VK_RIGHT},
    {125, VK_DOWN}, {126, VK_UP},
};
// Codes 0 to 127 are looked up in the table above. Codes from 128 up carry a virtual key plus one
// in their high 16 bits. For example, (0x71 << 16) gives key 0x70.
constexpr int32_t otherPlatformCodes = 128;
constexpr int32_t virtualKeyShift = 16;

void releaseKeyboard(void*) {
  // The global is cleared before the unlock, so code that runs during the unlock cannot reach a
  // released object.
  Object* held = keyboard;
  keyboard = nullptr;
  objects::unlockObject(held);
}

}  // namespace

void registerAccelerator(uint32_t target, uint32_t kind, const std::string& keyText) {
  // Any existing entry for the same target and kind is removed first, which keeps at most one
  // entry per pair. The new one goes at the end, where findAccelerator looks first.
  for (auto it = accelerators.begin(); it != accelerators.end(); ++it)
    if (it->target == target && it->kind == kind) {
      accelerators.erase(it);
      break;
    }
  accelerators.push_back({target, kind, keyText});
}

void removeAccelerators(uint32_t target) {
  // Walking backwards lets each erase happen without skipping the entry that shifts into the
  // erased slot.
  for (size_t i = accelerators.size(); i > 0; --i)
    if (accelerators[i - 1].target == target) accelerators.erase(accelerators.begin() + ptrdiff_t(i - 1));
}

std::string acceleratorText(const char* definition) {
  if (!definition || !*definition) return "";
  bool control = false, shift = false, alt = false;
  const char* field = definition;
  // Each word before a dash is a modifier name. Words are matched without regard to ASCII case,
  // and unknown words are ignored.
  for (const char* dash; (dash = std::strchr(field, '-')) != nullptr; field = dash + 1) {
    std::string word(field, size_t(dash - field));
    if (equalIgnoringAsciiCase(word, "Shift")) shift = true;
    else if (equalIgnoringAsciiCase(word, "Control")) control = true;
    else if (equalIgnoringAsciiCase(word, "Alt")) alt = true;
    // "Option" and anything else add nothing that shows.
  }
  // If the definition ends with a dash, the key is the dash itself. "Control--" yields the words
  // "Control" and "", then an empty field, and so gives "Ctrl+-".
  std::string key = *field ? field : "-";
  // A one-character key always gets Ctrl. "Alt-F4" keeps only "Alt+F4", while "S" becomes
  // "Ctrl+S".
  if (key.size() == 1) control = true;
  // The order Ctrl, Shft, Alt matches keyText, so a definition and a typed key produce equal
  // texts.
  return std::string(control ? "Ctrl+" : "") + (shift ? "Shft+" : "") + (alt ? "Alt+" : "") + key;
}

std::string keyText(uint32_t virtualKey, uint32_t modifiers) {
  std::string name;
  if (virtualKey < sizeof lowKeyNames / sizeof lowKeyNames[0] && lowKeyNames[virtualKey])
    name = lowKeyNames[virtualKey];
  else if (virtualKey >= firstNavigationKey && virtualKey < firstNavigationKey + 16)
    name = navigationKeyNames[virtualKey - firstNavigationKey];
  else if (virtualKey >= firstFunctionKey && virtualKey <= lastFunctionKey)
    name = "F" + std::to_string(virtualKey - firstFunctionKey + 1);
  else
    name = std::string(1, char(virtualKey));
  return std::string((modifiers & modifierControl) ? "Ctrl+" : "") + ((modifiers & modifierShift) ? "Shft+" : "") +
         ((modifiers & modifierAlt) ? "Alt+" : "") + name;
}

char captionMnemonic(const char* caption) {
  char mnemonic = 0;
  // The last single "&" wins, so "&&Save &As" gives 'A'. A "&" at the very end yields nothing
  // further.
  for (const char* at = caption; at && *at; ++at) {
    if (*at != '&') continue;
    if (at[1] == '&') {
      ++at;   // a literal ampersand
      continue;
    }
    if (!at[1]) break;
    char c = at[1];
    // Only a–z are upper-cased, so the mnemonic matches the virtual-key letter that keyText
    // produces.
    mnemonic = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return mnemonic;
}

KeyHooks& keyHooks() { return hooks; }

namespace {
bool acceleratorFor(uint32_t key, uint32_t modifiers, uint32_t& target, uint32_t& kind) {
  // The typed key's text is rebuilt and matched against the registered texts.
  const Accelerator* entry = findAccelerator(keyText(key, modifiers));
  if (!entry) return false;
  target = entry->target;
  kind = entry->kind;
  return true;
}
}  // namespace

uint32_t liveModifiers() {
  uint32_t modifiers = 0;
  // GetKeyState reports the key state as of the message being handled, not the physical state now;
  // a negative value means the key was down.
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= modifierControl;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= modifierShift;
  if (GetKeyState(VK_MENU) < 0) modifiers |= modifierAlt;
  return modifiers;
}

bool translateShortcut(MSG* message) {
  // This swallows the Alt release that follows an Alt accelerator, so Windows does not put the
  // menu bar into keyboard mode.
  if (message->message == WM_SYSKEYUP && message->wParam == VK_MENU && altReleaseDue) {
    altReleaseDue = false;
    return true;
  }
  // Alt combinations arrive as WM_SYSKEYDOWN, so both key-down messages are tried.
  if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return false;
  void* pane = windowPaneOf(message->hwnd);
  if (!pane) return false;
  uint32_t key = uint32_t(message->wParam);
  uint32_t modifiers = liveModifiers();
  uint32_t target = 0, kind = 0;
  if (acceleratorFor(key, modifiers, target, kind)) {
    // This is set before the action runs, so the Alt release is swallowed even if the action shows
    // UI.
    altReleaseDue = (modifiers & modifierAlt) != 0;
    // The entry's words are copied out first, because perform may run code that changes the
    // accelerator list.
    perform(target, kind);
    return true;
  }
  bool hasKeyText = !isModifierKey(key);
  // Keys with no accelerator go to the window side. With no hook set, the message passes on.
  return hooks.paneKeys && hooks.paneKeys(pane, message, key, modifiers, hasKeyText);
}

void noteModifiers(uint32_t modifiers) { lastModifiers = modifiers; }

void registerKeyboardClass() {
  // The shortcut hook is installed on every call, even when the class has already been set up.
  runtime::loopHooks().translateShortcut = translateShortcut;
  objects::ClassRecord* record = objects::findBuiltinClass("Sys$Keyboard");
  // This returns early when the class is missing, or when it already has properties, so the
  // properties are added only once.
  if (!record || record->properties.head) return;
  auto entry = [](auto function) { return reinterpret_cast<const void*>(function); };
  // The field offset word carries the mask the getters test.
  const struct { const char* name; uint32_t mask; } keys[] = {
      {"ShiftKey", modifierShift}, {"CommandKey", modifierCommand}, {"ControlKey", modifierControl},
      {"OptionKey", modifierAlt}};
  // Each property's offset word carries its mask, which reaches the getter as its second argument.
  // This adds four plain properties and four "Async" ones.
  for (const auto& k : keys)
    objects::addProperty(record, k.name, &booleanType, false, entry(&modifierKeyGetter), nullptr, int32_t(k.mask));
  for (const auto& k : keys)
    objects::addProperty(record, ("Async" + std::string(k.name)).c_str(), &booleanType, false,
                         entry(&asyncModifierKeyGetter), nullptr, int32_t(k.mask));
  objects::addMethod(record, "AsyncKeyDown", entry(&keyboardAsyncKeyDown), nullptr);
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

extern "C" {

void KOVASetAccelerator(void* pane, const char* caption) {
  char mnemonic = ui::captionMnemonic(caption);
  // Plug-in entries use the pane pointer as target. A caption "&Open" registers "Alt+O", the same
  // text keyText makes for Alt with virtual key 'O'.
  if (mnemonic) ui::registerAccelerator(uint32_t(uintptr_t(pane)), ui::acceleratorPlugin, std::string("Alt+") + mnemonic);
}

Object* getKeyboardObject() {
  // The object is created once and kept for the process. The exit-list entry drops that first
  // reference.
  if (!ui::keyboard) {
    ui::keyboard = kova::objects::createObject(kova::objects::findBuiltinClass("Sys$Keyboard"));
    kova::runtime::addToExitList(nullptr, ui::releaseKeyboard);
  }
  // Every call adds a lock, and the caller owns it.
  kova::objects::lockObject(ui::keyboard);
  return ui::keyboard;
}

uint8_t modifierKeyGetter(Object*, uint32_t mask) { return (ui::lastModifiers & mask) ? 1 : 0; }

uint8_t asyncModifierKeyGetter(Object*, uint32_t mask) {
  uint32_t state = ui::liveModifiers();
  // Either Windows key counts as Command, which liveModifiers itself does not report.
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) state |= ui::modifierCommand;
  return (state & mask) ? 1 : 0;
}

uint8_t keyboardAsyncKeyDown(Object*, int32_t code) {
  uint32_t key = 0;
  if (code >= 0 && code < ui::otherPlatformCodes) {
    // A code in range that is not in the table leaves key at 0, so the answer is false.
    for (const ui::KeyCode& k : ui::otherPlatformKeys)
      if (k.code == code) key = k.virtualKey;
  } else if (code >= ui::otherPlatformCodes) key = (uint32_t(code) >> ui::virtualKeyShift) - 1;
  if (!key) return 0;
  // GetAsyncKeyState's high bit tells whether the key is physically down now, not as of the
  // current message.
  return (GetAsyncKeyState(int(key)) & 0x8000) ? 1 : 0;
}

}  // extern "C"
