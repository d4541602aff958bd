// Registration of the concurrency classes. Each class's file adds its own
// constructor, destructor and members; this file runs them once and notes
// the GUI thread, which owns the hidden timer window.
#include "objects/concurrency.h"

#include "objects/timer_window.h"

namespace kova::objects {

// Defined beside each class.
void registerThreadClass();
void registerSynchronisationClasses();
void registerTimerClass();
bool anyTimerArmed();

void registerConcurrencyClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  noteGuiThread();
  registerThreadClass();
  registerSynchronisationClasses();
  registerTimerClass();
}

bool concurrencyWorkPending() { return anyTimerArmed() || handBacksPending(); }

}  // namespace kova::objects
