// Control registries. The bucket of a key is the low 8 bits of h, where
// h = c XOR (h << 2) over its bytes taken as signed values with 'a'..'z'
// folded to upper case.
#include "ui/control_registry.h"

#include <cstring>

#include "runtime/allocator.h"

namespace kova::ui {
namespace {

char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

uint32_t keyHash(const char* key) {
  uint32_t hash = 0;
  for (const char* p = key; *p; ++p) hash = uint32_t(int32_t(int8_t(foldAscii(*p)))) ^ (hash << 2);
  return hash;
}

bool sameKey(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (foldAscii(*a) != foldAscii(*b)) return false;
  return *a == *b;
}

RegistryEntry* findEntry(const ControlRegistry* registry, const char* key) {
  if (!registry || !key) return nullptr;
  for (RegistryEntry* entry = registry->buckets[keyHash(key) & (registryBuckets - 1)]; entry;
       entry = entry->nextInBucket)
    if (sameKey(values::stringCText(entry->key), key)) return entry;
  return nullptr;
}

}  // namespace

ControlRegistry* newRegistry() {
  return static_cast<ControlRegistry*>(runtime::createRecord(sizeof(ControlRegistry)));
}

void destroyRegistry(ControlRegistry* registry) {
  if (!registry) return;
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
  objects::lockObject(object);
  if (RegistryEntry* present = findEntry(registry, key)) {
    objects::Object* old = present->object;
    present->object = object;
    objects::unlockObject(old);
    return;
  }
  auto* entry = static_cast<RegistryEntry*>(runtime::createRecord(sizeof(RegistryEntry)));
  entry->key = values::makeCString(key);
  entry->object = object;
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
  RegistryEntry* entry = registry->first;
  while (entry && position-- > 0) entry = entry->nextInOrder;
  return entry;
}

}  // namespace kova::ui
