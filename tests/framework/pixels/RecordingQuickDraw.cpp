/*
 * Each wrapper finds the next definition of its own name once, on first use, and forwards to it;
 * NewGWorld overwrites one shared record while counting calls, so a test must read the arguments
 * before the next call replaces them.
 */
#include "RecordingQuickDraw.h"

#include <dlfcn.h>

RecordedNewGWorld gRecordedNewGWorld;
bool gFailLockPixels = false;

namespace {

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT starts the search after the object holding this code; an ordinary lookup could find
  // the wrapper itself and recurse without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) QDErr NewGWorld(GWorldPtr* world, SInt16 depth, const Rect* bounds,
                                                       CTabHandle table, GDHandle device, GWorldFlags flags) {
  using TNewGWorld = QDErr (*)(GWorldPtr*, SInt16, const Rect*, CTabHandle, GDHandle, GWorldFlags);
  static const TNewGWorld sPlatform = Next<TNewGWorld>("NewGWorld");
  gRecordedNewGWorld.calls++;
  gRecordedNewGWorld.depth = depth;
  gRecordedNewGWorld.bounds = bounds != nullptr ? *bounds : Rect{};
  gRecordedNewGWorld.colorTable = table;
  gRecordedNewGWorld.device = device;
  gRecordedNewGWorld.flags = flags;
  return sPlatform(world, depth, bounds, table, device, flags);
}

__attribute__((visibility("default"))) Boolean LockPixels(PixMapHandle pixMap) {
  using TLockPixels = Boolean (*)(PixMapHandle);
  static const TLockPixels sPlatform = Next<TLockPixels>("LockPixels");
  // Returns before forwarding, so a requested failure leaves nothing locked.
  if (gFailLockPixels) return 0;
  return sPlatform(pixMap);
}

}  // extern "C"
