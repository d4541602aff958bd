// Reading class entries: kind 1 names a built-in (or plug-in) class; any
// other kind defines a class, read field by field in the image's order.
#include "objects/image_classes.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "runtime/allocator.h"
#include "runtime/assertion.h"
#include "runtime/image.h"

namespace kova::objects {
namespace {

constexpr uint32_t kindReference = 1;
constexpr int32_t missingClassCode = 2;
constexpr int32_t damagedEntryCode = 5;
constexpr int32_t noSuperclass = -1;

struct ImageClass {
  ClassRecord* record = nullptr;
  bool defined = false;
  int32_t superIndex = noSuperclass;
  std::vector<int32_t> interfaceIndexes;
};

std::vector<ImageClass> table;

// Reads words of one entry; every read is checked against the data block.
struct EntryReader {
  const uint8_t* data;
  uint32_t length;
  uint32_t at;   // offset of the next word
  bool ok = true;
  uint32_t word() {
    if (!ok || at > length || length - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t value = runtime::readWord(data + at);
    at += 4;
    return value;
  }
  // A String pointer: null, or a record that lies inside the data block.
  values::String* string() {
    uint32_t address = word();
    if (address == 0) return nullptr;
    uint32_t base = uint32_t(uintptr_t(data));
    if (address < base || address - base > length || length - (address - base) < sizeof(values::String)) {
      ok = false;
      return nullptr;
    }
    return reinterpret_cast<values::String*>(uintptr_t(address));
  }
};

template <typename Record>
Record* newRecord() {
  return static_cast<Record*>(runtime::createRecord(sizeof(Record)));
}

ClassRecord* defineClass(EntryReader& in, ImageClass& slot) {
  ClassRecord* record = newClassRecord(nullptr);
  record->instanceSize = int32_t(in.word());
  record->name = in.string();
  values::lockString(record->name);
  slot.superIndex = int32_t(in.word());
  if (in.word() != 0) {
    record->constructor = reinterpret_cast<Constructor>(uintptr_t(in.word()));
    record->destructor = reinterpret_cast<Destructor>(uintptr_t(in.word()));
  }
  record->isInterface = uint8_t(in.word() & 0xFF);
  for (uint32_t n = in.word(); in.ok && n > 0; --n) slot.interfaceIndexes.push_back(int32_t(in.word()));
  for (uint32_t n = in.word(); in.ok && n > 0; --n) {
    auto* method = newRecord<MethodRecord>();
    method->name = in.string();
    values::lockString(method->name);
    if (!record->isInterface) method->entry = reinterpret_cast<const void*>(uintptr_t(in.word()));
    record->methods.append(method);
  }
  for (uint32_t n = in.word(); in.ok && n > 0; --n) {
    values::String* name = in.string();
    const void* code = reinterpret_cast<const void*>(uintptr_t(in.word()));
    int32_t hook = int32_t(in.word());
    addHandler(record, name, hook, code);
  }
  for (uint32_t n = in.word(); in.ok && n > 0; --n) {
    auto* named = newRecord<NamedValue>();
    named->name = in.string();
    values::lockString(named->name);
    named->value = in.word();
    record->namedValues.push(named);
  }
  record->virtualCount = int32_t(in.word());
  uint32_t tableAt = in.at;
  if (in.ok && record->virtualCount > 0 && uint32_t(record->virtualCount) <= (in.length - in.at) / 4) {
    record->virtualTable = reinterpret_cast<const void* const*>(in.data + tableAt);
    in.at += uint32_t(record->virtualCount) * 4;
  } else if (record->virtualCount != 0) {
    in.ok = false;
  }
  return record;
}

void reportSmallClass(const ClassRecord* record) {
  char text[512];
  std::snprintf(text, sizeof text,
                "!!! RuntimeInit -- Bad class object size\n\tClass Name: %s\n\tClass Size: %d\n"
                "\tSuper Name: %s\n\tSuper Size: %d\n",
                values::stringCText(record->name), int(record->instanceSize),
                values::stringCText(record->superclass->name), int(record->superclass->instanceSize));
  OutputDebugStringA(text);
}

}  // namespace

void buildImageClasses(const uint32_t* entries, uint32_t count, const uint8_t* data, uint32_t dataLength) {
  table.assign(count, ImageClass{});
  uint32_t base = uint32_t(uintptr_t(data));
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t address = entries[i];
    EntryReader in{data, dataLength, address - base};
    if (address < base) in.ok = false;
    uint32_t kind = in.word();
    if (in.ok && kind == kindReference) {
      values::String* name = in.string();
      ClassRecord* found = in.ok ? findBuiltinClass(values::stringCText(name)) : nullptr;
      if (!found && in.ok) runtime::failedAssertion(runtime::assertBadImage, missingClassCode, "", 0);
      table[i].record = found;
    } else if (in.ok) {
      ClassRecord* record = defineClass(in, table[i]);
      table[i].defined = true;
      table[i].record = record;
    }
    if (!in.ok) {
      runtime::failedAssertion(runtime::assertBadImage, damagedEntryCode, "", 0);
      table[i].record = nullptr;   // a partial record stays unreachable
    }
  }
  for (ImageClass& entry : table) {
    if (!entry.defined || !entry.record) continue;
    for (int32_t index : entry.interfaceIndexes)
      if (ClassRecord* target = imageClass(index)) addInterface(entry.record, target);
    if (entry.superIndex == noSuperclass) continue;
    ClassRecord* superclass = imageClass(entry.superIndex);
    if (!superclass) continue;
    bool cycle = false;
    for (ClassRecord* c = superclass; c && !cycle; c = c->superclass) cycle = c == entry.record;
    if (cycle) {
      runtime::failedAssertion(runtime::assertBadImage, damagedEntryCode, "", 0);
      continue;   // a class cannot descend from itself
    }
    entry.record->superclass = superclass;
    if (entry.record->instanceSize < superclass->instanceSize) reportSmallClass(entry.record);
  }
  rebuildInterfaceTables();
}

int32_t imageClassCount() { return int32_t(table.size()); }

ClassRecord* imageClass(int32_t index) {
  return index >= 0 && index < int32_t(table.size()) ? table[size_t(index)].record : nullptr;
}

ClassRecord* chooseApplicationClass() {
  ClassRecord* application = applicationClass();
  for (size_t i = table.size(); i-- > 0;) {
    if (!table[i].defined || !table[i].record) continue;
    for (ClassRecord* c = table[i].record->superclass; c; c = c->superclass)
      if (c == application) return table[i].record;
  }
  return nullptr;
}

}  // namespace kova::objects
