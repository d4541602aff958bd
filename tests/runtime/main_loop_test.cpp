// In-process pieces of start-up and the loop: member links resolved against
// the class library, events queued for the loop, and command-line splitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/runtime_object.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"
#include "objects/concurrency.h"
#include "objects/object.h"
#include "runtime/image.h"
#include "runtime/main_loop.h"
#include "tests/support/message_capture.h"
#include "runtime/startup.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"

using namespace kova;

namespace {


// Each delivered Ping in call order, as (self, argument).
std::vector<std::pair<objects::Object*, objects::Object*>> pings;
extern "C" void pingHandler(objects::Object* self, objects::Object* argument) { pings.emplace_back(self, argument); }

}  // namespace

TEST(MemberLinks, ResolveAgainstBuiltInClassesOrAreReportedMissing) {
  // All three class sets are registered before linking, since member names resolve against the
  // registered classes.
  objects::registerBuiltinClasses();
  debug::registerDebugClass();
  objects::registerConcurrencyClasses();
  kit::CodeEmitter code;
  // !STIMER!Period shows class and member match without regard to case; the !Q name, the unknown
  // class, the bare name and the unknown property are the four expected to stay missing.
  const char* names[] = {"!MRuntime!objectcount", "!GTimer!Mode", "!STIMER!Period", "!MNoSuchClass!Thing",
                         "!MGlobalWithoutPlugins", "!QTimer!Mode", "!GTimer!NoSuchProperty"};
  for (const char* name : names) code.callNamed(name);
  kit::DataBuilder data;
  data.setDescriptor(data.imageDescriptor({}, {}));
  kova::test::LinkedImage image(kit::assemble(code, data));

  kova::test::MessageCapture reports;
  std::string missing;
  // Returns false while any deferred name is unresolved, listing those names comma-separated in
  // missing.
  EXPECT_FALSE(runtime::resolveDeferredLinks(missing));
  // Newest first: the kit writes its links in name order.
  EXPECT_EQ(missing, "QTimer!Mode, MNoSuchClass!Thing, MGlobalWithoutPlugins, GTimer!NoSuchProperty");
  ASSERT_EQ(reports.boxes().size(), 2u);
  EXPECT_NE(reports.boxes()[0].text.find(" RuntimeMain : 500"), std::string::npos) << reports.boxes()[0].text;
  EXPECT_NE(reports.boxes()[1].text.find(" RuntimeMain : 449"), std::string::npos) << reports.boxes()[1].text;

  auto target = [&](const char* name) {
    uint32_t site = code.callSites().at(name).front();
    // A call target is the address just past the four-byte operand plus the operand's value.
    return uintptr_t(image.code(site)) + 4 + runtime::readWord(image.code(site));
  };
  // Names that did resolve were patched even though others were missing.
  EXPECT_EQ(target("!MRuntime!objectcount"), uintptr_t(&RuntimeDebugObjectCount));
  EXPECT_EQ(target("!GTimer!Mode"), uintptr_t(&timerModeGetter));
  EXPECT_EQ(target("!STIMER!Period"), uintptr_t(&timerPeriodSetter));
  std::string again;
  EXPECT_TRUE(runtime::resolveDeferredLinks(again)) << "the list is emptied once resolved";
}

TEST(QueuedEvents, ReachTheTargetOrTheReceiverAndGiveTheirReferencesBack) {
  objects::registerBuiltinClasses();
  // A class handles the events its ancestors declare.
  objects::ClassRecord* declaring = objects::newClassRecord("Pinging");
  // The event is declared on the ancestor, and the handler, whose name differs in case, sits on
  // the subclass.
  objects::declareEvent(declaring, "Ping", "x As Object", "");
  objects::ClassRecord* pinger = objects::newClassRecord("Pinger");
  pinger->superclass = declaring;
  values::String* name = values::makeCString("ping");
  objects::addHandler(pinger, name, 0, reinterpret_cast<const void*>(&pingHandler));
  values::unlockString(name);
  objects::Object* receiver = objects::createObject(pinger);
  objects::Object* target = objects::createObject(pinger);
  objects::Object* argument = objects::createObject(pinger);
  pings.clear();
  runtime::queueEvent(receiver, target, "Ping", argument);
  // A null target sends the event to the receiver itself.
  runtime::queueEvent(receiver, nullptr, "Ping", nullptr);
  EXPECT_TRUE(pings.empty()) << "nothing runs before the loop delivers";
  // The creation reference plus one held by the queued event.
  EXPECT_EQ(argument->refCount, 2);
  runtime::deliverQueuedEvents();
  using Ping = std::pair<objects::Object*, objects::Object*>;
  EXPECT_EQ(pings, (std::vector<Ping>{{target, argument}, {receiver, nullptr}}));
  for (objects::Object* o : {receiver, target, argument}) {
    // Delivery gave back every reference the queue took, leaving only the creation's.
    EXPECT_EQ(o->refCount, 1);
    objects::unlockObject(o);
  }
}

TEST(CommandLine, SplitsQuotedAndSpacedArguments) {
  struct Case { const char* text; std::vector<std::string> arguments; };
  // An unterminated quote takes the rest of the line, and a quote inside a word is kept as a
  // character.
  const Case cases[] = {
      {"", {}},
      {"\"a b\" c", {"a b", "c"}},
      {"  one   \"\"  two", {"one", "", "two"}},
      {"\"open", {"open"}},
      {"x\"y z", {"x\"y", "z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(runtime::splitCommandLine(c.text), c.arguments) << c.text;
}
