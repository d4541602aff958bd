// The standard native controls (buttons, check boxes, radio buttons, group
// boxes, popup menus, scroll bars, sliders, progress bars, tab panels): what
// the rest of the engine may use of them, and the entries compiled code calls.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "ui/pane.h"
#include "values/string.h"

namespace kova::ui {

// Adds each standard control class's CreatePane handler and members to its
// built-in class record.
void registerStandardControls();

// Return and Escape in a window: push its visible, enabled default (cancel)
// push button; false when it has none.
bool pushDefaultButton(Pane* window);
// Works like pushDefaultButton, for the button with Cancel set.
bool pushCancelButton(Pane* window);

// Shows the controls that lie wholly inside each tab panel of the window on
// the panel's current page and hides those of the other pages.
void showTabPanelPages(objects::Object* window);

}  // namespace kova::ui

using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

// Declares ten entries for one control prefix, a getter and setter each for font, size, bold,
// italic and underline. For example, prefix pushButton gives pushButtonTextFontGetter through
// pushButtonUnderlineSetter.
#define KOVA_DECLARE_TEXT_ATTRIBUTE_ENTRIES(prefix)                  \
  KovaString* prefix##TextFontGetter(KovaObject* c, int32_t f);      \
  void prefix##TextFontSetter(KovaObject* c, int32_t f, KovaString* v); \
  int32_t prefix##TextSizeGetter(KovaObject* c, int32_t f);          \
  void prefix##TextSizeSetter(KovaObject* c, int32_t f, int32_t v);  \
  uint8_t prefix##BoldGetter(KovaObject* c, int32_t f);              \
  void prefix##BoldSetter(KovaObject* c, int32_t f, int32_t v);      \
  uint8_t prefix##ItalicGetter(KovaObject* c, int32_t f);            \
  void prefix##ItalicSetter(KovaObject* c, int32_t f, int32_t v);    \
  uint8_t prefix##UnderlineGetter(KovaObject* c, int32_t f);         \
  void prefix##UnderlineSetter(KovaObject* c, int32_t f, int32_t v);

extern "C" {
// PushButton.
void pushButtonCreatePane(KovaObject* button);
// Returns the stored caption, which is kept whether or not the pane exists.
KovaString* pushButtonTitleGetter(KovaObject* button);
// Stores the caption, and shows it too when the native control exists.
void pushButtonTitleSetter(KovaObject* button, KovaString* caption);
// The offset argument is ignored; a nonzero low byte of on sets Default and, once the pane exists,
// the default frame.
void pushButtonDefaultSetter(KovaObject* button, int32_t fieldOffset, int32_t on);
// Sets only the Cancel flag, from the low byte of on; the button's look does not change.
void pushButtonCancelSetter(KovaObject* button, int32_t fieldOffset, int32_t on);
KOVA_DECLARE_TEXT_ATTRIBUTE_ENTRIES(pushButton)
void pushButtonPush(KovaObject* button);
// A null button is ignored; the list lives inside the button object.
void pbAddActionNotificationReceiver(KovaObject* button, KovaObject* receiver);
void pbRemoveActionNotificationReceiver(KovaObject* button, KovaObject* receiver);
// The same as pushButtonPush: nothing happens before the pane exists.
void pbPerformAction(KovaObject* button);

// CheckBox.
void checkBoxCreatePane(KovaObject* box);
KovaString* checkBoxTitleGetter(KovaObject* box);
void checkBoxTitleSetter(KovaObject* box, KovaString* caption);
uint8_t checkBoxValueGetter(KovaObject* box);
void checkBoxValueSetter(KovaObject* box, int32_t value);
KOVA_DECLARE_TEXT_ATTRIBUTE_ENTRIES(checkBox)
uint8_t checkBoxGetBoolean(KovaObject* box);
void checkBoxSetBoolean(KovaObject* box, int32_t value);
void checkBoxAddActionNotificationReceiver(KovaObject* box, KovaObject* receiver);
void checkBoxRemoveActionNotificationReceiver(KovaObject* box, KovaObject* receiver);
void checkBoxAddDataNotificationReceiver(KovaObject* box, KovaObject* receiver);
void checkBoxRemoveDataNotificationReceiver(KovaObject* box, KovaObject* receiver);
KovaObject* checkBoxGetBoundPart(KovaObject* box, KovaString* name);

// RadioButton.
void radioCreatePane(KovaObject* radio);
KovaString* radioTitleGetter(KovaObject* radio);
void radioTitleSetter(KovaObject* radio, KovaString* caption);
uint8_t radioValueGetter(KovaObject* radio);
void radioValueSetter(KovaObject* radio, int32_t value);
KOVA_DECLARE_TEXT_ATTRIBUTE_ENTRIES(radio)
uint8_t radioGetBoolean(KovaObject* radio);
void radioSetBoolean(KovaObject* radio, int32_t value);
void radioAddActionNotificationReceiver(KovaObject* radio, KovaObject* receiver);
void radioRemoveActionNotificationReceiver(KovaObject* radio, KovaObject* receiver);
void radioAddDataNotificationReceiver(KovaObject* radio, KovaObject* receiver);
void radioRemoveDataNotificationReceiver(KovaObject* radio, KovaObject* receiver);
KovaObject* radioGetBoundPart(KovaObject* radio, KovaString* name);

// The Checked and Unchecked parts of check boxes and radio buttons.
void checkPartAddActionNotificationReceiver(KovaObject* part, KovaObject* receiver);
void checkPartRemoveActionNotificationReceiver(KovaObject* part, KovaObject* receiver);

// GroupBox.
void groupCreatePane(KovaObject* group);
KovaString* groupCaptionGetter(KovaObject* group);
void groupCaptionSetter(KovaObject* group, KovaString* caption);
KOVA_DECLARE_TEXT_ATTRIBUTE_ENTRIES(group)

// Slider and ScrollBar; selectors 0 ... 4: Minimum, Value, Maximum, LineStep, PageStep.
void sliderCreatePane(KovaObject* slider);
// Uses the same creation path as sliderCreatePane, with the system scroll bar class. The
// orientation comes from the bounds.
void scrollBarCreatePane(KovaObject* bar);
// Returns 0 for a null object or a selector outside 0 ... 4. Otherwise it reads the control when
// its pane exists and the object when it does not; a scroll bar's steps always come from the
// object.
int32_t scrollerPropGetter(KovaObject* scroller, int32_t selector);
// Ignores the same bad input as the getter. Setting Value before the pane exists only stores it
// and raises no ValueChanged. With a pane, any change that moves the position raises it once.
void scrollerPropSetter(KovaObject* scroller, int32_t selector, int32_t value);
// Returns the byte at the given field offset.
uint8_t paneBoolGetter(KovaObject* control, int32_t fieldOffset);
// Stores 1 when the low byte of value is nonzero, else 0.
void paneBoolSetter(KovaObject* control, int32_t fieldOffset, int32_t value);

// PopupMenu.
void popupCreatePane(KovaObject* popup);
KOVA_DECLARE_TEXT_ATTRIBUTE_ENTRIES(popup)
int32_t RuntimePopupCountGetter(KovaObject* popup);
int32_t RuntimePopupSelectionGetter(KovaObject* popup);
void RuntimePopupSelectionSetter(KovaObject* popup, int32_t row);
KovaString* popupTextGetter(KovaObject* popup);
void popupInitialValueSetter(KovaObject* popup, int32_t fieldOffset, KovaString* rows);
void RuntimePopupEmpty(KovaObject* popup);
void RuntimePopupAddRow(KovaObject* popup, KovaString* text);
void RuntimePopupAddSeparator(KovaObject* popup);
void RuntimePopupInsertRow(KovaObject* popup, int32_t row, KovaString* text);
void RuntimePopupRemoveRow(KovaObject* popup, int32_t row);
KovaString* RuntimePopupGetRow(KovaObject* popup, int32_t row);
void RuntimePopupSetRow(KovaObject* popup, int32_t row, KovaString* text);
KovaObject* RuntimePopupGetRowTag(KovaObject* popup, int32_t row);
void RuntimePopupSetRowTag(KovaObject* popup, int32_t row, KovaObject* tag);
KovaString* popupGetString(KovaObject* popup);
void popupAddDataNotificationReceiver(KovaObject* popup, KovaObject* receiver);
void popupRemoveDataNotificationReceiver(KovaObject* popup, KovaObject* receiver);

// ProgressBar.
void progressCreatePane(KovaObject* bar);
// Returns the object's stored field, not the control's position; a null bar gives 0.
int32_t progressValueGetter(KovaObject* bar);
// Stores the value, then shows both range and position when the pane exists.
void progressValueSetter(KovaObject* bar, int32_t value);
int32_t progressMaximumGetter(KovaObject* bar);
// A null bar gives 0.
void progressMaximumSetter(KovaObject* bar, int32_t maximum);

// TabPanel.
void tabPanelCreatePane(KovaObject* panel);
void tabPanelDefinitionSetter(KovaObject* panel, int32_t fieldOffset, KovaString* definition);
int32_t tabPanelValueGetter(KovaObject* panel);
void tabPanelValueSetter(KovaObject* panel, int32_t value);
void tabPanelTextFontSetter(KovaObject* c, int32_t f, KovaString* v);
void tabPanelTextSizeSetter(KovaObject* c, int32_t f, int32_t v);
void tabPanelBoldSetter(KovaObject* c, int32_t f, int32_t v);
void tabPanelItalicSetter(KovaObject* c, int32_t f, int32_t v);
void tabPanelUnderlineSetter(KovaObject* c, int32_t f, int32_t v);
}
