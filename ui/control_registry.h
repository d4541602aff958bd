// The control registry of a window: an ordered map from a String key to an
// object (the window's controls and other described objects), keys compared
// without regard to ASCII case. Storing under a key that is present replaces
// the object and keeps the entry's place; iteration follows insertion order.
// The registry holds one reference to each object and to each key.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::ui {

constexpr int32_t registryBuckets = 256;

struct RegistryEntry {
  RegistryEntry* nextInBucket;
  RegistryEntry* nextInOrder;
  values::String* key;
  objects::Object* object;
};

struct ControlRegistry {
  RegistryEntry* buckets[registryBuckets];
  RegistryEntry* first;
  RegistryEntry* last;
  int32_t count;
};

ControlRegistry* newRegistry();
// Gives back every key and object, then the registry itself.
void destroyRegistry(ControlRegistry* registry);
void registryStore(ControlRegistry* registry, const char* key, objects::Object* object);
// Borrowed; null when the key is absent.
objects::Object* registryFind(const ControlRegistry* registry, const char* key);
// The entry at a position in insertion order, or null.
RegistryEntry* registryAt(const ControlRegistry* registry, int32_t position);

}  // namespace kova::ui
