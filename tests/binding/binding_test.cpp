// Data binding: interface methods found by name, receiver lists and their
// broadcasts, and the four binders, over small classes made here that take
// part through the engine's interfaces. Every test ends with the live
// objects and the allocator's bytes where they started.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "binding/binding.h"
#include "binding/interfaces.h"
#include "binding/receiver_list.h"
#include "objects/builtin_classes.h"
#include "objects/dispatch.h"
#include "runtime/allocator.h"
#include "runtime/message_box.h"

using namespace kova::objects;
using kova::binding::Interface;
using kova::binding::ReceiverList;
using kova::values::String;

namespace {

// Each entry is the name of the object followed by what it did. Tests compare the whole vector, so
// both the order of calls and the absence of calls are checked. SetUp clears it before every test.
std::vector<std::string> journal;
// Maps each object that make registered to the name the test gave it, so journal entries and
// failure messages read as words instead of addresses.
std::map<const Object*, std::string> names;

// A null object reads as "nil". An object that make never registered reads as an empty name,
// because operator[] inserts a blank entry for it.
std::string nameOf(const Object* o) { return o ? names[o] : "nil"; }
// Converts an engine string to std::string through stringCText, so the journal can quote what a
// setter received.
std::string text(const String* s) { return kova::values::stringCText(s); }
// Appends "<name> <what>" to the journal; every logging method of the test classes goes through
// here.
void log(const Object* self, const std::string& what) { journal.push_back(nameOf(self) + " " + what); }

// ---- Notifier: a dataNotifier and actionSource with one receiver list each.
constexpr int32_t dataListOffset = 24, actionListOffset = 28, notifierSize = 32;
// Each notifier keeps its two receiver lists inside its own instance, at byte offsets 24 and 28.
// notifierSize is 32, so subclasses place their own fields from byte 32 on.
ReceiverList* dataList(Object* o) { return &field<ReceiverList>(o, dataListOffset); }
ReceiverList* actionList(Object* o) { return &field<ReceiverList>(o, actionListOffset); }

// Logs before adding, so the journal shows "add <receiver>" ahead of anything the binder does
// next. The tests show that addReceiver takes a reference to the receiver (its refCount goes from
// 1 to 2).
void notifierAddData(Object* self, Object* r) { log(self, "add " + nameOf(r)); kova::binding::addReceiver(dataList(self), r); }
// Logs before removing, so a rebind shows "remove" from the old source ahead of "add" on the new
// one.
void notifierRemoveData(Object* self, Object* r) { log(self, "remove " + nameOf(r)); kova::binding::removeReceiver(dataList(self), r); }
void notifierAddAction(Object* self, Object* r) { log(self, "addAction " + nameOf(r)); kova::binding::addReceiver(actionList(self), r); }
// Unlike the other three, this does not log, so the action binder cases expect only the addAction
// entry.
void notifierRemoveAction(Object* self, Object* r) { kova::binding::removeReceiver(actionList(self), r); }
// Empties both lists when the notifier dies, which drops the reference each list held. This is why
// freeing a source also frees a binder that only the source held, and returns a widget's refCount
// from 2 to 1.
void notifierDestruct(void* object, ClassRecord*) {
  kova::binding::removeAllReceivers(dataList(static_cast<Object*>(object)));
  kova::binding::removeAllReceivers(actionList(static_cast<Object*>(object)));
}

// ---- Switch: a Notifier that is a BooleanProvider.
constexpr int32_t switchValueOffset = notifierSize, switchSize = notifierSize + 4;
// Reads the byte that the tests set directly to turn a switch on or off.
uint8_t switchGetBoolean(Object* self) { return field<uint8_t>(self, switchValueOffset); }
// Stores 1 for any nonzero value, so the byte only ever holds 0 or 1.
void switchSetBoolean(Object* self, int32_t value) { field<uint8_t>(self, switchValueOffset) = value != 0; }

// ---- TextSource: a Notifier that is a StringProvider and DataAvailableProvider.
constexpr int32_t sourceTextOffset = notifierSize, sourceAvailableOffset = notifierSize + 4;
constexpr int32_t textSourceSize = notifierSize + 8;
// Locks the stored string before handing it out, so the caller gets a reference of its own that it
// must release. TearDown's byte count would catch a lock that is never balanced.
String* textSourceGetString(Object* self) {
  String* value = field<String*>(self, sourceTextOffset);
  kova::values::lockString(value);
  return value;
}
// A byte the tests set by hand; in the tests, a source that never sets it makes the binder disable
// the widget.
uint8_t textSourceDataAvailable(Object* self) { return field<uint8_t>(self, sourceAvailableOffset); }
// Releases the text that setText last stored; a null field is what setText(…, nullptr) leaves
// behind.
void textSourceDestruct(void* object, ClassRecord*) {
  kova::values::unlockString(field<String*>(static_cast<Object*>(object), sourceTextOffset));
}

// ---- Widget: a Control that shows a string, binds lists, performs actions
// and hears data and list notifications; its Enabled property has a setter.
constexpr int32_t widgetTextOffset = 92, widgetSize = 96;
// Registered as the Enabled property's selector. The binder must pass it through to the setter,
// which is why the journal expects "selector=7".
constexpr int32_t widgetEnabledSelector = 7;
// When set, widgetDataChanged calls this after logging, so a test can act from inside a broadcast.
// SetUp and TearDown reset it to null.
void (*onDataChanged)(Object* self) = nullptr;   // a test's extra step inside dataChanged

// Logs the text it received, then stores it through assignString, so the widget holds its own copy
// of the reference until widgetDestruct releases it.
void widgetSetString(Object* self, String* value) {
  log(self, "setString '" + text(value) + "'");
  kova::values::assignString(field<String*>(self, widgetTextOffset), value);
}
void widgetBindList(Object* self, Object* source) { log(self, "BindList " + nameOf(source)); }
void widgetPerformAction(Object* self) { log(self, "PerformAction"); }
// Logs first and then runs the optional hook. The hook may free the notifier and this widget, so
// nothing after it may touch self.
void widgetDataChanged(Object* self) {
  log(self, "dataChanged");
  if (onDataChanged) onDataChanged(self);
}
// The three list notifications only log, which is enough for the broadcast tests to check order
// and reach.
void widgetInserted(Object* self, int32_t) { log(self, "inserted"); }
void widgetRemoved(Object* self, int32_t) { log(self, "removed"); }
void widgetReload(Object* self) { log(self, "listDataReload"); }
// Logs both the value and the selector, so a test can tell whether the binder went through the
// setter and with which selector.
void widgetEnabledSetter(Object* self, int32_t selector, int32_t value) {
  log(self, "Enabled=" + std::to_string(value) + " selector=" + std::to_string(selector));
}
// Releases whatever text setString last stored.
void widgetDestruct(void* object, ClassRecord*) {
  kova::values::unlockString(field<String*>(static_cast<Object*>(object), widgetTextOffset));
}

// ---- Panel: not a control; a StringInterface whose Enabled is a stored byte.
constexpr int32_t panelTextOffset = 24, panelEnabledOffset = 28, panelSize = 29;
// Same as widgetSetString, but Panel is not a Control, so the binders update its text and leave
// its Enabled alone.
void panelSetString(Object* self, String* value) {
  log(self, "setString '" + text(value) + "'");
  kova::values::assignString(field<String*>(self, panelTextOffset), value);
}
// Releases the text that panelSetString last stored.
void panelDestruct(void* object, ClassRecord*) {
  kova::values::unlockString(field<String*>(static_cast<Object*>(object), panelTextOffset));
}

// Turns a function pointer into the untyped address the method tables hold, so addMethod can take
// it and tests can compare interfaceMethod's result with it.
template <typename F>
const void* code(F f) { return reinterpret_cast<const void*>(f); }

// Shorthand for the class record that stands for one binding interface.
ClassRecord* interfaceOf(Interface which) { return kova::binding::interfaceClass(which); }

// Builds the seven test classes once per suite. Tables must be rebuilt after construction, which
// is why SetUpTestSuite calls rebuildInterfaceTables next.
struct TestClasses {
  ClassRecord* notifier = newClassRecord("Notifier");
  ClassRecord* switchClass = newClassRecord("Switch");
  ClassRecord* textSource = newClassRecord("TextSource");
  // Plain has no methods and no interfaces; it is the negative case for lookups, broadcasts and
  // binders alike.
  ClassRecord* plain = newClassRecord("Plain");
  ClassRecord* widget = newClassRecord("Widget");
  ClassRecord* panel = newClassRecord("Panel");
  // Implements an interface only after the tables were built.
  ClassRecord* late = newClassRecord("Late");

  // Methods are added before the interface they satisfy, and the interfaces are matched to them by
  // name regardless of case.
  TestClasses() {
    // Method names differ in case from the interfaces' declarations on purpose.
    notifier->instanceSize = notifierSize;
    notifier->destructor = notifierDestruct;
    addMethod(notifier, "AddDataNotificationReceiver", code(notifierAddData), nullptr);
    addMethod(notifier, "REMOVEDATANOTIFICATIONRECEIVER", code(notifierRemoveData), nullptr);
    addMethod(notifier, "addActionNotificationReceiver", code(notifierAddAction), nullptr);
    addMethod(notifier, "removeActionNotificationReceiver", code(notifierRemoveAction), nullptr);
    // Notifier is both a dataNotifier and an actionSource, so one object can serve both the data
    // binders and the action binder.
    addInterface(notifier, interfaceOf(Interface::dataNotifier));
    addInterface(notifier, interfaceOf(Interface::actionSource));

    // Switch adds nothing for notification. Its receiver methods and interfaces come from Notifier
    // through the superclass chain, which the lookup test relies on.
    switchClass->superclass = notifier;
    switchClass->instanceSize = switchSize;
    addMethod(switchClass, "GetBoolean", code(switchGetBoolean), nullptr);
    addMethod(switchClass, "setBoolean", code(switchSetBoolean), nullptr);
    addInterface(switchClass, interfaceOf(Interface::booleanProvider));

    // TextSource inherits the notifier lists, and its destructor releases only its own text.
    textSource->superclass = notifier;
    textSource->instanceSize = textSourceSize;
    textSource->destructor = textSourceDestruct;
    addMethod(textSource, "getString", code(textSourceGetString), nullptr);
    addMethod(textSource, "DataAvailable", code(textSourceDataAvailable), nullptr);
    addInterface(textSource, interfaceOf(Interface::stringProvider));
    addInterface(textSource, interfaceOf(Interface::dataAvailableProvider));

    // Deriving from the builtin Control is what makes binders treat Widget as a control and drive
    // its Enabled property.
    widget->superclass = findBuiltinClass("Control");
    widget->instanceSize = widgetSize;
    widget->destructor = widgetDestruct;
    // With a setter given, the last argument is the selector handed to that setter (7 here). Panel
    // passes no setter, and the binder then writes the byte at the offset given in that position
    // instead.
    addProperty(widget, "enabled", nullptr, false, nullptr, code(widgetEnabledSetter),
                widgetEnabledSelector);
    addMethod(widget, "setString", code(widgetSetString), nullptr);
    addMethod(widget, "bindList", code(widgetBindList), nullptr);
    addMethod(widget, "PerformAction", code(widgetPerformAction), nullptr);
    addMethod(widget, "dataChanged", code(widgetDataChanged), nullptr);
    addMethod(widget, "listDataInsertedRow", code(widgetInserted), nullptr);
    addMethod(widget, "listDataRemovedRow", code(widgetRemoved), nullptr);
    addMethod(widget, "listDataReload", code(widgetReload), nullptr);
    // One Widget serves as the destination for every binder and as a receiver for every kind of
    // broadcast.
    for (Interface which : {Interface::stringInterface, Interface::listInterface,
                            Interface::actionNotificationReceiver, Interface::dataNotificationReceiver,
                            Interface::listDataNotificationReceiver})
      addInterface(widget, interfaceOf(which));

    panel->instanceSize = panelSize;
    panel->destructor = panelDestruct;
    // Enabled is a plain byte at offset 28, and panelSize of 29 covers exactly that byte.
    addProperty(panel, "Enabled", nullptr, false, nullptr, nullptr, panelEnabledOffset);
    addMethod(panel, "setString", code(panelSetString), nullptr);
    addInterface(panel, interfaceOf(Interface::stringInterface));

    // Late gets its method now, but its interface only after the tables are built.
    addMethod(late, "dataChanged", code(widgetDataChanged), nullptr);
  }
};

// Created once in SetUpTestSuite and kept for the whole run, so it is excluded from the per-test
// leak counts.
TestClasses* classes = nullptr;

// While alive, failed assertions that the runtime would show in a message box are captured as text
// and answered with IDOK, so no dialog blocks the run. The destructor restores the previous hook.
struct Reports {
  static inline std::vector<std::string> seen;
  // Member initializers run before the constructor body, so the hook is in place before seen is
  // cleared.
  kova::runtime::MessageBoxHook previous = kova::runtime::setMessageBoxHook([](HWND, const char* text, const char*, UINT) {
    seen.push_back(text);
    return IDOK;
  });
  Reports() { seen.clear(); }
  ~Reports() { kova::runtime::setMessageBoxHook(previous); }
};

using BindEntry = void (*)(Object* binder, Object* source, Object* destination);

class BindingTest : public ::testing::Test {
 protected:
  // Builtins are registered first, because Widget's superclass and every binder class are looked
  // up by name. Late gets its interface only after the rebuild, so its table lacks that entry.
  static void SetUpTestSuite() {
    registerBuiltinClasses();
    kova::binding::registerBindingClasses();
    classes = new TestClasses;
    rebuildInterfaceTables();
    addInterface(classes->late, interfaceOf(Interface::dataNotificationReceiver));
  }
  // Snapshots the live object count and the allocator's bytes; TearDown requires both to be back
  // at these values.
  void SetUp() override {
    journal.clear();
    onDataChanged = nullptr;
    liveBefore_ = liveObjectCount();
    bytesBefore_ = kova::runtime::bytesInUse();
  }
  // Any captured assertion that a test did not clear fails the test here, so a test expecting one
  // must empty reports_.seen itself.
  void TearDown() override {
    onDataChanged = nullptr;
    EXPECT_EQ(liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(kova::runtime::bytesInUse(), bytesBefore_) << "memory leaked";
    EXPECT_EQ(reports_.seen, std::vector<std::string>{}) << "unexpected failed assertions";
  }

  // The new object starts with one reference, which the test owns and must release with
  // unlockObject.
  Object* make(ClassRecord* record, const std::string& name) {
    Object* o = createObject(record);
    names[o] = name;
    return o;
  }
  // Names the binder after its class, so journal entries read "add enablingBinder".
  Object* makeBinder(const char* className) { return make(findBuiltinClass(className), className); }
  // Binds the way a window description does: through the binding interface, by name.
  static void bind(Object* binder, Object* source, Object* destination) {
    // Looks up bind through the binding interface. ASSERT_NE inside a void helper returns only
    // from this helper, not from the test.
    auto entry = kova::binding::interfaceEntry<BindEntry>(binder, Interface::bindingInterface, "bind");
    ASSERT_NE(entry, nullptr);
    entry(binder, source, destination);
  }
  // Assigning null first lets assignString release the old text. The new string is then written
  // straight into the field, leaving one reference for textSourceDestruct or the next setText to
  // release. A null value leaves the field null.
  static void setText(Object* source, const char* value) {
    kova::values::assignString(field<String*>(source, sourceTextOffset), nullptr);
    field<String*>(source, sourceTextOffset) = value ? kova::values::makeCString(value) : nullptr;
  }

  // Constructed for each test, so every test captures its own assertions.
  Reports reports_;
  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

}  // namespace

// Lookups ignore case, follow superclasses, and yield null for a wrong name, an unimplemented
// interface, a class without it, or a null object.
TEST_F(BindingTest, InterfaceMethodsAreFoundByNameInAnyCaseAlongTheClassChain) {
  Object* sw = make(classes->switchClass, "switch");
  Object* plain = make(classes->plain, "plain");
  struct Case {
    Object* object;
    Interface which;
    const char* method;
    const void* expected;
  } cases[] = {
      {sw, Interface::booleanProvider, "getBoolean", code(switchGetBoolean)},
      {sw, Interface::booleanProvider, "GETBOOLEAN", code(switchGetBoolean)},
      {sw, Interface::booleanProvider, "SetBoolean", code(switchSetBoolean)},
      {sw, Interface::booleanProvider, "getBool", nullptr},            // not a method of the interface
      {sw, Interface::booleanProvider, "setString", nullptr},          // another interface's method
      {sw, Interface::dataNotifier, "removeDataNotificationReceiver", code(notifierRemoveData)},   // inherited
      {sw, Interface::stringProvider, "getString", nullptr},           // not implemented
      {plain, Interface::booleanProvider, "getBoolean", nullptr},
      {nullptr, Interface::booleanProvider, "getBoolean", nullptr},
  };
  // The stream output names the object and method, so a failing row can be found among the nine
  // cases.
  for (const Case& c : cases)
    EXPECT_EQ(kova::binding::interfaceMethod(c.object, c.which, c.method), c.expected)
        << nameOf(c.object) << " " << c.method;
  // implementsInterface also sees interfaces inherited from Notifier.
  EXPECT_TRUE(kova::binding::implementsInterface(sw, Interface::dataNotifier));
  EXPECT_FALSE(kova::binding::implementsInterface(sw, Interface::stringProvider));
  EXPECT_FALSE(kova::binding::implementsInterface(plain, Interface::dataNotifier));
  unlockObject(sw);
  unlockObject(plain);
}

// Late's table was built before Late had this interface, so the lookup falls outside it. The
// lookup returns null and raises exactly one failed assertion, whose text names interfaceUtil.
TEST_F(BindingTest, AMethodBeyondTheDispatchTableIsAFailedAssertion) {
  Object* late = make(classes->late, "late");
  EXPECT_EQ(kova::binding::interfaceMethod(late, Interface::dataNotificationReceiver, "dataChanged"), nullptr);
  ASSERT_EQ(reports_.seen.size(), 1u);
  EXPECT_NE(reports_.seen[0].find(" interfaceUtil : "), std::string::npos) << reports_.seen[0];
  // Cleared so that TearDown's check for unexpected assertions passes.
  reports_.seen.clear();

  // Rebuilding allocates new tables, while Late's first table stays in use. The growth is added to
  // the baseline so that TearDown's byte check still holds.
  uint32_t beforeRebuild = kova::runtime::bytesInUse();
  rebuildInterfaceTables();
  bytesBefore_ += kova::runtime::bytesInUse() - beforeRebuild;   // Late's first table stays
  // After the rebuild, the same method is found, here spelled with different case.
  EXPECT_EQ(kova::binding::interfaceMethod(late, Interface::dataNotificationReceiver, "DataChanged"),
            code(widgetDataChanged));
  unlockObject(late);
}

TEST_F(BindingTest, BroadcastsReachEveryReceiverInListOrderAndPassOverOthers) {
  Object* first = make(classes->widget, "first");
  Object* plain = make(classes->plain, "plain");
  Object* last = make(classes->widget, "last");
  // Value-initialized, so the list starts empty with a null head.
  ReceiverList list{};
  // Plain goes into the list too, to show that broadcasts skip a receiver lacking the interface
  // instead of failing.
  for (Object* receiver : {first, plain, last}) kova::binding::addReceiver(&list, receiver);
  // One reference comes from make and one from the list.
  EXPECT_EQ(first->refCount, 2);

  struct Case {
    void (*broadcast)(const ReceiverList*);
    const char* method;
  } cases[] = {
      {kova::binding::broadcastDataChanged, "dataChanged"},
      {kova::binding::broadcastPerformAction, "PerformAction"},
      {kova::binding::broadcastListDataReload, "listDataReload"},
  };
  for (const Case& c : cases) {
    journal.clear();
    c.broadcast(&list);
    // The journal reads last before first, so the list visits receivers in reverse order of
    // addition. Plain never appears.
    EXPECT_EQ(journal, (std::vector<std::string>{std::string("last ") + c.method, std::string("first ") + c.method}));
  }

  kova::binding::removeReceiver(&list, plain);
  EXPECT_FALSE(kova::binding::holdsReceiver(&list, plain));
  EXPECT_TRUE(kova::binding::holdsReceiver(&list, first));
  // Removal drops the list's reference, returning plain to the one that make gave.
  EXPECT_EQ(plain->refCount, 1);
  // Empties the list and releases every remaining reference; first returns to 1.
  kova::binding::removeAllReceivers(&list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(first->refCount, 1);
  // Each object now holds only make's reference, so these calls free them all.
  for (Object* o : {first, plain, last}) unlockObject(o);
}

TEST_F(BindingTest, ReceiversMayEmptyTheListAndReleaseTheNotifierDuringABroadcast) {
  // Static so that the captureless lambda below, which must convert to a plain function pointer,
  // can reach the notifier.
  static Object* notifier;
  notifier = make(classes->notifier, "notifier");
  Object* first = make(classes->widget, "first");
  Object* second = make(classes->widget, "second");
  kova::binding::addReceiver(dataList(notifier), first);
  kova::binding::addReceiver(dataList(notifier), second);
  unlockObject(first);
  unlockObject(second);   // from here on only the notifier's list holds them

  // The first receiver called frees the notifier, its list and every entry.
  onDataChanged = [](Object*) {
    // The hook clears itself first, so the second receiver called does not release the notifier
    // again. Releasing it runs notifierDestruct, whose list held the only references to both
    // widgets.
    onDataChanged = nullptr;
    unlockObject(notifier);
  };
  // The broadcast must still reach first after the list and its entries are freed. TearDown's
  // counts confirm that nothing outlives the test.
  kova::binding::broadcastDataChanged(dataList(notifier));
  EXPECT_EQ(journal, (std::vector<std::string>{"second dataChanged", "first dataChanged"}));
}

TEST_F(BindingTest, EnablingBinderEnablesTheDestinationFromABooleanProviderOnly) {
  Object* on = make(classes->switchClass, "on");
  // Only "on" is switched on; "off" keeps its byte at 0.
  field<uint8_t>(on, switchValueOffset) = 1;
  Object* off = make(classes->switchClass, "off");
  Object* text = make(classes->textSource, "text");
  Object* plain = make(classes->plain, "plain");
  Object* widget = make(classes->widget, "widget");
  // Both expected entries carry selector 7, proving the binder called Widget's setter with the
  // registered selector.
  const std::string enabled = "widget Enabled=1 selector=7", disabled = "widget Enabled=0 selector=7";
  struct Case {
    Object* source;
    bool notifies;
    std::vector<std::string> calls;
  } cases[] = {
      {on, true, {"on add enablingBinder", enabled}},
      {off, true, {"off add enablingBinder", disabled}},
      {text, true, {"text add enablingBinder", disabled}},   // a notifier, but no Boolean to give
      {plain, false, {disabled}},
      {nullptr, false, {disabled}},
  };
  // A notifying source logs "add enablingBinder" before the destination is updated. Non-notifiers
  // and null produce only the update, to disabled.
  for (const Case& c : cases) {
    journal.clear();
    // A fresh binder per row, so each row starts unbound.
    Object* binder = makeBinder("enablingBinder");
    bind(binder, c.source, widget);
    EXPECT_EQ(journal, c.calls) << nameOf(c.source);
    if (c.notifies) {
      EXPECT_TRUE(kova::binding::holdsReceiver(dataList(c.source), binder)) << nameOf(c.source);
    }
    // Binders registered with a notifier stay alive in its data list; the others are freed here.
    unlockObject(binder);
  }

  // Only a notifier keeps its binder; a change reaches the destination through it.
  journal.clear();
  // The second row's binder is still in off's list, so switching off on and broadcasting
  // re-enables the widget through it.
  field<uint8_t>(off, switchValueOffset) = 1;
  kova::binding::broadcastDataChanged(dataList(off));
  EXPECT_EQ(journal, std::vector<std::string>{enabled});

  // A destination without a setter gets its stored Enabled byte written.
  Object* panel = make(classes->panel, "panel");
  // Preset to 1, so the binder's write of 0 is visible.
  field<uint8_t>(panel, panelEnabledOffset) = 1;
  Object* binder = makeBinder("enablingBinder");
  // Plain gives no Boolean, so the binder stores 0. Rebinding the same binder to on then stores 1.
  bind(binder, plain, panel);
  EXPECT_EQ(field<uint8_t>(panel, panelEnabledOffset), 0);
  bind(binder, on, panel);
  EXPECT_EQ(field<uint8_t>(panel, panelEnabledOffset), 1);
  // After the last bind, on's list holds the binder; unlocking leaves on as its only holder.
  unlockObject(binder);

  // Freeing on, off and text empties their lists and with them the binders from the row loop.
  for (Object* o : {on, off, text, plain, widget, panel}) unlockObject(o);
}

TEST_F(BindingTest, RebindingAStringBinderLeavesTheOldSource) {
  Object* alpha = make(classes->textSource, "alpha");
  setText(alpha, "alpha");
  Object* beta = make(classes->textSource, "beta");
  setText(beta, "beta");
  // Beta reports data available; alpha leaves its byte at 0.
  field<uint8_t>(beta, sourceAvailableOffset) = 1;
  Object* widget = make(classes->widget, "widget");
  Object* binder = makeBinder("stringBinder");

  bind(binder, alpha, widget);
  // The order is: register with the source, push its text, then set Enabled from alpha's
  // DataAvailable, which is 0.
  EXPECT_EQ(journal, (std::vector<std::string>{"alpha add stringBinder", "widget setString 'alpha'",
                                                "widget Enabled=0 selector=7"}));
  journal.clear();
  bind(binder, beta, widget);
  // The old source loses the binder before the new one gains it.
  EXPECT_EQ(journal, (std::vector<std::string>{"alpha remove stringBinder", "beta add stringBinder",
                                                "widget setString 'beta'", "widget Enabled=1 selector=7"}));
  EXPECT_FALSE(kova::binding::holdsReceiver(dataList(alpha), binder));
  // make's reference is dropped, leaving beta's list as the binder's only holder.
  unlockObject(binder);   // held by beta alone now

  journal.clear();
  // A change on alpha no longer reaches the widget, which shows that the rebind really
  // unregistered the binder.
  setText(alpha, "stale");
  kova::binding::broadcastDataChanged(dataList(alpha));
  EXPECT_EQ(journal, std::vector<std::string>{});
  setText(beta, nullptr);
  kova::binding::broadcastDataChanged(dataList(beta));
  EXPECT_EQ(journal, (std::vector<std::string>{"widget setString ''", "widget Enabled=1 selector=7"}));
  EXPECT_EQ(field<String*>(widget, widgetTextOffset), nullptr);

  for (Object* o : {alpha, beta, widget}) unlockObject(o);
}

// The string binder's defaults, and destinations without a setter, without Control, or without
// StringInterface.
TEST_F(BindingTest, StringBinderDefaultsAndDestinationsThatAreNotControls) {
  Object* plain = make(classes->plain, "plain");
  Object* widget = make(classes->widget, "widget");
  Object* panel = make(classes->panel, "panel");
  field<uint8_t>(panel, panelEnabledOffset) = 1;
  Object* binder = makeBinder("stringBinder");

  // No StringProvider: the empty string; no DataAvailableProvider: available.
  bind(binder, plain, widget);
  // Plain is not a notifier, so there is no "add". Its text is empty, and with no
  // DataAvailableProvider the widget is enabled.
  EXPECT_EQ(journal, (std::vector<std::string>{"widget setString ''", "widget Enabled=1 selector=7"}));
  // A destination that is not a control keeps its Enabled.
  journal.clear();
  Object* alpha = make(classes->textSource, "alpha");
  setText(alpha, "alpha");
  // Panel is not a control, so only its text changes and its Enabled byte stays 1.
  bind(binder, alpha, panel);
  EXPECT_EQ(journal, (std::vector<std::string>{"alpha add stringBinder", "panel setString 'alpha'"}));
  EXPECT_EQ(field<uint8_t>(panel, panelEnabledOffset), 1);
  // Neither a StringInterface nor a control: nothing to update.
  journal.clear();
  // Only the removal from alpha, the previous source, is logged; plain takes neither text nor
  // Enabled.
  bind(binder, plain, plain);
  EXPECT_EQ(journal, (std::vector<std::string>{"alpha remove stringBinder"}));

  unlockObject(binder);
  for (Object* o : {plain, widget, panel, alpha}) unlockObject(o);
}

// The action and list binders connect source and destination directly and do not stay registered
// themselves.
TEST_F(BindingTest, ActionAndListBindersConnectThePairOnce) {
  Object* source = make(classes->notifier, "source");
  Object* plain = make(classes->plain, "plain");
  Object* widget = make(classes->widget, "widget");
  struct Case {
    const char* binderClass;
    Object* source;
    Object* destination;
    std::vector<std::string> calls;
  } cases[] = {
      {"actionBinder", source, widget, {"source addAction widget"}},
      {"actionBinder", plain, widget, {}},
      {"listBinder", source, widget, {"widget BindList source"}},
      {"listBinder", source, plain, {}},
  };
  for (const Case& c : cases) {
    journal.clear();
    Object* binder = makeBinder(c.binderClass);
    bind(binder, c.source, c.destination);
    // Unlocked right after binding; nothing keeps these binders, so the checks below rest on the
    // direct links alone.
    unlockObject(binder);
    EXPECT_EQ(journal, c.calls) << c.binderClass << " " << nameOf(c.source) << " " << nameOf(c.destination);
  }

  // The source's action now performs the destination's.
  journal.clear();
  // make holds one reference and the source's action list holds the other.
  EXPECT_EQ(widget->refCount, 2);
  kova::binding::broadcastPerformAction(actionList(source));
  EXPECT_EQ(journal, std::vector<std::string>{"widget PerformAction"});
  // Freeing the source empties its action list, dropping the widget back to make's reference.
  unlockObject(source);
  EXPECT_EQ(widget->refCount, 1);
  for (Object* o : {plain, widget}) unlockObject(o);
}

TEST_F(BindingTest, ABinderHeldOnlyByItsSourceLivesUntilTheSourceLetsItGo) {
  Object* first = make(classes->switchClass, "first");
  Object* plain = make(classes->plain, "plain");
  Object* widget = make(classes->widget, "widget");
  // Baseline taken after the three objects are made, so the checks below count only binders.
  int32_t live = liveObjectCount();

  Object* binder = makeBinder("enablingBinder");
  bind(binder, first, widget);
  // The binder stays alive because first's list holds it with the one remaining reference.
  unlockObject(binder);
  EXPECT_EQ(liveObjectCount(), live + 1);
  EXPECT_EQ(binder->refCount, 1);

  // Rebinding away from its only holder: the bind finishes, then the binder goes.
  journal.clear();
  // Called directly with the binder as argument. During the call, first's removal drops the
  // binder's only reference, yet the call still completes the widget update.
  auto entry = kova::binding::interfaceEntry<BindEntry>(binder, Interface::bindingInterface, "bind");
  entry(binder, plain, widget);
  EXPECT_EQ(journal, (std::vector<std::string>{"first remove enablingBinder", "widget Enabled=0 selector=7"}));
  // Back to the baseline: the binder was freed once the rebind finished.
  EXPECT_EQ(liveObjectCount(), live);

  // A binder still registered goes with its source.
  binder = makeBinder("stringBinder");
  bind(binder, first, widget);
  unlockObject(binder);
  // first's destructor empties its list and frees the string binder too. live counted first, so
  // the count ends one below it.
  unlockObject(first);
  EXPECT_EQ(liveObjectCount(), live - 1);
  for (Object* o : {plain, widget}) unlockObject(o);
}

// Checks each binder class's instance size and the exact order of its interface records.
TEST_F(BindingTest, BinderClassesHaveTheirSizesAndInterfaces) {
  struct Case {
    const char* name;
    int32_t instanceSize;
    std::vector<Interface> implemented;
  } cases[] = {
      {"enablingBinder", 32, {Interface::dataNotificationReceiver, Interface::bindingInterface}},
      {"actionBinder", 24, {Interface::bindingInterface}},
      {"stringBinder", 32, {Interface::bindingInterface, Interface::dataNotificationReceiver}},
      {"listBinder", 24, {Interface::bindingInterface}},
  };
  for (const Case& c : cases) {
    ClassRecord* record = findBuiltinClass(c.name);
    // The sizes are 24 or 32 bytes; the two data-receiving binders are the larger ones.
    EXPECT_EQ(record->instanceSize, c.instanceSize) << c.name;
    std::vector<Interface> seen;
    // Walks the class's interface records in list order and maps each back to its enum value, so
    // the expected vectors also pin the order.
    for (const InterfaceImplementation* i = record->interfaces.head; i; i = i->next)
      for (int32_t which = 0; which < kova::binding::interfaceCount; ++which)
        if (interfaceOf(Interface(which)) == i->interfaceClass) seen.push_back(Interface(which));
    EXPECT_EQ(seen, c.implemented) << c.name;
  }
}
