// EditField: a rich-edit control ("RichEdit" from RICHED32.DLL, loaded once
// for the process) in a native control pane. The object keeps every
// property while there is no pane; once the pane exists the control is the
// truth for the text, the selection and the character formats, and the
// object's Text follows each change of the control. TextChange and
// SelChange are each kept from re-entering their own handler by a guard
// byte in the object.
#pragma once
#include <windows.h>
#include <richedit.h>

#include <cstdint>

#include "objects/object.h"
#include "ui/native_control.h"
#include "ui/standard_control_fields.h"
#include "values/string.h"

namespace kova::ui {

// Fields after the 100 bytes of Control and RectControl. The text and font
// share the layout of the other text controls (Text where they keep their
// caption), so the shared font entries serve the edit field too. Stored
// properties are read and written by compiled code at these offsets.
constexpr int32_t editTextField = captionField;           // String
constexpr int32_t editReadOnlyField = 120, editPasswordField = 121, editBorderField = 122,
                  editMultiLineField = 123, editStyledField = 124, editAcceptTabsField = 125,
                  editLiveUpdateField = 126, editUseFocusRingField = 127, editScrollBarField = 128;
constexpr int32_t editHasBackColorField = 129;            // BackColor was given; else the system's
constexpr int32_t editInTextChangeField = 130, editInSelChangeField = 131;
constexpr int32_t editLimitTextField = 132;               // 0: no limit
constexpr int32_t editTextColorField = 136, editBackColorField = 140;   // 0x00RRGGBB
constexpr int32_t editFieldInstanceBytes = 144;

// The face every styled text starts from, and the one TextStyleData names
// are compared with first.
constexpr const char* baseFace = "MS Sans Serif";

class EditFieldPane final : public NativeControlPane {
 public:
  using NativeControlPane::NativeControlPane;
  ~EditFieldPane() override;

  void handleCommand(int32_t code) override;
  void handleNotify(NMHDR* header) override;
  bool handleKey(const KeyRecord& key) override;
  void takeFocus() override;
  void loseFocus() override;
  bool wantsReturn() override;
  bool wantsTab() override;
  bool menuCommand(objects::Object* item) override;
  void enableMenuItems() override;

  // Replaces the whole text; TextChange follows even when the control
  // itself says nothing of a change made from code.
  void setText(const char* text);
  // The control's text, counted.
  values::String* text();
  // Applies the object's font, colours, limit and states to the control.
  void applyFieldFont();
  void applyColours();
  void applyLimit();
  void applyStates();

  // Event mask saved and cleared while the engine walks the text itself.
  DWORD quiet();
  void restore(DWORD mask);

  CHARRANGE selection();
  void select(int32_t start, int32_t end);
  bool hasSelection();

 private:
  void raiseGuarded(const char* event, int32_t guardField);
  bool changeSeen = false;   // set by EN_CHANGE while setText runs
};

// The field's live pane, or null.
EditFieldPane* editPaneOf(objects::Object* field);

// Character formats of the selection, and of every character.
CHARFORMATA selectionFormat(EditFieldPane* pane, DWORD mask);
void setSelectionFormat(EditFieldPane* pane, CHARFORMATA format);
void setWholeFormat(EditFieldPane* pane, CHARFORMATA format);

// 0x00RRGGBB to a Win32 colour and back.
inline COLORREF toColorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
inline uint32_t fromColorRef(COLORREF colour) {
  return (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
}

// Member registration, by concern.
void registerEditField();
void registerStyledTextPrinter();

}  // namespace kova::ui

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

void editCreatePane(KovaObject* field);
KovaString* editTextGetter(KovaObject* field);
void editTextSetter(KovaObject* field, KovaString* text);
KovaString* editTextStyleDataGetter(KovaObject* field);
uint8_t editBorderGetter(KovaObject* field);
void editBorderSetter(KovaObject* field, int32_t on);
uint8_t editMultiLineGetter(KovaObject* field);
void editMultiLineSetter(KovaObject* field, int32_t on);
uint8_t editReadOnlyGetter(KovaObject* field);
void editReadOnlySetter(KovaObject* field, int32_t on);
uint8_t editPasswordGetter(KovaObject* field);
void editPasswordSetter(KovaObject* field, int32_t on);
void editTextColorSetter(KovaObject* field, int32_t fieldOffset, int32_t colour);
void editBackColorSetter(KovaObject* field, int32_t fieldOffset, int32_t colour);
uint8_t editScrollBarGetter(KovaObject* field);
void editScrollBarSetter(KovaObject* field, int32_t on);
KovaString* editTextFontGetter(KovaObject* c, int32_t f);
void editTextFontSetter(KovaObject* c, int32_t f, KovaString* v);
int32_t editTextSizeGetter(KovaObject* c, int32_t f);
void editTextSizeSetter(KovaObject* c, int32_t f, int32_t v);
uint8_t editBoldGetter(KovaObject* c, int32_t f);
void editBoldSetter(KovaObject* c, int32_t f, int32_t v);
uint8_t editItalicGetter(KovaObject* c, int32_t f);
void editItalicSetter(KovaObject* c, int32_t f, int32_t v);
uint8_t editUnderlineGetter(KovaObject* c, int32_t f);
void editUnderlineSetter(KovaObject* c, int32_t f, int32_t v);
int32_t editSelStartGetter(KovaObject* field);
void editSelStartSetter(KovaObject* field, int32_t start);
int32_t editSelLengthGetter(KovaObject* field);
void editSelLengthSetter(KovaObject* field, int32_t length);
KovaString* editSelTextGetter(KovaObject* field);
void editSelTextSetter(KovaObject* field, KovaString* text);
int32_t editLimitTextGetter(KovaObject* field);
void editLimitTextSetter(KovaObject* field, int32_t limit);
uint8_t editSelBoldGetter(KovaObject* field);
void editSelBoldSetter(KovaObject* field, int32_t on);
uint8_t editSelUnderlineGetter(KovaObject* field);
void editSelUnderlineSetter(KovaObject* field, int32_t on);
uint8_t editSelItalicGetter(KovaObject* field);
void editSelItalicSetter(KovaObject* field, int32_t on);
uint8_t editSelOutlineGetter(KovaObject* field);
void editSelOutlineSetter(KovaObject* field, int32_t on);
uint8_t editSelShadowGetter(KovaObject* field);
void editSelShadowSetter(KovaObject* field, int32_t on);
uint8_t editSelCondenseGetter(KovaObject* field);
void editSelCondenseSetter(KovaObject* field, int32_t on);
uint8_t editSelExtendGetter(KovaObject* field);
void editSelExtendSetter(KovaObject* field, int32_t on);
uint8_t editSelPlainGetter(KovaObject* field);
void editSelPlainSetter(KovaObject* field, int32_t on);
KovaString* editSelTextFontGetter(KovaObject* field);
void editSelTextFontSetter(KovaObject* field, KovaString* face);
int32_t editSelTextSizeGetter(KovaObject* field);
void editSelTextSizeSetter(KovaObject* field, int32_t points);
int32_t editSelTextColorGetter(KovaObject* field);
void editSelTextColorSetter(KovaObject* field, int32_t colour);
void editToggleSelectionBold(KovaObject* field);
void editToggleSelectionUnderline(KovaObject* field);
void editToggleSelectionItalic(KovaObject* field);
void editToggleSelectionShadow(KovaObject* field);
void editToggleSelectionOutline(KovaObject* field);
void editToggleSelectionCondense(KovaObject* field);
void editToggleSelectionExtend(KovaObject* field);
void editSetTextAndStyle(KovaObject* field, KovaString* text, KovaString* styleData);
void editSetString(KovaObject* field, KovaString* text);
int32_t editScrollPositionGetter(KovaObject* field);
void editScrollPositionSetter(KovaObject* field, int32_t line);
int32_t editLineNumAtCharPos(KovaObject* field, int32_t position);
int32_t editCharPosAtLineNum(KovaObject* field, int32_t line);
KovaObject* editStyleTextPrinter(KovaObject* field, KovaObject* graphics);
void editCopyToClipboard(KovaObject* field);
void editPasteFromClipboard(KovaObject* field);
int32_t FolderItemOpenStyledEditField(KovaObject* file, KovaObject* field);
void FolderItemSaveStyledEditField(KovaObject* file, KovaObject* field);
uint8_t styledPrinterEOF(KovaObject* printer);
void styledPrinterWidthSetter(KovaObject* printer, int32_t width);
void styledPrinterDrawBlock(KovaObject* printer, int32_t x, int32_t y, int32_t height);
}
