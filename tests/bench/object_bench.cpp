// Object model costs: creating and releasing objects whose classes have a
// three-deep constructor and destructor chain, against the C heap's allocate
// and free; and a raise caught three frames up, against a plain return
// through the same three compiled frames.
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

constexpr int objectRounds = 1000000;
constexpr int raiseRounds = 100000;

// A volatile sink makes each read and write in touch observable, so the optimizer cannot drop the
// constructor, destructor and heap-loop calls.
volatile uint32_t sink;
// Has the signature of a constructor or destructor slot, so one function serves all three classes
// both ways, and the heap loop calls it directly.
void touch(void* object, ClassRecord*) { sink = sink + static_cast<Object*>(object)->refCount; }

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// run(flag, exception): calls level1 -> level2 -> level3 under a catch
// clause; level3 raises the exception when flag is set, else returns.
struct RaiseImage {
  // run is the code offset where the entry function begins, after the three levels; descriptor is
  // the offset setDescriptor records, which main later hands to buildClasses.
  uint32_t run = 0, descriptor = 0;
  kit::Image image;
  RaiseImage() {
    kit::CodeEmitter code;
    kit::Label level2 = code.newLabel(), level3 = code.newLabel(), level1 = code.newLabel();
    code.bind(level3);
    kit::Label plain = code.newLabel();
    code.prologue(4);
    // Frame slot 8 holds flag and slot 12 the exception; a zero flag jumps straight to the plain
    // return, skipping the raise.
    code.movRegFrame(Reg::eax, 8);
    code.testRegReg(Reg::eax, Reg::eax);
    code.jcc(kit::Cond::e, plain);
    code.pushFrame(12);
    code.callNamed("RuntimeRaiseException");
    code.callSite({});
    code.bind(plain);
    code.endFunction({});
    // Emits level2, then level1, each pushing slot 12 before slot 8 so the callee sees both
    // arguments in the same slots, then dropping those 8 bytes after the call.
    for (auto [self, next] : {std::pair{level2, level3}, std::pair{level1, level2}}) {
      code.bind(self);
      code.prologue(4);
      code.pushFrame(12);
      code.pushFrame(8);
      code.callLabel(next);
      code.callSite({});
      code.addEsp(8);
      code.endFunction({});
    }
    run = code.offset();
    kit::Label handler = code.newLabel(), done = code.newLabel();
    code.prologue(4);
    code.pushFrame(12);
    code.pushFrame(8);
    code.callLabel(level1);
    code.callSite({});
    code.addEsp(8);
    code.jmp(done);
    // The handler is reached through the entry passed to endFunction; it resets esp to frame slot
    // -4 and unlocks the object held there.
    code.bind(handler);
    code.leaRegFrame(Reg::esp, -4);
    code.pushFrame(-4);
    code.callNamed("RuntimeUnlockObject");
    code.callSite({});
    code.addEsp(4);
    code.bind(done);
    code.endFunction({{4, 0, handler}});
    kit::DataBuilder data;
    // RuntimeException is named here, not defined, so buildClasses must resolve it against the
    // builtin classes registered in main.
    descriptor = data.imageDescriptor({data.classEntry(kit::ClassEntry::reference("RuntimeException"))}, {});
    data.setDescriptor(descriptor);
    data.setEntryPoint(0);
    image = kit::assemble(code, data);
  }
};

}  // namespace

int main() {
  // The allocator and builtin classes must exist before any class record or object is made.
  kova::runtime::initAllocator();
  registerBuiltinClasses();

  ClassRecord* root = newClassRecord("Root");
  ClassRecord* middle = newClassRecord("Middle");
  ClassRecord* leaf = newClassRecord("Leaf");
  // The chain runs Leaf to Middle to Root, so each create and release pair should run three
  // constructors and three destructors.
  middle->superclass = root;
  leaf->superclass = middle;
  // 40 bytes, so the heap loop's malloc(40) allocates the same size.
  leaf->instanceSize = 40;
  for (ClassRecord* c : {root, middle, leaf}) c->constructor = c->destructor = touch;

  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < objectRounds; ++i) unlockObject(createObject(leaf));
  double engine = seconds(start);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < objectRounds; ++i) {
    void* block = std::malloc(40);
    for (int level = 0; level < 6; ++level) touch(block, nullptr);   // the same six calls
    std::free(block);
  }
  double heap = seconds(start);
  std::printf("objects: %d create/release with 3 constructors and 3 destructors: engine %.1f ms, "
              "C heap with the same calls %.1f ms, ratio %.2f\n",
              objectRounds, engine * 1e3, heap * 1e3, engine / heap);

  RaiseImage source;
  kova::test::LinkedImage linked(source.image);
  linked.buildClasses(source.descriptor);
  // One exception object is shared by every round; its refCount, printed after both loops, shows
  // whether the raises left references unbalanced.
  Object* exception = createObject(findBuiltinClass("RuntimeException"));
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < raiseRounds; ++i) linked.call(source.run, 1, exception);
  double raised = seconds(start);
  start = std::chrono::steady_clock::now();
  // Same entry and arguments, but flag 0 takes the plain return at level3.
  for (int i = 0; i < raiseRounds; ++i) linked.call(source.run, 0, exception);
  double returned = seconds(start);
  std::printf("exceptions: %d raises caught 3 frames up %.1f ms, plain returns %.1f ms, ratio %.1f "
              "(exception count after: %d)\n",
              raiseRounds, raised * 1e3, returned * 1e3, raised / returned, exception->refCount);
  return 0;
}
