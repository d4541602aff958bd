// The menu and keyboard entries of the runtime export table: menu items,
// the keyboard, contextual menus.
#include "runtime/exports.h"
#include "ui/keyboard.h"
#include "ui/menu.h"

extern "C" {
// Declared with C linkage so the export table below can take their addresses.
void contextualMenuAddRow(kova::objects::Object* control, kova::values::String* text);
void contextualMenuAddSeparator(kova::objects::Object* control);
void contextualMenuResetContent(kova::objects::Object* control);
void contextualMenuOpen(kova::objects::Object* control);
}

namespace kova::ui {
namespace {
// One KOVA_EXPORT for each entry the runtime exports here: menu items, the keyboard and contextual
// menus.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(RuntimeMenuReference),
    KOVA_EXPORT(RuntimeMenuArrayReference),
    KOVA_EXPORT(RuntimeCloneMenu),
    KOVA_EXPORT(RuntimeCloseMenuItem),
    KOVA_EXPORT(RuntimeEnableMenu),
    KOVA_EXPORT(menuItemTextGetter),
    KOVA_EXPORT(menuItemTextSetter),
    KOVA_EXPORT(menuItemCommandKeySetter),
    KOVA_EXPORT(enableMenuItems),
    KOVA_EXPORT(KOVASetAccelerator),
    KOVA_EXPORT(getKeyboardObject),
    KOVA_EXPORT(modifierKeyGetter),
    KOVA_EXPORT(asyncModifierKeyGetter),
    KOVA_EXPORT(keyboardAsyncKeyDown),
    KOVA_EXPORT(contextualMenuAddRow),
    KOVA_EXPORT(contextualMenuAddSeparator),
    KOVA_EXPORT(contextualMenuResetContent),
    KOVA_EXPORT(contextualMenuOpen),
};
}  // namespace

// The count is taken from the array's size, so adding or removing a slot needs no other change.
extern const runtime::ExportList menuExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::ui
