// The raise path. A raise walks the machine stack by frame pointers from its
// own frame up. Where a return address is a compiled call site (EB n 90 and
// a record of data bytes), the record and the calling function's exception
// table (after C9 C3 2F) name what to release and which classes it catches;
// the first matching catch clause receives control with its own frame. This
// file keeps no object with a destructor alive on that path: control leaves
// it by a jump, never by returning.
#include "objects/raise.h"

#include <windows.h>

#include <cstring>

#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "objects/entries.h"
#include "runtime/assertion.h"
#include "runtime/compiled_call.h"
#include "runtime/image.h"
#include "runtime/linker.h"
#include "runtime/main_loop.h"
#include "runtime/message_box.h"
#include "runtime/settings.h"
#include "runtime/startup.h"

namespace kova::objects {
namespace {

// Compiled-code markers (image format).
constexpr uint8_t siteJump = 0xEB, siteNop = 0x90;
constexpr uint8_t tableMarker[3] = {0xC9, 0xC3, 0x2F};   // leave; ret; '/'
constexpr uint8_t datumEnd = 0, datumReleaseString = 1, datumReleaseObject = 2, datumNoCatch = 7;
constexpr uint8_t entryEnd = 0, entryCatch = 4, entryReleaseString = 5, entryReleaseObject = 6;
constexpr uint32_t frameBytes = 12;           // saved frame, return address, first word above
constexpr uintptr_t maxFrameDistance = 4096;
constexpr uintptr_t argumentsOffset = 8;
constexpr uintptr_t exceptionSlotOffset = 4;
constexpr int32_t badDatumCode = 4, badDatumLine = 111;
constexpr int32_t unhandledMessage = 4;

// The walks under way on this thread, innermost first. A walk that raises
// again (a destructor run by a release entry) is abandoned when the new
// exception is caught above it; its exception is then released.
struct ActiveRaise {
  ActiveRaise* outer;
  Object* exception;
};
thread_local ActiveRaise* activeRaises = nullptr;

void releaseAbandonedRaises(ActiveRaise* current, uintptr_t catchingFrame) {
  ActiveRaise* raise = current->outer;
  while (raise && uintptr_t(raise) < catchingFrame) {
    Object* abandoned = raise->exception;
    raise = raise->outer;
    activeRaises = raise;
    unlockObject(abandoned);
  }
  activeRaises = raise;
}

bool readable(const void* address, UINT_PTR bytes) { return !IsBadReadPtr(address, bytes); }

// True when [at, at + bytes) lies in the application's code block.
bool inCode(uintptr_t at, uintptr_t bytes) {
  runtime::CodeBlock code = runtime::linkedCode();
  return runtime::spanInside(at, bytes, code.code, code.length);
}

void releaseWord(uintptr_t at, bool isString) {
  void* held;
  std::memcpy(&held, reinterpret_cast<void*>(at), sizeof held);
  std::memset(reinterpret_cast<void*>(at), 0, sizeof held);
  if (isString)
    values::unlockString(static_cast<values::String*>(held));
  else
    unlockObject(static_cast<Object*>(held));
}


[[noreturn]] __attribute__((noinline)) void enterHandler(uintptr_t frame, uintptr_t handler) {
  // The handler runs with its function's frame and re-establishes its own
  // stack pointer from it; the engine's callee-saved registers are those of
  // the engine call that encloses the function.
  const runtime::CompiledCall* call = runtime::resumeCompiledCallAt(frame);
  uint32_t registers[3] = {0, 0, 0};
  if (call) registers[0] = call->ebx, registers[1] = call->esi, registers[2] = call->edi;
  asm volatile(
      "movl 0(%%edx), %%ebx\n\t"
      "movl 4(%%edx), %%esi\n\t"
      "movl 8(%%edx), %%edi\n\t"
      "movl %%eax, %%ebp\n\t"
      "jmp *%%ecx"
      :
      : "a"(frame), "c"(handler), "d"(registers)
      : "memory");
  __builtin_unreachable();
}

// Reads the call-site record after `ret`; releases argument words of the
// callee frame and returns the byte after the record. `noCatch` is set by
// datum 7. Returns 0 when the record runs out of the code block.
uintptr_t processCallSite(uintptr_t ret, uintptr_t calleeFrame, bool& noCatch) {
  uintptr_t at = ret + 3;
  for (;;) {
    if (!inCode(at, 2) || *reinterpret_cast<const uint8_t*>(at) != siteJump) return 0;
    uint8_t datum = *reinterpret_cast<const uint8_t*>(at + 1);
    at += 2;
    if (datum == datumEnd) return at;
    if (datum == datumNoCatch) {
      noCatch = true;
    } else if (datum == datumReleaseString || datum == datumReleaseObject) {
      if (!inCode(at, 2)) return 0;
      uint8_t offset = *reinterpret_cast<const uint8_t*>(at + 1);
      at += 2;
      releaseWord(calleeFrame + argumentsOffset + offset, datum == datumReleaseString);
    } else {
      runtime::failedAssertion(runtime::assertInternal, badDatumCode, "win32exception", badDatumLine);
    }
  }
}

// Finds the function's table after `from`; 0 when the code block ends first.
uintptr_t findTable(uintptr_t from) {
  for (uintptr_t at = from; inCode(at, sizeof tableMarker); ++at)
    if (std::memcmp(reinterpret_cast<const void*>(at), tableMarker, sizeof tableMarker) == 0)
      return at + sizeof tableMarker;
  return 0;
}

// Runs the table's release entries in order; at a catch clause that takes
// the exception, enters it (does not return).
void processTable(uintptr_t at, uintptr_t frame, ActiveRaise* raise, bool noCatch) {
  Object* exception = raise->exception;
  while (inCode(at, 1)) {
    const auto* entry = reinterpret_cast<const uint8_t*>(at);
    if (entry[0] == entryEnd) break;
    if (entry[0] == entryCatch) {
      if (!inCode(at, 7)) break;
      auto classIndex = int16_t(runtime::readBigEndianShort(entry + 1));
      uintptr_t field = at + 3;
      if (!noCatch && RuntimeObjectIsa(exception, classIndex)) {
        std::memcpy(reinterpret_cast<void*>(frame - exceptionSlotOffset), &exception, sizeof exception);
        recoverFinalisation(frame);
        releaseAbandonedRaises(raise, frame);
        if (objectIsa(exception, findBuiltinClass("EndException"))) runtime::quitAbandoned();
        enterHandler(frame, field + uintptr_t(int32_t(runtime::readBigEndianWord(entry + 3))));
      }
      at += 7;
    } else if (entry[0] == entryReleaseString || entry[0] == entryReleaseObject) {
      if (!inCode(at, 3)) break;
      releaseWord(frame + intptr_t(int16_t(runtime::readBigEndianShort(entry + 1))), entry[0] == entryReleaseString);
      at += 3;
    } else {
      at += 1;
    }
  }
  std::memset(reinterpret_cast<void*>(frame - exceptionSlotOffset), 0, sizeof(void*));
}

}  // namespace

void endUnhandled(Object* exception) {
  // Only a quit ends silently: an application's own subclass of
  // EndException is an error like any other.
  bool quiet = exception && exception->classRecord == findBuiltinClass("EndException");
  if (!quiet) {
    // "%1", in any case, stands for the exception's class name.
    const values::String* message = runtime::applicationMessage(unhandledMessage);
    const char* name = exception ? values::stringCText(nearestClassName(exception->classRecord)) : "";
    const char* text = values::stringCText(message);
    int32_t length = values::stringLength(message);
    int32_t nameLength = int32_t(std::strlen(name));
    int32_t size = 1;
    for (int32_t i = 0; i < length; ++i) size += (text[i] == '%' && i + 1 < length && text[i + 1] == '1') ? nameLength : 1;
    char* shown = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, SIZE_T(size)));
    if (shown) {
      int32_t out = 0;
      for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '%' && i + 1 < length && text[i + 1] == '1') {
          std::memcpy(shown + out, name, size_t(nameLength));
          out += nameLength;
          ++i;
        } else {
          shown[out++] = text[i];
        }
      }
      shown[out] = 0;
      runtime::showApplicationMessage(shown);
    }
  }
  runtime::destroyExitList();
  ExitProcess(0);
}

namespace {

// Walks the stack with the reference the caller hands over.
[[noreturn]] __attribute__((noinline)) void raiseOwned(Object* exception) {
  ActiveRaise raise{activeRaises, exception};
  activeRaises = &raise;
  auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  for (;;) {
    if (!readable(reinterpret_cast<void*>(frame), frameBytes)) break;
    uintptr_t next = *reinterpret_cast<const uintptr_t*>(frame);
    uintptr_t ret = *reinterpret_cast<const uintptr_t*>(frame + 4);
    if (!readable(reinterpret_cast<void*>(ret), 4)) break;
    const auto* site = reinterpret_cast<const uint8_t*>(ret);
    bool noCatch = false;
    if (inCode(ret, 3) && site[0] == siteJump && site[2] == siteNop) {
      uintptr_t after = processCallSite(ret, frame, noCatch);
      uintptr_t table = after ? findTable(after) : 0;
      if (table && next > exceptionSlotOffset && readable(reinterpret_cast<void*>(next - exceptionSlotOffset), 4))
        processTable(table, next, &raise, noCatch);
    }
    if (next == 0 || next < frame || next - frame > maxFrameDistance) break;
    frame = next;
  }
  endUnhandled(exception);
}

}  // namespace

__attribute__((noinline)) void raiseException(Object* exception) {
  lockObject(exception);
  raiseOwned(exception);
}

void raiseNew(const char* exceptionClassName) {
  // The new object's one reference goes to the catching function's slot.
  raiseOwned(createObject(findBuiltinClass(exceptionClassName)));
}

}  // namespace kova::objects

using kova::objects::Object;

extern "C" {

void RuntimeRaiseException(Object* exception) {
  if (!exception) kova::objects::raiseNew("NilObjectException");
  // The raise holds its own reference; the argument stays the caller's.
  kova::objects::raiseException(exception);
}

void RuntimeReraiseException(Object* exception) { RuntimeRaiseException(exception); }

void RuntimeStackCheck() {
  char here;
  uintptr_t limit = kova::runtime::stackLimit();
  if (limit && uintptr_t(&here) < limit) kova::objects::raiseNew("stackOverflowException");
}

}  // extern "C"
