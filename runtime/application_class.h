// The members of the built-in Application class that start-up adds to it.
#pragma once

#include "objects/object.h"

namespace kova::runtime {

// Adds "MouseCursor" and "ResourceFork" and the destructor that gives the
// cursor back; later calls do nothing.
void registerApplicationMembers();

}  // namespace kova::runtime

extern "C" {
// Stores the cursor as the application's MouseCursor (a reference of its
// own, the previous one given back) and shows it at once; nil shows the arrow.
void appMouseCursorSetter(kova::objects::Object* application, kova::objects::Object* cursor);
}
