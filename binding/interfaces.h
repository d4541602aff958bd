// The engine's data-binding interfaces and the by-name interface method call.
// Every call between a binder, a source and a destination finds its entry by
// the method's name (any case) in the interface and the dispatch table of the
// first class on the object's chain that implements the interface; an object
// that does not implement it, or a name the interface lacks, gives no entry.
#pragma once
#include <cstdint>

#include "objects/class_record.h"
#include "objects/object.h"

namespace kova::binding {

// The seventeen interfaces, in the order the engine defines them. Their
// methods are cdecl entries taking the implementing object first; Boolean
// results come back in the low byte, String and object results counted.
enum class Interface : int32_t {
  stringProvider,                      // getString() -> String
  stringInterface,                     // setString(String)
  listInterface,                       // BindList(source)
  booleanProvider,                     // getBoolean() -> Boolean; setBoolean(Boolean)
  actionSource,                        // add/removeActionNotificationReceiver(receiver)
  actionNotificationReceiver,          // PerformAction()
  dataAvailableProvider,               // dataAvailable() -> Boolean
  dataNotifier,                        // add/removeDataNotificationReceiver(receiver)
  dataNotificationReceiver,            // dataChanged()
  listSelectionNotifier,               // add/removeListSelectionNotificationReceiver(receiver)
  listSelectionNotificationReceiver,   // selectionChanging(); selectionChanged()
  bindingInterface,                    // bind(source, destination)
  bindingPartInterface,                // getBoundPart(name) -> object
  listDataProvider,                    // GetCount() -> Integer; GetRow(row)
  listDataNotifier,                    // add/removeListDataNotificationReceiver(receiver)
  listDataNotificationReceiver,        // listDataInsertedRow(row); listDataRemovedRow(row); listDataReload()
  tupleInterface,                      // FieldCount() -> Integer; getIndString(index) -> String
};
constexpr int32_t interfaceCount = 17;

// Gives each interface record its method list (once; later calls do nothing).
// The built-in classes must be registered first.
void registerBindingInterfaces();
// The interface's class record; null before registration.
objects::ClassRecord* interfaceClass(Interface which);

// True when a class on the object's chain implements the interface. Nil implements nothing.
bool implementsInterface(const objects::Object* object, const objects::ClassRecord* interfaceClass);
bool implementsInterface(const objects::Object* object, Interface which);

// The entry for `methodName` of the interface, or null when the caller must
// skip the call. A method whose position lies beyond the implementation's
// dispatch table is a failed assertion and gives null.
const void* interfaceMethod(const objects::Object* object, const objects::ClassRecord* interfaceClass,
                            const char* methodName);
const void* interfaceMethod(const objects::Object* object, Interface which, const char* methodName);

// The entry as a typed cdecl function taking the object first.
template <typename Function>
Function interfaceEntry(const objects::Object* object, Interface which, const char* methodName) {
  return reinterpret_cast<Function>(interfaceMethod(object, which, methodName));
}

}  // namespace kova::binding
