// Calls from engine code into compiled code. Every such call goes through
// callCompiled, which notes the callee-saved registers (ebx, esi, edi) at the
// call. An exception caught in compiled code leaves engine frames behind
// without their epilogues; before the catch clause runs, the registers of the
// nearest enclosing call are put back, so that compiled code returns to the
// engine with the registers the engine expects. Compiled code itself keeps
// nothing in those registers across a call that may raise.
#pragma once
#include <cstdint>

namespace kova::runtime {

struct CompiledCall {
  CompiledCall* outer;   // the enclosing call on this thread, or null
  uint32_t ebx, esi, edi;
};

// Calls `code` with `count` argument words (cdecl, args[0] pushed last) and
// returns EAX.
uint32_t callCompiled(const void* code, const uint32_t* args, int32_t count);

// For a catch in the compiled function whose frame is `frame`: drops the
// calls that the catch abandons and returns the registers to restore (null
// when no engine call encloses the frame).
const CompiledCall* resumeCompiledCallAt(uintptr_t frame);

template <typename... Words>
uint32_t callCompiledWords(const void* code, Words... words) {
  const uint32_t args[] = {uint32_t(words)..., 0};
  return callCompiled(code, args, int32_t(sizeof...(words)));
}

}  // namespace kova::runtime
