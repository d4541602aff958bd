// The engine allocator: size classes, reuse, the byte count, tagged records,
// the failed-assertion report and the out-of-memory exit.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/allocator.h"
#include "runtime/assertion.h"
#include "runtime/message_box.h"
#include "tests/support/message_capture.h"

using namespace kova::runtime;

TEST(Allocator, SizeClassesDecideWhichReleasedBlockComesBack) {
  // A released block is handed out again exactly to requests of its unit count.
  struct Case { int32_t released, requested; bool reused; };
  const Case cases[] = {
      {4, 1, true},    {1, 4, true},    {4, 5, false},  {12, 9, true}, {12, 12, true},
      {12, 8, false},  {12, 13, false}, {252, 249, true}, {5, 8, true},
  };
  for (const Case& c : cases) {
    void* block = allocate(c.released, AllocMode::mustSucceed);
    release(block, c.released);
    void* again = allocate(c.requested, AllocMode::mustSucceed);
    EXPECT_EQ(again == block, c.reused) << "released " << c.released << ", requested " << c.requested;
    release(again, c.requested);
  }
}

TEST(Allocator, ByteCountFollowsSmallBlocksOnly) {
  struct Case { int32_t size; uint32_t counted; };
  const Case cases[] = {{1, 1}, {4, 4}, {5, 5}, {252, 252}, {253, 0}, {4096, 0}};
  for (const Case& c : cases) {
    uint32_t before = bytesInUse();
    void* block = allocate(c.size, AllocMode::mustSucceed);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(bytesInUse() - before, c.counted) << "size " << c.size;
    release(block, c.size);
    EXPECT_EQ(bytesInUse(), before) << "size " << c.size;
  }
}

TEST(Allocator, AReleasedLargeBlockServesALaterRequestItSurelyHolds) {
  // A freed block of 100,000 bytes is kept and comes back for a request of
  // up to 65,536 bytes (its power of two), not for one it might not hold;
  // its bytes stay usable to the end. A block some earlier work left kept
  // is taken first.
  void* earlier = allocate(65536, AllocMode::mustSucceed);
  auto* first = static_cast<uint8_t*>(allocate(100000, AllocMode::mustSucceed));
  release(first, 100000);
  auto* larger = static_cast<uint8_t*>(allocate(100000, AllocMode::mustSucceed));
  EXPECT_NE(larger, first);
  auto* fits = static_cast<uint8_t*>(allocate(65536, AllocMode::mustSucceed));
  EXPECT_EQ(fits, first);
  std::memset(fits, 0x5A, 65536);
  std::memset(larger, 0xA5, 100000);
  EXPECT_EQ(fits[65535], 0x5A);
  release(fits, 65536);
  release(larger, 100000);
  release(earlier, 65536);
}

TEST(Allocator, NonPositiveSizesGiveNothingAndFailableRequestsCanFail) {
  uint32_t before = bytesInUse();
  EXPECT_EQ(allocate(0, AllocMode::mustSucceed), nullptr);
  EXPECT_EQ(allocate(-8, AllocMode::mustSucceed), nullptr);
  EXPECT_EQ(allocate(0x7FFFFFF0, AllocMode::mayFail), nullptr);
  release(nullptr, 16);
  EXPECT_EQ(bytesInUse(), before);
}

TEST(Allocator, BlocksOfOneClassNeverOverlap) {
  // Many live blocks across chunk boundaries: each keeps its own bytes.
  std::vector<uint32_t*> blocks;
  for (uint32_t i = 0; i < 3000; ++i) {
    auto* block = static_cast<uint32_t*>(allocate(12, AllocMode::mustSucceed));
    block[0] = block[1] = block[2] = i;
    blocks.push_back(block);
  }
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(blocks[i][0], i);
    ASSERT_EQ(blocks[i][2], i);
  }
  for (uint32_t* block : blocks) release(block, 12);
}

TEST(Allocator, ThreadsShareTheAllocatorSafely) {
  // The main thread churns beside three others; every block keeps the bytes
  // its owner wrote until it is released.
  uint32_t before = bytesInUse();
  auto churn = [](int seed) {
    std::vector<std::pair<uint8_t*, int32_t>> live;
    auto check = [&](const std::pair<uint8_t*, int32_t>& block) {
      for (int32_t b = 0; b < block.second; ++b) ASSERT_EQ(block.first[b], uint8_t(seed + block.second));
    };
    for (int i = 0; i < 20000; ++i) {
      int32_t size = 1 + (seed * 7919 + i * 31) % 300;
      auto* block = static_cast<uint8_t*>(allocate(size, AllocMode::mustSucceed));
      std::memset(block, seed + size, size_t(size));
      live.emplace_back(block, size);
      if (live.size() > 50) {
        check(live.front());
        release(live.front().first, live.front().second);
        live.erase(live.begin());
      }
    }
    for (auto& block : live) {
      check(block);
      release(block.first, block.second);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(churn, t);
  churn(3);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bytesInUse(), before);
}

TEST(Allocator, BlocksReleasedOnTheMainThreadServeOtherThreadsAgain) {
  // Another thread makes blocks and the main thread releases them, as when
  // a worker hands its results over: the worker's next blocks are mostly
  // those same blocks, so such a pattern does not grow without end.
  uint32_t before = bytesInUse();
  constexpr int count = 4000;
  std::vector<void*> made;
  std::thread([&] {
    for (int i = 0; i < count; ++i) made.push_back(allocate(40, AllocMode::mustSucceed));
  }).join();
  std::set<void*> released(made.begin(), made.end());
  for (void* block : made) release(block, 40);
  std::vector<void*> again;
  std::thread([&] {
    for (int i = 0; i < count; ++i) again.push_back(allocate(40, AllocMode::mustSucceed));
  }).join();
  int reused = 0;
  for (void* block : again) reused += released.count(block) ? 1 : 0;
  EXPECT_GE(reused, count / 2);
  for (void* block : again) release(block, 40);
  EXPECT_EQ(bytesInUse(), before);
}

TEST(Records, CarrySizeAndTagAndAreZeroed) {
  uint32_t before = bytesInUse();
  auto* record = static_cast<uint8_t*>(createRecord(20));
  const auto* prefix = reinterpret_cast<const uint32_t*>(record) - 2;
  EXPECT_EQ(prefix[0], 20u);
  EXPECT_EQ(prefix[1], recordTagLive);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(record[i], 0) << i;
  EXPECT_EQ(bytesInUse() - before, 28u);
  destroyRecord(record);
  EXPECT_EQ(prefix[1], recordTagDead);
  EXPECT_EQ(bytesInUse(), before);
}

TEST(Records, DestroyingTwiceReportsAndDoesNotFreeAgain) {
  kova::test::MessageCapture capture(IDOK);
  void* record = createRecord(16);
  destroyRecord(record);
  EXPECT_EQ(capture.count(), 0);
  uint32_t before = bytesInUse();
  destroyRecord(record);
  EXPECT_EQ(capture.count(), 1);
  EXPECT_NE(capture.lastText().find("Failed Assertion: 4\n"), std::string::npos) << capture.lastText();
  EXPECT_NE(capture.lastText().find(" dump : 64"), std::string::npos) << capture.lastText();
  EXPECT_EQ(bytesInUse(), before);
  // Freed once only: two new records of that size are two different blocks.
  void* first = createRecord(16);
  void* second = createRecord(16);
  EXPECT_NE(first, second);
  destroyRecord(first);
  destroyRecord(second);
}

TEST(FailedAssertion, ShowsTheFixedTextAndContinuesOnOk) {
  kova::test::MessageCapture capture(IDOK);
  EXPECT_EQ(failedAssertion(assertBadImage, 3, "RuntimeMain", 449), IDOK);
  EXPECT_EQ(capture.lastText(),
            "Failed Assertion: 3\nPress OK to Continue\nPress Cancel to Quit.\n\n"
            "Please report what caused this error\nalong with the information below.\n\n RuntimeMain : 449");
  EXPECT_EQ(capture.boxes().back().caption, "");
  EXPECT_EQ(capture.boxes().back().type, UINT(MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2));
  // The code is shown as a 16-bit signed number.
  failedAssertion(assertInternal, 0x18000, "objects", 7);
  EXPECT_EQ(capture.lastText().rfind("Failed Assertion: -32768\n", 0), 0u) << capture.lastText();
}

TEST(FailedAssertionDeathTest, CancelEndsTheProcessWithCodeZero) {
  EXPECT_EXIT(
      {
        setMessageBoxHook([](HWND, const char*, const char*, UINT) { return IDCANCEL; });
        failedAssertion(assertInternal, 4, "dump", 64);
        ExitProcess(99);   // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AllocatorDeathTest, ExhaustionOfAMustSucceedRequestEndsWithCodeZero) {
  EXPECT_EXIT(
      {
        allocate(0x7FFFFFF0, AllocMode::mustSucceed);
        ExitProcess(99);   // not reached
      },
      ::testing::ExitedWithCode(0), "");
}
