// Debug aids: the Runtime object's members over the live-object list, the
// shared instance's lifetime, the object dump and the line trace, reached
// both directly and through compiled calls linked by name.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/memory.h"
#include "debug/object_dump.h"
#include "debug/runtime_object.h"
#include "debug/trace.h"
#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"

using namespace kova::objects;
using kova::values::String;

namespace {

const std::string unnamedText = "<Unnamed object class>";

// Classes made once: records live for the whole run, so they stay outside
// the per-test byte count.
struct TestClasses {
  ClassRecord* named = newClassRecord("Gadget");
  ClassRecord* unnamedChild = newClassRecord(nullptr);
  ClassRecord* unnamedRoot = newClassRecord(nullptr);
  TestClasses() { unnamedChild->superclass = named; }
};
const TestClasses& classes() {
  static const TestClasses instance;
  return instance;
}

std::string text(String* s) { return kova::values::stringCText(s); }
String* make(const char* s) { return kova::values::makeCString(s); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A fresh temporary directory made current for the test's lifetime; the old
// current directory comes back and the files named in `made` are removed.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    char buffer[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, buffer);
    previous_ = buffer;
    GetTempPathA(MAX_PATH, buffer);
    char unique[MAX_PATH];
    GetTempFileNameA(buffer, "kvd", 0, unique);   // creates a file: replace it by a directory
    DeleteFileA(unique);
    path_ = unique;
    created_ = CreateDirectoryA(unique, nullptr) && SetCurrentDirectoryA(unique);
  }
  ~TemporaryDirectory() {
    SetCurrentDirectoryA(previous_.c_str());
    for (const std::string& name : made) DeleteFileA((path_ + "\\" + name).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  bool ready() const { return created_; }
  const std::string& path() const { return path_; }
  std::vector<std::string> made;

 private:
  std::string previous_, path_;
  bool created_ = false;
};

class DebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerBuiltinClasses();
    kova::debug::registerDebugClass();
    classes();
    liveBefore_ = liveObjectCount();
    bytesBefore_ = kova::runtime::bytesInUse();
  }
  void TearDown() override {
    EXPECT_EQ(liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(kova::runtime::bytesInUse(), bytesBefore_) << "bytes leaked";
  }
  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

}  // namespace

TEST_F(DebugTest, MembersWalkTheLiveListNewestFirstSkippingTheRuntimeObject) {
  // List order after this: third, second, runtime, first, (older objects).
  Object* first = createObject(classes().named);
  Object* runtime = RuntimeDebugInstance();
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(text(nearestClassName(runtime->classRecord)), "Runtime");
  const int32_t older = RuntimeDebugObjectCount(runtime) - 1;
  EXPECT_EQ(older, liveBefore_) << "the Runtime object must not be counted";
  Object* second = createObject(classes().unnamedChild);
  Object* third = createObject(classes().unnamedRoot);
  lockObject(second);
  lockObject(second);

  EXPECT_EQ(RuntimeDebugObjectCount(runtime), older + 3);
  struct Expected {
    int32_t index;
    Object* object;
    std::string className;
    int32_t refs;
  };
  const Expected table[] = {
      {0, third, unnamedText, 1},
      {1, second, "Gadget", 3},   // an unnamed subclass shows its nearest named ancestor
      {2, first, "Gadget", 1},    // the Runtime object in between is skipped
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.index);
    String* name = RuntimeDebugObjectClass(runtime, e.index);
    EXPECT_EQ(text(name), e.className);
    RuntimeUnlockString(name);
    EXPECT_EQ(RuntimeDebugObjectRefs(runtime, e.index), e.refs);
    EXPECT_EQ(uint32_t(RuntimeDebugObjectID(runtime, e.index)),
              uint32_t(reinterpret_cast<uintptr_t>(e.object)) ^ kova::debug::objectIdentityMask);
  }
  // Each name handed out carried its own reference: the class keeps its own.
  EXPECT_EQ(classes().named->name->refCount, 1);

  // Identity numbers stay with the object while newer objects move the indexes.
  const int32_t idOfFirst = RuntimeDebugObjectID(runtime, 2);
  EXPECT_NE(idOfFirst, RuntimeDebugObjectID(runtime, 1));
  Object* fourth = createObject(classes().named);
  EXPECT_EQ(RuntimeDebugObjectID(runtime, 3), idOfFirst);
  EXPECT_NE(RuntimeDebugObjectID(runtime, 0), 0);
  unlockObject(fourth);
  EXPECT_EQ(RuntimeDebugObjectID(runtime, 2), idOfFirst);

  // Past either end: 0 and nil.
  for (int32_t index : {-1, older + 3, older + 100}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(RuntimeDebugObjectID(runtime, index), 0);
    EXPECT_EQ(RuntimeDebugObjectClass(runtime, index), nullptr);
    EXPECT_EQ(RuntimeDebugObjectRefs(runtime, index), 0);
  }

  for (Object* o : {first, second, second, second, third}) unlockObject(o);
  // With nothing of ours but the Runtime object left, the members see only the older objects.
  EXPECT_EQ(RuntimeDebugObjectCount(runtime), older);
  EXPECT_EQ(RuntimeDebugObjectID(runtime, older), 0);
  EXPECT_EQ(RuntimeDebugObjectClass(runtime, older), nullptr);
  if (older == 0) {
    EXPECT_EQ(RuntimeDebugObjectRefs(runtime, 0), 0) << "only the Runtime object is alive";
  }
  unlockObject(runtime);
}

namespace {
// Field 24 holds the Runtime object; the destructor releases it and asks for
// the instance again while the old one waits to be finalised.
Object* askedDuringFinalisation = nullptr;
int32_t countSeenDuringFinalisation = -1;
void releaseRuntimeThenAskAgain(void* object, ClassRecord*) {
  unlockObject(field<Object*>(static_cast<Object*>(object), 24));
  askedDuringFinalisation = RuntimeDebugInstance();
  countSeenDuringFinalisation = askedDuringFinalisation ? askedDuringFinalisation->refCount : -1;
  unlockObject(askedDuringFinalisation);
}
}  // namespace

TEST_F(DebugTest, RuntimeObjectIsSharedAndMadeAfreshOnceFinalised) {
  Object* runtime = RuntimeDebugInstance();
  Object* again = RuntimeDebugInstance();
  EXPECT_EQ(again, runtime);
  EXPECT_EQ(runtime->refCount, 2) << "each request carries its own reference";
  EXPECT_EQ(runtime->classRecord, findBuiltinClass("Runtime"));
  EXPECT_EQ(kova::runtime::bytesInUse() - bytesBefore_, uint32_t(objectHeaderBytes)) << "a header and no fields";
  unlockObject(again);
  unlockObject(runtime);
  EXPECT_EQ(liveObjectCount(), liveBefore_);

  // The allocator may hand out the same block again, so look at the object, not its address.
  Object* fresh = RuntimeDebugInstance();
  EXPECT_EQ(fresh->refCount, 1);
  EXPECT_EQ(liveObjects(), fresh);
  EXPECT_EQ(liveObjectCount(), liveBefore_ + 1);
  unlockObject(fresh);

  // A destructor asking while the old object waits for its own destructor gets a new one.
  ClassRecord* holder = newClassRecord("RuntimeHolder");
  holder->instanceSize = objectHeaderBytes + 4;
  holder->destructor = releaseRuntimeThenAskAgain;
  uint32_t bytesWithRecord = kova::runtime::bytesInUse();
  Object* owner = createObject(holder);
  Object* held = RuntimeDebugInstance();
  field<Object*>(owner, 24) = held;
  unlockObject(owner);
  EXPECT_NE(askedDuringFinalisation, held);
  EXPECT_EQ(countSeenDuringFinalisation, 1);
  EXPECT_EQ(liveObjectCount(), liveBefore_);
  Object* last = RuntimeDebugInstance();
  EXPECT_EQ(last->refCount, 1) << "the instance made during finalisation is forgotten too";
  unlockObject(last);
  EXPECT_EQ(kova::runtime::bytesInUse(), bytesWithRecord);
  bytesBefore_ = bytesWithRecord;   // the holder class record stays for the run
}

TEST_F(DebugTest, RuntimeClassCarriesTheMembersOnce) {
  kova::debug::registerDebugClass();   // a second start-up call changes nothing
  struct Member {
    const char* name;
    const void* entry;
  };
  const Member expected[] = {
      {"ObjectCount", reinterpret_cast<const void*>(&RuntimeDebugObjectCount)},
      {"ObjectID", reinterpret_cast<const void*>(&RuntimeDebugObjectID)},
      {"ObjectClass", reinterpret_cast<const void*>(&RuntimeDebugObjectClass)},
      {"ObjectRefs", reinterpret_cast<const void*>(&RuntimeDebugObjectRefs)},
      {"MemoryUsed", reinterpret_cast<const void*>(&RuntimeDebugMemoryUsed)},
  };
  const MethodRecord* method = findBuiltinClass("Runtime")->methods.head;
  for (const Member& m : expected) {
    ASSERT_NE(method, nullptr) << "missing " << m.name;
    EXPECT_EQ(text(method->name), m.name);
    EXPECT_EQ(method->entry, m.entry) << m.name;
    method = method->next;
  }
  EXPECT_EQ(method, nullptr) << "extra member " << text(method->name);
}

TEST_F(DebugTest, CompiledCallsReachTheEntriesByName) {
  // className(index): r = RuntimeDebugInstance(); s = RuntimeDebugObjectClass(r, index);
  // RuntimeUnlockObject(r); return s. count(): the same with RuntimeDebugObjectCount.
  kit::DataBuilder data;
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  auto emitMember = [&code](const char* member, bool takesIndex) {
    uint32_t start = code.offset();
    code.prologue(8);
    code.callNamed("RuntimeDebugInstance");
    code.movFrameReg(-4, kit::Reg::eax);
    if (takesIndex) code.pushFrame(8);
    code.pushReg(kit::Reg::eax);
    code.callNamed(member);
    code.addEsp(takesIndex ? 8 : 4);
    code.movFrameReg(-8, kit::Reg::eax);
    code.pushFrame(-4);
    code.callNamed("runtimeunlockobject");
    code.addEsp(4);
    code.movRegFrame(kit::Reg::eax, -8);
    code.leaveRet();
    return start;
  };
  uint32_t className = emitMember("RuntimeDebugObjectClass", true);
  uint32_t count = emitMember("RuntimeDebugObjectCount", false);
  uint32_t memory = code.offset();
  code.prologue(0);
  code.callNamed("RuntimeDebugMemoryUsed");
  code.leaveRet();
  data.setEntryPoint(className);
  kova::test::LinkedImage image(kit::assemble(code, data));
  auto classNameFn = image.function<String* (*)(int32_t)>(className);
  auto countFn = image.function<int32_t (*)()>(count);
  auto memoryFn = image.function<int32_t (*)()>(memory);

  Object* gadget = createObject(classes().named);
  EXPECT_EQ(countFn(), liveBefore_ + 1);
  String* name = classNameFn(0);
  EXPECT_EQ(text(name), "Gadget");
  RuntimeUnlockString(name);
  EXPECT_EQ(classNameFn(liveBefore_ + 1), nullptr);
  EXPECT_EQ(uint32_t(memoryFn()), kova::runtime::bytesInUse());
  unlockObject(gadget);
}

TEST_F(DebugTest, DumpListsBytesCountAndEveryLiveObjectIncludingTheRuntimeObject) {
  TemporaryDirectory directory;
  ASSERT_TRUE(directory.ready()) << directory.path();
  directory.made = {"dump.txt", "missing"};
  // Objects already alive before this test follow ours in the dump.
  std::string olderNames;
  for (Object* o = liveObjects(); o; o = o->nextLive) {
    String* name = nearestClassName(o->classRecord);
    olderNames += (name ? text(name) : unnamedText) + "\r";
  }
  writeFile("dump.txt", std::string(400, 'x'));   // an old, longer file is replaced

  Object* gadget = createObject(classes().named);
  Object* runtime = RuntimeDebugInstance();
  Object* child = createObject(classes().unnamedChild);
  Object* anonymous = createObject(classes().unnamedRoot);
  String* path = make("dump.txt");
  const uint32_t bytes = kova::runtime::bytesInUse();
  debugDumpObjects(path);
  EXPECT_EQ(kova::runtime::bytesInUse(), bytes) << "the dump keeps nothing";
  EXPECT_EQ(readFile("dump.txt"), std::to_string(bytes) + " used in heap1\r" +
                                      std::to_string(liveBefore_ + 4) + " objects\r" + unnamedText + "\r" +
                                      "Gadget\rRuntime\rGadget\r" + olderNames);

  // Nothing to write to: no file, no crash, nothing kept.
  String* badPath = make("missing\\dump.txt");
  debugDumpObjects(badPath);
  debugDumpObjects(nullptr);
  EXPECT_FALSE(fileExists("missing"));
  for (String* s : {path, badPath}) RuntimeUnlockString(s);
  for (Object* o : {gadget, runtime, child, anonymous}) unlockObject(o);
}

TEST_F(DebugTest, TraceFileIsCreatedOnFirstUseAndStaysOpenAcrossDirectoryChanges) {
  TemporaryDirectory first;
  ASSERT_TRUE(first.ready()) << first.path();
  first.made = {"trace.log"};
  writeFile("trace.log", "an older trace that must go\r");
  String* hello = make("hello");
  std::string longText(300, 'L');   // beyond the length byte's range
  String* longLine = make(longText.c_str());
  lineTrace(hello);
  lineTrace(nullptr);

  {
    // The open file keeps receiving lines; no new trace starts in the new directory.
    TemporaryDirectory second;
    ASSERT_TRUE(second.ready()) << second.path();
    second.made = {"trace.log"};
    lineTrace(longLine);
    EXPECT_FALSE(fileExists("trace.log"));
  }
  kova::debug::closeTraceFile();
  EXPECT_EQ(readFile(first.path() + "\\trace.log"), "hello\r\r" + longText + "\r");
  for (String* s : {hello, longLine}) RuntimeUnlockString(s);
  // Closing gave the stream back, so the byte count is whole again.
}
