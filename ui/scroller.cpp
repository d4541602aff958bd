// Slider ("msctls_trackbar32") and ScrollBar ("SCROLLBAR"): a pane wider
// than tall is horizontal, else vertical. Minimum, Value, Maximum, LineStep
// and PageStep are read from the control while it exists, else from the
// object. A scroll notification or a new Value raises ValueChanged when the
// value moved, never again while its own handler runs; without LiveScroll
// dragging the thumb changes Value only when it is let go.
#include <windows.h>
#include <commctrl.h>

#include "objects/builtin_classes.h"
#include "ui/events.h"
#include "ui/native_control.h"
#include "ui/standard_control_fields.h"
#include "ui/standard_control_registration.h"
#include "ui/standard_controls.h"
#include "ui/window_entries.h"

namespace kova::ui {
namespace {

using objects::Object;

// The selector values index both the stored fields and the property names in registerScroller, so
// these three orders must stay the same.
enum Selector : int32_t { minimumSelector, valueSelector, maximumSelector, lineStepSelector, pageStepSelector };
constexpr int32_t selectorCount = 5;
constexpr DWORD horizontalSliderStyle = TBS_NOTICKS, verticalSliderStyle = TBS_NOTICKS | TBS_VERT;
constexpr DWORD horizontalBarStyle = SBS_HORZ, verticalBarStyle = SBS_VERT;

// Returns a zeroed SCROLLINFO with cbSize and the mask set, as GetScrollInfo and SetScrollInfo
// expect.
SCROLLINFO scrollInfo(UINT mask) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = mask;
  return info;
}

// Each value takes 4 bytes from scrollerValuesField: LineStep (selector 3) lives at 100 + 4 × 3 =
// 112.
int32_t& stored(Object* scroller, int32_t selector) {
  return objects::field<int32_t>(scroller, scrollerValuesField + 4 * selector);
}

class ScrollerPane final : public NativeControlPane {
 public:
  // slider chooses between trackbar messages and the scroll bar's SCROLLINFO calls for every read
  // and write.
  ScrollerPane(Object* control, bool slider) : NativeControlPane(control), slider(slider) {}
  void handleHScroll(int32_t code) override { scrolled(code); }
  void handleVScroll(int32_t code) override { scrolled(code); }

  // A slider answers all five values from the control. A scroll bar gives only the range and
  // position, so its steps come from the object.
  int32_t read(int32_t selector) {
    if (slider) {
      static constexpr UINT messages[selectorCount] = {TBM_GETRANGEMIN, TBM_GETPOS, TBM_GETRANGEMAX, TBM_GETLINESIZE,
                                                       TBM_GETPAGESIZE};
      return int32_t(SendMessageA(handle, messages[selector], 0, 0));
    }
    SCROLLINFO info = scrollInfo(SIF_RANGE | SIF_POS);
    GetScrollInfo(handle, SB_CTL, &info);
    switch (selector) {
      case minimumSelector: return info.nMin;
      case valueSelector: return info.nPos;
      case maximumSelector: return info.nMax;
      default: return stored(control, selector);   // a scroll bar's steps are the engine's
    }
  }
  // Gives the control every stored value.
  void apply() {
    Object* c = control;
    if (slider) {
      SendMessageA(handle, TBM_SETRANGEMIN, FALSE, stored(c, minimumSelector));
      SendMessageA(handle, TBM_SETRANGEMAX, FALSE, stored(c, maximumSelector));
      SendMessageA(handle, TBM_SETLINESIZE, 0, stored(c, lineStepSelector));
      SendMessageA(handle, TBM_SETPAGESIZE, 0, stored(c, pageStepSelector));
      SendMessageA(handle, TBM_SETPOS, TRUE, stored(c, valueSelector));
      return;
    }
    SCROLLINFO info = scrollInfo(SIF_RANGE | SIF_POS);
    info.nMin = stored(c, minimumSelector);
    info.nMax = stored(c, maximumSelector);
    info.nPos = stored(c, valueSelector);
    SetScrollInfo(handle, SB_CTL, &info, TRUE);
  }

  // A slider has already moved itself, so only its position is read. A scroll bar does not move
  // for line, page, top or bottom, so the new position is computed here and set. For example,
  // Value 40 with PageStep 20 and SB_PAGEUP sets 20.
  void scrolled(int32_t code) {
    if (!live()) return;
    bool liveScroll = objects::field<uint8_t>(control, scrollerLiveScrollField) != 0;
    if (slider) {
      // Without LiveScroll, drag updates are skipped; the release sends another code, which reads
      // the final position. Codes that do not move the thumb reach valueMoved with an unchanged
      // value and raise nothing.
      if (code == TB_THUMBTRACK && !liveScroll) return;
      valueMoved(control, read(valueSelector));
      return;
    }
    int32_t value = read(valueSelector);
    SCROLLINFO track = scrollInfo(SIF_TRACKPOS);
    switch (code) {
      case SB_LINEUP: value -= read(lineStepSelector); break;
      case SB_LINEDOWN: value += read(lineStepSelector); break;
      case SB_PAGEUP: value -= read(pageStepSelector); break;
      case SB_PAGEDOWN: value += read(pageStepSelector); break;
      case SB_THUMBTRACK:
        if (!liveScroll) return;
        [[fallthrough]];
      case SB_THUMBPOSITION:
        // The position during a drag is only in nTrackPos; nPos still holds the old value.
        GetScrollInfo(handle, SB_CTL, &track);
        value = track.nTrackPos;
        break;
      case SB_TOP: value = read(minimumSelector); break;
      case SB_BOTTOM: value = read(maximumSelector); break;
      // Codes such as SB_ENDSCROLL change nothing.
      default: return;
    }
    // The value is read back rather than passed on, so valueMoved sees the position the control
    // actually took, even if it differs from the computed value.
    SetScrollPos(handle, SB_CTL, value, TRUE);
    valueMoved(control, read(valueSelector));
  }

  static void valueMoved(Object* scroller, int32_t value);
  bool slider;
};

// The value is stored before the guards, so the object follows the control even when the event is
// suppressed. The in-handler byte in the object blocks a second ValueChanged while one runs, for
// instance when the handler sets Value itself.
void ScrollerPane::valueMoved(Object* scroller, int32_t value) {
  if (stored(scroller, valueSelector) == value) return;
  stored(scroller, valueSelector) = value;
  auto* pane = nativePaneOf<ScrollerPane>(scroller);
  uint8_t& inHandler = objects::field<uint8_t>(scroller, scrollerInValueChangedField);
  if (inHandler || (pane && !pane->live())) return;
  inHandler = 1;
  raiseControlEvent(scroller, "ValueChanged");
  objects::field<uint8_t>(scroller, scrollerInValueChangedField) = 0;
}

void createScroller(Object* scroller, bool slider) {
  const PaneRect& bounds = controlBounds(scroller);
  // Only strictly wider means horizontal: a 100 × 100 pane is vertical.
  bool horizontal = bounds.width() > bounds.height();
  DWORD style = slider ? (horizontal ? horizontalSliderStyle : verticalSliderStyle)
                       : (horizontal ? horizontalBarStyle : verticalBarStyle);
  auto* pane = static_cast<ScrollerPane*>(makeNativePane(scroller, new ScrollerPane(scroller, slider), "",
                                                         slider ? TRACKBAR_CLASSA : "SCROLLBAR", style));
  // Gives the new control the stored design values, including Value.
  if (pane) pane->apply();
}

void registerScroller(const char* className, const void* createPane) {
  objects::ClassRecord* record = objects::findBuiltinClass(className);
  addBuiltinHandler(record, "CreatePane", createPane);
  // Each property receives its selector as the extra argument that the shared getter and setter
  // are called with.
  const char* names[selectorCount] = {"Minimum", "Value", "Maximum", "LineStep", "PageStep"};
  for (int32_t selector = 0; selector < selectorCount; ++selector)
    objects::addProperty(record, names[selector], &integerValueType, false, entryOf(&scrollerPropGetter),
                         entryOf(&scrollerPropSetter), selector);
  objects::addProperty(record, "LiveScroll", &booleanValueType, false, entryOf(&paneBoolGetter),
                       entryOf(&paneBoolSetter), scrollerLiveScrollField);
  objects::declareEvent(record, "ValueChanged", "", "");
}

}  // namespace

void registerScrollers() {
  registerScroller("Slider", entryOf(&sliderCreatePane));
  registerScroller("ScrollBar", entryOf(&scrollBarCreatePane));
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

extern "C" {

void sliderCreatePane(Object* slider) { ui::createScroller(slider, true); }
void scrollBarCreatePane(Object* bar) { ui::createScroller(bar, false); }

int32_t scrollerPropGetter(Object* scroller, int32_t selector) {
  // A null object or a selector outside 0 ... 4 gives 0.
  if (!scroller || selector < 0 || selector >= ui::selectorCount) return 0;
  if (auto* pane = ui::nativePaneOf<ui::ScrollerPane>(scroller)) return pane->read(selector);
  return ui::stored(scroller, selector);
}

void scrollerPropSetter(Object* scroller, int32_t selector, int32_t value) {
  if (!scroller || selector < 0 || selector >= ui::selectorCount) return;
  auto* pane = ui::nativePaneOf<ui::ScrollerPane>(scroller);
  if (selector != ui::valueSelector) {
    // apply resends the stored Value, so the control's current position is saved first. Without
    // this, changing a step or limit would throw back a position the user had moved to.
    if (pane) ui::stored(scroller, ui::valueSelector) = pane->read(ui::valueSelector);
    ui::stored(scroller, selector) = value;
    if (!pane) return;
    pane->apply();
    // After a range change the control may hold a position other than the stored Value; reading it
    // back lets valueMoved store it and raise ValueChanged.
    ui::ScrollerPane::valueMoved(scroller, pane->read(ui::valueSelector));   // a new range may move it
    return;
  }
  if (!pane) {   // stored until the control exists (design-time values raise nothing)
    ui::stored(scroller, selector) = value;
    return;
  }
  // A slider sets its own position; a scroll bar uses SetScrollPos. Either way the position is
  // then read back from the control.
  if (pane->slider) SendMessageA(pane->handle, TBM_SETPOS, TRUE, value);
  else SetScrollPos(pane->handle, SB_CTL, value, TRUE);
  ui::ScrollerPane::valueMoved(scroller, pane->read(ui::valueSelector));
}

uint8_t paneBoolGetter(Object* control, int32_t fieldOffset) { return byteFieldGetter(control, fieldOffset); }
void paneBoolSetter(Object* control, int32_t fieldOffset, int32_t value) {
  // Stores 1 for any nonzero low byte: 2 becomes 1, and 0x100 becomes 0.
  byteFieldSetter(control, fieldOffset, value & 0xFF ? 1 : 0);
}

}
