// Reading class entries: kind 1 names a built-in class, a plug-in control or
// a plug-in class, looked up in that order; any other kind defines a class,
// read field by field in the image's order.
#include "objects/image_classes.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "objects/plugins.h"
#include "runtime/allocator.h"
#include "runtime/assertion.h"
#include "runtime/image.h"
#include "runtime/linker.h"
#include "runtime/loader.h"

namespace kova::objects {
namespace {

constexpr uint32_t kindReference = 1;
constexpr int32_t missingClassCode = 2;
// Size of every message buffer here; vsnprintf cuts longer messages to fit.
constexpr size_t faultBytes = 256;
// A superclass index of -1 marks a root class; any other negative index is refused in the second
// pass.
constexpr int32_t noSuperclass = -1;

// State kept per class index between the passes. `record` stays null for a reference to a class
// that could not be found, and `defined` is set only for entries defined here. The superclass and
// interface indexes are kept raw because an entry may name an entry that comes after it.
struct ImageClass {
  ClassRecord* record = nullptr;
  bool defined = false;
  int32_t superIndex = noSuperclass;
  std::vector<int32_t> interfaceIndexes;
};

// Indexed by class index and replaced whole by each call of buildImageClasses.
std::vector<ImageClass> table;

// Reads one entry. Every word, String record and String text must lie in
// the data block, every code pointer in the code block; the first fault is
// kept as the text of the damaged-image message and stops the reading.
struct EntryReader {
  const uint8_t* data;
  uint32_t length;
  runtime::CodeBlock code;
  uint32_t index;        // class index, for the message
  // An absolute address, checked against `data` and `length` by spanInside before each read.
  uintptr_t cursor;      // address of the next word
  bool failed = false;
  char fault[faultBytes] = "";

  bool ok() const { return !failed; }
  // Only the first call records a message, so the text describes the first damage met.
  [[gnu::format(printf, 2, 3)]] void fail(const char* format, ...) {
    if (failed) return;
    failed = true;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(fault, sizeof fault, format, arguments);
    va_end(arguments);
  }
  // After a failure it answers 0 without moving the cursor, so count-driven loops end and callers
  // need only test ok().
  uint32_t word() {
    if (failed) return 0;
    if (!runtime::spanInside(cursor, 4, data, length)) {
      fail("class entry %u runs past the end of the data block", index);
      return 0;
    }
    uint32_t value = runtime::readWord(reinterpret_cast<const uint8_t*>(cursor));
    cursor += 4;
    return value;
  }
  // A String pointer: null, or a constant String whose record and text
  // (length byte, bytes, zero byte) lie in the data block.
  values::String* string(const char* what) {
    // Zero stands for no String and is not an error.
    uint32_t address = word();
    if (failed || address == 0) return nullptr;
    if (!runtime::spanInside(address, sizeof(values::String), data, length)) {
      fail("%s of class entry %u lies outside the data block", what, index);
      return nullptr;
    }
    const auto* record = reinterpret_cast<const uint8_t*>(uintptr_t(address));
    // The record's first word must be at least 1, the word at offset 4 addresses the text, and the
    // word at offset 12 gives the text length.
    auto count = int32_t(runtime::readWord(record));
    uint32_t text = runtime::readWord(record + 4);
    auto textLength = int32_t(runtime::readWord(record + 12));
    // The span covers the length byte, the bytes and the zero byte: a length of 5 needs 7 bytes,
    // with the zero byte at text[6].
    if (textLength < 0 || !runtime::spanInside(text, uint64_t(textLength) + 2, data, length)) {
      fail("the text of %s of class entry %u lies outside the data block", what, index);
      return nullptr;
    }
    if (count < 1 || reinterpret_cast<const uint8_t*>(uintptr_t(text))[1 + textLength] != 0) {
      fail("%s of class entry %u is not a constant String", what, index);
      return nullptr;
    }
    return reinterpret_cast<values::String*>(uintptr_t(address));
  }
  // A code pointer into the code block; 0 where the entry may leave a slot empty.
  const void* codePointer(const char* what, bool mayBeEmpty) {
    // Zero is accepted only where `mayBeEmpty` allows it; otherwise it is range-checked like any
    // other address. Only the first byte must lie inside the code block.
    uint32_t address = word();
    if (failed || (address == 0 && mayBeEmpty)) return nullptr;
    if (!runtime::spanInside(address, 1, code.code, code.length)) {
      fail("%s of class entry %u lies outside the code block", what, index);
      return nullptr;
    }
    return reinterpret_cast<const void*>(uintptr_t(address));
  }
};

template <typename Record>
Record* newRecord() {
  return static_cast<Record*>(runtime::createRecord(sizeof(Record)));
}

ClassRecord* defineClass(EntryReader& in, ImageClass& slot) {
  // Made and linked into the list of all classes before any of its fields are read.
  ClassRecord* record = newClassRecord(nullptr);
  uint32_t size = in.word();
  // The size is compared only when its word was read.
  if (in.ok() && size > uint32_t(maxInstanceBytes))
    in.fail("class entry %u declares an instance size of %u bytes, more than an object can have", in.index, size);
  record->instanceSize = int32_t(size);
  record->name = in.string("the name");
  values::lockString(record->name);
  slot.superIndex = int32_t(in.word());
  // A zero here means the entry holds no constructor or destructor words at all, not two zero
  // words.
  if (in.word() != 0) {
    // Either may be 0: the record then has no constructor or no destructor.
    record->constructor = reinterpret_cast<Constructor>(in.codePointer("the constructor", true));
    record->destructor = reinterpret_cast<Destructor>(in.codePointer("the destructor", true));
  }
  // Only the low byte of this word counts.
  record->isInterface = uint8_t(in.word() & 0xFF);
  // Stored unchecked; the second pass checks each index against the class count.
  for (uint32_t n = in.word(); in.ok() && n > 0; --n) slot.interfaceIndexes.push_back(int32_t(in.word()));
  for (uint32_t n = in.word(); in.ok() && n > 0; --n) {
    auto* method = newRecord<MethodRecord>();
    method->name = in.string("a method name");
    values::lockString(method->name);
    // Methods of an interface carry only a name in the entry.
    if (!record->isInterface) method->entry = in.codePointer("a method", false);
    record->methods.append(method);
  }
  for (uint32_t n = in.word(); in.ok() && n > 0; --n) {
    values::String* name = in.string("a handler name");
    const void* code = in.codePointer("a handler", false);
    int32_t hook = int32_t(in.word());
    // Added only when name, code and hook were all read; addHandler pushes, so the class lists
    // handlers in the reverse of entry order.
    if (in.ok()) addHandler(record, name, hook, code);
  }
  for (uint32_t n = in.word(); in.ok() && n > 0; --n) {
    auto* named = newRecord<NamedValue>();
    named->name = in.string("a constant name");
    values::lockString(named->name);
    named->value = in.word();
    // Pushed, so named values end in the reverse of entry order.
    record->namedValues.push(named);
  }
  uint32_t virtualCount = in.word();
  uintptr_t tableAt = in.cursor;
  // The whole table must fit in the data block before its slots are read one by one.
  if (in.ok() && !runtime::spanInside(tableAt, uint64_t(virtualCount) * 4, in.data, in.length))
    in.fail("the virtual method table of class entry %u runs past the end of the data block", in.index);
  // Each slot is checked as a code pointer, and an empty slot is accepted; the values read are
  // discarded because the record refers to the table where it lies in the data block.
  for (uint32_t n = virtualCount; in.ok() && n > 0; --n) in.codePointer("a virtual method", true);
  record->virtualCount = int32_t(virtualCount);
  // The cursor now lies past the table; the record points back at its first slot.
  if (virtualCount > 0) record->virtualTable = reinterpret_cast<const void* const*>(tableAt);
  return record;
}

// Written to the debugger output before the refusal, naming both classes and their sizes; it reads
// `superclass`, so it runs only after that link is made.
void reportSmallClass(const ClassRecord* record) {
  char text[512];
  std::snprintf(text, sizeof text,
                "!!! RuntimeInit -- Bad class object size\n\tClass Name: %s\n\tClass Size: %d\n"
                "\tSuper Name: %s\n\tSuper Size: %d\n",
                values::stringCText(record->name), int(record->instanceSize),
                values::stringCText(record->superclass->name), int(record->superclass->instanceSize));
  OutputDebugStringA(text);
}

// Damage between entries: the message names the entry and what is wrong.
[[gnu::format(printf, 1, 2)]] [[noreturn]] void refuseClasses(const char* format, ...) {
  char reason[faultBytes];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reason, sizeof reason, format, arguments);
  va_end(arguments);
  runtime::refuseDamagedImage(reason);
}

}  // namespace

// The first pass reads each entry at its own address in `entries`. References are resolved by
// name, and a name that is not found is reported while its slot stays null. Any reading failure
// refuses the image with the reader's message. The second pass links interfaces and superclasses
// once every index has a record, and the dispatch tables are rebuilt last, over the finished
// chains.
void buildImageClasses(const uint32_t* entries, uint32_t count, const uint8_t* data, uint32_t dataLength) {
  table.assign(count, ImageClass{});
  runtime::CodeBlock code = runtime::linkedCode();
  for (uint32_t i = 0; i < count; ++i) {
    EntryReader in{data, dataLength, code, i, entries[i]};
    uint32_t kind = in.word();
    if (in.ok() && kind == kindReference) {
      values::String* name = in.string("the name");
      ClassRecord* found = in.ok() ? findAnyClass(values::stringCText(name)) : nullptr;
      if (!found && in.ok()) runtime::failedAssertion(runtime::assertBadImage, missingClassCode, "", 0);
      table[i].record = found;
    } else if (in.ok()) {
      table[i].record = defineClass(in, table[i]);
      table[i].defined = true;
    }
    if (!in.ok()) runtime::refuseDamagedImage(in.fault);
  }
  for (uint32_t i = 0; i < count; ++i) {
    ImageClass& entry = table[i];
    if (!entry.defined) continue;
    for (int32_t index : entry.interfaceIndexes) {
      // The range is checked first; imageClass answers null only for a reference that could not be
      // found.
      if (index < 0 || uint32_t(index) >= count)
        refuseClasses("class entry %u implements class %d, which is not in the class list", i, int(index));
      // A class that could not be found has been reported already.
      if (ClassRecord* target = imageClass(index)) addInterface(entry.record, target);
    }
    if (entry.superIndex == noSuperclass) continue;
    if (entry.superIndex < 0 || uint32_t(entry.superIndex) >= count)
      refuseClasses("the superclass of class entry %u, class %d, is not in the class list", i, int(entry.superIndex));
    ClassRecord* superclass = imageClass(entry.superIndex);
    // The superclass is a class that could not be found: the class is left as a root.
    if (!superclass) continue;
    // Superclasses are linked in index order. With entry 0 naming 1 and entry 1 naming 0, entry 0
    // is linked first; entry 1 then walks 0 and back to itself and is refused.
    for (ClassRecord* c = superclass; c; c = c->superclass)
      if (c == entry.record) refuseClasses("class entry %u descends from itself", i);
    entry.record->superclass = superclass;
    // The superclass's constructor would write past a smaller instance.
    if (entry.record->instanceSize < superclass->instanceSize) {
      reportSmallClass(entry.record);
      refuseClasses("class entry %u (%.64s) declares %d bytes, fewer than the %d of its superclass %.64s", i,
                    values::stringCText(entry.record->name), int(entry.record->instanceSize),
                    int(superclass->instanceSize), values::stringCText(superclass->name));
    }
  }
  rebuildInterfaceTables();
}

int32_t imageClassCount() { return int32_t(table.size()); }

// An out-of-range index answers null, like a reference that could not be found.
ClassRecord* imageClass(int32_t index) {
  return index >= 0 && index < int32_t(table.size()) ? table[size_t(index)].record : nullptr;
}

// Scans from the last entry backward and returns the highest-indexed defined class that descends
// from the application class. The walk starts at each class's superclass, so the application class
// itself is never chosen. The answer is null when no defined class descends from it.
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
