// TJpegThrottle: decides when a decode shows intermediate progress that costs extra work (a
// refinement pass of a progressive file, or the frame of a rotated image rewritten), by the
// work done and the time the data took, as browsers throttle progressive display.
//
// Contract:
// - The first showing (the first complete scan of a progressive file) is worth it while the
//   data are still arriving: when the host, asked once for the data's size
//   (TJpegSource::DataAtHand), does not say they are complete. It turns a white frame into the
//   whole picture, coarse (the decoder makes it cheaply). Data that are all at hand (in
//   memory, or a local file) get no showing: the decode then shows the final image only, in
//   one pass, as a one-pass decoder would. The host's answer, not the clock, decides, so a
//   busy machine shows the same passes as an idle one.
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

class TJpegThrottle {
 public:
  explicit TJpegThrottle(TJpegSource& source) : fSource(source), fStart(Clock::now()) {}

  bool WorthShowing();
  void Begin() { fShowStart = Clock::now(); }
  void End();
  SInt32 Showings() const { return fShowings; }

 private:
  using Clock = std::chrono::steady_clock;
  static UInt64 Nanoseconds(Clock::duration d) {
    return static_cast<UInt64>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }

  TJpegSource& fSource;
  SInt8 fArriving = -1;  // whether the data are still arriving: -1 until the host is asked
  Clock::time_point fStart;
  Clock::time_point fShowStart;
  UInt64 fShown = 0;  // nanoseconds spent in showings
  SInt32 fShowings = 0;
};
