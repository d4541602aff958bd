// Collections. The store keeps the entries in position order in an element
// vector and, beside it, a hash index by folded key, so a key lookup costs
// the same at any size. An entry holds its key's bytes itself, so a lookup
// compares keys without reaching another record. Invariants: every entry is in the vector once and in
// exactly one bucket chain; each chain lists its entries in the order they
// were added, which, entries being only appended, is their position order,
// so the first match along a chain is the first match by position.
#include "values/collection.h"

#include <cstring>

#include "objects/builtin_classes.h"
#include "objects/raise.h"
#include "runtime/allocator.h"
#include "values/case_folding.h"
#include "values/element_vector.h"

namespace kova::values {
namespace {

using objects::Object;

struct Entry {
  Object* value;      // one reference held
  Entry* previousInChain;
  Entry* nextInChain;
  uint32_t hash;
  int32_t keyLength;
  uint8_t keyBytes[1];   // keyLength bytes, as added (the record has room for them)
};

struct Chain {
  Entry* first;
  Entry* last;
};

// Starts with the vector, so a pointer to the store is also one to its vector.
struct Store {
  ElementVector entries;   // Entry pointers, in position order
  Chain* chains;
  int32_t chainCount;      // a power of 2, or 0 before the first add
};

constexpr int32_t firstChainCount = 16;

Store*& storeOf(Object* collection) { return objects::field<Store*>(collection, collectionStoreField); }

uint32_t keyHash(const String* key) {
  uint32_t hash = 2166136261u;
  const uint8_t* bytes = stringBytes(key);
  for (int32_t i = 0; i < stringLength(key); ++i) hash = (hash ^ upperFold[bytes[i]]) * 16777619u;
  return hash;
}

bool hasKey(const Entry* entry, const String* key) {
  return foldCompareCounted(entry->keyBytes, entry->keyLength, stringBytes(key), stringLength(key)) == 0;
}

Entry* entryAt(Store* store, int32_t index) {
  Entry* entry;
  std::memcpy(&entry, elementAddress(store->entries, index), sizeof entry);
  return entry;
}

Chain& chainFor(Store* store, uint32_t hash) { return store->chains[hash & uint32_t(store->chainCount - 1)]; }

void link(Store* store, Entry* entry) {
  Chain& chain = chainFor(store, entry->hash);
  entry->previousInChain = chain.last;
  entry->nextInChain = nullptr;
  if (chain.last) chain.last->nextInChain = entry; else chain.first = entry;
  chain.last = entry;
}

void unlink(Store* store, Entry* entry) {
  Chain& chain = chainFor(store, entry->hash);
  if (entry->previousInChain) entry->previousInChain->nextInChain = entry->nextInChain;
  else chain.first = entry->nextInChain;
  if (entry->nextInChain) entry->nextInChain->previousInChain = entry->previousInChain;
  else chain.last = entry->previousInChain;
}

// Twice the chains, relinked in position order so each chain keeps it.
void growChains(Store* store) {
  int32_t count = store->chainCount ? store->chainCount * 2 : firstChainCount;
  runtime::release(store->chains, int32_t(sizeof(Chain)) * store->chainCount);
  store->chains = static_cast<Chain*>(runtime::allocate(int32_t(sizeof(Chain)) * count, runtime::AllocMode::mustSucceed));
  std::memset(store->chains, 0, sizeof(Chain) * size_t(count));
  store->chainCount = count;
  for (int32_t i = 0; i < store->entries.used; ++i) link(store, entryAt(store, i));
}

Entry* firstWithKey(Store* store, const String* key) {
  if (!store || store->chainCount == 0) return nullptr;
  uint32_t hash = keyHash(key);
  for (Entry* entry = chainFor(store, hash).first; entry; entry = entry->nextInChain)
    if (entry->hash == hash && hasKey(entry, key)) return entry;
  return nullptr;
}

int32_t positionOf(Store* store, const Entry* entry) {
  for (int32_t i = 0; i < store->entries.used; ++i)
    if (entryAt(store, i) == entry) return i;
  return -1;
}

// Takes the entry out of the store; its references go back last, since a
// finalised value may run code that uses the collection.
void removeAt(Store* store, int32_t index) {
  Entry* entry = entryAt(store, index);
  unlink(store, entry);
  removeElement(store->entries, index);
  Object* value = entry->value;
  runtime::destroyRecord(entry);
  objects::unlockObject(value);
}

void destroyCollection(void* object, objects::ClassRecord*) {
  Store* store = storeOf(static_cast<Object*>(object));
  storeOf(static_cast<Object*>(object)) = nullptr;
  if (!store) return;
  while (store->entries.used > 0) removeAt(store, store->entries.used - 1);
  clearVector(store->entries);
  runtime::release(store->chains, int32_t(sizeof(Chain)) * store->chainCount);
  runtime::destroyRecord(store);
}

Store* storeFor(Object* collection) { return collection ? storeOf(collection) : nullptr; }

// A 1-based position that names an entry, as a 0-based index; raises otherwise.
int32_t indexFor(Store* store, int32_t position) {
  if (!store || position < 1 || position > store->entries.used) objects::raiseNew("OutOfBoundsException");
  return position - 1;
}

}  // namespace

void registerCollectionClass() { objects::findBuiltinClass("Collection")->destructor = destroyCollection; }

}  // namespace kova::values

using kova::objects::Object;
using kova::values::String;
namespace values = kova::values;

extern "C" {

int32_t collectionCount(Object* collection) {
  values::Store* store = values::storeFor(collection);
  return store ? store->entries.used : 0;
}

void collectionAdd(Object* collection, Object* value, String* key) {
  if (!collection) return;
  values::Store*& store = values::storeOf(collection);
  if (!store) {
    store = static_cast<values::Store*>(kova::runtime::createRecord(sizeof(values::Store)));
    store->entries = values::emptyVector();
  }
  const int32_t keyLength = values::stringLength(key);
  // No memory holds a record that large: as if the allocation had failed.
  if (keyLength > INT32_MAX / 2) kova::runtime::outOfMemoryExit();
  auto* entry = static_cast<values::Entry*>(kova::runtime::createRecord(int32_t(sizeof(values::Entry)) + keyLength));
  kova::objects::lockObject(value);
  entry->value = value;
  entry->keyLength = keyLength;
  if (keyLength) std::memcpy(entry->keyBytes, values::stringBytes(key), size_t(keyLength));
  entry->hash = values::keyHash(key);
  insertElement(store->entries, store->entries.used, &entry);
  if (store->entries.used > store->chainCount) values::growChains(store);
  else values::link(store, entry);
}

Object* collectionIdxItem(Object* collection, int32_t position) {
  values::Store* store = values::storeFor(collection);
  Object* value = values::entryAt(store, values::indexFor(store, position))->value;
  kova::objects::lockObject(value);
  return value;
}

Object* collectionItem(Object* collection, String* key) {
  values::Entry* entry = values::firstWithKey(values::storeFor(collection), key);
  if (!entry) return nullptr;
  kova::objects::lockObject(entry->value);
  return entry->value;
}

void collectionIdxRemove(Object* collection, int32_t position) {
  values::Store* store = values::storeFor(collection);
  values::removeAt(store, values::indexFor(store, position));
}

void collectionKeyRemove(Object* collection, String* key) {
  values::Store* store = values::storeFor(collection);
  values::Entry* entry = values::firstWithKey(store, key);
  if (entry) values::removeAt(store, values::positionOf(store, entry));
}

}  // extern "C"
