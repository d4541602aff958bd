// ProgressBar: a native "msctls_progress32" pane showing Value within the
// range 0 ... Maximum; both are kept in the object and given to the control.
#include <windows.h>
#include <commctrl.h>

#include "objects/builtin_classes.h"
#include "ui/native_control.h"
#include "ui/standard_control_fields.h"
#include "ui/standard_control_registration.h"
#include "ui/standard_controls.h"

namespace kova::ui {
namespace {

using objects::Object;

// A pane type that only overrides acceptsFocus to report that it never takes focus.
class ProgressPane final : public NativeControlPane {
 public:
  using NativeControlPane::NativeControlPane;
  bool acceptsFocus() override { return false; }
};

// Copies both stored fields to the control: the range is 0 ... Maximum, because wParam is always
// 0. The range is set before the position, so the position is judged against the new Maximum
// rather than the old one. It does nothing until the pane exists, so setters used before
// CreatePane only store.
void showProgress(Object* bar) {
  auto* pane = nativePaneOf<ProgressPane>(bar);
  if (!pane) return;
  SendMessageA(pane->handle, PBM_SETRANGE32, 0, objects::field<int32_t>(bar, progressMaximumField));
  SendMessageA(pane->handle, PBM_SETPOS, WPARAM(objects::field<int32_t>(bar, progressValueField)), 0);
}

}  // namespace

void registerProgressBar() {
  objects::ClassRecord* record = objects::findBuiltinClass("ProgressBar");
  addBuiltinHandler(record, "CreatePane", entryOf(&progressCreatePane));
  objects::addProperty(record, "Value", &integerValueType, false, entryOf(&progressValueGetter),
                       entryOf(&progressValueSetter), computedProperty);
  objects::addProperty(record, "Maximum", &integerValueType, false, entryOf(&progressMaximumGetter),
                       entryOf(&progressMaximumSetter), computedProperty);
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

extern "C" {

void progressCreatePane(Object* bar) {
  // Values set before the pane existed are given to the control only once makeNativePane succeeds.
  if (ui::makeNativePane(bar, new ui::ProgressPane(bar), "", PROGRESS_CLASSA, 0)) ui::showProgress(bar);
}
int32_t progressValueGetter(Object* bar) { return bar ? kova::objects::field<int32_t>(bar, ui::progressValueField) : 0; }
// A null bar is ignored. Otherwise the field is written first, so the object keeps the value even
// when there is no pane to show it.
void progressValueSetter(Object* bar, int32_t value) {
  if (!bar) return;
  kova::objects::field<int32_t>(bar, ui::progressValueField) = value;
  ui::showProgress(bar);
}
int32_t progressMaximumGetter(Object* bar) {
  return bar ? kova::objects::field<int32_t>(bar, ui::progressMaximumField) : 0;
}
// Maximum sets only the top of the range; the bottom stays 0.
void progressMaximumSetter(Object* bar, int32_t maximum) {
  if (!bar) return;
  kova::objects::field<int32_t>(bar, ui::progressMaximumField) = maximum;
  ui::showProgress(bar);
}

}
