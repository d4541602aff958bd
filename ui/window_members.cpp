// The member tables of Window, Control and RectControl, in class-table
// order, and their destructors. A property whose accessors take a field
// offset or selector has it in the record's offset word; the others have -1.
#include <windows.h>

#include <cstddef>

#include "objects/builtin_classes.h"
#include "objects/entries.h"
#include "runtime/main_loop.h"
#include "ui/control_registry.h"
#include "ui/graphics.h"
#include "ui/standard_controls.h"
#include "ui/window_entries.h"
#include "ui/system_services.h"
#include "ui/window_keys.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"
#include "values/string.h"

namespace kova::ui {
namespace {

using objects::Object;

// Value types for properties whose type is not a class; they are passed by address with
// typeIsClass false, while class-typed properties pass a builtin class record and true.
const objects::ValueType stringType{"String"}, integerType{"Integer"}, booleanType{"Boolean"}, colorType{"Color"};
// Offset word for properties whose accessors neither read a fixed field nor take a selector.
constexpr int32_t computed = -1;

// Turns any accessor function pointer into the untyped pointer that the property table stores.
template <typename Accessor>
const void* entry(Accessor accessor) {
  return reinterpret_cast<const void*>(accessor);
}
// Read-only properties pass nullptr as the setter; this overload catches it and stores a null
// entry, since the template's cast cannot take std::nullptr_t.
inline const void* entry(std::nullptr_t) { return nullptr; }

// Lets call sites pass typed accessors, or nullptr, straight through to addProperty, with the
// offset word last.
template <typename Getter, typename Setter>
void property(objects::ClassRecord* owner, const char* name, const void* type, bool typeIsClass, Getter getter,
              Setter setter, int32_t offset) {
  objects::addProperty(owner, name, type, typeIsClass, entry(getter), entry(setter), offset);
}

// Each row is a name, a parameter list text and a return type text, declared in row order; the
// tables below use an empty string where an event has no parameters or no result.
void declareEvents(objects::ClassRecord* owner, const char* const (*events)[3], int32_t count) {
  for (int32_t i = 0; i < count; ++i) objects::declareEvent(owner, events[i][0], events[i][1], events[i][2]);
}

// The registry pointer is taken and its field cleared first, but the registry is destroyed only at
// the end, after every held string and object is released. Each slot is set to null before the
// value it held is unlocked, so anything the release runs finds the field already empty.
void destroyWindow(void* object, objects::ClassRecord*) {
  auto* window = static_cast<Object*>(object);
  ControlRegistry* registry = registryOf(window);
  registryOf(window) = nullptr;
  destroyTemplates(window);
  // The three String fields of a Window: title, balloon help and floater process.
  for (int32_t offset : {windowTitleField, windowBalloonHelpField, windowFloaterProcessField}) {
    values::String*& text = objects::field<values::String*>(window, offset);
    values::String* held = text;
    text = nullptr;
    values::unlockString(held);
  }
  // The three object fields: backdrop picture, mouse cursor and the Graphics made on first use.
  for (int32_t offset : {windowBackdropField, windowMouseCursorField, windowGraphicsField}) {
    Object*& slot = objects::field<Object*>(window, offset);
    Object* held = slot;
    slot = nullptr;
    objects::unlockObject(held);
  }
  destroyRegistry(registry);
}

// Releases the four String fields and the mouse cursor in the same null-first way; the pane and
// window references are not touched here.
void destroyControl(void* object, objects::ClassRecord*) {
  auto* control = static_cast<Object*>(object);
  for (int32_t offset : {controlNameField, controlBalloonHelpField, controlDisabledBalloonHelpField, controlHelpTagField}) {
    values::String*& text = objects::field<values::String*>(control, offset);
    values::String* held = text;
    text = nullptr;
    values::unlockString(held);
  }
  Object*& cursor = objects::field<Object*>(control, controlMouseCursorField);
  Object* held = cursor;
  cursor = nullptr;
  objects::unlockObject(held);
}

// Window events, declared in this order; KeyDown passes the key text, and its Boolean result is
// taken as whether the key was consumed.
const char* const windowEvents[][3] = {
    {"Open", "", ""},
    {"Close", "", ""},
    {"CancelClose", "", "Boolean"},
    {"KeyDown", "Key As String", "Boolean"},
    {"MouseMove", "X As Integer, Y As Integer", ""},
    {"MouseEnter", "", ""},
    {"MouseExit", "", ""},
    {"Paint", "g As Graphics", ""},
    {"MouseDown", "X As Integer, Y As Integer", "Boolean"},
    {"MouseDrag", "X As Integer, Y As Integer", ""},
    {"MouseUp", "X As Integer, Y As Integer", ""},
    {"EnableMenuItems", "", ""},
    {"Resized", "", ""},
    {"Moved", "", ""},
    {"DropObject", "obj As DragItem", ""},
    {"Activate", "", ""},
    {"Deactivate", "", ""},
};

const char* const controlEvents[][3] = {
    {"CreatePane", "", ""},
    {"Open", "", ""},
    {"Close", "", ""},
    {"DropObject", "obj As DragItem", ""},
};

const char* const rectControlEvents[][3] = {
    {"MouseMove", "X As Integer, Y As Integer", ""},
    {"MouseEnter", "", ""},
    {"MouseExit", "", ""},
};

// Adds the Window properties in the order given here, which sets their order in the class table,
// so inserting or moving a line shifts every later entry. The destructor is set first, and
// registerWindowClassMembers tests it to skip a second registration.
void registerWindowClass(objects::ClassRecord* w) {
  w->destructor = destroyWindow;
  property(w, "Visible", &booleanType, false, &WindowVisibleGetter, &WindowVisibleSetter, computed);
  const char* positions[] = {"Left", "Top", "Width", "Height"};
  // One accessor pair serves all four positions, told apart by the selector in the offset word:
  // Left 0, Top 1, Width 2, Height 3.
  for (int32_t selector = 0; selector < 4; ++selector)
    property(w, positions[selector], &integerType, false, &windowPosGetter, &windowPosSetter, selector);
  property(w, "Placement", &integerType, false, &windowPlacementGetter, &windowPlacementSetter, computed);
  property(w, "Title", &stringType, false, &windowTitleGetter, &windowTitleSetter, computed);
  property(w, "FullScreen", &booleanType, false, &windowFullScreenGetter, &windowFullScreenSetter, computed);
  property(w, "MenuBarVisible", &booleanType, false, &windowMenusVisibleGetter, &windowMenusVisibleSetter, computed);
  property(w, "CloseBox", &booleanType, false, &windowCloseBoxGetter, &windowCloseBoxSetter, computed);
  property(w, "GrowIcon", &booleanType, false, &windowGrowIconGetter, &windowGrowIconSetter, computed);
  property(w, "ZoomIcon", &booleanType, false, &windowZoomIconGetter, &windowZoomIconSetter, computed);
  property(w, "Frame", &integerType, false, &windowFrameGetter, &windowFrameSetter, computed);
  property(w, "Backdrop", objects::findBuiltinClass("Picture"), true, &windowBackdropGetter, &windowBackdropSetter,
           computed);
  property(w, "HasBackColor", &booleanType, false, &windowHasBackColorGetter, &windowHasBackColorSetter, computed);
  property(w, "BackColor", &colorType, false, &windowBackColorGetter, &windowBackColorSetter, computed);
  // Read through the generic string getter at the field offset, but set through a dedicated
  // setter.
  property(w, "BalloonHelp", &stringType, false, &stringGetter, &windowBalloonHelpSetter, windowBalloonHelpField);
  const char* limits[] = {"MinWidth", "MinHeight", "MaxWidth", "MaxHeight"};
  // The limits are 16-bit fields two bytes apart: i = 2 gives 76 + 4 = 80, the MaxWidth field.
  for (int32_t i = 0; i < 4; ++i)
    property(w, limits[i], &integerType, false, &shortFieldGetter, &shortFieldSetter, windowMinWidthField + 2 * i);
  property(w, "MacProcId", &integerType, false, &longFieldGetter, &longFieldSetter, windowMacProcIdField);
  property(w, "MouseCursor", objects::findBuiltinClass("MouseCursor"), true, &objGetter, &formMouseCursorSetter,
           windowMouseCursorField);
  // No setter: ControlCount and the later properties given nullptr are read-only.
  property(w, "ControlCount", &integerType, false, &windowControlCountGetter, nullptr, computed);
  property(w, "FloaterProcess", &stringType, false, &stringGetter, &stringSetter, windowFloaterProcessField);
  property(w, "MouseX", &integerType, false, &windowMouseXGetter, nullptr, computed);
  property(w, "MouseY", &integerType, false, &windowMouseYGetter, nullptr, computed);
  property(w, "MacWindowPtr", &integerType, false, &windowWindowPtrGetter, nullptr, computed);
  property(w, "WinHWND", &integerType, false, &getterWinHWND, nullptr, computed);
  // The count comes from the table's size, 17 rows, so adding a row needs no other change.
  declareEvents(w, windowEvents, int32_t(sizeof windowEvents / sizeof windowEvents[0]));
}

// c is the Control class and r the RectControl class; each gets its own properties and events in
// table order, and only c gets a destructor here.
void registerControlClasses(objects::ClassRecord* c, objects::ClassRecord* r) {
  c->destructor = destroyControl;
  property(c, "Name", &stringType, false, &stringGetter, &stringSetter, controlNameField);
  property(c, "Index", &integerType, false, &longFieldGetter, &longFieldSetter, controlIndexField);
  property(c, "HelpTag", &stringType, false, &stringGetter, &controlHelpTagSetter, controlHelpTagField);
  property(c, "BalloonHelp", &stringType, false, &stringGetter, &controlBalloonHelpSetter, controlBalloonHelpField);
  property(c, "DisabledBalloonHelp", &stringType, false, &stringGetter, &controlDisabledBalloonHelpSetter,
           controlDisabledBalloonHelpField);
  property(c, "TabPanelIndex", &integerType, false, &longFieldGetter, &longFieldSetter, controlTabPanelIndexField);
  property(c, "MouseCursor", objects::findBuiltinClass("MouseCursor"), true, &objGetter, &controlMouseCursorSetter,
           controlMouseCursorField);
  property(c, "MouseX", &integerType, false, &controlMouseXGetter, nullptr, computed);
  property(c, "MouseY", &integerType, false, &controlMouseYGetter, nullptr, computed);
  property(c, "Window", objects::findBuiltinClass("Window"), true, &controlWindowGetter, nullptr, computed);
  property(c, "MacControlHandle", &integerType, false, &controlMacControlHandleGetter, nullptr, computed);
  // Handle and MacControlHandle share one getter and so always report the same value.
  property(c, "Handle", &integerType, false, &controlMacControlHandleGetter, nullptr, computed);
  declareEvents(c, controlEvents, int32_t(sizeof controlEvents / sizeof controlEvents[0]));

  property(r, "Visible", &booleanType, false, &controlVisibleGetter, &ControlVisibleSetter, computed);
  const char* positions[] = {"Left", "Top", "Width", "Height"};
  for (int32_t selector = 0; selector < 4; ++selector)
    property(r, positions[selector], &integerType, false, &ctlPosGetter, &ctlPosSetter, selector);
  property(r, "Enabled", &booleanType, false, &controlEnabledGetter, &controlEnabledSetter, computed);
  // Names and field offsets pair up by index; all five are single-byte flags read and written at
  // their offsets.
  const char* flags[] = {"AutoDeactivate", "LockLeft", "LockTop", "LockRight", "LockBottom"};
  const int32_t flagFields[] = {controlAutoDeactivateField, controlLockLeftField, controlLockTopField,
                                controlLockRightField, controlLockBottomField};
  for (int32_t i = 0; i < 5; ++i)
    property(r, flags[i], &booleanType, false, &byteFieldGetter, &byteFieldSetter, flagFields[i]);
  declareEvents(r, rectControlEvents, int32_t(sizeof rectControlEvents / sizeof rectControlEvents[0]));
}

}  // namespace

// Fills the Window, Control and RectControl member tables once, then installs the main loop hooks
// and the key and menu hooks, and registers the remaining classes. It does nothing when the Window
// class is missing or its destructor is already destroyWindow, so a second call changes nothing.
void registerWindowClassMembers() {
  objects::ClassRecord* window = objects::findBuiltinClass("Window");
  if (!window || window->destructor == destroyWindow) return;
  registerWindowClass(window);
  registerControlClasses(objects::findBuiltinClass("Control"), objects::findBuiltinClass("RectControl"));
  runtime::LoopHooks& hooks = runtime::loopHooks();
  hooks.windowPass = loopPass;
  hooks.mouseCaptured = mouseCaptured;
  // The message itself is ignored: each noted mouse message leads to one pointer poll.
  hooks.noteMouse = [](const MSG*) { pointerPoll(); };
  hooks.windowsMayClose = everyWindowMayClose;
  // Gives the focus pane its idle call when the loop calls idleCall, unless that pane is disposed.
  hooks.idleCall = [] {
    Pane* focused = focusPane();
    if (focused && !focused->disposed) focused->idle();
  };
  connectWindowsToKeysAndMenus();
  registerSystemClasses();
  registerGraphicsClasses();
  registerStandardControls();
}

}  // namespace kova::ui
