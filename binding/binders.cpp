// The four binders. enablingBinder and stringBinder keep (source, destination)
// in the two words after the header and register themselves with a source
// that is a dataNotifier; actionBinder and listBinder only connect the pair
// once. Each bind holds the binder for its duration: leaving the old source's
// receiver list may drop the last other reference to it.
#include "binding/binders.h"
#include "runtime/compiled_call.h"

#include <initializer_list>
#include <iterator>

#include "binding/interfaces.h"
#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "values/case_folding.h"

namespace kova::binding {
namespace {

using objects::ClassRecord;
using objects::Object;
using objects::objectHeaderBytes;
using values::String;

constexpr int32_t sourceOffset = objectHeaderBytes;
constexpr int32_t destinationOffset = objectHeaderBytes + int32_t(sizeof(Object*));
constexpr int32_t pairedBinderSize = destinationOffset + int32_t(sizeof(Object*));
constexpr int32_t unpairedBinderSize = objectHeaderBytes;

constexpr char enabledProperty[] = "Enabled";

using ObjectArgument = void (*)(Object* self, Object* argument);
using StringArgument = void (*)(Object* self, String* value);
using BooleanResult = uint8_t (*)(Object* self);
using StringResult = String* (*)(Object* self);

ClassRecord* controlClass = nullptr;
bool registered = false;

Object*& sourceOf(Object* binder) { return objects::field<Object*>(binder, sourceOffset); }
Object*& destinationOf(Object* binder) { return objects::field<Object*>(binder, destinationOffset); }

void callWithObject(Object* target, Interface which, const char* method, Object* argument) {
  if (auto entry = interfaceEntry<ObjectArgument>(target, which, method))
    runtime::callCompiledWords(reinterpret_cast<const void*>(entry), target, argument);
}

// Sets the object's Enabled property through its setter, or writes the stored
// Boolean byte when the property has no setter. Objects without one are left alone.
void setEnabled(Object* object, bool enabled) {
  if (!object) return;
  const objects::PropertyRecord* property = objects::findPropertyRecord(object->classRecord, enabledProperty);
  if (!property) return;
  if (property->setter) {
    // Setters of stored properties take the field offset; computed ones do not.
    if (property->fieldOffset != -1)
      runtime::callCompiledWords(property->setter, object, property->fieldOffset, enabled ? 1 : 0);
    else
      runtime::callCompiledWords(property->setter, object, enabled ? 1 : 0);
    return;
  }
  bool insideInstance = property->fieldOffset >= objectHeaderBytes &&
                        property->fieldOffset < object->classRecord->instanceSize;
  if (insideInstance) objects::field<uint8_t>(object, property->fieldOffset) = enabled ? 1 : 0;
}

// Moves the binder's registration from its current source to the new one.
void attach(Object* binder, Object* source, Object* destination) {
  callWithObject(sourceOf(binder), Interface::dataNotifier, "removeDataNotificationReceiver", binder);
  sourceOf(binder) = source;
  destinationOf(binder) = destination;
  callWithObject(source, Interface::dataNotifier, "addDataNotificationReceiver", binder);
}

void updateEnabling(Object* binder) {
  Object* source = sourceOf(binder);
  auto getBoolean = interfaceEntry<BooleanResult>(source, Interface::booleanProvider, "getBoolean");
  // Only the low byte of a Boolean result counts.
  setEnabled(destinationOf(binder),
             getBoolean && (runtime::callCompiledWords(reinterpret_cast<const void*>(getBoolean), source) & 0xFF) != 0);
}

void updateString(Object* binder) {
  Object* source = sourceOf(binder);
  Object* destination = destinationOf(binder);
  auto getString = interfaceEntry<StringResult>(source, Interface::stringProvider, "getString");
  auto dataAvailable = interfaceEntry<BooleanResult>(source, Interface::dataAvailableProvider, "dataAvailable");
  String* value = getString ? reinterpret_cast<String*>(
                                  runtime::callCompiledWords(reinterpret_cast<const void*>(getString), source))
                            : nullptr;
  bool available =
      dataAvailable
          ? (runtime::callCompiledWords(reinterpret_cast<const void*>(dataAvailable), source) & 0xFF) != 0
          : true;
  if (auto setString = interfaceEntry<StringArgument>(destination, Interface::stringInterface, "setString"))
    runtime::callCompiledWords(reinterpret_cast<const void*>(setString), destination, value);
  if (objects::objectIsa(destination, controlClass)) setEnabled(destination, available);
  values::unlockString(value);
}

void giveMembers(const char* className, int32_t instanceSize, std::initializer_list<Interface> implemented,
                 const void* bind, const void* dataChanged) {
  ClassRecord* record = objects::findBuiltinClass(className);
  if (!record) return;
  record->instanceSize = instanceSize;
  objects::addMethod(record, "bind", bind, nullptr);
  if (dataChanged) objects::addMethod(record, "dataChanged", dataChanged, nullptr);
  // The list is newest first: push in reverse to keep the declared order.
  for (auto which = std::rbegin(implemented); which != std::rend(implemented); ++which)
    objects::addInterface(record, interfaceClass(*which));
}

}  // namespace

void registerBinderClasses() {
  if (registered) return;
  registered = true;
  controlClass = objects::findBuiltinClass("Control");
  giveMembers("enablingBinder", pairedBinderSize, {Interface::dataNotificationReceiver, Interface::bindingInterface},
              reinterpret_cast<const void*>(&enablingBinderBind),
              reinterpret_cast<const void*>(&enablingBinderDataChanged));
  giveMembers("actionBinder", unpairedBinderSize, {Interface::bindingInterface},
              reinterpret_cast<const void*>(&actionBinderBind), nullptr);
  giveMembers("stringBinder", pairedBinderSize, {Interface::bindingInterface, Interface::dataNotificationReceiver},
              reinterpret_cast<const void*>(&stringBinderBind),
              reinterpret_cast<const void*>(&stringBinderDataChanged));
  giveMembers("listBinder", unpairedBinderSize, {Interface::bindingInterface},
              reinterpret_cast<const void*>(&listBinderBind), nullptr);
}

}  // namespace kova::binding

using kova::binding::Interface;
using kova::objects::Object;

extern "C" {

void enablingBinderBind(Object* binder, Object* source, Object* destination) {
  if (!binder) return;
  kova::objects::lockObject(binder);
  kova::binding::attach(binder, source, destination);
  kova::binding::updateEnabling(binder);
  kova::objects::unlockObject(binder);
}

void enablingBinderDataChanged(Object* binder) {
  if (binder) kova::binding::updateEnabling(binder);
}

void stringBinderBind(Object* binder, Object* source, Object* destination) {
  if (!binder) return;
  kova::objects::lockObject(binder);
  kova::binding::attach(binder, source, destination);
  kova::binding::updateString(binder);
  kova::objects::unlockObject(binder);
}

void stringBinderDataChanged(Object* binder) {
  if (binder) kova::binding::updateString(binder);
}

// The source's actions perform the destination's PerformAction from now on.
void actionBinderBind(Object*, Object* source, Object* destination) {
  kova::binding::callWithObject(source, Interface::actionSource, "addActionNotificationReceiver", destination);
}

void listBinderBind(Object*, Object* source, Object* destination) {
  kova::binding::callWithObject(destination, Interface::listInterface, "BindList", source);
}

}
