// Registration of the data-binding subsystem: interface methods first, so
// that the binder classes implement complete interfaces.
#include "binding/binding.h"

#include "binding/binders.h"
#include "binding/interfaces.h"

namespace kova::binding {

void registerBindingClasses() {
  registerBindingInterfaces();
  registerBinderClasses();
}

}  // namespace kova::binding
