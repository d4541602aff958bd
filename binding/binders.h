// The binder classes' method entries (cdecl, binder first). A binder keeps
// its source and destination without references: the source's receiver list
// holds the binder, and the binder must not hold the source back.
#pragma once

#include "objects/object.h"

namespace kova::binding {

// Gives enablingBinder, actionBinder, stringBinder and listBinder their members.
void registerBinderClasses();

}  // namespace kova::binding

extern "C" {
void enablingBinderBind(kova::objects::Object* binder, kova::objects::Object* source,
                        kova::objects::Object* destination);
void enablingBinderDataChanged(kova::objects::Object* binder);
void stringBinderBind(kova::objects::Object* binder, kova::objects::Object* source,
                      kova::objects::Object* destination);
void stringBinderDataChanged(kova::objects::Object* binder);
void actionBinderBind(kova::objects::Object* binder, kova::objects::Object* source,
                      kova::objects::Object* destination);
void listBinderBind(kova::objects::Object* binder, kova::objects::Object* source,
                    kova::objects::Object* destination);
}
