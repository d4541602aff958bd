// Stored-field accessors of plug-in properties, called with (object, field
// offset[, value]) like every stored property: compiled code and window
// descriptions pass the offset recorded in the property record. The
// redrawing setters also invalidate the control's pane when it has one.
#include "objects/plugin_fields.h"

#include <windows.h>

#include "objects/object.h"
#include "ui/window_object.h"
#include "values/string.h"

namespace kova::objects {
namespace {

using values::String;

// Passing TRUE erases the whole client area of the pane so that it repaints. Nothing happens for a
// control without a pane, or one whose pane has no window handle.
void redraw(Object* control) {
  if (!control) return;
  if (ui::Pane* pane = ui::controlPane(control); pane && pane->handle) InvalidateRect(pane->handle, nullptr, TRUE);
}

// Every getter returns zero or null for a null object, and every setter ignores one.
int32_t longGetter(Object* object, int32_t offset) { return object ? field<int32_t>(object, offset) : 0; }
void longSetter(Object* object, int32_t offset, int32_t value) {
  if (object) field<int32_t>(object, offset) = value;
}
uint8_t byteGetter(Object* object, int32_t offset) { return object ? field<uint8_t>(object, offset) : 0; }
void byteSetter(Object* object, int32_t offset, int32_t value) {
  // Only the low byte decides the stored value, which is always 0 or 1: 2 stores 1, and 256 stores
  // 0.
  if (object) field<uint8_t>(object, offset) = (value & 0xFF) ? 1 : 0;
}
float singleGetter(Object* object, int32_t offset) { return object ? field<float>(object, offset) : 0.0f; }
void singleSetter(Object* object, int32_t offset, float value) {
  if (object) field<float>(object, offset) = value;
}
double doubleGetter(Object* object, int32_t offset) { return object ? field<double>(object, offset) : 0.0; }
void doubleSetter(Object* object, int32_t offset, double value) {
  if (object) field<double>(object, offset) = value;
}
// Text fields go through stringGetter and stringSetter rather than a raw field read or store.
String* textGetter(Object* object, int32_t offset) { return object ? stringGetter(object, offset) : nullptr; }
void textSetter(Object* object, int32_t offset, String* value) {
  if (object) stringSetter(object, offset, value);
}
Object* objectGetter(Object* object, int32_t offset) {
  if (!object) return nullptr;
  Object* value = field<Object*>(object, offset);
  // The returned object is locked, so the caller holds one reference and must unlock it.
  lockObject(value);
  return value;
}
void objectSetter(Object* object, int32_t offset, Object* value) {
  // assignObject locks the new value before it unlocks the old one, so storing the field's current
  // object again can't finalise it.
  if (object) assignObject(field<Object*>(object, offset), value);
}

// The comma operator runs the store before the redraw, so the pane is invalidated after it already
// holds the new value.
void longRedrawSetter(Object* o, int32_t offset, int32_t v) { longSetter(o, offset, v), redraw(o); }
void byteRedrawSetter(Object* o, int32_t offset, int32_t v) { byteSetter(o, offset, v), redraw(o); }
void singleRedrawSetter(Object* o, int32_t offset, float v) { singleSetter(o, offset, v), redraw(o); }
void doubleRedrawSetter(Object* o, int32_t offset, double v) { doubleSetter(o, offset, v), redraw(o); }
void textRedrawSetter(Object* o, int32_t offset, String* v) { textSetter(o, offset, v), redraw(o); }
void objectRedrawSetter(Object* o, int32_t offset, Object* v) { objectSetter(o, offset, v), redraw(o); }

// Every accessor is handed back as an untyped address, so each caller must call it with the
// signature of its kind.
template <typename F>
const void* entryOf(F* function) { return reinterpret_cast<const void*>(function); }

}  // namespace

// Example: boolean with redraws gives byteGetter, byteRedrawSetter and 1 byte. A double ("real")
// takes 8 bytes, and the others take 4.
StoredAccessors storedAccessors(StoredKind kind, bool redraws) {
  switch (kind) {
    case StoredKind::word:
      return {entryOf(longGetter), redraws ? entryOf(longRedrawSetter) : entryOf(longSetter), 4};
    case StoredKind::boolean:
      return {entryOf(byteGetter), redraws ? entryOf(byteRedrawSetter) : entryOf(byteSetter), 1};
    case StoredKind::single:
      return {entryOf(singleGetter), redraws ? entryOf(singleRedrawSetter) : entryOf(singleSetter), 4};
    case StoredKind::real:
      return {entryOf(doubleGetter), redraws ? entryOf(doubleRedrawSetter) : entryOf(doubleSetter), 8};
    case StoredKind::text:
      return {entryOf(textGetter), redraws ? entryOf(textRedrawSetter) : entryOf(textSetter), 4};
    case StoredKind::object:
      return {entryOf(objectGetter), redraws ? entryOf(objectRedrawSetter) : entryOf(objectSetter), 4};
  }
  // Reached only for a value outside the enum, giving null getter and setter and 0 bytes.
  return {};
}

}  // namespace kova::objects
