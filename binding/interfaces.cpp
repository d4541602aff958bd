// The binding interfaces' method declarations and the by-name interface call.
// An interface's method positions are 1-based in declaration order, matching
// the slots of every implementation's dispatch table (slot 0 stays empty).
#include "binding/interfaces.h"

#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "runtime/assertion.h"
#include "values/case_folding.h"

namespace kova::binding {
namespace {

using objects::ClassRecord;
using objects::Object;

// The failed-assertion report for a method position the table does not reach.
constexpr const char* assertSource = "interfaceUtil";
constexpr int32_t slotBeyondTableCode = 4;
constexpr int32_t slotBeyondTableLine = 112;

constexpr int32_t maxMethodsPerInterface = 3;

struct InterfaceDeclaration {
  const char* name;
  const char* methods[maxMethodsPerInterface];   // in order; ends at the first null
};

// Indexed by Interface; the signatures are listed beside the enumeration.
const InterfaceDeclaration declarations[interfaceCount] = {
    {"StringProvider", {"getString"}},
    {"StringInterface", {"setString"}},
    {"ListInterface", {"BindList"}},
    {"BooleanProvider", {"getBoolean", "setBoolean"}},
    {"actionSource", {"addActionNotificationReceiver", "removeActionNotificationReceiver"}},
    {"actionNotificationReceiver", {"PerformAction"}},
    {"DataAvailableProvider", {"dataAvailable"}},
    {"dataNotifier", {"addDataNotificationReceiver", "removeDataNotificationReceiver"}},
    {"dataNotificationReceiver", {"dataChanged"}},
    {"listSelectionNotifier",
     {"addListSelectionNotificationReceiver", "removeListSelectionNotificationReceiver"}},
    {"listSelectionNotificationReceiver", {"selectionChanging", "selectionChanged"}},
    {"bindingInterface", {"bind"}},
    {"bindingPartInterface", {"getBoundPart"}},
    {"listDataProvider", {"GetCount", "GetRow"}},
    {"listDataNotifier", {"addListDataNotificationReceiver", "removeListDataNotificationReceiver"}},
    {"listDataNotificationReceiver",
     {"listDataInsertedRow", "listDataRemovedRow", "listDataReload"}},
    {"tupleInterface", {"FieldCount", "getIndString"}},
};

ClassRecord* interfaces[interfaceCount] = {};
bool registered = false;

// 1-based position of the method in the interface's list, 0 when it has none of that name.
int32_t methodPosition(const ClassRecord* interfaceClass, const char* methodName) {
  int32_t position = 1;
  for (const objects::MethodRecord* m = interfaceClass->methods.head; m; m = m->next, ++position)
    if (values::foldCompare(values::stringCText(m->name), methodName) == 0) return position;
  return 0;
}

}  // namespace

void registerBindingInterfaces() {
  if (registered) return;
  registered = true;
  for (int32_t index = 0; index < interfaceCount; ++index) {
    const InterfaceDeclaration& declaration = declarations[index];
    ClassRecord* record = objects::findBuiltinClass(declaration.name);
    if (!record) continue;   // the built-in classes are not registered: nothing to give methods to
    interfaces[index] = record;
    for (const char* method : declaration.methods)
      if (method) objects::addMethod(record, method, nullptr, nullptr);
  }
}

ClassRecord* interfaceClass(Interface which) {
  auto index = static_cast<int32_t>(which);
  return index >= 0 && index < interfaceCount ? interfaces[index] : nullptr;
}

bool implementsInterface(const Object* object, const ClassRecord* interfaceClass) {
  return objects::findImplementation(object, interfaceClass) != nullptr;
}

bool implementsInterface(const Object* object, Interface which) {
  return implementsInterface(object, interfaceClass(which));
}

const void* interfaceMethod(const Object* object, const ClassRecord* interfaceClass, const char* methodName) {
  const objects::InterfaceImplementation* implementation = objects::findImplementation(object, interfaceClass);
  if (!implementation || !methodName) return nullptr;
  int32_t position = methodPosition(interfaceClass, methodName);
  if (position == 0) return nullptr;
  if (!implementation->table || position >= implementation->tableLength) {
    runtime::failedAssertion(runtime::assertInternal, slotBeyondTableCode, assertSource, slotBeyondTableLine);
    return nullptr;
  }
  return implementation->table[position];
}

const void* interfaceMethod(const Object* object, Interface which, const char* methodName) {
  return interfaceMethod(object, interfaceClass(which), methodName);
}

}  // namespace kova::binding
