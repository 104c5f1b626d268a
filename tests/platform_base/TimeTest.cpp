// Thread ids and the tick count.
#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/Threads.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(PlatformThreads, EachThreadHasItsOwnStableNonzeroId) {
  // Both start as kNoThreadID, so a call that returns noErr without writing an ID is caught below.
  ThreadID first = kNoThreadID;
  ThreadID again = kNoThreadID;
  ASSERT_EQ(GetCurrentThread(&first), noErr);
  ASSERT_EQ(GetCurrentThread(&again), noErr);
  EXPECT_NE(first, ThreadID{kNoThreadID});
  EXPECT_EQ(first, again);

  constexpr int kThreads = 8;
  // The vector has its full size before the threads start, and each writes only its own element,
  // so no lock is needed.
  std::vector<ThreadID> ids(kThreads, kNoThreadID);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&ids, i] { GetCurrentThread(&ids[i]); });
  }
  for (std::thread& t : threads) t.join();
  std::set<ThreadID> distinct(ids.begin(), ids.end());
  distinct.insert(first);
  // Eight threads and the calling one make nine different IDs.
  EXPECT_EQ(distinct.size(), size_t{kThreads + 1}) << "ids of threads alive at once differ";
  EXPECT_EQ(distinct.count(kNoThreadID), 0u);
}

TEST(PlatformThreads, NullOutputIsAParameterError) { EXPECT_EQ(GetCurrentThread(nullptr), paramErr); }

TEST(PlatformTicks, FixedTickCountHoldsUntilRealTicksAreAskedFor) {
  // The two ends of the range are included, so neither 0 nor 0xFFFFFFFF may be taken to mean "not
  // fixed".
  for (UInt32 fixed : {UInt32{0}, UInt32{1234}, UInt32{0xFFFFFFFF}}) {
    QelSetTickCount(fixed);
    EXPECT_EQ(TickCount(), fixed);
    // 20 ms is longer than one tick of about 16.7 ms, so a running count would have changed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(TickCount(), fixed) << "a fixed count does not run";
  }
  QelUseRealTickCount();
  UInt32 real = TickCount();
  // 0xFFFFFFFF was the last fixed value, so reading it again would mean the count is still fixed.
  EXPECT_NE(real, 0xFFFFFFFFu) << "back on the clock, not on the fixed value";
}

// Ticks run at 60 a second on the monotonic clock: the ticks counted across a sleep lie between
// what the clock measured inside and outside the two readings.
TEST(PlatformTicks, RealTicksCountSixtiethsOfASecond) {
  QelUseRealTickCount();
  using Clock = std::chrono::steady_clock;
  // The order of these readings matters: each tick reading lies between an outer and an inner
  // clock reading, which is what makes the two bounds below valid.
  auto outerStart = Clock::now();
  UInt32 before = TickCount();
  auto innerStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  auto innerEnd = Clock::now();
  UInt32 after = TickCount();
  auto outerEnd = Clock::now();

  auto sixtieths = [](Clock::duration d) { return std::chrono::duration<double>(d).count() * 60.0; };
  // Subtracting as unsigned first gives the right difference even if the count wraps between the
  // readings.
  double elapsed = static_cast<double>(after - before);
  // Ticks are whole numbers, so a reading can miss up to one tick at the edges: a sleep of 250 ms
  // is 15 ticks and must count at least 14.
  EXPECT_GE(elapsed, sixtieths(innerEnd - innerStart) - 1.0);
  EXPECT_LE(elapsed, sixtieths(outerEnd - outerStart) + 1.0);

  UInt32 last = TickCount();
  for (int i = 0; i < 1000; ++i) {
    UInt32 now = TickCount();
    ASSERT_GE(now, last) << "ticks never go back";
    last = now;
  }
}

}  // namespace
