// Internal to the platform: the allocation-failure switch and the live-object counters that
// every manager updates, so that tests can drive every out-of-memory path and see leaks.
#pragma once

#include <atomic>
#include <cstdint>

namespace qel::platform {

// One counted allocation is about to happen: true when the switch says it must fail.
bool ShouldFailAllocation();

extern std::atomic<int32_t> gLiveBlocks;
extern std::atomic<int32_t> gLiveGWorlds;
extern std::atomic<int32_t> gLiveCFObjects;

}  // namespace qel::platform
