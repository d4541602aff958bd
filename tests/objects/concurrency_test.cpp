// Threads, timers and synchronisation in process: members and entries, the
// Timer properties, firing through the main loop (single, repeating, the
// catch-up of short periods, handlers that stop or release their timer),
// Thread runs and their lifetime, Semaphore and CriticalSection across
// threads. Waits that could block for ever run on helper threads with a
// time limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "objects/builtin_classes.h"
#include "objects/concurrency.h"
#include "objects/dispatch.h"
#include "runtime/allocator.h"
#include "runtime/exports.h"
#include "runtime/main_loop.h"
#include "tests/support/driver.h"
#include "tests/support/linked_image.h"
#include "tools/kit/kit.h"
#include "ui/window_classes.h"

using namespace kova::objects;

namespace {

// Offsets into a Timer read with field<>. The tests expect timerArmedField to read 0 once a timer
// has fired in Single mode or been turned off.
constexpr int32_t threadIdField = 28, timerArmedField = 40;
// The heartbeat window timer wakes the message wait every 10 ms, so pump's iterations return and
// its time checks run.
constexpr DWORD heartbeatMs = 10;
constexpr UINT_PTR heartbeatId = 1;
// blockedWaitMs is how long a helper must still be running to count as blocked. helperLimitMs
// bounds every wait that is expected to end.
constexpr DWORD blockedWaitMs = 300, helperLimitMs = 5000;

// Runs `body` on a new thread; true when it finished within `limitMs`.
// A thread that did not finish is left blocked, never waited for again.
class Helper {
 public:
  // The thread starts at once and reaches body_ through this. body_ is set in the initializer list
  // before CreateThread runs.
  explicit Helper(std::function<void()> body) : body_(std::move(body)) {
    handle_ = CreateThread(nullptr, 0, main, this, 0, nullptr);
  }
  // Closes the handle without waiting for the thread or ending it.
  ~Helper() { CloseHandle(handle_); }
  // May be called more than once on one helper: first with a short limit expecting false, later
  // with a longer one expecting true.
  bool finishedWithin(DWORD limitMs) { return WaitForSingleObject(handle_, limitMs) == WAIT_OBJECT_0; }

 private:
  static DWORD WINAPI main(void* self) {
    static_cast<Helper*>(self)->body_();
    return 0;
  }
  std::function<void()> body_;
  HANDLE handle_;
};

// Handler journal, shared by the application classes below.
struct Journal {
  // calls, threadId, seenThreadId and destroyedOn are atomic because a Worker's Run, and possibly
  // its destruction, write them from other threads. The plain fields are set by the test before
  // anything is armed or started.
  std::atomic<int32_t> calls{0};
  std::atomic<DWORD> threadId{0};
  std::atomic<int32_t> seenThreadId{0};
  int32_t stopAfter = 0;          // Action: set Mode 0 after this many calls
  bool releaseSelf = false;       // Action: drop the test's reference
  HANDLE proceed = nullptr;       // Run: wait for this before returning
  std::atomic<DWORD> destroyedOn{0};
  Object* sentinel = nullptr;     // made in the block a released timer left
} journal;

ClassRecord* sentinelClass = nullptr;

void onAction(Object* timer) {
  // The pre-incremented value is this call's number, 1 for the first, so stopAfter 3 turns Mode
  // off from inside the third call.
  int32_t calls = ++journal.calls;
  if (journal.stopAfter && calls == journal.stopAfter) timerModeSetter(timer, timerOff);
  if (journal.releaseSelf) {
    unlockObject(timer);
    // Cleared so that only the first firing releases the timer. The test's only reference is gone
    // after this call.
    journal.releaseSelf = false;
    // Whatever still writes to the released timer now writes into this.
    journal.sentinel = createObject(sentinelClass);
  }
}

int32_t onRun(Object* thread) {
  // Runs on the worker thread. It records the OS thread id and what threadID reports from inside
  // the handler, so the test can compare both with the value it reads from outside.
  journal.threadId = GetCurrentThreadId();
  journal.seenThreadId = threadID(thread);
  ++journal.calls;
  // With proceed set, Run stays busy until the test signals the event, or five seconds pass.
  if (journal.proceed) WaitForSingleObject(journal.proceed, helperLimitMs);
  return 0;
}

// Installed as Worker's destructor; it records which thread destroyed the object.
void recordDestruction(void*, ClassRecord*) { journal.destroyedOn = GetCurrentThreadId(); }

// The new class copies its superclass's instance size, so its objects have the same size, and it
// adds one handler for the named event.
ClassRecord* subclassOf(const char* base, const char* name, const char* event, const void* handler) {
  ClassRecord* record = newClassRecord(name);
  record->superclass = findBuiltinClass(base);
  record->instanceSize = record->superclass->instanceSize;
  addHandler(record, kova::values::makeCString(event), 0, handler);
  return record;
}

ClassRecord* tickTimer = nullptr;
ClassRecord* worker = nullptr;

class ConcurrencyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerBuiltinClasses();
    registerConcurrencyClasses();
    kova::ui::registerWindowClasses();
    // The records are made once per process. A later SetUpTestSuite call reuses them instead of
    // making a second TickTimer or Worker.
    if (!tickTimer) {
      tickTimer = subclassOf("Timer", "TickTimer", "Action", reinterpret_cast<const void*>(&onAction));
      worker = subclassOf("Thread", "Worker", "Run", reinterpret_cast<const void*>(&onRun));
      worker->destructor = recordDestruction;
      sentinelClass = newClassRecord("Sentinel");
      // A Sentinel is as large as a Timer, and so as large as a TickTimer, which lets one take the
      // block a released timer left.
      sentinelClass->instanceSize = findBuiltinClass("Timer")->instanceSize;
    }
  }
  void SetUp() override {
    // The journal is global, so every field is reset before each test.
    journal.calls = 0;
    journal.threadId = 0;
    journal.seenThreadId = 0;
    journal.stopAfter = 0;
    journal.releaseSelf = false;
    journal.proceed = nullptr;
    journal.destroyedOn = 0;
    journal.sentinel = nullptr;
    // An open window keeps the loop pumping; its own timer wakes every wait.
    window_ = CreateWindowExA(0, kova::ui::windowClassName, "loop", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    SetTimer(window_, heartbeatId, heartbeatMs, nullptr);
    // Taken after the window exists, so TearDown's comparison covers only what the test body
    // creates and must release.
    liveBefore_ = liveObjectCount();
    bytesBefore_ = kova::runtime::bytesInUse();
  }
  void TearDown() override {
    // The timer and window go before the object and byte counts are compared.
    KillTimer(window_, heartbeatId);
    DestroyWindow(window_);
    EXPECT_EQ(liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(kova::runtime::bytesInUse(), bytesBefore_) << "bytes leaked";
  }
  // Runs the loop for `ms`, or until `done` holds.
  static void pump(DWORD ms, const std::function<bool()>& done = nullptr) {
    // Unsigned subtraction stays right when GetTickCount wraps. A null `done` runs for the whole
    // time; otherwise done() is checked before each iteration and ends the loop once it holds.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms && !(done && done())) kova::runtime::runLoopIteration();
  }
  HWND window_ = nullptr;
  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

}  // namespace

TEST_F(ConcurrencyTest, MembersReachTheirEntries) {
  struct Member { const char* className; const char* name; const char* exportName; bool property; };
  const Member members[] = {
      {"Thread", "Run", "threadRun", false},
      {"Thread", "ThreadID", "threadID", false},
      {"Semaphore", "Signal", "semaphore_signal", false},
      {"Semaphore", "Release", "semaphore_release", false},
      {"CriticalSection", "Enter", "criticalsection_enter", false},
      {"CriticalSection", "Leave", "criticalsection_leave", false},
      {"Timer", "Mode", "timerModeGetter", true},
      {"Timer", "Period", "timerPeriodGetter", true},
  };
  // The last list entry with the member's name wins. A missing one leaves entry null, and both
  // checks then report it.
  for (const Member& m : members) {
    ClassRecord* record = findBuiltinClass(m.className);
    const void* entry = nullptr;
    if (m.property) {
      for (PropertyRecord* p = record->properties.head; p; p = p->next)
        if (kova::values::stringCText(p->name) == std::string(m.name)) entry = p->getter;
    } else {
      for (MethodRecord* p = record->methods.head; p; p = p->next)
        if (kova::values::stringCText(p->name) == std::string(m.name)) entry = p->entry;
    }
    EXPECT_NE(entry, nullptr) << m.className << "." << m.name;
    EXPECT_EQ(entry, kova::runtime::findExport(m.exportName)) << m.className << "." << m.name;
  }
  // Relies on property order: Mode is the first property, at field offset 28, and Period the next,
  // at 32.
  const PropertyRecord* mode = findBuiltinClass("Timer")->properties.head;
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->setter, kova::runtime::findExport("timerModeSetter"));
  EXPECT_EQ(mode->fieldOffset, 28);
  EXPECT_EQ(mode->next->setter, kova::runtime::findExport("timerPeriodSetter"));
  EXPECT_EQ(mode->next->fieldOffset, 32);
  for (auto [className, event] : {std::pair{"Thread", "Run"}, std::pair{"Timer", "Action"}})
    EXPECT_NE(findEventDeclaration(findBuiltinClass(className), event), nullptr) << className;
  for (auto [className, size] : {std::pair{"Thread", 32}, std::pair{"Semaphore", 28},
                                 std::pair{"CriticalSection", 48}, std::pair{"Timer", 52}})
    EXPECT_EQ(findBuiltinClass(className)->instanceSize, size) << className;
}

TEST_F(ConcurrencyTest, PeriodIsAtLeastOneThroughCompiledCalls) {
  // set(timer, p) stores the period and reads it back, as compiled code does.
  kit::DataBuilder data;
  data.setDescriptor(data.imageDescriptor({}, {}));
  kit::CodeEmitter code;
  uint32_t setAndGet = code.offset();
  code.prologue(0);
  // Arguments sit at [ebp+8] (the timer) and [ebp+12] (the period). They are pushed right to left,
  // making timerPeriodSetter(timer, period), and the caller pops the 8 bytes.
  code.pushFrame(12);
  code.pushFrame(8);
  code.callNamed("timerPeriodSetter");
  code.addEsp(8);
  code.pushFrame(8);
  code.callNamed("timerPeriodGetter");
  // The getter's result stays in eax and is returned, so set() reports what was stored.
  code.addEsp(4);
  code.leaveRet();
  data.setEntryPoint(setAndGet);
  kova::test::LinkedImage image(kit::assemble(code, data));
  auto set = image.function<int32_t (*)(Object*, int32_t)>(setAndGet);

  Object* timer = createObject(findBuiltinClass("Timer"));
  EXPECT_EQ(timerPeriodGetter(timer), timerInitialPeriod);
  EXPECT_EQ(timerModeGetter(timer), timerOff);
  struct Case { int32_t period, stored; };
  // Every period below 1, down to INT32_MIN, is stored as 1; 1 and 250 are kept as given.
  for (Case c : {Case{0, 1}, Case{-5, 1}, Case{INT32_MIN, 1}, Case{1, 1}, Case{250, 250}})
    EXPECT_EQ(set(timer, c.period), c.stored) << c.period;
  unlockObject(timer);
}

TEST_F(ConcurrencyTest, SingleModeFiresOnceAfterAPeriodAndDisarms) {
  Object* timer = createObject(tickTimer);
  timerPeriodSetter(timer, 40);
  DWORD start = GetTickCount();
  timerModeSetter(timer, timerSingle);
  pump(2000, [] { return journal.calls > 0; });
  DWORD firedAfter = GetTickCount() - start;
  ASSERT_EQ(journal.calls, 1) << "no firing within two seconds";
  // A 30 ms lower bound for a 40 ms period leaves room for GetTickCount's coarse steps.
  EXPECT_GE(firedAfter, 30u);
  pump(300);
  EXPECT_EQ(journal.calls, 1) << "fired again";
  // The armed field is cleared after the single firing while Mode still reads Single.
  EXPECT_EQ(field<int32_t>(timer, timerArmedField), 0);
  EXPECT_EQ(timerModeGetter(timer), timerSingle);
  // Setting the mode again fires it again.
  timerModeSetter(timer, timerSingle);
  pump(2000, [] { return journal.calls > 1; });
  EXPECT_EQ(journal.calls, 2);
  unlockObject(timer);
}

TEST_F(ConcurrencyTest, MultipleModeRepeatsUntilTurnedOff) {
  for (int32_t period : {60, 20}) {   // above and within the catch-up range
    journal.calls = 0;
    Object* timer = createObject(tickTimer);
    timerPeriodSetter(timer, period);
    timerModeSetter(timer, timerMultiple);
    // Five firings need at least 5 x 60 = 300 ms at the longer period, well inside three seconds.
    pump(3000, [] { return journal.calls >= 5; });
    EXPECT_GE(journal.calls, 5) << "period " << period;
    timerModeSetter(timer, timerOff);
    int32_t atStop = journal.calls;
    pump(200);
    // 200 ms covers more than three 60 ms periods or ten 20 ms ones, so any firing after Off would
    // show.
    EXPECT_EQ(journal.calls, atStop) << "fired after Mode 0, period " << period;
    EXPECT_EQ(field<int32_t>(timer, timerArmedField), 0);
    unlockObject(timer);
  }
}

TEST_F(ConcurrencyTest, AShortTimerCatchesUpAfterADelay) {
  Object* timer = createObject(tickTimer);
  timerPeriodSetter(timer, 10);
  timerModeSetter(timer, timerMultiple);
  DWORD armed = GetTickCount();
  // About ten 10 ms periods pass without the loop running.
  Sleep(100);   // the loop is busy elsewhere
  // One pass delivers one timer message: every call it makes comes in a row,
  // one per period that passed (a loaded machine may sleep longer than asked).
  while (journal.calls == 0) kova::runtime::runLoopIteration();
  DWORD waited = GetTickCount() - armed;
  // About ten periods passed; 8 leaves slack for timer resolution. The upper bound is one call per
  // 10 ms waited plus 3, so after 110 ms at most 14.
  EXPECT_GE(journal.calls, 8);
  EXPECT_LE(journal.calls, int32_t(waited / 10) + 3) << "after " << waited << " ms";
  // ... and the timer goes on afterwards.
  int32_t afterCatchUp = journal.calls;
  pump(2000, [&] { return journal.calls > afterCatchUp; });
  EXPECT_GT(journal.calls, afterCatchUp);
  unlockObject(timer);
}

TEST_F(ConcurrencyTest, AHandlerThatTurnsItsTimerOffEndsTheCatchUp) {
  Object* timer = createObject(tickTimer);
  journal.stopAfter = 3;
  timerPeriodSetter(timer, 10);
  timerModeSetter(timer, timerMultiple);
  // About ten periods are owed when the loop resumes, but the handler turns Mode off on its third
  // call, so the count must stop at exactly 3.
  Sleep(100);
  pump(300);
  EXPECT_EQ(journal.calls, 3);
  EXPECT_EQ(timerModeGetter(timer), timerOff);
  EXPECT_EQ(field<int32_t>(timer, timerArmedField), 0);
  unlockObject(timer);
}

TEST_F(ConcurrencyTest, ATimerReleasedByItsOwnHandlerIsDestroyedSafely) {
  struct Case { int32_t mode, period; DWORD delay; };
  // Single; long multiple (set again before the handler); short multiple catching up.
  for (Case c : {Case{timerSingle, 20, 0}, Case{timerMultiple, 80, 0}, Case{timerMultiple, 10, 100}}) {
    journal.calls = 0;
    // Set again for each case, because onAction clears it after the release.
    journal.releaseSelf = true;
    // Counted before the timer exists. After the sentinel is released, the live count must be back
    // at this value.
    int32_t live = liveObjectCount();
    Object* timer = createObject(tickTimer);
    timerPeriodSetter(timer, c.period);
    timerModeSetter(timer, c.mode);
    // In the third case the sleep leaves several 10 ms periods owed when the handler releases the
    // timer.
    Sleep(c.delay);
    pump(2000, [&] { return journal.calls > 0; });
    pump(300);
    EXPECT_EQ(journal.calls, 1) << "mode " << c.mode << " period " << c.period;
    ASSERT_NE(journal.sentinel, nullptr);
    // The words from offset 24 up to 52, the Timer instance size, must read 0. A non-zero word
    // means something wrote into the released timer's block after the handler released it.
    for (int32_t offset = 24; offset < 52; offset += 4)
      EXPECT_EQ(field<uint32_t>(journal.sentinel, offset), 0u) << "written at " << offset << ", mode " << c.mode;
    unlockObject(journal.sentinel);
    journal.sentinel = nullptr;
    EXPECT_EQ(liveObjectCount(), live) << "mode " << c.mode << " period " << c.period;
  }
}

TEST_F(ConcurrencyTest, ThreadRunsItsHandlerOnceOnAnotherThread) {
  Object* thread = createObject(worker);
  // threadID reads 0 until Run starts the thread.
  EXPECT_EQ(threadID(thread), 0);
  threadRun(thread);
  int32_t id = threadID(thread);
  EXPECT_NE(id, 0);
  threadRun(thread);   // already started: nothing more
  EXPECT_EQ(threadID(thread), id);
  // The running thread holds a reference of its own. refCount comes back to 1, the test's
  // reference, once the thread has finished and given it back while the loop runs.
  pump(3000, [&] { return thread->refCount == 1; });
  EXPECT_EQ(thread->refCount, 1) << "the thread's reference was not given back";
  EXPECT_EQ(journal.calls, 1);
  EXPECT_EQ(journal.threadId, DWORD(id));
  EXPECT_EQ(journal.seenThreadId, id) << "the handler could not read its own identifier";
  EXPECT_NE(journal.threadId, GetCurrentThreadId());
  unlockObject(thread);
  // The destructor ran on this thread, when the test's last reference went, not on the worker.
  EXPECT_EQ(journal.destroyedOn, GetCurrentThreadId());

  // Without a handler the thread ends at once and gives its reference back.
  Object* plain = createObject(findBuiltinClass("Thread"));
  threadRun(plain);
  EXPECT_NE(threadID(plain), 0);
  pump(3000, [&] { return plain->refCount == 1; });
  EXPECT_EQ(plain->refCount, 1);
  unlockObject(plain);
}

TEST_F(ConcurrencyTest, ARunningThreadKeepsItsObjectAndEndsItOnTheGuiThread) {
  // A manual-reset event, unsignalled, so Run blocks on it until SetEvent below.
  journal.proceed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Object* thread = createObject(worker);
  threadRun(thread);
  // After this, only the running thread holds the object.
  unlockObject(thread);   // everyone else lets go while the handler runs
  pump(3000, [] { return journal.calls > 0; });
  // 100 more ms of loop gives an early destruction time to show.
  pump(100);
  EXPECT_EQ(journal.destroyedOn, 0u) << "destroyed while its handler runs";
  SetEvent(journal.proceed);
  // Once Run returns, the last reference is given back, and destruction happens during pump on
  // this thread.
  pump(3000, [] { return journal.destroyedOn != 0; });
  EXPECT_EQ(journal.destroyedOn, GetCurrentThreadId());
  CloseHandle(journal.proceed);
}

TEST_F(ConcurrencyTest, SemaphoreHasOneUnit) {
  Object* semaphore = createObject(findBuiltinClass("Semaphore"));
  // Releasing a semaphore that was never taken leaves one unit, which the blocking below shows.
  semaphore_release(semaphore);   // never taken: the count stays at one
  std::atomic<int32_t> taken{0};
  Helper helper([&] {
    semaphore_signal(semaphore);
    taken = 1;
    semaphore_signal(semaphore);   // the same thread again: blocks
    taken = 2;
  });
  // After 300 ms the helper must still be stuck in its second Signal, with taken at 1.
  EXPECT_FALSE(helper.finishedWithin(blockedWaitMs)) << "the second Signal did not block";
  EXPECT_EQ(taken, 1);
  semaphore_release(semaphore);   // any thread may give the unit back
  ASSERT_TRUE(helper.finishedWithin(helperLimitMs));
  EXPECT_EQ(taken, 2);
  // The first helper ended holding the unit, so this one blocks until the main thread releases it.
  Helper other([&] { semaphore_signal(semaphore); });
  EXPECT_FALSE(other.finishedWithin(blockedWaitMs)) << "a taken unit was taken again";
  semaphore_release(semaphore);
  ASSERT_TRUE(other.finishedWithin(helperLimitMs));
  // Returns the unit the second helper took, so the semaphore is released with its one unit back.
  semaphore_release(semaphore);
  unlockObject(semaphore);
}

TEST_F(ConcurrencyTest, CriticalSectionExcludesAndIsLeftOnlyByItsHolder) {
  Object* section = createObject(findBuiltinClass("CriticalSection"));
  // Two threads adding to one plain counter lose no update inside the section.
  int32_t counter = 0;
  constexpr int32_t rounds = 200000;
  auto add = [&] {
    for (int32_t i = 0; i < rounds; ++i) {
      criticalsection_enter(section);
      // Reading and writing counter in separate steps, with an occasional Sleep(0) between them,
      // makes lost updates likely unless the section keeps the other thread out. The expected
      // total is 2 x 200000 = 400000.
      int32_t seen = counter;
      if ((i & 1023) == 0) Sleep(0);
      counter = seen + 1;
      criticalsection_leave(section);
    }
  };
  Helper first(add), second(add);
  // Each helper gets 20 seconds.
  ASSERT_TRUE(first.finishedWithin(helperLimitMs * 4));
  ASSERT_TRUE(second.finishedWithin(helperLimitMs * 4));
  EXPECT_EQ(counter, 2 * rounds);

  criticalsection_enter(section);
  Helper stranger([&] { criticalsection_leave(section); });   // does not hold it: ignored
  // The stranger's Leave must return. The waiter below shows the section is still held.
  ASSERT_TRUE(stranger.finishedWithin(helperLimitMs));
  std::atomic<bool> entered{false};
  Helper waiter([&] {
    criticalsection_enter(section);
    entered = true;
    criticalsection_leave(section);
  });
  EXPECT_FALSE(waiter.finishedWithin(blockedWaitMs)) << "entered a section another thread holds";
  EXPECT_FALSE(entered);
  // Only the holder's Leave lets the waiter in.
  criticalsection_leave(section);
  ASSERT_TRUE(waiter.finishedWithin(helperLimitMs));
  EXPECT_TRUE(entered);
  unlockObject(section);
}

namespace {

using kit::Reg;

// Passed by openWindow as the window style to CreateWindowExA.
constexpr int32_t overlappedWindow = 0x00CF0000;
// The time limit for one packaged application run.
constexpr DWORD appTimeoutMs = 20000;

// A whole application: class entries, handlers as compiled code and data
// words. Handlers check what they see and end the process with a code that
// names the first check that failed, or with the code of success.
struct App {
  kit::CodeEmitter code;
  kit::DataBuilder data;
  // Index 0 is the Application reference, which is why "MyApp" below uses superIndex 0. The
  // indexes that reference and subclass return are positions in this list.
  std::vector<kit::ClassEntry> classes = {kit::ClassEntry::reference("Application")};
  // openWindow passes this as both the class name and the window title.
  uint32_t windowClass = data.bytes({'K', 'V', 'W', 'i', 'n', 'd', 'o', 'w', 0});
  uint32_t outcome = 0;   // the exit code once RuntimeRun returns

  App() {
    data.align4();
    // The word starts at 0. Handlers store their result here, and the entry code passes it to
    // ExitProcess once RuntimeRun returns, so an application that never stores a result exits with
    // 0.
    outcome = data.word(0);
  }

  int32_t reference(const std::string& name) {
    classes.push_back(kit::ClassEntry::reference(name));
    return int32_t(classes.size()) - 1;
  }
  int32_t subclass(const std::string& name, int32_t superIndex, uint32_t size,
                   std::vector<kit::HandlerRecord> handlers) {
    kit::ClassEntry entry;
    entry.name = name;
    entry.superIndex = superIndex;
    entry.instanceSize = size;
    entry.handlers = std::move(handlers);
    classes.push_back(entry);
    return int32_t(classes.size()) - 1;
  }
  // A new data word holding 0, for use as a variable.
  uint32_t word() { return data.word(0); }

  // name(args...), arguments pushed right to left; the result stays in eax.
  struct Arg { enum Kind { imm, dataWord, frame } kind; int32_t value; };
  // The caller pops 4 bytes per argument after the call. A frame argument pushes [ebp+value], so
  // self() pushes a handler's first argument.
  void call(const std::string& name, std::vector<Arg> args = {}) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      if (it->kind == Arg::imm) code.pushImm(it->value);
      else if (it->kind == Arg::dataWord) code.pushDataWord(uint32_t(it->value));
      else code.pushFrame(it->value);
    }
    code.callNamed(name);
    if (!args.empty()) code.addEsp(int32_t(args.size()) * 4);
  }
  static Arg imm(int32_t v) { return {Arg::imm, v}; }
  static Arg at(uint32_t dataWord) { return {Arg::dataWord, int32_t(dataWord)}; }
  static Arg self() { return {Arg::frame, 8}; }

  // ExitProcess does not return, so nothing after it runs.
  void exitWith(int32_t exitCode) { call("!Xkernel32.dll!ExitProcess", {imm(exitCode)}); }
  // Ends the process with `failure` unless `cond` holds for the last comparison.
  void require(kit::Cond cond, int32_t failure) {
    // The jump skips the exit when cond holds, so require must directly follow the comparison
    // whose flags it tests.
    kit::Label ok = code.newLabel();
    code.jcc(cond, ok);
    exitWith(failure);
    code.bind(ok);
  }
  void newObjectInto(int32_t classIndex, uint32_t variable) {
    call("RuntimeNewObject", {imm(classIndex)});
    code.movDataWordReg(variable, Reg::eax);
  }
  void addToWord(uint32_t variable, int32_t amount) {
    // The new value stays in eax, which lets callers compare the count right after, as the Action
    // handlers do.
    code.movRegDataWord(Reg::eax, variable);
    code.addRegImm(Reg::eax, amount);
    code.movDataWordReg(variable, Reg::eax);
  }
  // A hidden "KVWindow" that keeps the loop running.
  void openWindow() {
    // CreateWindowExA's arguments are pushed last to first: lpParam, hInstance, hMenu and parent
    // are 0, then height and width are 100 and y and x are 0, followed by style, title, class name
    // and an extended style of 0. CreateWindowExA pops its own arguments, so no addEsp follows,
    // and the window handle is left in eax.
    for (int32_t value : {0, 0, 0, 0, 100, 100, 0, 0}) code.pushImm(value);
    code.pushImm(overlappedWindow);
    code.pushDataAddress(windowClass);
    code.pushDataAddress(windowClass);
    code.pushImm(0);
    code.callNamed("!Xuser32.dll!CreateWindowExA");
  }

  kova::test::EngineRun run(const std::string& tag) {
    std::vector<uint32_t> entries;
    // Class entries are written now, so every reference and subclass must be added before run.
    for (const kit::ClassEntry& entry : classes) entries.push_back(data.classEntry(entry));
    uint32_t descriptor = data.imageDescriptor(entries, {});
    data.setDescriptor(descriptor);
    // The entry point is the code emitted next, after all the handlers, so run must be the last
    // step.
    data.setEntryPoint(code.offset());
    code.prologue(0);
    code.pushDataAddress(descriptor);
    code.callNamed("RuntimeInit");
    code.addEsp(4);
    code.callNamed("RuntimeRun");
    // RuntimeRun returns once the loop has ended; the exit code is whatever a handler stored in
    // outcome.
    call("!Xkernel32.dll!ExitProcess", {at(outcome)});
    code.leaveRet();
    std::string dir = kova::test::makeTempDirectory(tag);
    std::string exe = dir + "\\app.exe";
    kit::packageExecutable(kit::assemble(code, data), kova::test::enginePath(), exe);
    return kova::test::runEngine(exe, dir, "", IDOK, appTimeoutMs);
  }
};

// Each dialog's text in brackets, for failure messages.
std::string texts(const kova::test::EngineRun& r) {
  std::string all;
  for (const auto& d : r.dialogs) all += "[" + d.text + "]";
  return all;
}

}  // namespace

TEST(ConcurrencyApp, ATimerSubclassCountsItsActionsOnTheMainThread) {
  // Exit code 5 means the fifth Action passed every check; 91, 92 and 93 name the check that
  // failed.
  constexpr int32_t firings = 5, wrongObject = 91, wrongThread = 92, wrongMode = 93;
  App app;
  uint32_t timer = app.word(), mainThread = app.word(), count = app.word();
  int32_t timerClass = app.reference("Timer");

  uint32_t action = app.code.offset();
  app.code.prologue(0);
  // [ebp+8] is the object the Action was sent to, and it must be the Ticker that Open created.
  app.code.movRegFrame(Reg::eax, 8);
  app.code.movRegDataWord(Reg::edx, timer);
  app.code.cmpRegReg(Reg::eax, Reg::edx);
  app.require(kit::Cond::e, wrongObject);
  app.call("!Xkernel32.dll!GetCurrentThreadId");
  app.code.movRegDataWord(Reg::edx, mainThread);
  app.code.cmpRegReg(Reg::eax, Reg::edx);
  app.require(kit::Cond::e, wrongThread);
  app.call("timerModeGetter", {App::self()});
  app.code.cmpRegImm(Reg::eax, timerMultiple);
  app.require(kit::Cond::e, wrongMode);
  // After addToWord, eax holds the new count, so the fifth firing ends the process with 5.
  app.addToWord(count, 1);
  app.code.cmpRegImm(Reg::eax, firings);
  kit::Label more = app.code.newLabel();
  app.code.jcc(kit::Cond::ne, more);
  app.exitWith(firings);
  app.code.bind(more);
  app.code.leaveRet();
  int32_t ticker = app.subclass("Ticker", timerClass, 56, {{"Action", action, 0}});

  uint32_t open = app.code.offset();
  app.code.prologue(0);
  app.openWindow();
  app.call("!Xkernel32.dll!GetCurrentThreadId");
  // Open runs on the main thread, and its id is what each Action must match.
  app.code.movDataWordReg(mainThread, Reg::eax);
  app.newObjectInto(ticker, timer);
  // A 20 ms period in Multiple mode puts five firings roughly 100 ms after Open.
  app.call("timerPeriodSetter", {App::at(timer), App::imm(20)});
  app.call("timerModeSetter", {App::at(timer), App::imm(timerMultiple)});
  app.code.leaveRet();
  app.subclass("MyApp", 0, 28, {{"Open", open, 0}});

  kova::test::EngineRun result = app.run("timer_app");
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << texts(result);
  EXPECT_EQ(result.exitCode, DWORD(firings));
}

TEST(ConcurrencyApp, AThreadRunsBesideTheLoopSynchronisedBySemaphoreAndSection) {
  // Open takes the semaphore and starts the worker; the worker counts into a
  // shared word inside the section, then waits for the semaphore. The main
  // thread's timer, firing while the worker waits, adds to the word inside the
  // section and gives the semaphore back; once the worker is through, the
  // timer checks everything.
  enum Failure : int32_t {
    passed = 77, sameThread = 81, identifierDiffers = 82, notBlocked = 83, lostUpdate = 84, noWorkerId = 85,
  };
  // With a 30 ms period, the third firing comes about 90 ms after Open. By then the worker should
  // still be waiting on the semaphore Open took.
  constexpr int32_t releaseAtFiring = 3;
  App app;
  uint32_t mainThread = app.word(), workerThread = app.word(), semaphore = app.word(), section = app.word();
  uint32_t thread = app.word(), timer = app.word(), shared = app.word(), done = app.word();
  uint32_t sawBlocked = app.word(), firings = app.word();
  int32_t threadClass = app.reference("Thread");
  int32_t semaphoreClass = app.reference("Semaphore");
  int32_t sectionClass = app.reference("CriticalSection");
  int32_t timerClass = app.reference("Timer");

  uint32_t run = app.code.offset();
  app.code.prologue(0);
  app.call("!Xkernel32.dll!GetCurrentThreadId");
  app.code.movDataWordReg(workerThread, Reg::eax);
  // The worker adds 1 inside the section, then blocks in Signal until the timer's release firing.
  app.call("criticalsection_enter", {App::at(section)});
  app.addToWord(shared, 1);
  app.call("criticalsection_leave", {App::at(section)});
  app.call("semaphore_signal", {App::at(semaphore)});
  app.addToWord(done, 1);
  // Gives the unit back only after done is set.
  app.call("semaphore_release", {App::at(semaphore)});
  app.code.movRegImm(Reg::eax, 0);
  app.code.leaveRet();
  int32_t workerClass = app.subclass("Worker", threadClass, 36, {{"Run", run, 0}});

  uint32_t action = app.code.offset();
  kit::Label notYet = app.code.newLabel(), check = app.code.newLabel(), leave = app.code.newLabel();
  app.code.prologue(0);
  app.addToWord(firings, 1);
  // Both jumps test this one comparison, since jumps leave the flags unchanged: counts below 3
  // leave, counts above 3 go to the checks, and exactly 3 falls through.
  app.code.cmpRegImm(Reg::eax, releaseAtFiring);
  app.code.jcc(kit::Cond::l, leave);
  app.code.jcc(kit::Cond::g, check);
  // The release firing: the worker must still be waiting.
  app.code.movRegDataWord(Reg::eax, done);
  // If done is still 0 here, the worker has not got past Signal, and sawBlocked records that.
  app.code.cmpRegImm(Reg::eax, 0);
  app.code.jcc(kit::Cond::ne, notYet);
  app.code.movRegImm(Reg::eax, 1);
  app.code.movDataWordReg(sawBlocked, Reg::eax);
  app.code.bind(notYet);
  app.call("criticalsection_enter", {App::at(section)});
  app.addToWord(shared, 10);
  app.call("criticalsection_leave", {App::at(section)});
  // This release lets the worker's Signal return.
  app.call("semaphore_release", {App::at(semaphore)});
  app.code.jmp(leave);
  app.code.bind(check);
  app.code.movRegDataWord(Reg::eax, done);
  app.code.cmpRegImm(Reg::eax, 1);
  // Later firings keep leaving until the worker has set done to 1.
  app.code.jcc(kit::Cond::ne, leave);   // the worker is not through yet
  app.code.movRegDataWord(Reg::eax, workerThread);
  app.code.cmpRegImm(Reg::eax, 0);
  app.require(kit::Cond::ne, noWorkerId);
  app.code.movRegDataWord(Reg::edx, mainThread);
  app.code.cmpRegReg(Reg::eax, Reg::edx);
  app.require(kit::Cond::ne, sameThread);
  app.call("threadID", {App::at(thread)});
  app.code.movRegDataWord(Reg::edx, workerThread);
  app.code.cmpRegReg(Reg::eax, Reg::edx);
  app.require(kit::Cond::e, identifierDiffers);
  app.code.movRegDataWord(Reg::eax, sawBlocked);
  app.code.cmpRegImm(Reg::eax, 1);
  app.require(kit::Cond::e, notBlocked);
  app.code.movRegDataWord(Reg::eax, shared);
  // 1 from the worker plus 10 from the release firing, both added inside the section, makes 11.
  app.code.cmpRegImm(Reg::eax, 11);
  app.require(kit::Cond::e, lostUpdate);
  app.exitWith(passed);
  app.code.bind(leave);
  app.code.leaveRet();
  int32_t tickerClass = app.subclass("Ticker", timerClass, 52, {{"Action", action, 0}});

  uint32_t open = app.code.offset();
  app.code.prologue(0);
  app.openWindow();
  app.call("!Xkernel32.dll!GetCurrentThreadId");
  app.code.movDataWordReg(mainThread, Reg::eax);
  app.newObjectInto(semaphoreClass, semaphore);
  app.newObjectInto(sectionClass, section);
  app.newObjectInto(workerClass, thread);
  app.newObjectInto(tickerClass, timer);
  // Open takes the semaphore's one unit before starting the worker, so the worker's Signal waits.
  app.call("semaphore_signal", {App::at(semaphore)});
  app.call("threadRun", {App::at(thread)});
  app.call("timerPeriodSetter", {App::at(timer), App::imm(30)});
  app.call("timerModeSetter", {App::at(timer), App::imm(timerMultiple)});
  app.code.leaveRet();
  app.subclass("MyApp", 0, 28, {{"Open", open, 0}});

  kova::test::EngineRun result = app.run("thread_app");
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.dialogs.empty()) << texts(result);
  EXPECT_EQ(result.exitCode, DWORD(passed));
}

TEST(ConcurrencyApp, WorkStillToComeKeepsAnApplicationWithoutWindowsRunning) {
  // Nothing is open after Open; what Open started must still reach the
  // application, and once nothing more can arrive the loop ends by itself.
  enum Start { singleTimer, timerOpensWindow, thread };
  struct Case { Start start; int32_t outcome; const char* what; };
  const Case cases[] = {
      {singleTimer, 61, "a single timer's Action"},
      {timerOpensWindow, 62, "a window opened (and closed) by a timer's Action"},
      {thread, 63, "a thread's Run"},
  };
  constexpr int32_t threadWorkMs = 300;   // the loop must not quit meanwhile
  for (const Case& c : cases) {
    App app;
    uint32_t object = app.word();
    int32_t timerClass = app.reference("Timer");
    int32_t threadClass = app.reference("Thread");

    // The Action or Run handler: records the outcome (after a while, for the thread).
    uint32_t handler = app.code.offset();
    app.code.prologue(0);
    // The Run handler sleeps 300 ms before storing its code, so the loop must keep running even
    // though no window is open.
    if (c.start == thread) app.call("!Xkernel32.dll!Sleep", {App::imm(threadWorkMs)});
    if (c.start == timerOpensWindow) {
      app.openWindow();
      // This is PostMessageA(window, WM_CLOSE, 0, 0), with the arguments pushed last to first and
      // the handle taken from where openWindow left it in eax. Once that window closes, nothing
      // more is pending.
      for (int32_t word : {0, 0, WM_CLOSE}) app.code.pushImm(word);
      app.code.pushReg(Reg::eax);   // the new window
      app.code.callNamed("!Xuser32.dll!PostMessageA");
    }
    app.code.movRegImm(Reg::eax, c.outcome);
    // The handler stores its case's code. If the loop ended before this, the exit code stays 0 and
    // the check fails; if the loop never ends, the run times out.
    app.code.movDataWordReg(app.outcome, Reg::eax);
    // Run's result is 0, returned in eax.
    app.code.movRegImm(Reg::eax, 0);
    app.code.leaveRet();
    int32_t subclass = c.start == thread ? app.subclass("Worker", threadClass, 32, {{"Run", handler, 0}})
                                         : app.subclass("Ticker", timerClass, 52, {{"Action", handler, 0}});

    uint32_t open = app.code.offset();
    app.code.prologue(0);
    app.newObjectInto(subclass, object);
    if (c.start == thread) {
      app.call("threadRun", {App::at(object)});
    } else {
      app.call("timerPeriodSetter", {App::at(object), App::imm(50)});
      // A single 50 ms timer makes one Action the only thing still to come.
      app.call("timerModeSetter", {App::at(object), App::imm(timerSingle)});
    }
    app.code.leaveRet();
    app.subclass("MyApp", 0, 28, {{"Open", open, 0}});

    kova::test::EngineRun result = app.run("pending_work");
    EXPECT_FALSE(result.timedOut) << c.what;
    EXPECT_TRUE(result.dialogs.empty()) << c.what << ": " << texts(result);
    EXPECT_EQ(result.exitCode, DWORD(c.outcome)) << c.what;
  }
}
