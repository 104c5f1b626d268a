// The current-thread query and the tick count.
//
// Thread ids are handed out from one counter the first time a thread asks, so each running
// thread has its own nonzero id. Ticks count sixtieths of a second on the monotonic clock from
// the moment the platform was loaded; a test can pin the value (QelSetTickCount) to make
// animation timing deterministic.
#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/Threads.h>

#include <atomic>
#include <ctime>

namespace qel::platform {
namespace {

std::atomic<ThreadID> sNextThreadID{1};
thread_local ThreadID tThreadID = kNoThreadID;

ThreadID CurrentThreadID() {
  if (tThreadID == kNoThreadID) {
    ThreadID id = sNextThreadID.fetch_add(1, std::memory_order_relaxed);
    if (id == kNoThreadID) id = sNextThreadID.fetch_add(1, std::memory_order_relaxed);  // wrapped
    tThreadID = id;
  }
  return tThreadID;
}

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const int64_t sStartNanoseconds = MonotonicNanoseconds();

std::atomic<bool> sTicksFixed{false};
std::atomic<UInt32> sFixedTicks{0};

UInt32 RealTickCount() {
  int64_t elapsed = MonotonicNanoseconds() - sStartNanoseconds;
  // Split the division so the product cannot overflow however long the process runs.
  int64_t seconds = elapsed / 1000000000;
  int64_t rest = elapsed % 1000000000;
  uint64_t ticks = static_cast<uint64_t>(seconds) * 60 + static_cast<uint64_t>(rest * 60 / 1000000000);
  return static_cast<UInt32>(ticks);  // wraps like the 32-bit tick count it stands for
}

}  // namespace
}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT OSErr GetCurrentThread(ThreadID* currentThreadID) {
  if (currentThreadID == nullptr) return paramErr;
  *currentThreadID = CurrentThreadID();
  return noErr;
}

QEL_EXPORT UInt32 TickCount(void) {
  if (sTicksFixed.load(std::memory_order_acquire)) return sFixedTicks.load(std::memory_order_relaxed);
  return RealTickCount();
}

QEL_EXPORT void QelSetTickCount(UInt32 ticks) {
  sFixedTicks.store(ticks, std::memory_order_relaxed);
  sTicksFixed.store(true, std::memory_order_release);
}

QEL_EXPORT void QelUseRealTickCount(void) { sTicksFixed.store(false, std::memory_order_release); }
}
