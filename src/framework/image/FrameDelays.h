// Frame delays: how a frame's delay, given by its file as a fraction of a second, becomes the
// ticks (sixtieths of a second) that an animation waits on it.
//
// Contract:
// - DelayTicks(num, den) is 60 * num / den rounded to the nearest tick (a half rounds up),
//   worked out in 64 bits from the fraction itself, never through hundredths or milliseconds
//   first: 1/12 s is 5 ticks. A den of 0 is read as 100 (num hundredths), as animated PNG
//   defines it. The answer is at most 0x7FFFFFFF, so that tick differences stay comparable.
// - BrowserDelayTicks(num, den) is the delay as Chromium, Firefox and WebKit play it: a delay
//   of 10 ms or less (0 included: num / den <= 1 / 100) plays as 100 ms, 6 ticks; any other
//   is DelayTicks(num, den). Decoders of formats whose files are made for browsers (GIF,
//   animated PNG, WebP) store this one.
// - Neither throws nor allocates.
#pragma once

#include <qelplatform/MacTypes.h>

// Ticks that the browsers' rule gives to every delay of 10 ms or less.
constexpr SInt32 kShortDelayTicks = 6;

SInt32 DelayTicks(UInt32 num, UInt32 den);
SInt32 BrowserDelayTicks(UInt32 num, UInt32 den);
