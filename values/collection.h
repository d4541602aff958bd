// Collection: the language's ordered bag of values with optional string
// keys, reached by 1-based position or by key. Keys compare through the
// folding table, counted bytes, and need not be unique: the first entry in
// position order whose key matches is the one found and removed.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::values {

// The collection's one field: its store (null until the first add).
constexpr int32_t collectionStoreField = 24;

// Gives the class its destructor; later calls do nothing.
void registerCollectionClass();

}  // namespace kova::values

extern "C" {
int32_t collectionCount(kova::objects::Object* collection);
void collectionAdd(kova::objects::Object* collection, kova::objects::Object* value, kova::values::String* key);
kova::objects::Object* collectionIdxItem(kova::objects::Object* collection, int32_t position);
kova::objects::Object* collectionItem(kova::objects::Object* collection, kova::values::String* key);
void collectionIdxRemove(kova::objects::Object* collection, int32_t position);
void collectionKeyRemove(kova::objects::Object* collection, kova::values::String* key);
}
