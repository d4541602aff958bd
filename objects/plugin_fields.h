// Stored-field accessors for plug-in properties: one getter and setter per
// kind of field, each taking (object, field offset[, value]).
#pragma once
#include <cstdint>

namespace kova::objects {

enum class StoredKind { word, boolean, single, real, text, object };

struct StoredAccessors {
  const void* getter = nullptr;
  const void* setter = nullptr;
  int32_t fieldBytes = 0;   // how many bytes the field takes
};

// `redraws`: the setter also redraws the control that owns the field.
StoredAccessors storedAccessors(StoredKind kind, bool redraws);

}  // namespace kova::objects
