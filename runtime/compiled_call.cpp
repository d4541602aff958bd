// The engine-to-compiled-code transition and its register notes. The notes
// are stack records of the calling thread, innermost first.
#include "runtime/compiled_call.h"

namespace kova::runtime {
namespace {

thread_local CompiledCall* innermost = nullptr;

}  // namespace

uint32_t callCompiled(const void* code, const uint32_t* args, int32_t count) {
  CompiledCall call{innermost, 0, 0, 0};
  innermost = &call;
  auto accumulator = uint32_t(uintptr_t(&call));
  auto target = uint32_t(uintptr_t(code));
  // The registers are noted in the same statement that makes the call, so
  // they are exactly those this function expects back after it. The count
  // stays in esi, which the callee preserves (or the catch restores).
  asm volatile(
      "movl %%ebx, 4(%%eax)\n\t"
      "movl %%esi, 8(%%eax)\n\t"
      "movl %%edi, 12(%%eax)\n\t"
      "movl %%esi, %%ecx\n"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%edi,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "call *%%edx\n\t"
      "leal (%%esp,%%esi,4), %%esp\n\t"
      : "+a"(accumulator), "+d"(target)
      : "S"(count), "D"(args)
      : "ecx", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  innermost = call.outer;
  return accumulator;
}

const CompiledCall* resumeCompiledCallAt(uintptr_t frame) {
  CompiledCall* call = innermost;
  while (call && uintptr_t(call) < frame) call = call->outer;   // abandoned by the catch
  innermost = call;
  return call;
}

}  // namespace kova::runtime
