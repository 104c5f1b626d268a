/*
 * Keeps one status line on the terminal up to date from a worker thread while the caller works.
 * Begin, Advance and End change the phase and its counts under fMutex; Run wakes regularly, reads
 * them under the same lock and draws once the phase is old enough. The first Begin starts the
 * thread, which then serves later phases until the destructor stops it.
 */
#include "ProgressLine.h"

#include <cstdio>

#include <unistd.h>

namespace {

constexpr auto kQuietTime = std::chrono::milliseconds(500);
constexpr auto kRedrawTime = std::chrono::milliseconds(100);

void WriteError(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace

TProgressLine::TProgressLine(std::string name) : fName(std::move(name)), fEnabled(isatty(STDERR_FILENO) == 1) {}

// End clears the phase first, so the thread draws nothing more; it must be joined before the
// members it uses are destroyed.
TProgressLine::~TProgressLine() {
  End();
  if (fThread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fQuit = true;
    }
    fWake.notify_all();
    fThread.join();
  }
}

// The phase pointer is kept, not its text, so the string must outlive the phase.
void TProgressLine::Begin(const char* phase, int64_t total) {
  if (!fEnabled) return;
  End();
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fPhase = phase;
    fTotal = total;
    fDone = 0;
    fStart = TClock::now();
  }
  if (!fThread.joinable()) {
    try {
      fThread = std::thread([this] { Run(); });
    } catch (...) {
      // No thread, no progress line: the work itself goes on.
    }
  }
  fWake.notify_all();
}

void TProgressLine::Advance(int64_t done) {
  if (!fEnabled) return;
  std::lock_guard<std::mutex> lock(fMutex);
  fDone = done;
}

void TProgressLine::End() {
  if (!fEnabled) return;
  // Draw runs under this lock too, so no redraw can follow the erasure.
  std::lock_guard<std::mutex> lock(fMutex);
  if (fShown) WriteError("\r\033[K");
  fShown = false;
  fPhase = nullptr;
}

void TProgressLine::Run() {
  std::unique_lock<std::mutex> lock(fMutex);
  while (!fQuit) {
    // The wait releases fMutex, which lets Advance and End in between redraws.
    fWake.wait_for(lock, kRedrawTime);
    if (fPhase != nullptr && TClock::now() - fStart >= kQuietTime) Draw();
  }
}

void TProgressLine::Draw() {
  const double seconds = std::chrono::duration<double>(TClock::now() - fStart).count();
  char text[160];
  // A total of -1 or 0 has no percentage and would spoil the division; 3 MiB of 12 MiB shows 25%.
  if (fTotal > 0)
    std::snprintf(text, sizeof text, "%s %3d%% of %.1f MiB, %.1f s", fPhase, static_cast<int>(fDone * 100 / fTotal),
                  static_cast<double>(fTotal) / (1024 * 1024), seconds);
  else
    std::snprintf(text, sizeof text, "%s %.1f MiB, %.1f s", fPhase, static_cast<double>(fDone) / (1024 * 1024),
                  seconds);
  WriteError("\rqelhost: " + fName + ": " + text + "\033[K");
  fShown = true;
}
