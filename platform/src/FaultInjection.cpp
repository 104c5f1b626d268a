// The allocation-failure switch and the live-object counters.
#include "LiveCounts.h"

#include <qelplatform/QelPlatformHost.h>

namespace qel::platform {

// Counts allocations and live objects for the host, and makes one chosen allocation fail on
// request. ShouldFailAllocation counts each call and steps a countdown that QelFailAllocationAfter
// arms. The live counters are only defined and read here. All state is atomic.
std::atomic<int32_t> gLiveBlocks{0};
std::atomic<int32_t> gLiveGWorlds{0};
std::atomic<int32_t> gLiveCFObjects{0};

namespace {
std::atomic<int32_t> sFailCountdown{0};  // > 0: allocations left until the failing one
std::atomic<int32_t> sAllocationCount{0};
}  // namespace

bool ShouldFailAllocation() {
  sAllocationCount.fetch_add(1, std::memory_order_relaxed);
  int32_t left = sFailCountdown.load(std::memory_order_relaxed);
  while (left > 0) {
    // A failed exchange reloads left, so concurrent callers take distinct steps. Armed with 3, the
    // calls see 3, 2 and 1; the third fails and later ones succeed.
    if (sFailCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return left == 1;
    }
  }
  return false;
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT void QelFailAllocationAfter(SInt32 n) { sFailCountdown.store(n > 0 ? n : 0); }
QEL_EXPORT void QelClearAllocationFailure(void) { sFailCountdown.store(0); }
QEL_EXPORT SInt32 QelAllocationCount(void) { return sAllocationCount.load(); }
QEL_EXPORT void QelResetAllocationCount(void) { sAllocationCount.store(0); }
QEL_EXPORT Boolean QelPlatformShouldFailAllocation(void) { return ShouldFailAllocation() ? 1 : 0; }
QEL_EXPORT SInt32 QelLiveBlockCount(void) { return gLiveBlocks.load(); }
QEL_EXPORT SInt32 QelLiveGWorldCount(void) { return gLiveGWorlds.load(); }
QEL_EXPORT SInt32 QelLiveCFObjectCount(void) { return gLiveCFObjects.load(); }
}
