// Objects and classes: creation and finalisation order, counts, type tests
// and casts, dispatch, the event-handler search, the built-in registry, and
// application classes built from the image's class entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "objects/entries.h"
#include "objects/image_classes.h"
#include "runtime/allocator.h"
#include "runtime/message_box.h"
#include "tests/support/message_capture.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"

using namespace kova::objects;
using kova::values::String;

namespace {

// Shared log that the logging constructors and destructors append to; SetUp and some tests clear
// it, and tests compare it with the exact sequence they expect.
std::vector<std::string> journal;

// Assumes the record has a name, since stringCText is given record->name directly.
std::string nameOf(const ClassRecord* record) { return kova::values::stringCText(record->name); }

// The owner argument is the class whose constructor is running, so each level of a chain logs its
// own name rather than the object's class.
void logConstruct(void*, ClassRecord* owner) { journal.push_back("new " + nameOf(owner)); }
// reserved[1] is read as a tag for the log; the first test never sets it, so its entries end in 0.
void logDestruct(void* object, ClassRecord* owner) {
  journal.push_back("end " + nameOf(owner) + " " + std::to_string(static_cast<Object*>(object)->reserved[1]));
}

// A three-level chain with constructors and destructors that log.
struct Chain {
  // Three separate records; the constructor below links them into Leaf, then Middle, then Root.
  ClassRecord* root = newClassRecord("Root");
  ClassRecord* middle = newClassRecord("Middle");
  ClassRecord* leaf = newClassRecord("Leaf");
  Chain() {
    middle->superclass = root;
    leaf->superclass = middle;
    // Every level gets the same logging pair, so the journal shows the order in which the engine
    // calls the levels.
    for (ClassRecord* c : {root, middle, leaf}) {
      c->constructor = logConstruct;
      c->destructor = logDestruct;
    }
  }
};


// SetUp registers the built-ins that findBuiltinClass needs, then snapshots the live count that
// TearDown checks for leaks.
class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerBuiltinClasses();
    journal.clear();
    liveBefore_ = liveObjectCount();
    bytesBefore_ = kova::runtime::bytesInUse();
  }
  void TearDown() override {
    EXPECT_EQ(liveObjectCount(), liveBefore_) << "objects leaked";
  }
  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

}  // namespace

// With an instance size of 26 the allocator is expected to take 28 bytes, so the size is rounded
// up. The new object has one reference, starts the live list, and its field at 24 reads zero.
TEST_F(ObjectTest, CreationRunsConstructorsRootFirstAndZeroesFields) {
  Chain chain;
  chain.leaf->instanceSize = 26;
  uint32_t before = kova::runtime::bytesInUse();
  Object* object = createObject(chain.leaf);
  EXPECT_EQ(kova::runtime::bytesInUse() - before, 28u);
  EXPECT_EQ(object->refCount, 1);
  EXPECT_EQ(object->classRecord, chain.leaf);
  EXPECT_EQ(field<uint32_t>(object, 24), 0u);
  EXPECT_EQ(liveObjects(), object);
  EXPECT_EQ(journal, (std::vector<std::string>{"new Root", "new Middle", "new Leaf"}));
  journal.clear();
  // Dropping the only reference finalises at once: destructors run leaf first, the reverse of
  // construction, and every byte comes back.
  RuntimeUnlockObject(object);
  EXPECT_EQ(journal, (std::vector<std::string>{"end Leaf 0", "end Middle 0", "end Root 0"}));
  EXPECT_EQ(kova::runtime::bytesInUse(), before);
}

namespace {
// Field 24 of these objects holds another object that the destructor releases.
Object* heldBy(Object* o) { return field<Object*>(o, 24); }
// Logs around the release of the held object. Because the log reads "end 1, after 1, end 2…", the
// held object's destructor has not run by the time this one logs "after".
void releaseHeld(void* object, ClassRecord* owner) {
  auto* self = static_cast<Object*>(object);
  journal.push_back("end " + std::to_string(self->reserved[1]));
  unlockObject(heldBy(self));
  // Clears the slot so the object no longer names what it gave up.
  field<Object*>(self, 24) = nullptr;
  journal.push_back("after " + std::to_string(self->reserved[1]));
}
// Lock and unlock cancel out; the second unlock takes the count to zero while this destructor is
// still running.
void releaseSelf(void* object, ClassRecord*) {
  auto* self = static_cast<Object*>(object);
  journal.push_back("self");
  lockObject(self);
  unlockObject(self);
  unlockObject(self);   // down to 0 inside its own destructor
}
}  // namespace

// first holds second and second holds third; only first is unlocked, and the other two go in turn
// from the finalisation loop rather than from nested calls.
TEST_F(ObjectTest, FinalisationIsOneLoopNeverRecursive) {
  ClassRecord* holder = newClassRecord("Holder");
  holder->instanceSize = 28;
  holder->destructor = releaseHeld;
  Object* first = createObject(holder);
  Object* second = createObject(holder);
  Object* third = createObject(holder);
  // Tags that releaseHeld writes into the journal.
  first->reserved[1] = 1, second->reserved[1] = 2, third->reserved[1] = 3;
  field<Object*>(first, 24) = second;
  field<Object*>(second, 24) = third;
  EXPECT_EQ(liveObjects(), third);   // newest first
  unlockObject(first);
  EXPECT_EQ(journal, (std::vector<std::string>{"end 1", "after 1", "end 2", "after 2", "end 3", "after 3"}));

  // The count reaching zero again inside its own destructor must not run the destructor a second
  // time, and the empty message list shows it is not reported either.
  ClassRecord* selfish = newClassRecord("Selfish");
  selfish->destructor = releaseSelf;
  kova::test::MessageCapture reports;
  journal.clear();
  unlockObject(createObject(selfish));
  EXPECT_EQ(journal, std::vector<std::string>{"self"});
  EXPECT_TRUE(reports.boxes().empty());
}

// A zero-initialised object on the stack has a count of 0, so unlocking it is reported in a
// message box and leaves the count at 0.
TEST_F(ObjectTest, UnlockingADeadObjectIsReportedAndChangesNothing) {
  kova::test::MessageCapture reports;
  Object stale{};
  stale.classRecord = newClassRecord("Stale");
  RuntimeUnlockObject(&stale);
  ASSERT_EQ(reports.boxes().size(), 1u);
  EXPECT_NE(reports.boxes()[0].text.find(" objects : 416"), std::string::npos) << reports.boxes()[0].text;
  EXPECT_EQ(stale.refCount, 0);
  // Null is accepted by both calls: unlocking does nothing and locking returns null.
  RuntimeUnlockObject(nullptr);
  EXPECT_EQ(RuntimeLockObject(nullptr), nullptr);
}

// Handlers are registered under the lower-case name "e" and still match the event E. Although C
// also has a handler named "e", the search returns B's, the one nearest A, which declares the
// event.
TEST_F(ObjectTest, EventHandlersOfTheNearestClassWinAndRedeclarationsHide) {
  ClassRecord* a = newClassRecord("A");
  ClassRecord* b = newClassRecord("B");
  ClassRecord* c = newClassRecord("C");
  b->superclass = a;
  c->superclass = b;
  EventDeclaration* eventOfA = declareEvent(a, "E", "", "");
  // Only the addresses of these are compared.
  static int handlerOfB, handlerOfC;
  String* name = kova::values::makeCString("e");
  // The third argument is the hook number that RuntimeFindHookCode searches by: 1 finds B's, 2
  // finds C's, and 3 finds nothing.
  addHandler(b, name, 1, &handlerOfB);
  addHandler(c, name, 2, &handlerOfC);
  Object* object = createObject(c);
  EXPECT_EQ(findEventHandler(object, eventOfA), &handlerOfB);
  EXPECT_EQ(findEventDeclaration(c, "E"), eventOfA);
  EXPECT_EQ(RuntimeFindHookCode(object, 1), &handlerOfB);
  EXPECT_EQ(RuntimeFindHookCode(object, 2), &handlerOfC);
  EXPECT_EQ(RuntimeFindHookCode(object, 3), nullptr);
  unlockObject(object);

  // B2 declares its own E and does not handle it; C2 handles E.
  ClassRecord* b2 = newClassRecord("B2");
  ClassRecord* c2 = newClassRecord("C2");
  b2->superclass = a;
  c2->superclass = b2;
  // B2 declares its own E, which hides A's: C2's handler binds to B2's event, and A's event finds
  // no handler.
  EventDeclaration* eventOfB2 = declareEvent(b2, "E", "", "");
  addHandler(c2, name, 0, &handlerOfC);
  object = createObject(c2);
  EXPECT_EQ(findEventHandler(object, eventOfB2), &handlerOfC);
  EXPECT_EQ(findEventHandler(object, eventOfA), nullptr);
  unlockObject(object);
  kova::values::unlockString(name);
}

// The expected values agree with folding the upper-cased bytes, taken as signed, into the hash by
// shifting it left 2 and xoring; "Ab" gives ('A' << 2) ^ 'B'.
TEST_F(ObjectTest, BuiltinRegistryHashesAndFindsEveryClass) {
  EXPECT_EQ(builtinClassHash(""), 0);
  EXPECT_EQ(builtinClassHash("Ab"), ('B' ^ ('A' << 2)));
  EXPECT_EQ(builtinClassHash("ab"), builtinClassHash("AB"));
  EXPECT_EQ(builtinClassHash("\xE9"), -23);   // bytes from 128 up count as negative
  EXPECT_EQ(builtinClassHash("x\xE9"), int32_t(uint32_t(-23) ^ ('X' << 2)));

  // Lookups are by name without regard to case ("APPLICATION", "rectcontrol"), while superclass
  // names come back in their registered case.
  struct Case { const char* name; const char* superclass; bool isInterface; int32_t size; const char* alternate; };
  const Case cases[] = {
      {"object", nullptr, false, 24, nullptr},
      {"APPLICATION", nullptr, false, 28, "KVApplication"},
      {"PushButton", "RectControl", false, 128, nullptr},
      {"rectcontrol", "Control", false, 100, nullptr},
      {"Dialog", "Window", false, 120, nullptr},
      {"Listbox", "RectControl", false, 544, nullptr},
      {"TextInputStream", nullptr, false, 1060, nullptr},
      {"FolderItem", nullptr, false, 32, nullptr},
      {"QuitMenuItem", "MenuItem", false, 76, nullptr},
      {"NilObjectException", "RuntimeException", false, 24, "java/lang/NullPointerException"},
      {"Date", nullptr, false, 34, "java/util/Date"},
      {"listSelectionNotifier", nullptr, true, 24, nullptr},
      {"Sys$Keyboard", nullptr, false, 24, nullptr},
  };
  // Every listed built-in carries marker 3, builtIn 1 and reserved1 -1; a class with no alternate
  // name gives an empty string.
  for (const Case& c : cases) {
    ClassRecord* record = findBuiltinClass(c.name);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->marker, 3);
    EXPECT_EQ(record->builtIn, 1);
    EXPECT_EQ(record->reserved1, -1);
    EXPECT_EQ(record->superclass ? nameOf(record->superclass) : std::string(), c.superclass ? c.superclass : "")
        << c.name;
    EXPECT_EQ(record->isInterface != 0, c.isInterface) << c.name;
    EXPECT_EQ(record->instanceSize, c.size) << c.name;
    EXPECT_EQ(std::string(kova::values::stringCText(record->alternateName)), c.alternate ? c.alternate : "")
        << c.name;
  }
  EXPECT_EQ(findBuiltinClass("NoSuchClass"), nullptr);
  // A near miss of "object" is not found, so the match is on the whole name.
  EXPECT_EQ(findBuiltinClass("Objects"), nullptr);
  // Walks every record through nextClass and splits the built-ins into named ones and
  // placeholders, which must match the registry's two counts.
  int named = 0, unnamed = 0;
  for (ClassRecord* c = allClassRecords(); c; c = c->nextClass)
    if (c->builtIn) (c->name ? named : unnamed) += 1;
  EXPECT_EQ(named, builtinNamedClassCount);
  EXPECT_EQ(unnamed, builtinPlaceholderCount);
  // The declaration is found from a lower-case name, and its parameter text is kept verbatim.
  EXPECT_EQ(findEventDeclaration(applicationClass(), "opendocument")->parameters, std::string("item As FolderItem"));
}

namespace {

// An image whose classes exercise every field of a class entry:
//   0 Application (reference)   1 Speaker (interface: Speak, Volume)
//   2 Base: Speak, Volume, handler Open (hook 7), ctor/dtor, vtable [f, -]
//   3 Derived: Base, implements Speaker, own Speak, size 40
//   4 App1: Application   5 App2: Application (the last one wins)
struct ClassImage {
  kit::Image image;
  uint32_t descriptor = 0;
  // Code offsets of the functions below, which the test turns into addresses with linked.code.
  uint32_t baseSpeak = 0, baseVolume = 0, derivedSpeak = 0, openHandler = 0, ctor = 0, dtor = 0;
  ClassImage() {
    kit::CodeEmitter code;
    // Emits a function that returns `value` in eax and gives its offset; the distinct values keep
    // the functions apart.
    auto function = [&code](int32_t value) {
      uint32_t at = code.offset();
      code.movRegImm(kit::Reg::eax, value);
      code.ret();
      return at;
    };
    baseSpeak = function(1), baseVolume = function(2), derivedSpeak = function(3), openHandler = function(4);
    ctor = function(5), dtor = function(6);
    kit::DataBuilder data;
    kit::ClassEntry speaker;
    speaker.name = "Speaker";
    speaker.isInterface = true;
    // Interface methods have no code, only names.
    speaker.methods = {{"Speak", std::nullopt}, {"Volume", std::nullopt}};
    kit::ClassEntry base;
    base.name = "Base";
    base.instanceSize = 32;
    base.constructor = ctor;
    base.destructor = dtor;
    // These names differ in case from Speaker's, yet Derived's Speaker slot for Volume still
    // resolves to baseVolume.
    base.methods = {{"speak", baseSpeak}, {"VOLUME", baseVolume}};
    base.handlers = {{"Open", openHandler, 7}};
    base.constants = {{"Limit", 99}};
    // The empty second slot still counts, which gives Base a virtualCount of 2.
    base.vtable = {baseSpeak, std::nullopt};
    kit::ClassEntry derived;
    derived.name = "Derived";
    derived.instanceSize = 40;
    // Indexes refer to the entries list below: 2 is Base and 1 is Speaker.
    derived.superIndex = 2;
    derived.interfaces = {1};
    derived.methods = {{"Speak", derivedSpeak}};
    kit::ClassEntry app1, app2;
    // Both derive from entry 0, Application; chooseApplicationClass picks the later one, index 5.
    app1.name = "App1", app1.superIndex = 0, app1.instanceSize = 28;
    app2.name = "App2", app2.superIndex = 0, app2.instanceSize = 28;
    std::vector<uint32_t> entries = {data.classEntry(kit::ClassEntry::reference("Application")),
                                     data.classEntry(speaker), data.classEntry(base), data.classEntry(derived),
                                     data.classEntry(app1), data.classEntry(app2)};
    descriptor = data.imageDescriptor(entries, {});
    data.setDescriptor(descriptor);
    data.setEntryPoint(0);
    image = kit::assemble(code, data);
  }
};

// Class records live as long as the process, and so must the image they
// point into: the image is linked once and never unloaded, as in the engine.
struct LoadedClasses {
  // source must be declared before linked, because linked is initialised from source.image.
  ClassImage source;
  kova::test::LinkedImage linked{source.image};
  LoadedClasses() { linked.buildClasses(source.descriptor); }
};

// Built on the first call and never destroyed, so every test sees the same six image classes.
const LoadedClasses& loadedClasses() {
  static const LoadedClasses* loaded = new LoadedClasses;
  return *loaded;
}

}  // namespace

TEST_F(ObjectTest, ApplicationClassesComeFromTheImage) {
  const ClassImage& source = loadedClasses().source;
  const kova::test::LinkedImage& linked = loadedClasses().linked;
  // One record per class entry, with the reference entry counted.
  ASSERT_EQ(imageClassCount(), 6);
  // The reference entry resolves to the built-in application class rather than to a new record.
  EXPECT_EQ(imageClass(0), applicationClass());
  ClassRecord* base = imageClass(2);
  ClassRecord* derived = imageClass(3);
  EXPECT_EQ(nameOf(derived), "Derived");
  EXPECT_EQ(derived->superclass, base);
  EXPECT_EQ(base->constructor, reinterpret_cast<Constructor>(linked.code(source.ctor)));
  EXPECT_EQ(base->virtualCount, 2);
  // The constant Limit is kept as a named value on Base.
  EXPECT_EQ(base->namedValues.head->value, 99u);
  EXPECT_EQ(chooseApplicationClass(), imageClass(5));

  // Interface methods are numbered; the inherited Volume comes from Base.
  EXPECT_EQ(imageClass(1)->methods.head->ordinal, 1);
  EXPECT_EQ(imageClass(1)->methods.head->flags & interfaceMethodFlag, interfaceMethodFlag);
  // Ordinary methods keep ordinal 0; only interface methods are numbered.
  EXPECT_EQ(base->methods.head->ordinal, 0);
  Object* object = RuntimeNewObject(3);
  ASSERT_NE(object, nullptr);
  // The second argument picks Speaker's method by ordinal (Speak 1, Volume 2); Speak resolves to
  // Derived's own and Volume to the one inherited from Base.
  EXPECT_EQ(FindInterfaceVTableCode(object, 1, 1), linked.code(source.derivedSpeak));
  EXPECT_EQ(FindInterfaceVTableCode(object, 2, 1), linked.code(source.baseVolume));
  EXPECT_EQ(FindVTableCode(object, 0), nullptr) << "Derived has no table of its own";
  // Derived has no handlers of its own; hook 7 comes from Base.
  EXPECT_EQ(RuntimeFindHookCode(object, 7), linked.code(source.openHandler));

  // For an interface index, a cast yields Derived's entry in its interface list; a nil object
  // fails every isa test, yet its cast yields the target record.
  struct Cast { Object* object; int32_t index; bool isa; const void* cast; };
  const Cast casts[] = {
      {object, 3, true, derived},         {object, 2, true, base},
      {object, 1, true, derived->interfaces.head}, {object, 0, false, nullptr},
      {nullptr, 2, false, base},          {nullptr, 1, false, imageClass(1)},
  };
  for (const Cast& c : casts) {
    EXPECT_EQ(RuntimeObjectIsa(c.object, c.index) != 0, c.isa) << c.index;
    // Rows with no expected result are not cast, because a failed cast ends the process, as the
    // next test shows.
    if (c.cast) {
      EXPECT_EQ(RuntimeCheckCast(c.object, c.index), c.cast) << c.index;
    }
  }
  // Base has its own table, so slot 0 is baseSpeak, but it does not implement Speaker.
  Object* plain = RuntimeNewObject(2);
  EXPECT_EQ(FindVTableCode(plain, 0), linked.code(source.baseSpeak));
  EXPECT_EQ(RuntimeObjectIsa(plain, 1), 0);
  RuntimeUnlockObject(plain);
  RuntimeUnlockObject(object);

  // Index 6 equals the class count and -1 is negative; both give null and each is reported once.
  kova::test::MessageCapture reports;
  EXPECT_EQ(RuntimeNewObject(6), nullptr);
  EXPECT_EQ(RuntimeNewObject(-1), nullptr);
  ASSERT_EQ(reports.boxes().size(), 2u);
  EXPECT_NE(reports.boxes()[0].text.find(" RuntimeMain : 1139"), std::string::npos) << reports.boxes()[0].text;
}

TEST_F(ObjectTest, AFailedCastEndsAnUnhandledApplication) {
  loadedClasses();
  Object* base = RuntimeNewObject(2);
  // Runs in a child process. The hook answers the report box with IDOK so nothing waits for input,
  // and the failed cast must end the child with code 0; reaching ExitProcess(99) would fail the
  // exit-code check.
  EXPECT_EXIT(
      {
        kova::runtime::setMessageBoxHook([](HWND, const char*, const char*, UINT) { return IDOK; });
        RuntimeCheckCast(base, 3);
        ExitProcess(99);   // not reached
      },
      ::testing::ExitedWithCode(0), "");
  // Only the child ended, so the parent still owns this reference and must release it.
  RuntimeUnlockObject(base);
}
