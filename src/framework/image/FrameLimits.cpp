// The buffer sizes behind the multi-frame budget, worked out as the platform sizes its worlds.
#include "image/FrameLimits.h"

#include <cstdint>

#include <qelplatform/QelPlatformHost.h>

namespace {

constexpr UInt64 kTooLarge = UINT64_MAX;

// One world's pixel bytes: rows of width*depth bits, padded to 4 bytes, except that a row
// which padding alone would take past 65535 bytes is padded to 2 (as the platform does).
UInt64 WorldBytes(UInt64 width, UInt64 height, UInt16 depth) {
  const UInt64 bits = depth == 0 ? 32 : depth;
  UInt64 rowBits = 0;
  if (__builtin_mul_overflow(width, bits, &rowBits)) return kTooLarge;
  const UInt64 pixelRowBytes = (rowBits + 7) / 8;
  UInt64 rowBytes = (pixelRowBytes + 3) & ~UInt64{3};
  if (rowBytes > 0xFFFF && ((pixelRowBytes + 1) & ~UInt64{1}) <= 0xFFFF) rowBytes = (pixelRowBytes + 1) & ~UInt64{1};
  UInt64 bytes = 0;
  if (__builtin_mul_overflow(rowBytes, height, &bytes)) return kTooLarge;
  return bytes;
}

}  // namespace

UInt64 FrameBufferBytes(SInt32 width, SInt32 height, UInt16 depth, UInt16 maskDepth) {
  if (width < 1 || height < 1) return 0;
  const UInt64 w = static_cast<UInt64>(width), h = static_cast<UInt64>(height);
  const UInt64 image = WorldBytes(w, h, depth);
  const UInt64 mask = maskDepth != 0 ? WorldBytes(w, h, maskDepth) : 0;
  UInt64 total = 0;
  if (__builtin_add_overflow(image, mask, &total)) return kTooLarge;
  return total;
}

UInt64 FrameBufferBudget() {
  const SInt64 budget = QelGetFrameBufferBudget();
  return budget > 0 ? static_cast<UInt64>(budget) : 0;
}

UInt64 CompositionBytes(SInt32 width, SInt32 height) { return FrameBufferBytes(width, height, 16, 0); }
