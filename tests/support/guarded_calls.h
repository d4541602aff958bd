// Compiled callers of engine entries, for tests of entries that may raise.
// One kit-built function per name (an export, or a member link such as
// "!GMemoryBlock!Long") calls the entry through a linked call site with up
// to four argument words, under catch clauses for the named exception
// classes, and hands back either the result or the exception it caught.
// Build one set per test program, after the built-in classes are
// registered: the image it links is the one the exception walk reads, and
// the image's classes point into it, so it stays for the process's life.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "objects/object.h"
#include "runtime/startup.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"
#include "values/string.h"

namespace kova::test {

struct GuardedEntry {
  std::string name;
  int32_t words;                 // argument words the entry takes (a double takes two)
  bool returnsDouble = false;    // the result is in ST(0)
};

struct GuardedOutcome {
  objects::Object* exception = nullptr;   // caught; the test owns the reference
  uint32_t result[2] = {};                // EAX, or the double from ST(0)
  uint32_t word() const { return result[0]; }
  double real() const {
    double value;
    std::memcpy(&value, result, sizeof value);
    return value;
  }
  template <typename T>
  T* pointer() const {
    return reinterpret_cast<T*>(uintptr_t(result[0]));
  }
};

class GuardedCalls {
 public:
  GuardedCalls(const std::vector<GuardedEntry>& entries, const std::vector<std::string>& caughtClasses) {
    kit::CodeEmitter code;
    for (const GuardedEntry& entry : entries) offsets_[entry.name] = emit(code, entry, int16_t(caughtClasses.size()));
    kit::DataBuilder data;
    std::vector<uint32_t> classes;
    for (const std::string& name : caughtClasses) classes.push_back(data.classEntry(kit::ClassEntry::reference(name)));
    uint32_t descriptor = data.imageDescriptor(classes, {});
    data.setDescriptor(descriptor);
    data.setEntryPoint(0);
    image_ = new LinkedImage(kit::assemble(code, data));
    image_->buildClasses(descriptor);
    std::string missing;
    if (!runtime::resolveDeferredLinks(missing)) throw std::runtime_error("members not found: " + missing);
  }

  // Calls the entry of that name with the words given (the rest are 0).
  GuardedOutcome call(const std::string& name, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
                      uint32_t d = 0) const {
    GuardedOutcome outcome;
    outcome.exception = reinterpret_cast<objects::Object*>(
        uintptr_t(image_->call(offsets_.at(name), a, b, c, d, uintptr_t(outcome.result))));
    return outcome;
  }

 private:
  // guarded(a, b, c, d, out): the entry gets the first `words` of a..d; its
  // result goes to out and 0 is returned; a caught exception is returned.
  static uint32_t emit(kit::CodeEmitter& code, const GuardedEntry& entry, int16_t caughtCount) {
    using kit::Reg;
    constexpr int32_t firstArgument = 8, outArgument = 24, doubleLocal = -16, lowestLocal = -16, slot = -4;
    kit::Label handler = code.newLabel(), done = code.newLabel();
    uint32_t start = code.offset();
    code.prologue(-lowestLocal);
    emitCallStoringResult(code, entry.name, entry.words, entry.returnsDouble, firstArgument, outArgument,
                          doubleLocal);
    code.movRegImm(Reg::eax, 0);
    code.jmp(done);
    code.bind(handler);
    code.leaRegFrame(Reg::esp, lowestLocal);
    code.movRegFrame(Reg::eax, slot);
    code.bind(done);
    std::vector<kit::TableEntry> clauses;
    for (int16_t index = 0; index < caughtCount; ++index) clauses.push_back({4, index, handler});
    code.endFunction(clauses);
    return start;
  }

  std::map<std::string, uint32_t> offsets_;
  LinkedImage* image_;   // never unlinked
};

}  // namespace kova::test
