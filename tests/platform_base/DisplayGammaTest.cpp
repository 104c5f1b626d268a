// The display gamma: its default, what is refused, and that it is one value for every thread.
#include <qelplatform/QelPlatformHost.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// The first two reads hold only while no earlier code in the process has set a gamma, which is why
// both tests put the default back when they end.
TEST(PlatformDisplayGamma, DefaultsToTheOriginalScreenAndKeepsWhatIsSet) {
  // The first read of the process: nothing has set it.
  EXPECT_EQ(QelGetDisplayGamma(), 2.2 / 1.45);
  // The same quotient written out; EXPECT_EQ compares doubles exactly, with no tolerance.
  EXPECT_EQ(QelGetDisplayGamma(), 1.517241379310345);
  for (double gamma : {2.2, 1.0, 0.001, 1e9}) {
    EXPECT_EQ(QelSetDisplayGamma(gamma), noErr);
    EXPECT_EQ(QelGetDisplayGamma(), gamma);
    double seen = 0;
    std::thread other([&seen] { seen = QelGetDisplayGamma(); });
    // The join orders the thread's write to seen before the read below.
    other.join();
    EXPECT_EQ(seen, gamma) << "process-wide, not per thread";
  }
  EXPECT_EQ(QelSetDisplayGamma(kQelDefaultDisplayGamma), noErr);
}

TEST(PlatformDisplayGamma, RefusesWhatIsNotAFinitePositiveNumberAndKeepsTheOldValue) {
  ASSERT_EQ(QelSetDisplayGamma(2.2), noErr);
  // NaN compares false with everything, so a refusal written only as "gamma <= 0" would let it
  // through.
  const double sBad[] = {0.0,
                         -0.0,
                         -2.2,
                         std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::denorm_min()};
  for (double bad : sBad) {
    EXPECT_EQ(QelSetDisplayGamma(bad), paramErr) << bad;
    EXPECT_EQ(QelGetDisplayGamma(), 2.2) << bad;
  }
  // The smallest positive double is accepted: the limit is zero itself, not some small threshold.
  EXPECT_EQ(QelSetDisplayGamma(std::numeric_limits<double>::denorm_min()), noErr);
  EXPECT_EQ(QelSetDisplayGamma(kQelDefaultDisplayGamma), noErr);
}

}  // namespace
