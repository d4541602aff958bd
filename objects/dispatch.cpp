// Type tests, dispatch and handler search over class chains. Interface
// dispatch tables are rebuilt whenever the generation counter moves; a class
// is current when its generation equals the counter.
#include "objects/dispatch.h"

#include "runtime/allocator.h"
#include "runtime/assertion.h"
#include "values/case_folding.h"

namespace kova::objects {
namespace {

constexpr int32_t missingMethodCode = 2, missingMethodLine = 2326;
constexpr int32_t abandonedCode = 4, abandonedLine = 5805;

// Moved only by rebuildInterfaceTables. A class whose generation equals it has been handled in the
// current round, so a class reached both as itself and as a superclass is rebuilt once.
int32_t generationCounter = 0;

// Compares counted bytes with case folded, so the lengths decide where each name ends rather than
// a zero byte.
bool sameName(const values::String* a, const values::String* b) {
  return values::foldCompareCounted(values::stringBytes(a), values::stringLength(a), values::stringBytes(b),
                                    values::stringLength(b)) == 0;
}

// Nearest class first, so a subclass's method of that name is chosen over its superclass's; within
// one class the first in declaration order wins.
const MethodRecord* findMethodInChain(const ClassRecord* record, const values::String* name) {
  for (const ClassRecord* c = record; c; c = c->superclass)
    for (const MethodRecord* m = c->methods.head; m; m = m->next)
      if (sameName(m->name, name)) return m;
  return nullptr;
}

// Brings one class's dispatch tables up to date; false when a method is missing.
bool bringUpToDate(ClassRecord* record) {
  // Stamped before building, so this class is not visited again in this round even when building
  // fails.
  record->generation = generationCounter;
  for (InterfaceImplementation* i = record->interfaces.head; i; i = i->next) {
    int32_t count = 0;
    for (const MethodRecord* m = i->interfaceClass->methods.head; m; m = m->next) ++count;
    // One slot more than the interface has methods, because slots count from 1 to match the
    // ordinals rebuildInterfaceTables gives: three methods give a table of four and tableLength 4.
    auto* table = static_cast<const void**>(runtime::createRecord(int32_t(sizeof(void*)) * (count + 1)));
    int32_t slot = 1;
    for (const MethodRecord* m = i->interfaceClass->methods.head; m; m = m->next, ++slot) {
      const MethodRecord* found = findMethodInChain(record, m->name);
      // The new table is dropped and the old one stays in place; interfaces later in this class's
      // list are not rebuilt in this round.
      if (!found) {
        runtime::failedAssertion(runtime::assertInternal, missingMethodCode, "objects", missingMethodLine);
        runtime::destroyRecord(table);
        return false;
      }
      table[slot] = found->entry;
    }
    // The old table is released only once its replacement is complete.
    if (i->table) runtime::destroyRecord(i->table);
    i->table = table;
    i->tableLength = count + 1;
  }
  return true;
}

}  // namespace

const InterfaceImplementation* findImplementation(const Object* object, const ClassRecord* interfaceClass) {
  if (!object || !interfaceClass) return nullptr;
  for (const ClassRecord* c = object->classRecord; c; c = c->superclass)
    for (const InterfaceImplementation* i = c->interfaces.head; i; i = i->next)
      if (i->interfaceClass == interfaceClass) return i;
  return nullptr;
}

bool objectIsa(const Object* object, const ClassRecord* target) {
  if (!object || !target) return false;
  // Interfaces are answered through implementation records rather than through the superclass
  // chain.
  if (target->isInterface) return findImplementation(object, target) != nullptr;
  for (const ClassRecord* c = object->classRecord; c; c = c->superclass)
    if (c == target) return true;
  return false;
}

const void* castTarget(const Object* object, const ClassRecord* target) {
  // Nil passes any cast: the answer is the target itself.
  if (!object || !target) return target;
  if (target->isInterface) return findImplementation(object, target);
  return objectIsa(object, target) ? target : nullptr;
}

const void* findHookCode(const Object* object, int32_t hook) {
  if (!object) return nullptr;
  for (const ClassRecord* c = object->classRecord; c; c = c->superclass)
    for (const HandlerRecord* h = c->eventHandlers.head; h; h = h->next)
      if (h->hook == hook) return h->code;
  return nullptr;
}

const void* findInterfaceCode(const Object* object, int32_t slot, const ClassRecord* interfaceClass) {
  const InterfaceImplementation* i = findImplementation(object, interfaceClass);
  // The check admits slots 0 to tableLength - 1; bringUpToDate writes slots 1 to count.
  if (!i || !i->table || slot < 0 || slot >= i->tableLength) return nullptr;
  return i->table[slot];
}

// Walks from the object's own class toward the root. Reaching the class that declares `event`
// returns the handler found so far, so only handlers of classes below the declaring one count. A
// same-named declaration met before it drops the candidate: with B declaring E and subclass C
// handling E, C's handler is returned when the walk reaches B.
const void* findEventHandler(const Object* object, const EventDeclaration* event) {
  if (!object || !event) return nullptr;
  const void* candidate = nullptr;
  for (const ClassRecord* c = object->classRecord; c; c = c->superclass) {
    for (const EventDeclaration* d = c->eventDeclarations.head; d; d = d->next) {
      if (d == event) return candidate;
      if (sameName(d->name, event->name)) candidate = nullptr;   // a newer event of that name hides them
    }
    for (const HandlerRecord* h = c->eventHandlers.head; h; h = h->next)
      if (sameName(h->eventName, event->name)) candidate = h->code;
  }
  // The declaration is not in the object's chain.
  return nullptr;
}

const EventDeclaration* findEventDeclaration(const ClassRecord* record, const char* name) {
  for (const ClassRecord* c = record; c; c = c->superclass)
    for (const EventDeclaration* d = c->eventDeclarations.head; d; d = d->next)
      if (values::foldCompare(values::stringCText(d->name), name) == 0) return d;
  return nullptr;
}

const PropertyRecord* findPropertyRecord(const ClassRecord* record, const char* name) {
  for (const ClassRecord* c = record; c; c = c->superclass)
    for (const PropertyRecord* p = c->properties.head; p; p = p->next)
      if (values::foldCompare(values::stringCText(p->name), name) == 0) return p;
  return nullptr;
}

// Gives every interface's methods ordinals 1, 2, … in list order with interfaceMethodFlag, and
// clears both on the methods of ordinary classes. Moving the counter then makes every class stale,
// and each non-interface class is rebuilt. A non-built-in class whose superclass is still stale
// gets that superclass rebuilt as well. The first failure ends the round, and classes not yet
// reached keep their old tables and generation.
void rebuildInterfaceTables() {
  for (ClassRecord* c = allClassRecords(); c; c = c->nextClass) {
    int32_t ordinal = 1;
    for (MethodRecord* m = c->methods.head; m; m = m->next) {
      m->ordinal = c->isInterface ? ordinal++ : 0;
      m->flags = c->isInterface ? (m->flags | interfaceMethodFlag) : (m->flags & ~interfaceMethodFlag);
    }
  }
  ++generationCounter;
  for (ClassRecord* c = allClassRecords(); c; c = c->nextClass) {
    if (c->isInterface || c->generation == generationCounter) continue;
    if (!bringUpToDate(c)) {
      runtime::failedAssertion(runtime::assertInternal, abandonedCode, "objects", abandonedLine);
      return;
    }
    if (!c->builtIn && c->superclass && c->superclass->generation != generationCounter &&
        !c->superclass->isInterface && !bringUpToDate(c->superclass)) {
      runtime::failedAssertion(runtime::assertInternal, abandonedCode, "objects", abandonedLine);
      return;
    }
  }
}

int32_t interfaceGeneration() { return generationCounter; }

}  // namespace kova::objects
