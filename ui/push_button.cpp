// PushButton: a native "BUTTON" pane whose click tells the action receivers
// and raises Action. Default and Cancel mark the buttons that Return and
// Escape push; a Default button also shows the default frame.
#include <windows.h>

#include "binding/receiver_list.h"
#include "objects/builtin_classes.h"
#include "ui/events.h"
#include "ui/native_control.h"
#include "ui/standard_control_fields.h"
#include "ui/standard_controls.h"
#include "ui/window_entries.h"

namespace kova::ui {
namespace {

using objects::Object;

// The plain style; setRole switches a Default button to BS_DEFPUSHBUTTON through BM_SETSTYLE.
constexpr DWORD pushButtonStyle = BS_PUSHBUTTON;

// The list lives inside the object at a fixed offset, so the pointer is valid only as long as the
// button object is.
binding::ReceiverList* actionReceivers(Object* button) {
  return &objects::field<binding::ReceiverList>(button, buttonActionReceiversField);
}

class PushButtonPane final : public NativeControlPane {
 public:
  using NativeControlPane::NativeControlPane;
  // Only BN_CLICKED counts; every other notification code is dropped.
  void handleCommand(int32_t code) override {
    if (code == BN_CLICKED) click();
  }
  // The receivers first, then Action; nothing once the window is closing.
  void click() {
    // A pane whose window is closing delivers nothing, not even the receivers.
    if (!live()) return;
    Object* button = control;
    // Locks the button so the handlers cannot free it while this method still uses it; the unlock
    // below pairs with this lock.
    objects::lockObject(button);
    // eventsRunning is raised only around the receivers, not around Action.
    ++eventsRunning;
    binding::broadcastPerformAction(actionReceivers(button));
    --eventsRunning;
    // live() is checked again because a receiver may have closed the window.
    if (live()) raiseEvent(button, "Action");
    objects::unlockObject(button);
  }
};

// The class destructor drops the caption and font fields and every action receiver.
void destroyPushButton(void* object, objects::ClassRecord*) {
  auto* button = static_cast<Object*>(object);
  releaseTextFields(button);
  binding::removeAllReceivers(actionReceivers(button));
}

// The first usable button of the window with that flag set.
PushButtonPane* flaggedButton(Pane* window, int32_t flagField) {
  // Every pane is visited, but only the first match is kept. The engine's own visible, enabled and
  // flag state must agree with what Windows reports. The result is null when no button qualifies.
  PushButtonPane* found = nullptr;
  forEachPane(window, [&](Pane* pane) {
    auto* button = dynamic_cast<PushButtonPane*>(pane);
    if (!found && button && button->live() && button->visible && button->enabled && button->handle &&
        IsWindowVisible(button->handle) && IsWindowEnabled(button->handle) &&
        objects::field<uint8_t>(button->control, flagField))
      found = button;
  });
  return found;
}

void setRole(Object* button, int32_t flagField, int32_t on) {
  if (!button) return;
  // Only the low byte of on counts: on = 1 gives true, but on = 256 gives (256 & 0xFF) = 0, so
  // false.
  objects::field<uint8_t>(button, flagField) = (on & 0xFF) != 0;
  auto* pane = nativePaneOf<PushButtonPane>(button);
  // Only Default changes the look; Cancel is only a flag. With no pane yet, only the flag is
  // stored, and pushButtonCreatePane applies the frame later.
  if (pane && flagField == buttonDefaultField)
    SendMessageA(pane->handle, BM_SETSTYLE, (on & 0xFF) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

}  // namespace

// Returns true whenever a qualifying button was found and clicked; a null window gives false.
bool pushDefaultButton(Pane* window) {
  PushButtonPane* button = window ? flaggedButton(window, buttonDefaultField) : nullptr;
  if (button) button->click();
  return button != nullptr;
}

bool pushCancelButton(Pane* window) {
  PushButtonPane* button = window ? flaggedButton(window, buttonCancelField) : nullptr;
  if (button) button->click();
  return button != nullptr;
}

void registerPushButton() {
  objects::ClassRecord* record = objects::findBuiltinClass("PushButton");
  record->destructor = destroyPushButton;
  addBuiltinHandler(record, "CreatePane", entryOf(&pushButtonCreatePane));
  objects::addProperty(record, "Caption", &stringValueType, false, entryOf(&pushButtonTitleGetter),
                       entryOf(&pushButtonTitleSetter), computedProperty);
  objects::addProperty(record, "Default", &booleanValueType, false, entryOf(&byteFieldGetter),
                       entryOf(&pushButtonDefaultSetter), buttonDefaultField);
  objects::addProperty(record, "Cancel", &booleanValueType, false, entryOf(&byteFieldGetter),
                       entryOf(&pushButtonCancelSetter), buttonCancelField);
  addTextAttributeProperties(record, KOVA_TEXT_ATTRIBUTE_LIST(pushButton));
  objects::addMethod(record, "Push", entryOf(&pushButtonPush), nullptr);
  objects::addMethod(record, "addActionNotificationReceiver", entryOf(&pbAddActionNotificationReceiver), nullptr);
  objects::addMethod(record, "removeActionNotificationReceiver", entryOf(&pbRemoveActionNotificationReceiver),
                     nullptr);
  objects::addMethod(record, "PerformAction", entryOf(&pbPerformAction), nullptr);
  objects::addInterface(record, objects::findBuiltinClass("actionSource"));
  objects::addInterface(record, objects::findBuiltinClass("actionNotificationReceiver"));
  objects::declareEvent(record, "Action", "", "");
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

KOVA_TEXT_ATTRIBUTE_ENTRIES(pushButton)

extern "C" {

void pushButtonCreatePane(Object* button) {
  auto* pane = new ui::PushButtonPane(button);
  const char* caption = kova::values::stringCText(kova::objects::field<KovaString*>(button, ui::captionField));
  // If the native control cannot be made, nothing else is applied to it.
  if (!ui::makeNativePane(button, pane, caption, "BUTTON", ui::pushButtonStyle)) return;
  pane->showCaption(caption, true, false);
  pane->applyFont();
  // A Default flag stored before creation gets its frame here; Cancel needs no visible change.
  if (kova::objects::field<uint8_t>(button, ui::buttonDefaultField)) ui::setRole(button, ui::buttonDefaultField, 1);
}

KovaString* pushButtonTitleGetter(Object* button) { return ui::captionOf(button); }

// The caption is stored even without a pane, so pushButtonCreatePane shows it once the control is
// made.
void pushButtonTitleSetter(Object* button, KovaString* caption) {
  ui::storeCaption(button, caption);
  if (auto* pane = ui::nativePaneOf<ui::PushButtonPane>(button))
    pane->showCaption(kova::values::stringCText(caption), true);
}

// The middle argument, the property's field offset, is ignored; the role picks the field itself.
void pushButtonDefaultSetter(Object* button, int32_t, int32_t on) { ui::setRole(button, ui::buttonDefaultField, on); }
void pushButtonCancelSetter(Object* button, int32_t, int32_t on) { ui::setRole(button, ui::buttonCancelField, on); }

// Push lives on the pane, so it does nothing before CreatePane has run.
void pushButtonPush(Object* button) {
  if (auto* pane = ui::nativePaneOf<ui::PushButtonPane>(button)) pane->click();
}

void pbAddActionNotificationReceiver(Object* button, Object* receiver) {
  if (button) kova::binding::addReceiver(ui::actionReceivers(button), receiver);
}
void pbRemoveActionNotificationReceiver(Object* button, Object* receiver) {
  if (button) kova::binding::removeReceiver(ui::actionReceivers(button), receiver);
}
// PerformAction is the same as Push: the receivers, then Action.
void pbPerformAction(Object* button) { pushButtonPush(button); }

}
