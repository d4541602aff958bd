// The fields of the standard control objects after the 100 bytes of Control
// and RectControl. Stored properties are read and written by compiled code
// at these offsets (they are published in the classes' member tables), so
// they cannot change without a compatibility break.
#pragma once
#include <cstdint>

#include "ui/window_object.h"

namespace kova::ui {

// Text controls (push button, check box, radio button, group box, popup
// menu, tab panel): caption and font, then the font made for the pane.
constexpr int32_t captionField = 100;            // String
constexpr int32_t textFontField = 104;           // String
constexpr int32_t textSizeField = 108;           // 32-bit, 0: the system's size
constexpr int32_t boldField = 112, italicField = 113, underlineField = 114;
constexpr int32_t textBlockBytes = 120;

// PushButton.
constexpr int32_t buttonDefaultField = 120, buttonCancelField = 121;
constexpr int32_t buttonActionReceiversField = 124;    // ReceiverList
constexpr int32_t pushButtonInstanceBytes = 128;

// CheckBox and RadioButton.
constexpr int32_t checkValueField = 120;
constexpr int32_t checkInActionField = 121;
constexpr int32_t checkActionReceiversField = 124;     // ReceiverList
constexpr int32_t checkDataReceiversField = 128;       // ReceiverList
constexpr int32_t checkCheckedPartField = 132;         // Sys$CheckBoxAction, one reference
constexpr int32_t checkUncheckedPartField = 136;
constexpr int32_t checkInstanceBytes = 140;

// The bound parts of a check box or radio button ("Checked", "Unchecked"):
// action sources told when the control becomes checked or unchecked.
constexpr int32_t partReceiversField = 24;             // ReceiverList
constexpr int32_t partInstanceBytes = 28;

constexpr int32_t groupBoxInstanceBytes = textBlockBytes;

// PopupMenu (no caption: InitialValue takes its place).
constexpr int32_t popupInitialValueField = 100;        // String
constexpr int32_t popupListIndexField = 120;           // design-time ListIndex, -1: none
constexpr int32_t popupInChangeField = 124;
constexpr int32_t popupDataReceiversField = 128;       // ReceiverList
constexpr int32_t popupInstanceBytes = 132;

// Slider and ScrollBar: Minimum, Value, Maximum, LineStep, PageStep in
// selector order, then LiveScroll.
constexpr int32_t scrollerValuesField = 100;           // five 32-bit values
constexpr int32_t scrollerLiveScrollField = 120;
constexpr int32_t scrollerInValueChangedField = 121;
constexpr int32_t scrollerInstanceBytes = 124;

// ProgressBar.
constexpr int32_t progressValueField = 100, progressMaximumField = 104;
constexpr int32_t progressInstanceBytes = 108;

// TabPanel (no caption: TabDefinition takes its place).
constexpr int32_t tabDefinitionField = 100;            // String
constexpr int32_t tabValueField = 120;
constexpr int32_t tabFacingField = 124;
constexpr int32_t tabSmallTabsField = 128, tabInChangeField = 129;
constexpr int32_t tabPanelInstanceBytes = 132;

}  // namespace kova::ui
