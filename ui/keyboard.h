// Keystrokes: the process-wide accelerator list (newest first; one entry per
// target and kind), the key texts both sides of it are written in ("Ctrl+",
// "Shft+", "Alt+", then a key name; compared without regard to ASCII case),
// the key translation the message loop offers every message, and the
// Keyboard object.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "objects/object.h"
#include "values/string.h"

namespace kova::ui {

// Modifier word bits (shared with the window events and the Keyboard object).
enum ModifierBit : uint32_t { modifierCommand = 0x100, modifierShift = 0x200, modifierAlt = 0x800, modifierControl = 0x1000 };

// Accelerator kinds; a tab control's entry carries the tab number in the high 16 bits.
enum AcceleratorKind : uint32_t { acceleratorMenu = 0, acceleratorButton = 1, acceleratorTab = 2, acceleratorPlugin = 3 };

void registerAccelerator(uint32_t target, uint32_t kind, const std::string& keyText);
void removeAccelerators(uint32_t target);

// The key text of a CommandKey definition ("Shift-S" gives "Ctrl+Shft+S";
// empty for an empty definition).
std::string acceleratorText(const char* definition);
// The key text of a typed key with that modifier word.
std::string keyText(uint32_t virtualKey, uint32_t modifiers);
// The upper-case mnemonic of a caption, or 0 when it has no single "&".
char captionMnemonic(const char* caption);

// What the window side supplies to the key translation: the window pane of
// a window or its nearest ancestor (null: the message passes), the focus
// pane's and the window pane's key handling, and the Tab, Return and Escape
// rules of the window (all given the key text's emptiness), and the click of
// a plug-in control's accelerator. Unset, an engine top-level window counts
// as the window pane and keys without an accelerator pass.
struct KeyHooks {
  void* (*windowPaneOf)(HWND window) = nullptr;
  bool (*paneKeys)(void* windowPane, MSG* message, uint32_t virtualKey, uint32_t modifiers, bool hasKeyText) = nullptr;
  void (*pluginAccelerator)(void* pane) = nullptr;
};
KeyHooks& keyHooks();

// The loop's shortcut hook: true when the message was taken.
bool translateShortcut(MSG* message);

// The modifier word of the last mouse or command message (Keyboard's
// ShiftKey and kin).
void noteModifiers(uint32_t modifiers);
uint32_t liveModifiers();

void registerKeyboardClass();

}  // namespace kova::ui

extern "C" {
void KOVASetAccelerator(void* pane, const char* caption);
kova::objects::Object* getKeyboardObject();
uint8_t modifierKeyGetter(kova::objects::Object* keyboard, uint32_t mask);
uint8_t asyncModifierKeyGetter(kova::objects::Object* keyboard, uint32_t mask);
uint8_t keyboardAsyncKeyDown(kova::objects::Object* keyboard, int32_t code);
}
