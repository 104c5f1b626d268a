// Delays in ticks: the fraction of a second rounded to the nearest tick, and the browsers'
// floor of 100 ms for delays of 10 ms or less.
#include <gtest/gtest.h>

#include "image/FrameDelays.h"

namespace {

struct TDelayCase {
  UInt32 num, den;
  SInt32 ticks;   // DelayTicks
  SInt32 played;  // BrowserDelayTicks
};

TEST(FrameDelays, FractionsRoundToTheNearestTickAndShortDelaysPlayAs100ms) {
  const TDelayCase cases[] = {
      {1, 12, 5, 5},     // 5 ticks exactly; through hundredths (8) it would be 4
      {8, 100, 5, 5},    // 4.8 ticks
      {7, 100, 4, 4},    // 4.2
      {3, 100, 2, 2},    // 1.8: rounded, not cut to 1
      {1, 24, 3, 3},     // 2.5 ticks: a half rounds up
      {1, 120, 1, 6},    // half a tick, but 8.3 ms: a short delay
      {0, 100, 0, 6},    // no delay: 100 ms in browsers
      {1, 100, 1, 6},    // 10 ms: still 100 ms
      {10, 1000, 1, 6},  // 10 ms as milliseconds
      {11, 1000, 1, 1},  // 11 ms is played as it is
      {2, 100, 1, 1},    // 20 ms
      {1, 0, 1, 6},      // a den of 0 reads as hundredths
      {50, 0, 30, 30},
      {65535, 1, 3932100, 3932100},
      {0xFFFFFFFF, 1, 0x7FFFFFFF, 0x7FFFFFFF},  // saturates, never wraps negative
      {1, 0xFFFFFFFF, 0, 6},
  };
  for (const TDelayCase& c : cases) {
    EXPECT_EQ(DelayTicks(c.num, c.den), c.ticks) << c.num << "/" << c.den;
    EXPECT_EQ(BrowserDelayTicks(c.num, c.den), c.played) << c.num << "/" << c.den;
  }
}

}  // namespace
