// The Window, Control and RectControl entries compiled code calls: opening,
// showing, closing and finding windows and controls, and the properties of
// the three classes. Entries given a Window or control without a pane only
// store what they are given, or answer 0 or nil.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::ui {

// Applies one (property name, value text) pair of a description: the
// property is found along the class chain; object-typed values are project
// items by number; Integer and Color texts are decimal; a Boolean is True
// exactly for "True" in any case; Single, Double and unknown names are skipped.
void applyProperty(objects::Object* object, values::String* name, values::String* value);
// A new member of the control array of that name, counted, or null.
objects::Object* cloneControl(objects::Object* window, const char* name);
void destroyTemplates(objects::Object* window);

// Declares the properties, methods and events of Window, Control and
// RectControl and gives them their destructors; later calls do nothing.
void registerWindowClassMembers();

// The accessors of a stored object property: the getter gives a reference
// for the caller, the setter holds the new value and lets the old one go.
objects::Object* objectFieldGetter(objects::Object* object, int32_t fieldOffset);
void objectFieldSetter(objects::Object* object, int32_t fieldOffset, objects::Object* value);

}  // namespace kova::ui

extern "C" {
using KovaObject = kova::objects::Object;
using KovaString = kova::values::String;

KovaObject* RuntimeCreateWindow(const uint8_t* description, KovaObject** variable);
void RuntimeShowWindow(KovaObject* window);
void RuntimeHideWindow(KovaObject* window);
void RuntimeCloseWindow(KovaObject* window);
void RuntimeShowModal(KovaObject* window);
KovaObject* RuntimeControlFetch(KovaObject* window, KovaString* name);
KovaObject* RuntimeControlReference(KovaObject* window, KovaString* name);
KovaObject* RuntimeControlArrayItemReference(KovaObject* window, KovaString* name, int32_t index);
KovaObject* RuntimeCloneControlReference(KovaObject* window, KovaString* name);
int32_t windowControlCountGetter(KovaObject* window);
KovaObject* windowControl(KovaObject* window, int32_t index);
int32_t getWindowCount();
KovaObject* getWindow(int32_t index);
void formSetFocus(KovaObject* control);
void clearFocus();
void formRefresh(KovaObject* window);
void formRefreshRect(KovaObject* window, int32_t left, int32_t top, int32_t width, int32_t height);
uint8_t IsCMMClick();

// Window properties.
uint8_t WindowVisibleGetter(KovaObject* window);
void WindowVisibleSetter(KovaObject* window, int32_t visible);
int32_t windowPosGetter(KovaObject* window, int32_t selector);
void windowPosSetter(KovaObject* window, int32_t selector, int32_t value);
int32_t windowPlacementGetter(KovaObject* window);
void windowPlacementSetter(KovaObject* window, int32_t placement);
KovaString* windowTitleGetter(KovaObject* window);
void windowTitleSetter(KovaObject* window, KovaString* title);
uint8_t windowFullScreenGetter(KovaObject* window);
void windowFullScreenSetter(KovaObject* window, int32_t on);
uint8_t windowMenusVisibleGetter(KovaObject* window);
void windowMenusVisibleSetter(KovaObject* window, int32_t visible);
uint8_t windowCloseBoxGetter(KovaObject* window);
void windowCloseBoxSetter(KovaObject* window, int32_t on);
uint8_t windowGrowIconGetter(KovaObject* window);
void windowGrowIconSetter(KovaObject* window, int32_t on);
uint8_t windowZoomIconGetter(KovaObject* window);
void windowZoomIconSetter(KovaObject* window, int32_t on);
int32_t windowFrameGetter(KovaObject* window);
void windowFrameSetter(KovaObject* window, int32_t frame);
KovaObject* windowBackdropGetter(KovaObject* window);
void windowBackdropSetter(KovaObject* window, KovaObject* picture);
uint8_t windowHasBackColorGetter(KovaObject* window);
void windowHasBackColorSetter(KovaObject* window, int32_t on);
int32_t windowBackColorGetter(KovaObject* window);
void windowBackColorSetter(KovaObject* window, int32_t colour);
void windowBalloonHelpSetter(KovaObject* window, int32_t fieldOffset, KovaString* text);
void formMouseCursorSetter(KovaObject* window, int32_t fieldOffset, KovaObject* cursor);
int32_t windowMouseXGetter(KovaObject* window);
int32_t windowMouseYGetter(KovaObject* window);
int32_t windowWindowPtrGetter(KovaObject* window);
int32_t getterWinHWND(KovaObject* window);

// Stored fields of other widths, the generic accessors of stored properties.
int32_t shortFieldGetter(KovaObject* object, int32_t fieldOffset);
void shortFieldSetter(KovaObject* object, int32_t fieldOffset, int32_t value);
int32_t longFieldGetter(KovaObject* object, int32_t fieldOffset);
void longFieldSetter(KovaObject* object, int32_t fieldOffset, int32_t value);
uint8_t byteFieldGetter(KovaObject* object, int32_t fieldOffset);
void byteFieldSetter(KovaObject* object, int32_t fieldOffset, int32_t value);

// Control and RectControl properties.
void controlHelpTagSetter(KovaObject* control, int32_t fieldOffset, KovaString* text);
void controlBalloonHelpSetter(KovaObject* control, int32_t fieldOffset, KovaString* text);
void controlDisabledBalloonHelpSetter(KovaObject* control, int32_t fieldOffset, KovaString* text);
void controlMouseCursorSetter(KovaObject* control, int32_t fieldOffset, KovaObject* cursor);
int32_t controlMouseXGetter(KovaObject* control);
int32_t controlMouseYGetter(KovaObject* control);
KovaObject* controlWindowGetter(KovaObject* control);
int32_t controlMacControlHandleGetter(KovaObject* control);
uint8_t controlVisibleGetter(KovaObject* control);
void ControlVisibleSetter(KovaObject* control, int32_t visible);
int32_t ctlPosGetter(KovaObject* control, int32_t selector);
void ctlPosSetter(KovaObject* control, int32_t selector, int32_t value);
uint8_t controlEnabledGetter(KovaObject* control);
void controlEnabledSetter(KovaObject* control, int32_t enabled);
}
