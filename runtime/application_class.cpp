// The Application class's properties: "MouseCursor", stored at byte 24, and
// the inert "ResourceFork". The application object holds one reference to
// its cursor, given back when the object is finalised.
#include "runtime/application_class.h"

#include <windows.h>

#include "objects/builtin_classes.h"
#include "objects/entries.h"

namespace kova::runtime {
namespace {

using objects::Object;

// Stored-property offsets are published in the class's member table.
constexpr int32_t applicationCursorField = 24;
constexpr int32_t cursorHandleField = 24;   // a MouseCursor's Windows cursor

// The type of "ResourceFork": the first of the unnamed placeholder classes.
constexpr int32_t resourceForkPlaceholder = 2;

void releaseCursor(void* object, objects::ClassRecord*) {
  Object*& cursor = objects::field<Object*>(static_cast<Object*>(object), applicationCursorField);
  Object* held = cursor;
  cursor = nullptr;
  objects::unlockObject(held);
}

Object* resourceForkGetter(Object*) { return nullptr; }

}  // namespace

void registerApplicationMembers() {
  objects::ClassRecord* record = objects::applicationClass();
  if (!record || record->destructor == releaseCursor) return;
  record->destructor = releaseCursor;
  objects::addProperty(record, "MouseCursor", objects::findBuiltinClass("MouseCursor"), true,
                       reinterpret_cast<const void*>(&objGetter),
                       reinterpret_cast<const void*>(&appMouseCursorSetter), applicationCursorField);
  objects::addProperty(record, "ResourceFork", objects::placeholderClass(resourceForkPlaceholder), true,
                       reinterpret_cast<const void*>(&resourceForkGetter), nullptr, -1);
}

}  // namespace kova::runtime

extern "C" void appMouseCursorSetter(kova::objects::Object* application, kova::objects::Object* cursor) {
  namespace objects = kova::objects;
  if (!application) return;
  objects::assignObject(objects::field<objects::Object*>(application, kova::runtime::applicationCursorField), cursor);
  HCURSOR shown = cursor ? objects::field<HCURSOR>(cursor, kova::runtime::cursorHandleField) : nullptr;
  SetCursor(shown ? shown : LoadCursorA(nullptr, IDC_ARROW));
}
