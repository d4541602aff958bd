// Links a kit-built image into the test process the way the loader does:
// code in executable memory, call sites linked by name against the real
// export table and libraries, the data block relocated. Tests then call the
// image's functions through the real calling convention, so arguments and
// results (doubles included) cross exactly as they do for an application.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/compiled_call.h"
#include "tools/kit/kit.h"

namespace kova::test {

// Emits, inside a function whose frame is already set up, a call of `entry`
// through a linked call site with the `words` argument words found in the
// frame from `firstWord` on, and stores its result where the frame word
// `outArgument` points: EAX, or the double in ST(0) (moved through the
// 8-byte local at `doubleLocal`).
inline void emitCallStoringResult(kit::CodeEmitter& code, const std::string& entry, int32_t words,
                                  bool returnsDouble, int32_t firstWord, int32_t outArgument,
                                  int32_t doubleLocal) {
  using kit::Reg;
  for (int32_t word = words - 1; word >= 0; --word) code.pushFrame(firstWord + 4 * word);
  code.callNamed(entry);
  code.callSite({});
  code.addEsp(4 * words);
  code.movRegFrame(Reg::ecx, outArgument);
  if (returnsDouble) {
    code.fstpFrame(doubleLocal);
    code.movRegFrame(Reg::eax, doubleLocal);
    code.movMemReg(Reg::ecx, 0, Reg::eax);
    code.movRegFrame(Reg::eax, doubleLocal + 4);
    code.movMemReg(Reg::ecx, 4, Reg::eax);
  } else {
    code.movMemReg(Reg::ecx, 0, Reg::eax);
  }
}

class LinkedImage {
 public:
  explicit LinkedImage(const kit::Image& image);   // throws std::runtime_error on a link failure
  ~LinkedImage();
  LinkedImage(const LinkedImage&) = delete;
  LinkedImage& operator=(const LinkedImage&) = delete;

  // The function at a code offset (from CodeEmitter::offset or labelOffset).
  template <typename Function>
  Function function(uint32_t codeOffset) const {
    return reinterpret_cast<Function>(code_ + codeOffset);
  }
  uint8_t* code(uint32_t offset) const { return code_ + offset; }
  // Calls the function at a code offset as the engine calls compiled code
  // (through the transition that exceptions caught there rely on).
  template <typename... Words>
  uint32_t call(uint32_t codeOffset, Words... words) const {
    return runtime::callCompiledWords(code_ + codeOffset, words...);
  }
  uint8_t* data(uint32_t offset) const { return data_ + offset; }
  // The word at a data offset (after relocation).
  uint32_t word(uint32_t dataOffset) const;
  // Builds the application classes listed by the image descriptor at that
  // data offset. The image must then stay linked for the process's life:
  // class records point into it.
  void buildClasses(uint32_t descriptorOffset) const;

 private:
  uint8_t* code_ = nullptr;
  uint8_t* data_ = nullptr;
  uint32_t dataLength_ = 0;
};

}  // namespace kova::test
