// Compiled callers of engine entries that do not raise: one kit-built
// function per name calls the entry through a linked call site with any
// number of argument words and stores EAX, or the double in ST(0), for the
// test. Build one set per test program, after the built-in classes are
// registered; the image stays linked for the process's life (class records
// point into it). Entries that may raise go through GuardedCalls instead.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "objects/object.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"

namespace kova::test {

class LinkedCalls {
 public:
  struct Entry {
    std::string name;
    int32_t words;                // argument words the entry takes
    bool returnsDouble = false;   // the result is in ST(0)
  };

  explicit LinkedCalls(const std::vector<Entry>& entries) {
    kit::CodeEmitter code;
    // f(out, w0, w1, ...): pushes the words, calls the entry, stores the result at out.
    for (const Entry& entry : entries) {
      offsets_[entry.name] = code.offset();
      constexpr int32_t outArgument = 8, firstWord = 12, doubleLocal = -8;
      code.prologue(8);
      emitCallStoringResult(code, entry.name, entry.words, entry.returnsDouble, firstWord, outArgument, doubleLocal);
      code.endFunction({});
    }
    kit::DataBuilder data;
    uint32_t descriptor = data.imageDescriptor({}, {});
    data.setDescriptor(descriptor);
    data.setEntryPoint(0);
    image_ = new LinkedImage(kit::assemble(code, data));
    image_->buildClasses(descriptor);
  }

  template <typename... Words>
  uint32_t word(const std::string& name, Words... words) const {
    uint32_t out[2] = {};
    image_->call(offsets_.at(name), uint32_t(uintptr_t(out)), toWord(words)...);
    return out[0];
  }
  template <typename... Words>
  double real(const std::string& name, Words... words) const {
    uint32_t out[2] = {};
    image_->call(offsets_.at(name), uint32_t(uintptr_t(out)), toWord(words)...);
    double value;
    std::memcpy(&value, out, sizeof value);
    return value;
  }
  template <typename... Words>
  objects::Object* object(const std::string& name, Words... words) const {
    return reinterpret_cast<objects::Object*>(uintptr_t(word(name, words...)));
  }

 private:
  template <typename T>
  static uint32_t toWord(T value) {
    if constexpr (std::is_pointer_v<T>) return uint32_t(uintptr_t(value));
    else return uint32_t(value);
  }

  std::map<std::string, uint32_t> offsets_;
  LinkedImage* image_;   // never unlinked: class records point into it
};

}  // namespace kova::test
