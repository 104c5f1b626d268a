// Frame delays in ticks: the fraction rounded to the nearest tick, and the browsers' floor for
// delays too short to play.
#include "image/FrameDelays.h"

namespace {

constexpr UInt64 kTicksPerSecond = 60;
constexpr UInt64 kLargestTicks = 0x7FFFFFFF;

UInt64 Denominator(UInt32 den) { return den == 0 ? 100 : den; }

}  // namespace

SInt32 DelayTicks(UInt32 num, UInt32 den) {
  const UInt64 d = Denominator(den);
  const UInt64 ticks = (kTicksPerSecond * num * 2 + d) / (2 * d);  // 60 * num / d, a half up
  return static_cast<SInt32>(ticks > kLargestTicks ? kLargestTicks : ticks);
}

SInt32 BrowserDelayTicks(UInt32 num, UInt32 den) {
  // num / d <= 1 / 100, in integers.
  if (UInt64{num} * 100 <= Denominator(den)) return kShortDelayTicks;
  return DelayTicks(num, den);
}
