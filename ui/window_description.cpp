// RuntimeCreateWindow and control cloning: a window, its controls and their
// bindings built from the serialised window description. The description is
// read through one bounds-checked memory reader: a read past its end gives
// zero counts and empty strings, so a damaged description opens what it
// can. Application code runs inside (property setters, Open handlers):
// nothing here owns memory across those calls except the window itself.
#include <cstdio>
#include <cstring>

#include "binding/interfaces.h"
#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "objects/entries.h"
#include "objects/image_classes.h"
#include "runtime/allocator.h"
#include "runtime/assertion.h"
#include "runtime/compiled_call.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/serial_values.h"
#include "runtime/startup.h"
#include "runtime/stream.h"
#include "ui/control_registry.h"
#include "ui/events.h"
#include "ui/standard_controls.h"
#include "ui/window_entries.h"
#include "ui/window_object.h"
#include "ui/window_pane.h"
#include "values/case_folding.h"

namespace kova::ui {
namespace {

using objects::Object;
using values::String;

// Size of every registry-key buffer; snprintf truncates longer keys.
constexpr int32_t keyBytes = 300;
// Passed to failedAssertion when the description's class is not a Window.
constexpr int32_t badDescriptionCode = 4;
constexpr int32_t placementCount = 8;
// Frame property 0..7 -> frame kind and default placement.
constexpr int32_t frameKinds[placementCount] = {8, 3, 2, 1, 4, 5, 6, 9};
// Used only when the window's Placement property is 0. For example, Frame 1 gives kind 3 and
// placement 2 (centred).
constexpr int32_t defaultPlacements[placementCount] = {4, 2, 2, 0, 2, 2, 4, 0};

// One name-value pair of a control template. Each pair holds a lock on both strings, which
// destroyTemplate releases.
struct PropertyPair {
  PropertyPair* next;
  String* name;
  String* value;
};

}  // namespace

// One per distinct control name on the window's template list. cloneControl recreates a control
// from it by replaying pairs in order.
struct ControlTemplate {
  ControlTemplate* next;
  String* name;
  int32_t firstIndex;             // notInArray when the control had none
  objects::ClassRecord* classRecord;
  PropertyPair* pairs;            // in description order
};

namespace {

// A decimal integer: optional sign, digits up to the first non-digit.
bool parseDecimal(const String* text, int32_t& value) {
  // Trailing text is ignored: "-12px" gives -12 and true. "x" or a lone "+" return false and leave
  // value untouched.
  const char* p = values::stringCText(text);
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  uint32_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) magnitude = magnitude * 10 + uint32_t(*p - '0');
  value = negative ? -int32_t(magnitude) : int32_t(magnitude);
  return true;
}

bool equalsIgnoringCase(const String* text, const char* word) {
  return values::foldCompare(values::stringCText(text), word) == 0;
}

// Setters bound to a field take the field offset before the value, like longFieldSetter; computed
// properties (offset -1) take only the value.
void callSetter(const objects::PropertyRecord* property, Object* object, uint32_t value) {
  if (property->fieldOffset != -1)
    runtime::callCompiledWords(property->setter, object, uint32_t(property->fieldOffset), value);
  else
    runtime::callCompiledWords(property->setter, object, value);
}

}  // namespace

// Unknown or read-only names are ignored. Class-typed values are project object numbers. Integer
// and Color apply only when the text parses, so bad text keeps the default. Boolean is true only
// for a case-insensitive "True". Other types are ignored.
void applyProperty(Object* object, String* name, String* value) {
  if (!object) return;
  const objects::PropertyRecord* property = objects::findPropertyRecord(object->classRecord, values::stringCText(name));
  if (!property || !property->setter) return;
  int32_t number = 0;
  if (property->typeIsClass) {
    parseDecimal(value, number);
    // The project object comes back counted; the setter sees it, then this reference is released.
    Object* item = RuntimeProjectObject(number);
    callSetter(property, object, uint32_t(uintptr_t(item)));
    objects::unlockObject(item);
    return;
  }
  // A property with no type gets "", which matches no branch.
  const char* type = property->type ? static_cast<const objects::ValueType*>(property->type)->name : "";
  if (std::strcmp(type, "String") == 0) {
    callSetter(property, object, uint32_t(uintptr_t(value)));
  } else if (std::strcmp(type, "Integer") == 0 || std::strcmp(type, "Color") == 0) {
    if (parseDecimal(value, number)) callSetter(property, object, uint32_t(number));
  } else if (std::strcmp(type, "Boolean") == 0) {
    callSetter(property, object, equalsIgnoringCase(value, "True") ? 1u : 0u);
  }
}

namespace {

// ---------------------------------------------------------------- templates

ControlTemplate* findTemplate(Object* window, const char* name) {
  // Names match without regard to case.
  for (ControlTemplate* t = windowField<ControlTemplate*>(window, windowTemplatesField); t; t = t->next)
    if (values::foldCompare(values::stringCText(t->name), name) == 0) return t;
  return nullptr;
}

// Locks both strings for the pair and appends at the tail, keeping description order.
void appendPair(ControlTemplate* pending, String* name, String* value) {
  auto* pair = static_cast<PropertyPair*>(runtime::createRecord(sizeof(PropertyPair)));
  values::lockString(name);
  values::lockString(value);
  pair->name = name;
  pair->value = value;
  PropertyPair** tail = &pending->pairs;
  while (*tail) tail = &(*tail)->next;
  *tail = pair;
}

void destroyTemplate(ControlTemplate* t) {
  for (PropertyPair* pair = t->pairs; pair;) {
    PropertyPair* next = pair->next;
    values::unlockString(pair->name);
    values::unlockString(pair->value);
    runtime::destroyRecord(pair);
    pair = next;
  }
  values::unlockString(t->name);
  runtime::destroyRecord(t);
}

// "Name$3" for an array element, "Name" with a null separator; clones of non-array controls use
// "*" and their address.
void registryKey(char* key, const String* name, const char* separator, int32_t number) {
  if (separator) std::snprintf(key, keyBytes, "%s%s%d", values::stringCText(name), separator, int(number));
  else std::snprintf(key, keyBytes, "%s", values::stringCText(name));
}

// A control made for this window, before its properties are applied.
void prepareControl(Object* control, Object* window, bool clone) {
  // Objects that are not controls are left untouched. The pane is cleared here and made later by
  // createControlPane.
  if (!isControl(control)) return;
  windowField<Object*>(control, controlWindowField) = window;
  windowField<uint8_t>(control, controlCreatedField) = 1;
  windowField<uint8_t>(control, controlClonedField) = clone ? 1 : 0;
  windowField<uint8_t>(control, controlMouseInsideField) = 0;
  controlPane(control) = nullptr;
  windowField<int32_t>(control, controlWordField) = 0;
  windowField<WindowPane*>(control, controlWindowPaneField) = paneOf(window);
  windowField<Object*>(control, controlWindowAgainField) = window;
}

// The control's pane, configured after its class made it.
void createControlPane(Object* control) {
  // The class's CreatePane handler builds the pane; stored Visible and Enabled are then applied to
  // it. Without a pane, nothing more happens.
  raiseEvent(control, "CreatePane");
  Pane* pane = controlPane(control);
  if (!pane) return;
  if (!windowField<uint8_t>(control, controlVisibleField)) pane->changeState(stateHide);
  if (!windowField<uint8_t>(control, controlEnabledField)) pane->changeState(stateDisable);
  pane->autoDeactivate = windowField<uint8_t>(control, controlAutoDeactivateField) != 0;
}

// Only controls already registered are checked, so a canvas read later is not found. The loop does
// not stop early, so the last containing canvas in registry order wins.
void findContainingCanvas(Object* window, Object* control) {
  if (!isControl(control)) return;
  const PaneRect& inner = controlBounds(control);
  for (RegistryEntry* entry = registryOf(window) ? registryOf(window)->first : nullptr; entry;
       entry = entry->nextInOrder)
    if (entry->object != control && isCanvas(entry->object) && controlBounds(entry->object).containsRect(inner))
      windowField<Object*>(control, controlCanvasField) = entry->object;
}

// One control record: the object, its pairs applied and kept as a template,
// and its place in the registry.
void readControl(runtime::SerialReader& in, Object* window) {
  // Record layout: class number, pair count, then that many name and value strings.
  int32_t classNumber = 0, pairs = 0;
  in.readInteger(classNumber);
  in.readInteger(pairs);
  objects::ClassRecord* record = objects::imageClass(classNumber);
  // An unknown class still has its pairs read, so the reader stays aligned for the next record.
  Object* control = record ? objects::createObject(record) : nullptr;
  if (control) prepareControl(control, window, false);
  auto* pending = static_cast<ControlTemplate*>(runtime::createRecord(sizeof(ControlTemplate)));
  pending->classRecord = record;
  pending->firstIndex = notInArray;
  for (int32_t i = 0; i < pairs; ++i) {
    String* name = nullptr;
    String* value = nullptr;
    bool read = in.readString(name) && in.readString(value);
    // Reading stops only when no name could be read; a name whose value is missing is still kept.
    if (!read && !name) {   // the description ended: the rest are missing
      values::unlockString(value);
      break;
    }
    // Index and Name are noted for the key and template, and also applied like any other pair.
    if (equalsIgnoringCase(name, "Index")) parseDecimal(value, pending->firstIndex);
    if (equalsIgnoringCase(name, "Name")) values::assignString(pending->name, value);
    appendPair(pending, name, value);
    // Properties are applied before the control is registered or has a pane.
    applyProperty(control, name, value);
    values::unlockString(name);
    values::unlockString(value);
  }
  if (!control) {   // a class the image does not have: nothing to register
    destroyTemplate(pending);
    return;
  }
  int32_t index = pending->firstIndex;
  char key[keyBytes];
  if (pending->name) registryKey(key, pending->name, index == notInArray ? nullptr : "$", index);
  else std::snprintf(key, keyBytes, "*%u", unsigned(uintptr_t(control) >> 2));   // unnamed: a key of its own
  // Only the first control with a given name becomes the template, and unnamed ones never do. For
  // Buttons with Index 0, 1 and 2, the template comes from index 0 with firstIndex 0.
  if (!pending->name || findTemplate(window, values::stringCText(pending->name))) {
    destroyTemplate(pending);
  } else {
    pending->next = windowField<ControlTemplate*>(window, windowTemplatesField);
    windowField<ControlTemplate*>(window, windowTemplatesField) = pending;
  }
  findContainingCanvas(window, control);
  if (isControl(control)) windowField<int32_t>(control, controlRegistryIndexField) = index;
  registryStore(registryOf(window), key, control);
  objects::unlockObject(control);   // the registry holds it now
}

// Binding records refer to controls by their position in registry order.
Object* registryObjectAt(Object* window, int32_t position) {
  RegistryEntry* entry = registryAt(registryOf(window), position);
  return entry ? entry->object : nullptr;
}

// The part of an object a binding names, counted; the object itself when the
// name is empty.
Object* boundPart(Object* object, String* partName) {
  // An empty part name returns the object with an added lock, so the caller can always unlock the
  // result. Without the part interface, the result is null.
  if (!object || values::stringLength(partName) == 0) {
    objects::lockObject(object);
    return object;
  }
  const void* method = binding::interfaceMethod(object, binding::Interface::bindingPartInterface, "getBoundPart");
  if (!method) return nullptr;
  return reinterpret_cast<Object*>(uintptr_t(runtime::callCompiledWords(method, object, uintptr_t(partName))));
}

// Record layout: source position, a string, destination position, a string, binder class, source
// part, destination part. The two unused strings are read only to keep alignment.
void readBinding(runtime::SerialReader& in, Object* window) {
  int32_t sourcePosition = -1, destinationPosition = -1, binderClass = -1;
  String* unused = nullptr;
  String* sourcePart = nullptr;
  String* destinationPart = nullptr;
  in.readInteger(sourcePosition);
  in.readString(unused);
  values::unlockString(unused);
  unused = nullptr;
  in.readInteger(destinationPosition);
  in.readString(unused);
  values::unlockString(unused);
  in.readInteger(binderClass);
  in.readString(sourcePart);
  in.readString(destinationPart);
  Object* source = boundPart(registryObjectAt(window, sourcePosition), sourcePart);
  // The destination is looked up only when a source was found.
  Object* destination = source ? boundPart(registryObjectAt(window, destinationPosition), destinationPart) : nullptr;
  if (source && destination) {
    objects::ClassRecord* record = objects::imageClass(binderClass);
    Object* binder = record ? objects::createObject(record) : nullptr;
    // The window keeps the binder until it closes, and then undoes it.
    if (binder && paneOf(window)) paneOf(window)->bindings.push_back({binder, source, destination});
    if (const void* bind = binding::interfaceMethod(binder, binding::Interface::bindingInterface, "bind"))
      runtime::callCompiledWords(bind, binder, uintptr_t(source), uintptr_t(destination));
    // When the window did not keep the binder, its creation reference is dropped here.
    if (!binder || !paneOf(window)) objects::unlockObject(binder);
  }
  objects::unlockObject(source);
  objects::unlockObject(destination);
  values::unlockString(sourcePart);
  values::unlockString(destinationPart);
}

// Order: controls, their panes, back colour, bindings, then Open for each control and finally the
// window. Each loop stops once paneOf(window) is null, for example when a handler closed the
// window.
void readControlsAndBindings(runtime::SerialReader& in, Object* window) {
  int32_t controls = 0;
  in.readInteger(controls);
  for (int32_t i = 0; i < controls && paneOf(window); ++i) readControl(in, window);
  for (RegistryEntry* entry = registryOf(window)->first; entry && paneOf(window); entry = entry->nextInOrder)
    if (isControl(entry->object)) createControlPane(entry->object);
  WindowPane* pane = paneOf(window);
  if (pane) {
    pane->hasBackColor = windowField<uint8_t>(window, windowHasBackColorField) != 0;
    pane->backColor = windowField<uint32_t>(window, windowBackColorField);
  }
  int32_t bindings = 0;
  in.readInteger(bindings);
  for (int32_t i = 0; i < bindings && paneOf(window); ++i) readBinding(in, window);
  for (RegistryEntry* entry = registryOf(window) ? registryOf(window)->first : nullptr; entry && paneOf(window);
       entry = entry->nextInOrder)
    if (isControl(entry->object)) raiseEvent(entry->object, "Open");
  if (paneOf(window)) raiseEvent(window, "Open");
}

// Placement 1 acts as 2. 0 shifts by (4, 100) and 4 by (10, 50). 2 and 3 centre across and put the
// window a quarter down. On a 1024 x 768 screen with right 400 and bottom 300, dx = 312 and dy =
// 117. Other values leave the rectangle unchanged.
void place(Object* window, int32_t placement) {
  PaneRect& rect = windowBounds(window);
  int32_t dx = 0, dy = 0;
  if (placement == 1) placement = 2;
  switch (placement) {
    case 0: dx = 4, dy = 100; break;
    case 2:
    case 3:
      dx = (GetSystemMetrics(SM_CXSCREEN) - rect.right) / 2;
      dy = (GetSystemMetrics(SM_CYSCREEN) - rect.bottom) / 4;
      break;
    case 4: dx = 10, dy = 50; break;
    default: break;
  }
  rect = PaneRect{int16_t(rect.top + dy), int16_t(rect.left + dx), int16_t(rect.bottom + dy), int16_t(rect.right + dx)};
}

// The description's bytes: a 32-bit count and the bytes, never read beyond
// the data block when the description lies in it.
int32_t descriptionLength(const uint8_t* description) {
  // Inside the image's data block, the stored count is clamped to the bytes after the 4-byte
  // count: a count of 5000 with 1200 bytes left gives 1200. Elsewhere the count is used as stored;
  // null gives 0.
  const runtime::ImageBlocks& image = runtime::loadedImage();
  uintptr_t at = uintptr_t(description);
  bool inImage = image.data && runtime::spanInside(at, 4, image.data, image.dataLength);
  if (!inImage) return description ? int32_t(runtime::readWord(description)) : 0;
  uint32_t length = runtime::readWord(description);
  uint32_t available = image.dataLength - uint32_t(at + 4 - uintptr_t(image.data));
  return int32_t(length < available ? length : available);
}

}  // namespace

// Frees every template and leaves the window's list empty.
void destroyTemplates(Object* window) {
  ControlTemplate*& list = windowField<ControlTemplate*>(window, windowTemplatesField);
  while (list) {
    ControlTemplate* next = list->next;
    destroyTemplate(list);
    list = next;
  }
}

// Only names with a template can be cloned. The clone shares the original's canvas when the
// original is found.
Object* cloneControl(Object* window, const char* name) {
  ControlTemplate* model = window ? findTemplate(window, name) : nullptr;
  if (!model || !paneOf(window)) return nullptr;
  char key[keyBytes];
  registryKey(key, model->name, "$", model->firstIndex);
  Object* original = registryFind(registryOf(window), key);
  Object* clone = objects::createObject(model->classRecord);
  prepareControl(clone, window, true);
  if (original && isControl(clone))
    windowField<Object*>(clone, controlCanvasField) = windowField<Object*>(original, controlCanvasField);
  int32_t index = notInArray;
  // A non-array clone gets a unique "*" key from its address. An array clone gets the first free
  // index: with Button$0 and Button$1 registered, it gets 2.
  if (model->firstIndex == notInArray) {
    registryKey(key, model->name, "*", int32_t(uintptr_t(clone) >> 2));
  } else {
    for (index = 0;; ++index) {
      registryKey(key, model->name, "$", index);
      if (!registryFind(registryOf(window), key)) break;
    }
  }
  // All the template's pairs are replayed, Index included; for an array, the free index then
  // overwrites it.
  for (PropertyPair* pair = model->pairs; pair; pair = pair->next) applyProperty(clone, pair->name, pair->value);
  if (isControl(clone)) {
    windowField<int32_t>(clone, controlRegistryIndexField) = index;
    if (index != notInArray) windowField<int32_t>(clone, controlIndexField) = index;
  }
  registryStore(registryOf(window), key, clone);
  if (isControl(clone)) createControlPane(clone);
  raiseEvent(clone, "Open");
  return clone;   // the creation reference goes to the caller
}

}  // namespace kova::ui

using kova::objects::Object;
namespace ui = kova::ui;

// The description is a 4-byte length, then the window's pair count, class number and pairs, then
// controls and bindings. When variable is given, its old object is unlocked and it holds its own
// lock on the new window.
extern "C" Object* RuntimeCreateWindow(const uint8_t* description, Object** variable) {
  using namespace kova;
  int32_t length = ui::descriptionLength(description);
  runtime::MemoryReader reader(description ? description + 4 : nullptr, length);
  runtime::SerialReader in(&reader);
  int32_t pairs = 0, classNumber = -1;
  in.readInteger(pairs);
  in.readInteger(classNumber);
  bool isWindow = false;
  // Walks the superclass chain, so any subclass of Window is accepted.
  for (objects::ClassRecord* c = objects::imageClass(classNumber); c; c = c->superclass)
    isWindow |= c == objects::findBuiltinClass("Window");
  if (!isWindow) {   // no window class: nothing is made
    runtime::failedAssertion(runtime::assertBadImage, ui::badDescriptionCode, "window", 0);
    return nullptr;
  }
  Object* window = RuntimeNewObject(classNumber);
  if (variable) {
    objects::unlockObject(*variable);
    *variable = window;
    objects::lockObject(window);
  }
  // A description that does not mention the menu bar shows it.
  ui::windowField<uint8_t>(window, ui::windowMenuBarVisibleField) = 1;
  bool fullScreen = false;
  for (int32_t i = 0; i < pairs; ++i) {
    values::String* name = nullptr;
    values::String* value = nullptr;
    if (!in.readString(name) || !in.readString(value)) {
      values::unlockString(name);
      values::unlockString(value);
      break;
    }
    ui::applyProperty(window, name, value);
    // FullScreen is only noted here and applied once the window and its controls exist.
    if (values::foldCompare(values::stringCText(name), "FullScreen") == 0)
      fullScreen = values::foldCompare(values::stringCText(value), "True") == 0;
    values::unlockString(name);
    values::unlockString(value);
  }
  // Frame 0 gives kind 8 and default placement 4. An out-of-range Frame gives kind 0 and placement
  // 0.
  int32_t frame = ui::windowField<int32_t>(window, ui::windowFrameField);
  bool knownFrame = frame >= 0 && frame < ui::placementCount;
  int32_t kind = knownFrame ? ui::frameKinds[frame] : 0;
  int32_t placement = ui::windowField<int32_t>(window, ui::windowPlacementField);
  ui::place(window, placement != 0 ? placement : knownFrame ? ui::defaultPlacements[frame] : 0);
  // Both saved rectangles are taken after placement.
  ui::windowField<ui::PaneRect>(window, ui::windowOpenedBoundsField) = ui::windowBounds(window);
  ui::windowField<ui::PaneRect>(window, ui::windowResizeBoundsField) = ui::windowBounds(window);
  ui::registryOf(window) = ui::newRegistry();
  auto* pane = new ui::WindowPane(window, kind, variable);
  // On failure, the variable's lock and the creation reference are both released.
  if (!pane->create()) {
    delete pane;
    if (variable && *variable == window) {
      *variable = nullptr;
      objects::unlockObject(window);
    }
    objects::unlockObject(window);
    return nullptr;
  }
  ui::readControlsAndBindings(in, window);
  // Runs after every control exists, so each is shown only on its own tab page.
  ui::showTabPanelPages(window);
  if (ui::paneOf(window) && fullScreen) {
    ui::windowField<uint8_t>(window, ui::windowFullScreenField) = 0;   // stored by the pair, not yet applied
    windowFullScreenSetter(window, 1);
  }
  // A visible window is shown on its next paint through showPending.
  if (ui::paneOf(window) && ui::windowField<uint8_t>(window, ui::windowVisibleField)) {
    ui::paneOf(window)->showPending = true;
    InvalidateRect(ui::paneOf(window)->handle, nullptr, TRUE);
  }
  // If a handler closed the window during opening, the references are released as on failure, and
  // the result is null.
  if (ui::paneOf(window)) return window;
  if (variable && *variable == window) {
    *variable = nullptr;
    objects::unlockObject(window);
  }
  objects::unlockObject(window);
  return nullptr;
}

// Returns the counted clone, or null when the name has no template or the window is closed.
extern "C" Object* RuntimeCloneControlReference(Object* window, kova::values::String* name) {
  return ui::cloneControl(window, kova::values::stringCText(name));
}
