// Control registries. The bucket of a key is the low 8 bits of h, where
// h = c XOR (h << 2) over its bytes taken as signed values with 'a'..'z'
// folded to upper case.
#include "ui/control_registry.h"

#include <cstring>

#include "runtime/allocator.h"
#include "values/case_folding.h"

namespace kova::ui {
namespace {

// Callers use only the low 8 bits, masked with registryBuckets - 1 (255), so a bucket index is
// always 0..255.
uint32_t keyHash(const char* key) { return values::asciiFoldedHash(key); }

RegistryEntry* findEntry(const ControlRegistry* registry, const char* key) {
  if (!registry || !key) return nullptr;
  // Walks only the bucket the key hashes to, matching keys without regard to ASCII case, so
  // "Button1" and "BUTTON1" find the same entry.
  for (RegistryEntry* entry = registry->buckets[keyHash(key) & (registryBuckets - 1)]; entry;
       entry = entry->nextInBucket)
    if (values::equalIgnoringAsciiCase(values::stringCText(entry->key), key)) return entry;
  return nullptr;
}

}  // namespace

ControlRegistry* newRegistry() {
  return static_cast<ControlRegistry*>(runtime::createRecord(sizeof(ControlRegistry)));
}

void destroyRegistry(ControlRegistry* registry) {
  if (!registry) return;
  // Frees along the insertion-order list; registryStore puts each entry on it once, so bucket
  // links need not be followed.
  for (RegistryEntry* entry = registry->first; entry;) {
    RegistryEntry* next = entry->nextInOrder;
    values::unlockString(entry->key);
    objects::unlockObject(entry->object);
    runtime::destroyRecord(entry);
    entry = next;
  }
  runtime::destroyRecord(registry);
}

void registryStore(ControlRegistry* registry, const char* key, objects::Object* object) {
  if (!registry || !key) return;
  // A key already present keeps its entry, its stored key and its place in order; only the object
  // is reassigned.
  if (RegistryEntry* present = findEntry(registry, key)) {
    objects::assignObject(present->object, object);
    return;
  }
  // The registry takes its own reference to a new object; destroyRegistry gives it back.
  objects::lockObject(object);
  auto* entry = static_cast<RegistryEntry*>(runtime::createRecord(sizeof(RegistryEntry)));
  entry->key = values::makeCString(key);
  entry->object = object;
  // A new entry goes to the front of its bucket and the end of the order list; count grows only
  // here.
  RegistryEntry*& bucket = registry->buckets[keyHash(key) & (registryBuckets - 1)];
  entry->nextInBucket = bucket;
  bucket = entry;
  if (registry->last) registry->last->nextInOrder = entry; else registry->first = entry;
  registry->last = entry;
  ++registry->count;
}

objects::Object* registryFind(const ControlRegistry* registry, const char* key) {
  RegistryEntry* entry = findEntry(registry, key);
  return entry ? entry->object : nullptr;
}

RegistryEntry* registryAt(const ControlRegistry* registry, int32_t position) {
  if (!registry || position < 0) return nullptr;
  // Linear walk: position 2 follows first twice; a position past the end yields null.
  RegistryEntry* entry = registry->first;
  while (entry && position-- > 0) entry = entry->nextInOrder;
  return entry;
}

}  // namespace kova::ui
