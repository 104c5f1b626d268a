// TJpegThrottle: decides when a decode shows intermediate progress that costs extra work (a
// refinement pass of a progressive file, or the frame of a rotated image rewritten), by the
// work done and the time the data took, as browsers throttle progressive display.
//
// Contract:
// - Progress is worth showing only while the data come slower than the decoder uses them:
//   when at least a quarter of the decode's time so far was spent waiting for the host
//   (TJpegSource::WaitedNanoseconds). Data served from memory never wait that long, so their
//   decode does no intermediate work at all.
// - And the work spent showing progress stays within the waiting: a new showing is allowed
//   only while the time spent in showings so far is at most the time spent waiting, so a
//   slow refinement is done less often as the data come faster.
// - The first showing (the first scan of a progressive file) needs only the first rule.
// - Begin()/End() bracket each showing; the time between them is counted as showing work.
#pragma once

#include <chrono>

#include <qelplatform/MacTypes.h>

#include "jpeg/JpegSource.h"

class TJpegThrottle {
 public:
  explicit TJpegThrottle(const TJpegSource& source) : fSource(source), fStart(Clock::now()) {}

  bool WorthShowing() const;
  void Begin() { fShowStart = Clock::now(); }
  void End();
  SInt32 Showings() const { return fShowings; }

 private:
  using Clock = std::chrono::steady_clock;
  static UInt64 Nanoseconds(Clock::duration d) {
    return static_cast<UInt64>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }

  const TJpegSource& fSource;
  Clock::time_point fStart;
  Clock::time_point fShowStart;
  UInt64 fShown = 0;  // nanoseconds spent in showings
  SInt32 fShowings = 0;
};
