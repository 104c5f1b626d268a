// TJpegThrottle: decides when a decode shows intermediate progress that costs extra work (a
// refinement pass of a progressive file, or the frame of a rotated image rewritten), by the
// work done and the time the data took, as browsers throttle progressive display.
//
// Contract:
// - The first showing (the first complete scan of a progressive file) is worth it once the
//   data arrive slowly: when the decode has spent at least kJpegSlowShare of its time so far
//   waiting for the host (TJpegSource::WaitedNanoseconds). It turns a white frame into the
//   whole picture, coarse (the decoder makes it cheaply). Data that are all at hand (in
//   memory, or a local file) are hardly waited for: the decode then shows the final image
//   only, in one pass, as a one-pass decoder would.
// - A later showing is allowed while the time spent in showings so far stays within
//   kJpegShowShare of the decode's time so far, or within the time the decode spent waiting
//   for the host, whichever is more. So data that come at once get no refinement, and data
//   that come slowly are refined as often as the waiting pays for; when they come faster
//   than refinement can use them, refinement is done less often.
// - Begin()/End() bracket each showing; the time between them is counted as showing work.
#pragma once

#include <chrono>

#include <qelplatform/MacTypes.h>

#include "jpeg/JpegSource.h"

constexpr double kJpegShowShare = 0.05;
constexpr double kJpegSlowShare = 0.2;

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
