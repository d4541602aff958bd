// Data binding: the engine's named interfaces through which controls and
// data sources talk, receiver lists, and the four binder classes that keep a
// destination in step with a source. Registered once, after the built-in
// classes and before the interface tables are built.
#pragma once

namespace kova::binding {

// Gives the binding interfaces their methods and the binder classes their
// instance sizes, methods and implemented interfaces (once; later calls do nothing).
void registerBindingClasses();

}  // namespace kova::binding
