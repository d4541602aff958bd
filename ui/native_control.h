// What every standard native control shares: its pane (a control pane that
// knows its control object and has replaced its window's procedure), the
// caption with its mnemonic, the control font, and the rule that no event
// reaches a control whose window is closing. A pane borrows its control:
// the window's registry holds the control for as long as the pane can hear
// from Windows, and a pane whose window is closing raises nothing.
#pragma once
#include <windows.h>

#include <cstdint>

#include "objects/object.h"
#include "ui/control_pane.h"
#include "ui/window_object.h"
#include "values/string.h"

namespace kova::ui {

class NativeControlPane : public ControlPane {
 public:
  explicit NativeControlPane(objects::Object* control) : control(control) {}
  // Puts the class's own window procedure back and drops the mnemonics.
  ~NativeControlPane() override;

  bool acceptsFocus() override { return handle && visible && enabled; }
  // Messages taken before the class's own procedure sees them.
  virtual bool subclassMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

  // True while events may be raised: the pane is not disposed and its
  // window is not closing.
  bool live();
  // Sets the window text (unless the window was just made with it) and,
  // when `mnemonic`, registers "Alt+" and the caption's mnemonic as the
  // button accelerator of the window.
  void showCaption(const char* caption, bool mnemonic, bool setText = true);
  // Gives the window the font of the control's text fields.
  void applyFont();

  objects::Object* control;
  WNDPROC classProcedure = nullptr;
  HFONT font = nullptr;   // one reference in the shared font cache
};

// Makes `pane` with that Win32 class and style for the control, from the
// control's bounds, TabPanelIndex and window, replaces its window procedure
// and stores it in the control. Null (and `pane` deleted) when the control
// has no open window or the window cannot be made.
NativeControlPane* makeNativePane(objects::Object* control, NativeControlPane* pane, const char* caption,
                                  const char* className, DWORD style, DWORD extendedStyle = 0);
// The control's pane when it is a live native pane of this kind, else null.
template <typename PaneType>
PaneType* nativePaneOf(objects::Object* control);

// The font of a control's text fields from the shared font cache, with one
// reference for the caller: TextFont (empty: "System") through the face name
// table, TextSize in points (0: the usual 8), Bold, Italic, Underline.
HFONT acquireControlFont(objects::Object* control);

// The text attribute entries shared by the text controls: TextFont, TextSize,
// Bold, Italic and Underline, stored in the control and given to the pane.
values::String* textFontOf(objects::Object* control);
void setTextAttribute(objects::Object* control, int32_t fieldOffset, uint32_t value);

// The caption stored at captionField, counted.
values::String* captionOf(objects::Object* control);
void storeCaption(objects::Object* control, values::String* caption);

// Events are raised on a control held for the duration: a handler that
// closes the window releases the registry, not the control being handled.
bool raiseControlEvent(objects::Object* control, const char* name);

// Member registration shared by the control classes.
extern const objects::ValueType stringValueType, integerValueType, booleanValueType;
constexpr int32_t computedProperty = -1;
template <typename Entry>
const void* entryOf(Entry entry) {
  return reinterpret_cast<const void*>(entry);
}
// TextFont, TextSize, Bold, Italic and Underline with the ten entries in
// that order (getter, setter for each).
void addTextAttributeProperties(objects::ClassRecord* record, const void* const (&entries)[10]);
// The built-in code of an event (CreatePane) on the class record.
void addBuiltinHandler(objects::ClassRecord* record, const char* event, const void* code);
// Releases the caption and TextFont strings (a destructor's part).
void releaseTextFields(objects::Object* control);

// Runs `visit` on each control pane of the window pane's tree.
template <typename Visit>
void forEachPane(Pane* root, Visit visit) {
  for (Pane* child = root->firstChild; child; child = child->nextSibling) {
    visit(child);
    forEachPane(child, visit);
  }
}

template <typename PaneType>
PaneType* nativePaneOf(objects::Object* control) {
  Pane* pane = control ? controlPane(control) : nullptr;
  return dynamic_cast<PaneType*>(pane);
}

}  // namespace kova::ui

// The ten text attribute entries of one control family (prefix + TextFont,
// TextSize, Bold, Italic, Underline + Getter / Setter). Each takes the field
// offset its property record carries, like the generic field accessors.
#define KOVA_TEXT_ATTRIBUTE_ENTRIES(prefix)                                                                \
  extern "C" KovaString* prefix##TextFontGetter(KovaObject* c, int32_t) { return kova::ui::textFontOf(c); } \
  extern "C" void prefix##TextFontSetter(KovaObject* c, int32_t f, KovaString* v) {                        \
    kova::ui::setTextAttribute(c, f, uint32_t(uintptr_t(v)));                                              \
  }                                                                                                         \
  extern "C" int32_t prefix##TextSizeGetter(KovaObject* c, int32_t f) {                                     \
    return c ? kova::objects::field<int32_t>(c, f) : 0;                                                     \
  }                                                                                                         \
  extern "C" void prefix##TextSizeSetter(KovaObject* c, int32_t f, int32_t v) {                             \
    kova::ui::setTextAttribute(c, f, uint32_t(v));                                                          \
  }                                                                                                         \
  extern "C" uint8_t prefix##BoldGetter(KovaObject* c, int32_t f) {                                         \
    return c ? kova::objects::field<uint8_t>(c, f) : 0;                                                     \
  }                                                                                                         \
  extern "C" void prefix##BoldSetter(KovaObject* c, int32_t f, int32_t v) {                                 \
    kova::ui::setTextAttribute(c, f, uint32_t(v));                                                          \
  }                                                                                                         \
  extern "C" uint8_t prefix##ItalicGetter(KovaObject* c, int32_t f) {                                       \
    return c ? kova::objects::field<uint8_t>(c, f) : 0;                                                     \
  }                                                                                                         \
  extern "C" void prefix##ItalicSetter(KovaObject* c, int32_t f, int32_t v) {                               \
    kova::ui::setTextAttribute(c, f, uint32_t(v));                                                          \
  }                                                                                                         \
  extern "C" uint8_t prefix##UnderlineGetter(KovaObject* c, int32_t f) {                                    \
    return c ? kova::objects::field<uint8_t>(c, f) : 0;                                                     \
  }                                                                                                         \
  extern "C" void prefix##UnderlineSetter(KovaObject* c, int32_t f, int32_t v) {                            \
    kova::ui::setTextAttribute(c, f, uint32_t(v));                                                          \
  }

#define KOVA_TEXT_ATTRIBUTE_LIST(prefix)                                                          \
  {                                                                                               \
    kova::ui::entryOf(&prefix##TextFontGetter), kova::ui::entryOf(&prefix##TextFontSetter),       \
        kova::ui::entryOf(&prefix##TextSizeGetter), kova::ui::entryOf(&prefix##TextSizeSetter),   \
        kova::ui::entryOf(&prefix##BoldGetter), kova::ui::entryOf(&prefix##BoldSetter),           \
        kova::ui::entryOf(&prefix##ItalicGetter), kova::ui::entryOf(&prefix##ItalicSetter),       \
        kova::ui::entryOf(&prefix##UnderlineGetter), kova::ui::entryOf(&prefix##UnderlineSetter), \
  }
