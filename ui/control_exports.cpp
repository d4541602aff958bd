// The standard native controls in the runtime export table, class by class
// in class-table order: each class's CreatePane code, its properties,
// methods and the binding entries through which binders reach it.
#include "runtime/exports.h"
#include "ui/listbox.h"
#include "ui/standard_control_registration.h"
#include "ui/standard_controls.h"

namespace kova::ui {

// Runs each class registration once per process, in this order.
void registerStandardControls() {
  static bool registered = false;
  if (registered) return;
  // The flag is set before any registration, so a nested call returns at once instead of
  // registering twice.
  registered = true;
  registerPushButton();
  // Adds CheckBox and RadioButton along with their action part classes.
  registerCheckControls();
  registerGroupBox();
  registerScrollers();
  registerPopupMenu();
  registerProgressBar();
  registerTabPanel();
  // List boxes and edit fields are registered here as well, but they have no rows in the table
  // below.
  registerListbox();
  registerEditField();
}

namespace {
// The rows follow class-table order. Each check box and radio group carries the creation, caption,
// Value, boolean, receiver and bound-part entries handed to registerCheckClass, together with text
// font, size, bold, italic and underline getters and setters. The two checkPart rows serve the
// part classes of both, and the tab panel group has setters only for its text attributes.
const runtime::ExportSlot slots[] = {
    KOVA_EXPORT(pushButtonCreatePane),
    KOVA_EXPORT(pushButtonTitleGetter),
    KOVA_EXPORT(pushButtonTitleSetter),
    KOVA_EXPORT(pushButtonDefaultSetter),
    KOVA_EXPORT(pushButtonCancelSetter),
    KOVA_EXPORT(pushButtonTextFontGetter),
    KOVA_EXPORT(pushButtonTextFontSetter),
    KOVA_EXPORT(pushButtonTextSizeGetter),
    KOVA_EXPORT(pushButtonTextSizeSetter),
    KOVA_EXPORT(pushButtonBoldGetter),
    KOVA_EXPORT(pushButtonBoldSetter),
    KOVA_EXPORT(pushButtonItalicGetter),
    KOVA_EXPORT(pushButtonItalicSetter),
    KOVA_EXPORT(pushButtonUnderlineGetter),
    KOVA_EXPORT(pushButtonUnderlineSetter),
    KOVA_EXPORT(pushButtonPush),
    KOVA_EXPORT(pbAddActionNotificationReceiver),
    KOVA_EXPORT(pbRemoveActionNotificationReceiver),
    KOVA_EXPORT(pbPerformAction),
    KOVA_EXPORT(checkBoxCreatePane),
    KOVA_EXPORT(checkBoxTitleGetter),
    KOVA_EXPORT(checkBoxTitleSetter),
    KOVA_EXPORT(checkBoxValueGetter),
    KOVA_EXPORT(checkBoxValueSetter),
    KOVA_EXPORT(checkBoxTextFontGetter),
    KOVA_EXPORT(checkBoxTextFontSetter),
    KOVA_EXPORT(checkBoxTextSizeGetter),
    KOVA_EXPORT(checkBoxTextSizeSetter),
    KOVA_EXPORT(checkBoxBoldGetter),
    KOVA_EXPORT(checkBoxBoldSetter),
    KOVA_EXPORT(checkBoxItalicGetter),
    KOVA_EXPORT(checkBoxItalicSetter),
    KOVA_EXPORT(checkBoxUnderlineGetter),
    KOVA_EXPORT(checkBoxUnderlineSetter),
    KOVA_EXPORT(checkBoxGetBoolean),
    KOVA_EXPORT(checkBoxSetBoolean),
    KOVA_EXPORT(checkBoxAddActionNotificationReceiver),
    KOVA_EXPORT(checkBoxRemoveActionNotificationReceiver),
    KOVA_EXPORT(checkBoxAddDataNotificationReceiver),
    KOVA_EXPORT(checkBoxRemoveDataNotificationReceiver),
    KOVA_EXPORT(checkBoxGetBoundPart),
    KOVA_EXPORT(radioCreatePane),
    KOVA_EXPORT(radioTitleGetter),
    KOVA_EXPORT(radioTitleSetter),
    KOVA_EXPORT(radioValueGetter),
    KOVA_EXPORT(radioValueSetter),
    KOVA_EXPORT(radioTextFontGetter),
    KOVA_EXPORT(radioTextFontSetter),
    KOVA_EXPORT(radioTextSizeGetter),
    KOVA_EXPORT(radioTextSizeSetter),
    KOVA_EXPORT(radioBoldGetter),
    KOVA_EXPORT(radioBoldSetter),
    KOVA_EXPORT(radioItalicGetter),
    KOVA_EXPORT(radioItalicSetter),
    KOVA_EXPORT(radioUnderlineGetter),
    KOVA_EXPORT(radioUnderlineSetter),
    KOVA_EXPORT(radioGetBoolean),
    KOVA_EXPORT(radioSetBoolean),
    KOVA_EXPORT(radioAddActionNotificationReceiver),
    KOVA_EXPORT(radioRemoveActionNotificationReceiver),
    KOVA_EXPORT(radioAddDataNotificationReceiver),
    KOVA_EXPORT(radioRemoveDataNotificationReceiver),
    KOVA_EXPORT(radioGetBoundPart),
    KOVA_EXPORT(checkPartAddActionNotificationReceiver),
    KOVA_EXPORT(checkPartRemoveActionNotificationReceiver),
    KOVA_EXPORT(groupCreatePane),
    KOVA_EXPORT(groupCaptionGetter),
    KOVA_EXPORT(groupCaptionSetter),
    KOVA_EXPORT(groupTextFontGetter),
    KOVA_EXPORT(groupTextFontSetter),
    KOVA_EXPORT(groupTextSizeGetter),
    KOVA_EXPORT(groupTextSizeSetter),
    KOVA_EXPORT(groupBoldGetter),
    KOVA_EXPORT(groupBoldSetter),
    KOVA_EXPORT(groupItalicGetter),
    KOVA_EXPORT(groupItalicSetter),
    KOVA_EXPORT(groupUnderlineGetter),
    KOVA_EXPORT(groupUnderlineSetter),
    KOVA_EXPORT(sliderCreatePane),
    KOVA_EXPORT(scrollBarCreatePane),
    KOVA_EXPORT(scrollerPropGetter),
    KOVA_EXPORT(scrollerPropSetter),
    KOVA_EXPORT(paneBoolGetter),
    KOVA_EXPORT(paneBoolSetter),
    KOVA_EXPORT(popupCreatePane),
    KOVA_EXPORT(popupTextFontGetter),
    KOVA_EXPORT(popupTextFontSetter),
    KOVA_EXPORT(popupTextSizeGetter),
    KOVA_EXPORT(popupTextSizeSetter),
    KOVA_EXPORT(popupBoldGetter),
    KOVA_EXPORT(popupBoldSetter),
    KOVA_EXPORT(popupItalicGetter),
    KOVA_EXPORT(popupItalicSetter),
    KOVA_EXPORT(popupUnderlineGetter),
    KOVA_EXPORT(popupUnderlineSetter),
    KOVA_EXPORT(RuntimePopupCountGetter),
    KOVA_EXPORT(RuntimePopupSelectionGetter),
    KOVA_EXPORT(RuntimePopupSelectionSetter),
    KOVA_EXPORT(popupTextGetter),
    KOVA_EXPORT(popupInitialValueSetter),
    KOVA_EXPORT(RuntimePopupEmpty),
    KOVA_EXPORT(RuntimePopupAddRow),
    KOVA_EXPORT(RuntimePopupAddSeparator),
    KOVA_EXPORT(RuntimePopupInsertRow),
    KOVA_EXPORT(RuntimePopupRemoveRow),
    KOVA_EXPORT(RuntimePopupGetRow),
    KOVA_EXPORT(RuntimePopupSetRow),
    KOVA_EXPORT(RuntimePopupGetRowTag),
    KOVA_EXPORT(RuntimePopupSetRowTag),
    KOVA_EXPORT(popupGetString),
    KOVA_EXPORT(popupAddDataNotificationReceiver),
    KOVA_EXPORT(popupRemoveDataNotificationReceiver),
    KOVA_EXPORT(progressCreatePane),
    KOVA_EXPORT(progressValueGetter),
    KOVA_EXPORT(progressValueSetter),
    KOVA_EXPORT(progressMaximumGetter),
    KOVA_EXPORT(progressMaximumSetter),
    KOVA_EXPORT(tabPanelCreatePane),
    KOVA_EXPORT(tabPanelDefinitionSetter),
    KOVA_EXPORT(tabPanelValueGetter),
    KOVA_EXPORT(tabPanelValueSetter),
    KOVA_EXPORT(tabPanelTextFontSetter),
    KOVA_EXPORT(tabPanelTextSizeSetter),
    KOVA_EXPORT(tabPanelBoldSetter),
    KOVA_EXPORT(tabPanelItalicSetter),
    KOVA_EXPORT(tabPanelUnderlineSetter),
};
}  // namespace

// The count comes from the array's size, so adding or removing a row needs no other change. There
// are 126 rows now: 19 push button, 22 check box, 22 radio, 2 part, 13 group, 6 scroller, 28
// popup, 5 progress and 9 tab panel.
extern const runtime::ExportList controlExports = {slots, int32_t(sizeof slots / sizeof slots[0])};

}  // namespace kova::ui
