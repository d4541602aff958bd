// CheckBox and RadioButton: native "BUTTON" panes whose Value follows their
// check state. A click (or a mnemonic) changes the state, Value follows it,
// and unless the control is already inside its Action handler or its window
// is closing, the action receivers are told, Action is raised and then the
// receivers of the Checked or Unchecked part. Every change of Value tells
// the data receivers (an enabling binder follows the box). A radio button
// that becomes checked unchecks the other radio buttons of its parent window.
#include <windows.h>

#include "binding/receiver_list.h"
#include "objects/builtin_classes.h"
#include "ui/events.h"
#include "ui/native_control.h"
#include "ui/standard_control_fields.h"
#include "ui/standard_control_registration.h"
#include "ui/standard_controls.h"
#include "values/case_folding.h"

namespace kova::ui {
namespace {

using binding::ReceiverList;
using objects::Object;

// BS_CHECKBOX rather than BS_AUTOCHECKBOX, so the native control never toggles itself. The check
// mark changes only when setValue sends BM_SETCHECK, which keeps the drawn state and Value in
// step. BS_NOTIFY makes the control also send BN_DOUBLECLICKED.
constexpr DWORD checkBoxStyle = BS_NOTIFY | BS_CHECKBOX;
// BS_RADIOBUTTON is likewise manual: the system does not group these buttons, so
// uncheckOtherRadios does the grouping.
constexpr DWORD radioStyle = BS_NOTIFY | BS_RADIOBUTTON;

// Each receiver list is stored inline in the object at its own field offset (action, data, or a
// part's list), and this returns its address.
ReceiverList* receivers(Object* object, int32_t fieldOffset) {
  return &objects::field<ReceiverList>(object, fieldOffset);
}
// The stored Value as one byte at checkValueField, 0 or 1 as setValue writes it. Getters read it,
// and setValue compares against it to decide whether anything changed.
uint8_t& valueOf(Object* box) { return objects::field<uint8_t>(box, checkValueField); }

class CheckPane final : public NativeControlPane {
 public:
  CheckPane(Object* control, bool radio) : NativeControlPane(control), radio(radio) {}
  // Because the style is not automatic, BM_GETCHECK still reports the state from before the click.
  // A check box takes the opposite: checked goes to false, while unchecked or BST_INDETERMINATE
  // goes to true. A radio button always takes true, so clicking one that is already checked still
  // runs clicked and raises Action again.
  void handleCommand(int32_t code) override {
    // With BS_NOTIFY the second click of a double click comes as its own code.
    if ((code != BN_CLICKED && code != BN_DOUBLECLICKED) || !live()) return;
    bool checked = SendMessageA(handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
    clicked(radio ? true : !checked);
  }
  void clicked(bool checked);
  // Set once at construction. It chooses the style, the click rule in handleCommand, and whether
  // setValue unchecks peers.
  bool radio;
};

// Value and the control's check state; the data receivers hear of a change.
void setValue(Object* box, bool checked);

// Peers are the other radio CheckPanes under the same top-level pane whose native parent window is
// the same HWND. Radios that sit in different container windows therefore stay independent. Only
// peers whose Value is set are touched, so unchecked ones get no data broadcast. Peers are cleared
// with setValue(false), which raises no Action on them and does not recurse, because only a true
// value unchecks others.
void uncheckOtherRadios(CheckPane* chosen) {
  Pane* top = chosen->topLevel();
  HWND parent = GetParent(chosen->handle);
  forEachPane(top, [&](Pane* pane) {
    auto* other = dynamic_cast<CheckPane*>(pane);
    if (other && other != chosen && other->radio && other->handle && GetParent(other->handle) == parent &&
        valueOf(other->control))
      setValue(other->control, false);
  });
}

// Value is stored and the native check is sent even when nothing changed, and a checked radio
// clears its peers every time. Only a real change reaches the data receivers. Example:
// setValue(box, true) on a radio already at 1 gives changed false, so there is no broadcast, but
// peers are still unchecked. With no pane yet, only the byte is written.
void setValue(Object* box, bool checked) {
  bool changed = valueOf(box) != checked;
  valueOf(box) = checked;
  auto* pane = nativePaneOf<CheckPane>(box);
  if (pane) SendMessageA(pane->handle, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  if (pane && pane->radio && checked) uncheckOtherRadios(pane);
  // Broadcast comes last, so receivers read the new Value and the already-cleared peers.
  if (changed) binding::broadcastDataChanged(receivers(box, checkDataReceiversField));
}

// The box is locked and eventsRunning is counted for the whole sequence, so outside code run by
// receivers and the handler cannot outlast it.
void CheckPane::clicked(bool checked) {
  Object* box = control;
  objects::lockObject(box);
  ++eventsRunning;
  setValue(box, checked);
  // The inAction guard is per box: a click that arrives while notifications are running still
  // updates Value but raises nothing.
  uint8_t& inAction = objects::field<uint8_t>(box, checkInActionField);
  if (!inAction && live()) {
    inAction = 1;
    binding::broadcastPerformAction(receivers(box, checkActionReceiversField));
    // live() is tested again before each step because every receiver or handler before it may have
    // closed the window.
    if (live()) raiseEvent(box, "Action");
    // The part is chosen by Value as it is now, not by the clicked state. An Action handler that
    // sets Value false therefore leads to the Unchecked part's receivers. The part is null until
    // getBoundPart first asks for it.
    Object* part = objects::field<Object*>(box, valueOf(box) ? checkCheckedPartField : checkUncheckedPartField);
    if (part && live()) binding::broadcastPerformAction(receivers(part, partReceiversField));
    // The flag is cleared so the next click notifies again.
    objects::field<uint8_t>(box, checkInActionField) = 0;
  }
  --eventsRunning;
  objects::unlockObject(box);
}

// Installed as the class destructor: it releases the caption and text fields, empties both
// receiver lists, then gives up the box's hold on each part. Each slot is set to null before its
// part is unlocked.
void destroyCheckControl(void* object, objects::ClassRecord*) {
  auto* box = static_cast<Object*>(object);
  releaseTextFields(box);
  binding::removeAllReceivers(receivers(box, checkActionReceiversField));
  binding::removeAllReceivers(receivers(box, checkDataReceiversField));
  for (int32_t offset : {checkCheckedPartField, checkUncheckedPartField}) {
    Object* part = objects::field<Object*>(box, offset);
    objects::field<Object*>(box, offset) = nullptr;
    objects::unlockObject(part);
  }
}

// A part's only state kept here is its receiver list.
void destroyPart(void* object, objects::ClassRecord*) {
  binding::removeAllReceivers(receivers(static_cast<Object*>(object), partReceiversField));
}

// "Checked" or "Unchecked": the part, made on first use, counted.
Object* boundPart(Object* box, values::String* name, const char* partClass) {
  // The name is compared with case folded, so "UNCHECKED" selects checkUncheckedPartField. Any
  // other name returns null and creates nothing.
  if (!box) return nullptr;
  const char* text = values::stringCText(name);
  int32_t offset = values::foldCompare(text, "Checked") == 0     ? checkCheckedPartField
                   : values::foldCompare(text, "Unchecked") == 0 ? checkUncheckedPartField
                                                                 : 0;
  if (!offset) return nullptr;
  Object*& part = objects::field<Object*>(box, offset);
  // Created only while the slot is empty. Every call, the first included, adds a lock that the
  // caller holds.
  if (!part) part = objects::createObject(objects::findBuiltinClass(partClass));
  objects::lockObject(part);
  return part;
}

// The native check is set from the stored Value last, so a Value assigned before the pane existed
// shows. If makeNativePane fails, no caption, font or check is applied.
void createCheckPane(Object* box, bool radio) {
  auto* pane = new CheckPane(box, radio);
  const char* caption = values::stringCText(objects::field<values::String*>(box, captionField));
  if (!makeNativePane(box, pane, caption, "BUTTON", radio ? radioStyle : checkBoxStyle)) return;
  pane->showCaption(caption, true, false);
  pane->applyFont();
  SendMessageA(pane->handle, BM_SETCHECK, valueOf(box) ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The caption is stored first, so the call also works before a pane exists.
void setCaption(Object* box, values::String* caption) {
  storeCaption(box, caption);
  if (auto* pane = nativePaneOf<CheckPane>(box)) pane->showCaption(values::stringCText(caption), true);
}

// The per-class entry points, so one routine registers both CheckBox and RadioButton.
struct CheckEntries {
  const char* className;
  bool state;
  const char* partClass;
  const void* createPane;
  const void* titleGetter;
  const void* titleSetter;
  const void* valueGetter;
  const void* valueSetter;
  // A reference to an array of exactly ten entries, handed to addTextAttributeProperties.
  const void* const (&textAttributes)[10];
  const void* getBoolean;
  const void* setBoolean;
  const void* addAction;
  const void* removeAction;
  const void* addData;
  const void* removeData;
  const void* getBoundPart;
};

// Fills the box class record and then its part class. The part class gets only a destructor, the
// two action-receiver methods and actionSource.
void registerCheckClass(const CheckEntries& e) {
  objects::ClassRecord* record = objects::findBuiltinClass(e.className);
  record->destructor = destroyCheckControl;
  addBuiltinHandler(record, "CreatePane", e.createPane);
  objects::addProperty(record, "Caption", &stringValueType, false, e.titleGetter, e.titleSetter, computedProperty);
  objects::addProperty(record, "Value", &booleanValueType, false, e.valueGetter, e.valueSetter, computedProperty);
  // State is typed integer, yet its setter treats any nonzero as checked: State = 2 stores 1, and
  // reading it back gives 1.
  if (e.state)   // State is Value under another name
    objects::addProperty(record, "State", &integerValueType, false, e.valueGetter, e.valueSetter, computedProperty);
  addTextAttributeProperties(record, e.textAttributes);
  objects::addMethod(record, "getBoolean", e.getBoolean, nullptr);
  objects::addMethod(record, "setBoolean", e.setBoolean, nullptr);
  objects::addMethod(record, "addActionNotificationReceiver", e.addAction, nullptr);
  objects::addMethod(record, "removeActionNotificationReceiver", e.removeAction, nullptr);
  objects::addMethod(record, "addDataNotificationReceiver", e.addData, nullptr);
  objects::addMethod(record, "removeDataNotificationReceiver", e.removeData, nullptr);
  objects::addMethod(record, "getBoundPart", e.getBoundPart, nullptr);
  // Each box class gets these four interfaces, whatever its kind.
  for (const char* implemented : {"BooleanProvider", "actionSource", "dataNotifier", "bindingPartInterface"})
    objects::addInterface(record, objects::findBuiltinClass(implemented));
  objects::declareEvent(record, "Action", "", "");

  objects::ClassRecord* part = objects::findBuiltinClass(e.partClass);
  part->destructor = destroyPart;
  objects::addMethod(part, "addActionNotificationReceiver", entryOf(&checkPartAddActionNotificationReceiver),
                     nullptr);
  objects::addMethod(part, "removeActionNotificationReceiver", entryOf(&checkPartRemoveActionNotificationReceiver),
                     nullptr);
  objects::addInterface(part, objects::findBuiltinClass("actionSource"));
}

}  // namespace

// The text attribute arrays are static, so the reference kept in CheckEntries stays valid.
void registerCheckControls() {
  static const void* const checkBoxText[10] = KOVA_TEXT_ATTRIBUTE_LIST(checkBox);
  static const void* const radioText[10] = KOVA_TEXT_ATTRIBUTE_LIST(radio);
  // Only CheckBox passes true for State.
  registerCheckClass({"CheckBox", true, "Sys$CheckBoxAction", entryOf(&checkBoxCreatePane), entryOf(&checkBoxTitleGetter),
                      entryOf(&checkBoxTitleSetter), entryOf(&checkBoxValueGetter), entryOf(&checkBoxValueSetter),
                      checkBoxText, entryOf(&checkBoxGetBoolean), entryOf(&checkBoxSetBoolean),
                      entryOf(&checkBoxAddActionNotificationReceiver),
                      entryOf(&checkBoxRemoveActionNotificationReceiver),
                      entryOf(&checkBoxAddDataNotificationReceiver), entryOf(&checkBoxRemoveDataNotificationReceiver),
                      entryOf(&checkBoxGetBoundPart)});
  registerCheckClass({"RadioButton", false, "Sys$RadioButtonAction", entryOf(&radioCreatePane), entryOf(&radioTitleGetter),
                      entryOf(&radioTitleSetter), entryOf(&radioValueGetter), entryOf(&radioValueSetter), radioText,
                      entryOf(&radioGetBoolean), entryOf(&radioSetBoolean),
                      entryOf(&radioAddActionNotificationReceiver), entryOf(&radioRemoveActionNotificationReceiver),
                      entryOf(&radioAddDataNotificationReceiver), entryOf(&radioRemoveDataNotificationReceiver),
                      entryOf(&radioGetBoundPart)});
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

KOVA_TEXT_ATTRIBUTE_ENTRIES(checkBox)
KOVA_TEXT_ATTRIBUTE_ENTRIES(radio)

extern "C" {

// false selects the check box style and the toggle rule.
void checkBoxCreatePane(Object* box) { ui::createCheckPane(box, false); }
KovaString* checkBoxTitleGetter(Object* box) { return ui::captionOf(box); }
void checkBoxTitleSetter(Object* box, KovaString* caption) { ui::setCaption(box, caption); }
// A null box reads as unchecked.
uint8_t checkBoxValueGetter(Object* box) { return box ? ui::valueOf(box) : 0; }
// Any nonzero value checks the box. A null box is ignored.
void checkBoxValueSetter(Object* box, int32_t value) {
  if (box) ui::setValue(box, value != 0);
}
uint8_t checkBoxGetBoolean(Object* box) { return checkBoxValueGetter(box); }
// Only the low byte counts: 256 becomes 0 and unchecks, while 257 becomes 1 and checks.
void checkBoxSetBoolean(Object* box, int32_t value) { checkBoxValueSetter(box, value & 0xFF); }
// Every add and remove entry ignores a null box.
void checkBoxAddActionNotificationReceiver(Object* box, Object* receiver) {
  if (box) kova::binding::addReceiver(ui::receivers(box, ui::checkActionReceiversField), receiver);
}
void checkBoxRemoveActionNotificationReceiver(Object* box, Object* receiver) {
  if (box) kova::binding::removeReceiver(ui::receivers(box, ui::checkActionReceiversField), receiver);
}
void checkBoxAddDataNotificationReceiver(Object* box, Object* receiver) {
  if (box) kova::binding::addReceiver(ui::receivers(box, ui::checkDataReceiversField), receiver);
}
void checkBoxRemoveDataNotificationReceiver(Object* box, Object* receiver) {
  if (box) kova::binding::removeReceiver(ui::receivers(box, ui::checkDataReceiversField), receiver);
}
// This class name matches the part class registered for CheckBox, so parts get the part destructor
// and methods.
Object* checkBoxGetBoundPart(Object* box, KovaString* name) { return ui::boundPart(box, name, "Sys$CheckBoxAction"); }

// true selects the radio style, the click rule and peer unchecking.
void radioCreatePane(Object* radio) { ui::createCheckPane(radio, true); }
KovaString* radioTitleGetter(Object* radio) { return ui::captionOf(radio); }
void radioTitleSetter(Object* radio, KovaString* caption) { ui::setCaption(radio, caption); }
// Radio entries reuse the check box entries, since both classes keep Value and their lists at the
// same fields.
uint8_t radioValueGetter(Object* radio) { return checkBoxValueGetter(radio); }
void radioValueSetter(Object* radio, int32_t value) { checkBoxValueSetter(radio, value); }
uint8_t radioGetBoolean(Object* radio) { return checkBoxValueGetter(radio); }
void radioSetBoolean(Object* radio, int32_t value) { checkBoxSetBoolean(radio, value); }
void radioAddActionNotificationReceiver(Object* radio, Object* receiver) {
  checkBoxAddActionNotificationReceiver(radio, receiver);
}
void radioRemoveActionNotificationReceiver(Object* radio, Object* receiver) {
  checkBoxRemoveActionNotificationReceiver(radio, receiver);
}
void radioAddDataNotificationReceiver(Object* radio, Object* receiver) {
  checkBoxAddDataNotificationReceiver(radio, receiver);
}
void radioRemoveDataNotificationReceiver(Object* radio, Object* receiver) {
  checkBoxRemoveDataNotificationReceiver(radio, receiver);
}
Object* radioGetBoundPart(Object* radio, KovaString* name) {
  return ui::boundPart(radio, name, "Sys$RadioButtonAction");
}

// These serve the parts of both classes and work on the part's own list.
void checkPartAddActionNotificationReceiver(Object* part, Object* receiver) {
  if (part) kova::binding::addReceiver(ui::receivers(part, ui::partReceiversField), receiver);
}
void checkPartRemoveActionNotificationReceiver(Object* part, Object* receiver) {
  if (part) kova::binding::removeReceiver(ui::receivers(part, ui::partReceiversField), receiver);
}

}
