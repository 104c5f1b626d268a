// The frame budget's sizes agree with the worlds the platform makes, padding included, and
// stay exact (or saturate) where 32-bit arithmetic would wrap.
#include <gtest/gtest.h>

#include <cstdint>

#include <qel/QelDecoderServices.h>

#include "image/FrameLimits.h"

namespace {

UInt64 PlatformWorldBytes(SInt16 width, SInt16 height, SInt16 depth) {
  const Rect bounds = {0, 0, height, width};
  GWorldPtr world = nullptr;
  if (MakeGWorld(&bounds, depth, nullptr, 0, &world) != noErr) return 0;
  const UInt64 bytes = UInt64(GetPixRowBytes(GetGWorldPixMap(world))) * UInt64(height);
  DisposeGWorld(world);
  return bytes;
}

TEST(FrameLimits, BufferBytesMatchTheWorldsThePlatformMakes) {
  struct TCase {
    SInt16 width, height;
    UInt16 depth, maskDepth;
  };
  const TCase cases[] = {
      // clang-format off
      {1, 1, 1, 0},  {3, 2, 2, 1},  {5, 7, 4, 8}, {13, 3, 8, 0},  {7, 5, 16, 1},
      {9, 4, 32, 8}, {17, 1, 1, 1}, {32767, 1, 16, 0},  // padded to 2, not 4: 65534 bytes
      // clang-format on
  };
  for (const TCase& c : cases) {
    UInt64 expected = PlatformWorldBytes(c.width, c.height, SInt16(c.depth));
    if (c.maskDepth != 0) expected += PlatformWorldBytes(c.width, c.height, SInt16(c.maskDepth));
    EXPECT_EQ(FrameBufferBytes(c.width, c.height, c.depth, c.maskDepth), expected)
        << c.width << "x" << c.height << " at " << c.depth << "/" << c.maskDepth;
  }
}

TEST(FrameLimits, LargeAndEmptySizes) {
  // 32767 x 32767 at 32 bits with an 8-bit mask: over 5 GiB, well past 32 bits.
  EXPECT_EQ(FrameBufferBytes(32767, 32767, 32, 8), UInt64(131068) * 32767 + UInt64(32768) * 32767);
  EXPECT_GT(FrameBufferBytes(32767, 32767, 32, 0), kMaxFrameBufferBytes);
  // Depth 0 (the screen's) is counted at its deepest.
  EXPECT_EQ(FrameBufferBytes(10, 10, 0, 0), FrameBufferBytes(10, 10, 32, 0));
  EXPECT_EQ(FrameBufferBytes(INT32_MAX, INT32_MAX, 32, 0), UInt64(INT32_MAX) * 4 * UInt64(INT32_MAX));
  EXPECT_EQ(FrameBufferBytes(INT32_MAX, INT32_MAX, 32, 32), UINT64_MAX) << "the sum saturates";
  for (SInt32 empty : {0, -1, INT32_MIN}) {
    EXPECT_EQ(FrameBufferBytes(empty, 10, 32, 1), 0u);
    EXPECT_EQ(FrameBufferBytes(10, empty, 32, 1), 0u);
  }
}

}  // namespace
