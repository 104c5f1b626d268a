// TProgressLine: the line on standard error that tells a long decode or drawing is under way.
//
// Contract: only when standard error is a terminal. A phase (Begin ... End) that lasts longer
// than half a second shows "qelhost: FILE: PHASE ..." with the share of the input delivered
// so far (when its size is known) and the time taken, redrawn ten times a second from a
// thread of its own, and erased when the phase ends; a shorter phase shows nothing. Nothing
// is ever written to standard output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class TProgressLine {
 public:
  explicit TProgressLine(std::string name);
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // Starts a phase ("decoding", "drawing", "writing"); total is the input's size or -1.
  void Begin(const char* phase, int64_t total);
  // The bytes of the input handed to the plug-in so far.
  void Advance(int64_t done);
  // Ends the phase, erasing the line if it was shown.
  void End();

 private:
  using TClock = std::chrono::steady_clock;
  void Run();
  void Draw();  // with fMutex held

  const std::string fName;
  const bool fEnabled;
  std::mutex fMutex;
  std::condition_variable fWake;
  std::thread fThread;
  bool fQuit = false;
  const char* fPhase = nullptr;  // null: no phase under way
  int64_t fTotal = -1;
  int64_t fDone = 0;
  TClock::time_point fStart;
  bool fShown = false;
};
