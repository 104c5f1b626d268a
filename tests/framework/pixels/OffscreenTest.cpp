// Making offscreen worlds: white pixels at every depth, the current port and device kept,
// the flags passed to the platform, and nothing left behind on failure. Setting records up
// from pixel maps and bit maps, and a writer writing through one into a real world.
#include <gtest/gtest.h>

#include <qel/QelDecoderServices.h>
#include <qelplatform/QelPlatformHost.h>

#include <vector>

#include "RecordingQuickDraw.h"

namespace {

// Worlds a test hands to Keep belong to the fixture. TearDown disposes them and then expects the
// platform's live count to be back at the value SetUp took, so a world leaked inside MakeGWorld
// fails the test as surely as one the test forgot.
class Offscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder and the lock switch are globals shared with the recording layer, so they are
    // reset here lest one test's state reach the next.
    gRecordedNewGWorld = RecordedNewGWorld{};
    gFailLockPixels = false;
    fLiveWorlds = QelLiveGWorldCount();
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early with its failures still armed, so both are disarmed
    // before the worlds are disposed and counted.
    gFailLockPixels = false;
    QelClearAllocationFailure();
    for (GWorldPtr world : fWorlds) DisposeGWorld(world);
    EXPECT_EQ(QelLiveGWorldCount(), fLiveWorlds);
  }
  // Call this only after MakeGWorld has succeeded: on failure the pointer is not a world, and
  // TearDown would dispose it. A kept world must not be disposed by the test as well.
  GWorldPtr Keep(GWorldPtr world) {
    fWorlds.push_back(world);
    return world;
  }
  std::vector<GWorldPtr> fWorlds;
  SInt32 fLiveWorlds = 0;
};

// Every byte of every row, in the pixel map's own row length.
std::vector<uint8_t> PixelBytes(GWorldPtr world) {
  PixMapHandle pixMap = GetGWorldPixMap(world);
  const Rect& bounds = (*pixMap)->bounds;
  // Bits are rounded up to whole bytes: 9 pixels at depth 1 give (9 + 7) / 8 = 2 bytes, and at
  // depth 16 they give (144 + 7) / 8 = 18.
  const size_t rowLength = static_cast<size_t>((bounds.right - bounds.left) * (*pixMap)->pixelSize + 7) / 8;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  std::vector<uint8_t> bytes;
  for (int row = 0; row < bounds.bottom - bounds.top; ++row) {
    // Rows start GetPixRowBytes apart but only rowLength bytes are taken, so padding stays out of
    // the result and row r begins at r * rowLength in it.
    const uint8_t* start = base + static_cast<size_t>(row) * static_cast<size_t>(GetPixRowBytes(pixMap));
    bytes.insert(bytes.end(), start, start + rowLength);
  }
  return bytes;
}

TEST_F(Offscreen, NewWorldIsWhiteAtEveryDepth) {
  struct Case {
    SInt16 depth;
    std::vector<uint8_t> pixel;  // the white pixel's bytes; depths below 8 are index 0
  };
  // White at depth 16 is 0x7FFF, three full five-bit channels under a clear top bit, stored high
  // byte first.
  const Case cases[] = {{16, {0x7F, 0xFF}}, {8, {0x00}}, {1, {0x00}}};
  // A Rect runs top, left, bottom, right, so this is 5 rows of 9 pixels; at depth 1 the ninth
  // pixel spills into a second byte.
  const Rect bounds = {0, 0, 5, 9};
  for (const Case& c : cases) {
    GWorldPtr world = nullptr;
    ASSERT_EQ(MakeGWorld(&bounds, c.depth, nullptr, 0, &world), noErr) << c.depth;
    Keep(world);
    const std::vector<uint8_t> bytes = PixelBytes(world);
    ASSERT_FALSE(bytes.empty());
    for (size_t i = 0; i < bytes.size(); ++i)
      ASSERT_EQ(bytes[i], c.pixel[i % c.pixel.size()]) << "depth " << c.depth << " byte " << i;
  }
  // At depth 32 each pixel's colour bytes are white.
  GWorldPtr world = nullptr;
  // This world also takes the temporary-memory path, which the cases above leave at 0.
  ASSERT_EQ(MakeGWorld(&bounds, 32, nullptr, 1, &world), noErr);
  Keep(world);
  const std::vector<uint8_t> bytes = PixelBytes(world);
  // Byte 0 of a 32-bit pixel carries no colour, so it is skipped here; the fill test below expects
  // it to be 0.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (i % 4 != 0) {
      ASSERT_EQ(bytes[i], 0xFF) << "byte " << i;
    }
}

// The fill stores whole runs of the white pattern: rows that end in padding and rows that lie
// end to end (no padding), at every direct and byte depth, white everywhere in the pixels
// and the padding left clear.
TEST_F(Offscreen, FillCoversEveryPixelAndNoPadding) {
  struct Depth {
    SInt16 depth;
    std::vector<uint8_t> pixel;
  };
  const Depth depths[] = {{8, {0x00}}, {16, {0x7F, 0xFF}}, {32, {0x00, 0xFF, 0xFF, 0xFF}}};
  // The sizes vary how much padding a row may need, from one pixel to 1000 across, and the last
  // has an origin away from zero: 4 rows of 8 pixels.
  const Rect sizes[] = {{0, 0, 1, 1}, {0, 0, 5, 9}, {0, 0, 16, 16}, {0, 0, 7, 33}, {0, 0, 3, 1000}, {2, 3, 6, 11}};
  for (const Depth& d : depths) {
    for (const Rect& bounds : sizes) {
      GWorldPtr world = nullptr;
      ASSERT_EQ(MakeGWorld(&bounds, d.depth, nullptr, 0, &world), noErr);
      Keep(world);
      PixMapHandle pixMap = GetGWorldPixMap(world);
      const size_t rowLength = static_cast<size_t>(bounds.right - bounds.left) * d.pixel.size();
      const size_t rowBytes = static_cast<size_t>(GetPixRowBytes(pixMap));
      const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
      for (int row = 0; row < bounds.bottom - bounds.top; ++row) {
        const uint8_t* start = base + static_cast<size_t>(row) * rowBytes;
        // This walks the full rowBytes, not just the pixels, so a fill that ran on into the
        // padding would be caught.
        for (size_t i = 0; i < rowBytes; ++i) {
          const uint8_t expected = i < rowLength ? d.pixel[i % d.pixel.size()] : 0;
          ASSERT_EQ(start[i], expected) << "depth " << d.depth << " width " << bounds.right - bounds.left << " row "
                                        << row << " byte " << i;
        }
      }
    }
  }
}

TEST_F(Offscreen, MakingAWorldKeepsTheCurrentPortAndDevice) {
  const Rect bounds = {0, 0, 4, 4};
  GWorldPtr before = nullptr;
  ASSERT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, &before), noErr);
  Keep(before);
  // A world of the test's own is made current first, so the check cannot pass merely because
  // MakeGWorld fell back to the default port.
  SetGWorld(before, nullptr);
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  // SetGWorld was given a null device, so the device in force is read back here to have something
  // to compare with.
  GetGWorld(&port, &device);

  GWorldPtr world = nullptr;
  ASSERT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, &world), noErr);
  Keep(world);
  CGrafPtr portAfter = nullptr;
  GDHandle deviceAfter = nullptr;
  GetGWorld(&portAfter, &deviceAfter);
  EXPECT_EQ(portAfter, before);
  EXPECT_EQ(deviceAfter, device);
  EXPECT_NE(world, before);
  // The new world keeps white as its background colour, and its pixels state is as it was made.
  SetGWorld(world, nullptr);
  RGBColor back = {};
  GetBackColor(&back);
  EXPECT_EQ(back.red, 0xFFFF);
  EXPECT_EQ(back.green, 0xFFFF);
  EXPECT_EQ(back.blue, 0xFFFF);
  // Filling the pixels needs them locked; a clear lock bit shows that the lock was undone before
  // MakeGWorld returned.
  EXPECT_EQ(GetPixelsState(GetGWorldPixMap(world)) & pixelsLocked, 0u);
  SetGWorld(port, device);
}

TEST_F(Offscreen, PassesItsArgumentsAndOnlyTheTemporaryMemoryFlag) {
  const Rect bounds = {2, 3, 12, 23};
  CTabHandle table = GetCTable(8);
  ASSERT_NE(table, nullptr);
  for (Boolean temporary : {0, 1}) {
    // Clearing the record on each pass makes the call count of 1 below refer to this pass alone.
    gRecordedNewGWorld = RecordedNewGWorld{};
    GWorldPtr world = nullptr;
    ASSERT_EQ(MakeGWorld(&bounds, 8, table, temporary, &world), noErr);
    Keep(world);
    EXPECT_EQ(gRecordedNewGWorld.calls, 1);
    // The flags are compared whole, so any extra flag added beside useTempMem would fail.
    EXPECT_EQ(gRecordedNewGWorld.flags, temporary ? GWorldFlags{useTempMem} : GWorldFlags{0});
    EXPECT_EQ(gRecordedNewGWorld.depth, 8);
    EXPECT_EQ(gRecordedNewGWorld.colorTable, table);
    EXPECT_EQ(gRecordedNewGWorld.device, nullptr);
    EXPECT_EQ(gRecordedNewGWorld.bounds.top, 2);
    EXPECT_EQ(gRecordedNewGWorld.bounds.right, 23);
  }
  DisposeCTable(table);
  // Depth 0 is passed on for the platform to choose the screen's depth.
  GWorldPtr world = nullptr;
  ASSERT_EQ(MakeGWorld(&bounds, 0, nullptr, 0, &world), noErr);
  Keep(world);
  EXPECT_EQ(gRecordedNewGWorld.depth, 0);
  // The recorder saw 0 while the finished world has the screen's depth, so the choice was made by
  // the platform and not by MakeGWorld.
  EXPECT_EQ((*GetGWorldPixMap(world))->pixelSize, QelGetMainScreenDepth());
}

TEST_F(Offscreen, FailureReturnsThePlatformCodeAndLeavesNothing) {
  // An address that is only compared and must not be dereferenced: finding it unchanged shows that
  // a failed call leaves the caller's pointer alone.
  GWorldPtr sentinel = reinterpret_cast<GWorldPtr>(0x1234);
  struct Case {
    const char* what;
    Rect bounds;
    SInt16 depth;
    OSErr expected;
  };
  const Case cases[] = {
      {"no memory", {0, 0, 4, 4}, 16, memFullErr},
      {"bad depth", {0, 0, 4, 4}, 3, cDepthErr},
      {"empty bounds", {0, 0, 0, 4}, 16, paramErr},
  };
  for (const Case& c : cases) {
    // Only the memory case arms the allocator. It is disarmed at the end of the pass, or the next
    // case could report memFullErr instead of its own code.
    if (c.expected == memFullErr) QelFailAllocationAfter(1);
    GWorldPtr world = sentinel;
    EXPECT_EQ(MakeGWorld(&c.bounds, c.depth, nullptr, 0, &world), c.expected) << c.what;
    EXPECT_EQ(world, sentinel) << c.what;
    EXPECT_EQ(QelLiveGWorldCount(), fLiveWorlds) << c.what;
    QelClearAllocationFailure();
  }
  const Rect bounds = {0, 0, 4, 4};
  GWorldPtr world = sentinel;
  EXPECT_EQ(MakeGWorld(nullptr, 16, nullptr, 0, &world), paramErr);
  EXPECT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, nullptr), paramErr);
  EXPECT_EQ(world, sentinel);
}

TEST_F(Offscreen, PixelsThatCannotBeLockedDisposeTheNewWorld) {
  const Rect bounds = {0, 0, 4, 4};
  GWorldPtr other = nullptr;
  ASSERT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, &other), noErr);
  Keep(other);
  SetGWorld(other, nullptr);

  // The switch is thrown only after `other` exists, since making it needs a successful lock too.
  gFailLockPixels = true;
  GWorldPtr sentinel = reinterpret_cast<GWorldPtr>(0x1234);
  GWorldPtr world = sentinel;
  EXPECT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, &world), -1);
  EXPECT_EQ(world, sentinel);
  // The platform did create the second world before the lock failed, so a count of one extra means
  // that MakeGWorld disposed it.
  EXPECT_EQ(QelLiveGWorldCount(), fLiveWorlds + 1);  // only `other`
  EXPECT_EQ(BlankGWorld(other), -1);
  EXPECT_EQ(PixelBytes(other)[0], 0x7F);
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  // The current port has to survive the failing path as well as the successful one.
  EXPECT_EQ(port, other);
  EXPECT_EQ(BlankGWorld(nullptr), paramErr);
}

TEST_F(Offscreen, BlankingWhitensAgainAndRestoresThePixelsState) {
  const Rect bounds = {0, 0, 3, 3};
  GWorldPtr world = nullptr;
  ASSERT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, &world), noErr);
  Keep(world);
  PixMapHandle pixMap = GetGWorldPixMap(world);
  ASSERT_TRUE(LockPixels(pixMap));
  uint8_t* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pixMap));
  base[0] = 0x12;
  // Row 2, byte 5 is the last byte of the last pixel (3 pixels of 2 bytes), so the two marks sit
  // at both ends of the image.
  base[GetPixRowBytes(pixMap) * 2 + 5] = 0x34;
  // The state is taken while the pixels are locked: BlankGWorld has to put that lock back, not
  // simply unlock when it finishes.
  const GWorldFlags state = GetPixelsState(pixMap);
  EXPECT_EQ(BlankGWorld(world), noErr);
  EXPECT_EQ(GetPixelsState(pixMap), state);
  for (uint8_t byte : std::vector<uint8_t>(PixelBytes(world))) EXPECT_TRUE(byte == 0x7F || byte == 0xFF) << int(byte);
  UnlockPixels(pixMap);
}

TEST_F(Offscreen, RecordsFromPixelMapsAndBitMaps) {
  const Rect bounds = {3, 4, 13, 24};
  GWorldPtr world = nullptr;
  ASSERT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, &world), noErr);
  Keep(world);
  PixMapHandle pixMap = GetGWorldPixMap(world);
  SetPixelRec record;
  // Values that PrepareSetPixel must overwrite are set first, so the zero offsets and the flag of
  // 1 below cannot be leftovers.
  record.vOffset = 7;
  record.hOffset = 9;
  record.fromPixMap = 0;
  PrepareSetPixel(pixMap, &record);
  EXPECT_EQ(record.pixelSize, 16);
  EXPECT_EQ(record.fromPixMap, 1);
  EXPECT_EQ(record.rowBytes, GetPixRowBytes(pixMap));
  // A pixel map whose format is 0 yields its depth as the record's format, here 16.
  EXPECT_EQ(record.pixelFormat, (*pixMap)->pixelFormat != 0 ? (*pixMap)->pixelFormat : 16u);
  EXPECT_EQ(record.baseAddr, reinterpret_cast<UInt8*>(GetPixBaseAddr(pixMap)));
  EXPECT_EQ(record.vOffset, 0);
  EXPECT_EQ(record.hOffset, 0);
  EXPECT_EQ(record.bounds.top, 3);
  EXPECT_EQ(record.bounds.left, 4);
  EXPECT_EQ(record.bounds.bottom, 13);
  EXPECT_EQ(record.bounds.right, 24);

  // A bit map sets only the depth, address and row bytes (without the two flag bits).
  uint8_t bits[32] = {};
  // 0xC004 has the top two bits set over a row length of 4; masking them off leaves the 4 expected
  // below.
  BitMap bitMap = {reinterpret_cast<Ptr>(bits), static_cast<SInt16>(0xC004), {0, 0, 8, 32}};
  record.vOffset = 5;
  record.hOffset = 6;
  PrepareSetBit(&bitMap, &record);
  EXPECT_EQ(record.pixelSize, 1);
  EXPECT_EQ(record.rowBytes, 4);
  EXPECT_EQ(record.baseAddr, bits);
  // From here on the values are those left by PrepareSetPixel or set just above: the right edge
  // stays 24 although the bit map's own is 32.
  EXPECT_EQ(record.fromPixMap, 1);
  EXPECT_EQ(record.pixelFormat, (*pixMap)->pixelFormat != 0 ? (*pixMap)->pixelFormat : 16u);
  EXPECT_EQ(record.vOffset, 5);
  EXPECT_EQ(record.hOffset, 6);
  EXPECT_EQ(record.bounds.right, 24);
}

TEST_F(Offscreen, PngWriterStoresIntoARealWorld) {
  // The 16-bit writers address rows from the world's first row, whatever its bounds' top.
  const Rect bounds = {10, 0, 14, 3};
  GWorldPtr world = nullptr, mask = nullptr;
  ASSERT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, &world), noErr);
  Keep(world);
  ASSERT_EQ(MakeGWorld(&bounds, 16, nullptr, 0, &mask), noErr);
  Keep(mask);
  PixMapHandle imageMap = GetGWorldPixMap(world), maskMap = GetGWorldPixMap(mask);
  // The records hold raw pixel addresses, so both maps are locked before the records are prepared
  // and stay locked until the pixels have been read.
  ASSERT_TRUE(LockPixels(imageMap));
  ASSERT_TRUE(LockPixels(maskMap));
  SetPixelRec image, maskRecord;
  PrepareSetPixel(imageMap, &image);
  PrepareSetPixel(maskMap, &maskRecord);
  // Three pixels of red, green, blue and alpha: red with alpha 0, green with 128, blue with 255.
  const UInt8 samples[] = {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255};
  RGBAlphaTo16bitGWorld(&image, &maskRecord, samples, 3, 2);
  const std::vector<uint8_t> pixels = PixelBytes(world), maskPixels = PixelBytes(mask);
  // Row 2 of 3 two-byte pixels covers bytes 12 to 17. Red is stored in full despite its alpha of
  // 0, so colour is not blended here.
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 12, pixels.begin() + 18),
            (std::vector<uint8_t>{0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F}));
  // Alpha goes to the mask as a grey: 128 >> 3 = 16 in all three channels gives 0x4210, while 0
  // and 255 give 0x0000 and 0x7FFF.
  EXPECT_EQ(std::vector<uint8_t>(maskPixels.begin() + 12, maskPixels.begin() + 18),
            (std::vector<uint8_t>{0x00, 0x00, 0x42, 0x10, 0x7F, 0xFF}));
  // The other rows must still hold the white that MakeGWorld filled in.
  for (size_t i = 0; i < pixels.size(); ++i)
    if (i < 12 || i >= 18) {
      ASSERT_EQ(pixels[i], i % 2 == 0 ? 0x7F : 0xFF) << i;
    }
  UnlockPixels(imageMap);
  UnlockPixels(maskMap);
}

}  // namespace
