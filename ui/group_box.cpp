// GroupBox: a native "BUTTON" pane of the group-box style. Native controls
// made later inside its bounds become children of its window (except combo
// boxes, rich edits, sliders and scroll bars); their notifications reach the
// top-level window through the replaced window procedure.
#include <windows.h>

#include "objects/builtin_classes.h"
#include "ui/native_control.h"
#include "ui/standard_control_fields.h"
#include "ui/standard_control_registration.h"
#include "ui/standard_controls.h"

namespace kova::ui {
namespace {

constexpr DWORD groupBoxStyle = BS_GROUPBOX;

class GroupPane final : public NativeControlPane {
 public:
  using NativeControlPane::NativeControlPane;
  bool acceptsFocus() override { return false; }
};

void destroyGroupBox(void* object, objects::ClassRecord*) { releaseTextFields(static_cast<objects::Object*>(object)); }

}  // namespace

void registerGroupBox() {
  static const void* const text[10] = KOVA_TEXT_ATTRIBUTE_LIST(group);
  objects::ClassRecord* record = objects::findBuiltinClass("GroupBox");
  record->destructor = destroyGroupBox;
  addBuiltinHandler(record, "CreatePane", entryOf(&groupCreatePane));
  objects::addProperty(record, "Caption", &stringValueType, false, entryOf(&groupCaptionGetter),
                       entryOf(&groupCaptionSetter), computedProperty);
  addTextAttributeProperties(record, text);
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

KOVA_TEXT_ATTRIBUTE_ENTRIES(group)

extern "C" {

void groupCreatePane(Object* group) {
  const char* caption = kova::values::stringCText(kova::objects::field<KovaString*>(group, ui::captionField));
  auto* pane = ui::makeNativePane(group, new ui::GroupPane(group), caption, "BUTTON", ui::groupBoxStyle);
  if (pane) pane->applyFont();
}

KovaString* groupCaptionGetter(Object* group) { return ui::captionOf(group); }

void groupCaptionSetter(Object* group, KovaString* caption) {
  ui::storeCaption(group, caption);
  if (auto* pane = ui::nativePaneOf<ui::GroupPane>(group)) pane->showCaption(kova::values::stringCText(caption), false);
}

}
