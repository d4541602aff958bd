// Exceptions through compiled code: functions built with the kit carry real
// call-site records and exception tables; the engine walks the real stack
// from its raise to their catch clauses, releasing what the tables name.
#include <gtest/gtest.h>

#include <string>

#include "objects/builtin_classes.h"
#include "objects/entries.h"
#include "objects/image_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"

using namespace kova::objects;
using kit::Reg;

namespace {

// Class indexes of the test image.
enum : int16_t { nilIndex, runtimeIndex, castIndex, fragileIndex, holderIndex };
// Every compiled function keeps its exception slot at frame - 4; functions
// with a local keep it at frame - 8.
constexpr int32_t local = -8;

using Function = Object* (*)(void* argument);

// The image's functions, by code offset.
struct Functions {
  uint32_t raiseNil, raiseArgument, raiseArgumentReleasing, catchNil, catchRuntime, holdAndCatch, holdAndPass,
      noCatchHere, holdFragile, fragileDestructor, doNothing;
};

// Emits catcher(f, x): calls f(x) under a catch clause for `classIndex`;
// returns the caught exception, or 0.
void catcher(kit::CodeEmitter& code, int16_t classIndex) {
  kit::Label handler = code.newLabel(), done = code.newLabel();
  code.prologue(8);
  code.pushFrame(12);
  code.movRegFrame(Reg::eax, 8);
  code.callReg(Reg::eax);
  code.callSite({});
  code.addEsp(4);
  code.movRegImm(Reg::eax, 0);
  code.jmp(done);
  code.bind(handler);
  code.leaRegFrame(Reg::esp, local);
  code.movRegFrame(Reg::eax, -4);
  code.bind(done);
  code.endFunction({{4, classIndex, handler}});
}

struct ExceptionImage {
  Functions at{};
  kit::Image image;
  uint32_t descriptor = 0;
  ExceptionImage() {
    kit::CodeEmitter code;
    kit::Label raiseNil = code.newLabel();

    code.bind(raiseNil);   // raiseNil(): RuntimeNilObject from two frames down
    at.raiseNil = code.offset();
    code.prologue(4);
    code.callNamed("RuntimeNilObject");
    code.callSite({});
    code.endFunction({});

    // raiseArgument(e): RuntimeRaiseException(e)
    at.raiseArgument = code.offset();
    code.prologue(4);
    code.pushFrame(8);
    code.callNamed("RuntimeRaiseException");
    code.callSite({});
    code.endFunction({});

    // raiseArgumentReleasing(e): the call site gives its argument back.
    at.raiseArgumentReleasing = code.offset();
    code.prologue(4);
    code.pushFrame(8);
    code.callNamed("RuntimeRaiseException");
    code.callSite({{2, 0}});
    code.endFunction({});

    at.catchNil = code.offset();
    catcher(code, nilIndex);
    at.catchRuntime = code.offset();
    catcher(code, runtimeIndex);

    at.doNothing = code.offset();   // doNothing(o, class): an empty constructor
    code.prologue(4);
    code.endFunction({});

    // holdAndCatch(o): keeps o in a local; its table releases the local
    // before the catch clause that follows.
    at.holdAndCatch = code.offset();
    {
      kit::Label handler = code.newLabel(), done = code.newLabel();
      code.prologue(8);
      code.movRegFrame(Reg::eax, 8);
      code.movFrameReg(local, Reg::eax);
      code.callLabel(raiseNil);
      code.callSite({});
      code.movRegImm(Reg::eax, 0);
      code.jmp(done);
      code.bind(handler);
      code.leaRegFrame(Reg::esp, local);
      code.movRegFrame(Reg::eax, -4);
      code.bind(done);
      code.endFunction({{6, local, {}}, {4, runtimeIndex, handler}});
    }

    // holdAndPass(o): the local is released, the exception passes on
    at.holdAndPass = code.offset();
    code.prologue(8);
    code.movRegFrame(Reg::eax, 8);
    code.movFrameReg(local, Reg::eax);
    code.callLabel(raiseNil);
    code.callSite({});
    code.endFunction({{6, local, {}}});

    // noCatchHere(o): datum 7 at its call: its own clause is not tried
    at.noCatchHere = code.offset();
    {
      kit::Label handler = code.newLabel();
      code.prologue(8);
      code.movRegFrame(Reg::eax, 8);
      code.movFrameReg(local, Reg::eax);
      code.callLabel(raiseNil);
      code.callSite({{7}});
      code.bind(handler);
      code.movRegImm(Reg::eax, 0);
      code.endFunction({{6, local, {}}, {4, runtimeIndex, handler}});
    }

    // fragileDestructor(o, class): raises IllegalCastException.
    at.fragileDestructor = code.offset();
    code.prologue(4);
    code.pushImm(castIndex);
    code.callNamed("RuntimeNewObject");
    code.addEsp(4);
    code.pushReg(Reg::eax);
    code.callNamed("RuntimeRaiseException");
    code.callSite({{2, 0}});
    code.endFunction({});

    // holdFragile(x): a Fragile in a local, then a raise
    at.holdFragile = code.offset();
    code.prologue(8);
    code.pushImm(fragileIndex);
    code.callNamed("RuntimeNewObject");
    code.addEsp(4);
    code.movFrameReg(local, Reg::eax);
    code.callLabel(raiseNil);
    code.callSite({});
    code.endFunction({{6, local, {}}});

    kit::DataBuilder data;
    kit::ClassEntry fragile;
    fragile.name = "Fragile";
    fragile.constructor = at.doNothing;
    fragile.destructor = at.fragileDestructor;
    kit::ClassEntry holder;
    holder.name = "Holder";
    std::vector<uint32_t> entries = {data.classEntry(kit::ClassEntry::reference("NilObjectException")),
                                     data.classEntry(kit::ClassEntry::reference("RuntimeException")),
                                     data.classEntry(kit::ClassEntry::reference("IllegalCastException")),
                                     data.classEntry(fragile), data.classEntry(holder)};
    descriptor = data.imageDescriptor(entries, {});
    data.setDescriptor(descriptor);
    data.setEntryPoint(0);
    image = kit::assemble(code, data);
  }
};

struct Loaded {
  ExceptionImage source;
  kova::test::LinkedImage linked{source.image};
  Loaded() { linked.buildClasses(source.descriptor); }
  template <typename... Words>
  Object* call(uint32_t offset, Words... words) const {
    return reinterpret_cast<Object*>(uintptr_t(linked.call(offset, words...)));
  }
};

const Loaded& loaded() {
  static const Loaded* image = new Loaded;
  return *image;
}

std::string className(const Object* object) {
  return object ? kova::values::stringCText(nearestClassName(object->classRecord)) : "(none)";
}

class ExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loaded();
    liveBefore_ = liveObjectCount();
  }
  void TearDown() override { EXPECT_EQ(liveObjectCount(), liveBefore_) << "objects leaked"; }
  int32_t liveBefore_ = 0;
};


}  // namespace

TEST_F(ExceptionTest, ACatchClauseTwoFramesUpReceivesTheEnginesException) {
  Object* caught = loaded().call(loaded().source.at.catchNil, loaded().linked.code(loaded().source.at.raiseNil), 0);
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(className(caught), "NilObjectException");
  EXPECT_EQ(caught->refCount, 1) << "the exception slot holds the only reference";
  RuntimeUnlockObject(caught);
}

TEST_F(ExceptionTest, RuntimeExceptionCatchesEveryBuiltInException) {
  const void* raiseArgument = loaded().linked.code(loaded().source.at.raiseArgument);
  for (const char* name : {"NilObjectException", "IllegalCastException", "stackOverflowException",
                           "typeMismatchException", "OutOfBoundsException", "EndException", "RuntimeException"}) {
    Object* exception = createObject(findBuiltinClass(name));
    Object* caught = loaded().call(loaded().source.at.catchRuntime, raiseArgument, exception);
    EXPECT_EQ(caught, exception) << name;
    EXPECT_EQ(exception->refCount, 2) << name << ": ours and the slot's";
    RuntimeUnlockObject(caught);
    RuntimeUnlockObject(exception);
  }
}

TEST_F(ExceptionTest, CallSiteRecordsReleaseArgumentWords) {
  Object* exception = createObject(findBuiltinClass("OutOfBoundsException"));
  // The caller's reference goes with the argument word the record releases.
  Object* caught = loaded().call(loaded().source.at.catchRuntime,
                                 loaded().linked.code(loaded().source.at.raiseArgumentReleasing), exception);
  EXPECT_EQ(caught, exception);
  EXPECT_EQ(caught->refCount, 1);
  RuntimeUnlockObject(caught);
}

TEST_F(ExceptionTest, ReleaseEntriesRunWhenTheFunctionCatchesAndWhenItPassesOn) {
  ClassRecord* holder = imageClass(holderIndex);
  struct Case { const char* what; uint32_t function; bool viaCatcher; };
  const Case cases[] = {
      {"a later clause of the same function catches", loaded().source.at.holdAndCatch, false},
      {"the exception passes on", loaded().source.at.holdAndPass, true},
      {"datum 7 skips the function's own clause", loaded().source.at.noCatchHere, true},
  };
  for (const Case& c : cases) {
    Object* held = createObject(holder);
    lockObject(held);   // the local's reference, released by the table
    Object* caught;
    if (c.viaCatcher)
      caught = loaded().call(loaded().source.at.catchRuntime, loaded().linked.code(c.function), held);
    else
      caught = loaded().call(c.function, held);
    EXPECT_EQ(className(caught), "NilObjectException") << c.what;
    EXPECT_EQ(held->refCount, 1) << c.what;
    RuntimeUnlockObject(caught);
    RuntimeUnlockObject(held);
  }
}

TEST_F(ExceptionTest, ARaiseInsideADestructorRunByAReleaseEntryStartsAFreshWalk) {
  Object* caught = loaded().call(loaded().source.at.catchRuntime, loaded().linked.code(loaded().source.at.holdFragile), 0);
  EXPECT_EQ(className(caught), "IllegalCastException");
  RuntimeUnlockObject(caught);
  // Finalisation works on afterwards.
  Object* later = createObject(imageClass(holderIndex));
  int32_t live = liveObjectCount();
  RuntimeUnlockObject(later);
  EXPECT_EQ(liveObjectCount(), live - 1);
}
