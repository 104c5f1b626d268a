// Offscreen worlds and window ports: refusals, depths, row bytes and pixel formats, colour
// tables, pixel states, disposal, and the live-world count.
#include "QuickDrawTestSupport.h"

#include <qelplatform/MacMemory.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// 10 rows of 20 pixels.
const Rect kSmall{0, 0, 10, 20};

struct RefusalCase {
  const char* name;
  SInt16 depth;
  Rect bounds;
  bool withDevice;
  GWorldFlags flags;
  SInt64 byteLimit;  // 0: the default
  // 0 asks for no failure; 1 makes the single allocation that a world needs fail.
  SInt32 failAllocation;
  QDErr expected;
};

TEST(QuickDrawWorlds, RefusalsLeaveNoWorldBehind) {
  const RefusalCase cases[] = {
      {"depth 3", 3, kSmall, false, 0, 0, 0, cDepthErr},
      {"depth 24", 24, kSmall, false, 0, 0, 0, cDepthErr},
      {"depth -8", -8, kSmall, false, 0, 0, 0, cDepthErr},
      {"empty width", 16, {0, 5, 10, 5}, false, 0, 0, 0, paramErr},
      {"empty height", 16, {3, 0, 3, 10}, false, 0, 0, 0, paramErr},
      {"inverted", 16, {10, 10, 0, 0}, false, 0, 0, 0, paramErr},
      {"a device", 16, kSmall, true, 0, 0, 0, paramErr},
      {"unknown flags", 16, kSmall, false, 1, 0, 0, paramErr},
      {"beyond the byte limit", 32, {0, 0, 100, 100}, false, 0, 39999, 0, memFullErr},
      {"far beyond the default limit", 32, {-32768, -32768, 32767, 32767}, false, 0, 0, 0, memFullErr},
      {"allocation failure", 16, kSmall, false, useTempMem, 0, 1, memFullErr},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted afresh for each case, so that worlds or blocks alive beforehand do not matter and a
    // leak is pinned to its case.
    SInt32 liveWorlds = QelLiveGWorldCount();
    SInt32 liveBlocks = QelLiveBlockCount();
    // 100 rows of 400 bytes need 40000, one more than the 39999 set here. The widest case needs
    // 65535 * 262140 bytes, about 17 GB, against the default of 512 MB.
    if (c.byteLimit) QelSetGWorldByteLimit(c.byteLimit);
    if (c.failAllocation) QelFailAllocationAfter(c.failAllocation);
    GWorldPtr world = reinterpret_cast<GWorldPtr>(&liveWorlds);  // must be overwritten
    QDErr err = NewGWorld(&world, c.depth, &c.bounds, nullptr, c.withDevice ? GetMainDevice() : nullptr, c.flags);
    // Both settings are global to the platform, so they are reset before the next case, whether or
    // not this one changed them.
    QelClearAllocationFailure();
    QelSetGWorldByteLimit(SInt64{512} << 20);
    EXPECT_EQ(err, c.expected);
    EXPECT_EQ(world, nullptr);
    EXPECT_EQ(QelLiveGWorldCount(), liveWorlds);
    EXPECT_EQ(QelLiveBlockCount(), liveBlocks);
  }
}

TEST(QuickDrawWorlds, AcceptsTheByteLimitExactlyAndCountsOneAllocation) {
  QelSetGWorldByteLimit(40000);  // 100 rows of 400 bytes
  // Set to zero right before the call, so that the count of 1 below belongs to NewGWorld alone.
  QelResetAllocationCount();
  SInt32 live = QelLiveGWorldCount();
  GWorldPtr world = nullptr;
  Rect bounds{0, 0, 100, 100};
  EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, useTempMem), noErr);
  // Restored before the ASSERT below, which could leave the test with the small limit still in
  // force.
  QelSetGWorldByteLimit(SInt64{512} << 20);
  EXPECT_EQ(QelAllocationCount(), 1);
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(QelLiveGWorldCount(), live + 1);
  DisposeGWorld(world);
  EXPECT_EQ(QelLiveGWorldCount(), live);
  DisposeGWorld(nullptr);  // ignored
  EXPECT_EQ(QelLiveGWorldCount(), live);
}

TEST(QuickDrawWorlds, DepthZeroFollowsTheMainScreen) {
  StMainScreenDepth restore;
  for (SInt16 depth : {1, 2, 4, 8, 16, 32}) {
    ASSERT_EQ(QelSetMainScreenDepth(depth), noErr);
    // A requested depth of 0 takes the main screen's depth at the moment of creation.
    StWorld world(0, kSmall);
    EXPECT_EQ(world.Map().pixelSize, depth);
    EXPECT_EQ((**GetDevicePixMap(GetMainDevice())).pixelSize, depth);
    EXPECT_EQ((**GetDevicePixMap(GetMainDevice())).pmTable != nullptr, depth <= 8);
  }
  // 8 differs from the default and from the 32 the loop ends on, so the check below can tell an
  // unchanged depth from one that was reset.
  ASSERT_EQ(QelSetMainScreenDepth(8), noErr);
  EXPECT_EQ(QelSetMainScreenDepth(24), paramErr);
  EXPECT_EQ(QelSetMainScreenDepth(0), paramErr);
  EXPECT_EQ(QelGetMainScreenDepth(), 8);  // a refused depth changes nothing
}

// One world to create and the pixel map fields it must show. The three last numbers are the pixel
// type, the channels per pixel and the bits per channel.
struct LayoutCase {
  SInt16 depth;
  SInt16 width;
  UInt32 rowBytes;
  OSType format;
  SInt16 pixelType, cmpCount, cmpSize;
};

TEST(QuickDrawWorlds, RowBytesAndPixelFormats) {
  const LayoutCase cases[] = {
      {1, 1, 4, k1MonochromePixelFormat, 0, 1, 1},     {1, 33, 8, k1MonochromePixelFormat, 0, 1, 1},
      {2, 17, 8, k2IndexedPixelFormat, 0, 1, 2},       {4, 9, 8, k4IndexedPixelFormat, 0, 1, 4},
      {8, 5, 8, k8IndexedPixelFormat, 0, 1, 8},        {16, 3, 8, k16BE555PixelFormat, 16, 3, 5},
      {32, 3, 12, k32ARGBPixelFormat, 16, 3, 8},       {32, 4095, 16380, k32ARGBPixelFormat, 16, 3, 8},
      {32, 5000, 20000, k32ARGBPixelFormat, 16, 3, 8},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " width " << c.width);
    // An origin away from 0, 0 shows that row length depends on the width alone. The largest right
    // edge, 7 + 5000, still fits 16 bits.
    Rect bounds{-3, 7, 2, static_cast<SInt16>(7 + c.width)};
    StWorld world(c.depth, bounds);
    const PixMap& pm = world.Map();
    EXPECT_EQ(GetPixRowBytes(GetGWorldPixMap(world.World())), static_cast<SInt32>(c.rowBytes));
    // Rows are rounded up to a multiple of 4 bytes: 33 pixels at 1 bit need 5 bytes and get 8, and
    // 3 pixels at 16 bits need 6 and get 8.
    EXPECT_EQ(pm.qelRowBytes, c.rowBytes);
    UInt16 field = static_cast<UInt16>(pm.rowBytes);
    EXPECT_EQ(field & 0x8000, 0x8000);
    // The low 14 bits hold the row length only up to 16383. 4095 pixels of 4 bytes make 16380 and
    // fit; 5000 make 20000, so the field reads 0 and qelRowBytes alone has the length.
    EXPECT_EQ(field & 0x3FFF, c.rowBytes <= 0x3FFF ? c.rowBytes : 0u);
    EXPECT_EQ(pm.pixelFormat, c.format);
    EXPECT_EQ(pm.pixelSize, c.depth);
    EXPECT_EQ(pm.pixelType, c.pixelType);
    EXPECT_EQ(pm.cmpCount, c.cmpCount);
    EXPECT_EQ(pm.cmpSize, c.cmpSize);
    // Resolutions are 16.16 fixed-point numbers, so 72 per inch is 72 << 16.
    EXPECT_EQ(pm.hRes, 72 << 16);
    EXPECT_EQ(pm.vRes, 72 << 16);
    // Comparing raw bytes works because a Rect is four 16-bit fields with no padding.
    EXPECT_EQ(std::memcmp(&pm.bounds, &bounds, sizeof bounds), 0);
    Rect portBounds{};
    EXPECT_EQ(GetPortBounds(world.World(), &portBounds), &portBounds);
    EXPECT_EQ(std::memcmp(&portBounds, &bounds, sizeof bounds), 0);
    EXPECT_EQ(GetPixBaseAddr(GetGWorldPixMap(world.World())), pm.baseAddr);
    EXPECT_EQ(GetPortPixMap(world.World()), GetGWorldPixMap(world.World()));
    EXPECT_EQ(pm.pmTable != nullptr, c.depth <= 8);
    // Every byte of the pixels is there to be written.
    std::memset(world.Row(0), 0x5A, world.RowBytes() * static_cast<std::size_t>(world.Height()));
  }
}

TEST(QuickDrawWorlds, DefaultTablesAreTheStandardOnes) {
  struct Expect {
    int index;
    RGBColor color;
  };
  const struct {
    SInt16 depth;
    int entries;
    std::vector<Expect> expect;
  } cases[] = {
      {1, 2, {{0, {0xFFFF, 0xFFFF, 0xFFFF}}, {1, {0, 0, 0}}}},
      {2, 4, {{0, {0xFFFF, 0xFFFF, 0xFFFF}}, {3, {0, 0, 0}}}},
      {4, 16, {{0, {0xFFFF, 0xFFFF, 0xFFFF}}, {15, {0, 0, 0}}}},
      {8,
       256,
       {{0, {0xFFFF, 0xFFFF, 0xFFFF}},
        {1, {0xFFFF, 0xFFFF, 0xCCCC}},
        {6, {0xFFFF, 0xCCCC, 0xFFFF}},
        {35, {0xFFFF, 0, 0}},
        {36, {0xCCCC, 0xFFFF, 0xFFFF}},
        {214, {0, 0, 0x3333}},
        {215, {0xEEEE, 0, 0}},
        {224, {0x1111, 0, 0}},
        {225, {0, 0xEEEE, 0}},
        {235, {0, 0, 0xEEEE}},
        {245, {0xEEEE, 0xEEEE, 0xEEEE}},
        {254, {0x1111, 0x1111, 0x1111}},
        {255, {0, 0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    StWorld world(c.depth, kSmall);
    std::vector<RGBColor> colors = TableColors(world.Map().pmTable);
    ASSERT_EQ(colors.size(), static_cast<std::size_t>(c.entries));
    // The first 215 entries of the 8-bit table step each channel down from 0xFFFF by 0x3333, blue
    // fastest: index = 36 * red steps + 6 * green steps + blue steps. Pure red is 6 * 5 + 5 = 35.
    // Black would be 215 but sits at 255; in between are ramps of ten reds, greens, blues and
    // greys.
    for (const Expect& e : c.expect) {
      SCOPED_TRACE(testing::Message() << "entry " << e.index);
      EXPECT_EQ(colors[e.index].red, e.color.red);
      EXPECT_EQ(colors[e.index].green, e.color.green);
      EXPECT_EQ(colors[e.index].blue, e.color.blue);
    }
    // The standard table of GetCTable is the same.
    CTabHandle standard = GetCTable(c.depth);
    ASSERT_NE(standard, nullptr);
    // TableColors copies the entries out, so the handle can be disposed of after the comparison.
    std::vector<RGBColor> expected = TableColors(standard);
    ASSERT_EQ(expected.size(), colors.size());
    EXPECT_EQ(std::memcmp(expected.data(), colors.data(), colors.size() * sizeof(RGBColor)), 0);
    DisposeCTable(standard);
  }
  // The 8-bit table holds 256 different colours.
  StWorld world(8, kSmall);
  std::vector<RGBColor> colors = TableColors(world.Map().pmTable);
  for (std::size_t i = 0; i < colors.size(); ++i) {
    // Compares each pair once. With no duplicates, a colour taken from the table matches exactly
    // one index.
    for (std::size_t j = i + 1; j < colors.size(); ++j) {
      ASSERT_FALSE(colors[i].red == colors[j].red && colors[i].green == colors[j].green &&
                   colors[i].blue == colors[j].blue)
          << i << " and " << j;
    }
  }
}

TEST(QuickDrawWorlds, CopiesAGivenTableAndRefusesABrokenOne) {
  // Checked again at the end: neither the world, its table copy nor the two refused attempts may
  // leave a block behind.
  SInt32 blocks = QelLiveBlockCount();
  CTabHandle table = GetCTable(4);
  ASSERT_NE(table, nullptr);
  (*table)->ctTable[5].rgb = RGBColor{0x1234, 0x5678, 0x9ABC};
  {
    StWorld world(4, kSmall, table);
    CTabHandle own = world.Map().pmTable;
    // Stops here if the handle were shared, since the checks below only mean something for a
    // separate copy.
    ASSERT_NE(own, table);
    (*table)->ctTable[5].rgb = RGBColor{0, 0, 0};  // the world keeps what it was given
    EXPECT_EQ((*own)->ctTable[5].rgb.red, 0x1234);
    EXPECT_EQ((*own)->ctTable[5].rgb.blue, 0x9ABC);
    EXPECT_EQ((*own)->ctSize, 15);
  }
  // ctSize is the last index, so -1 stands for no entries and 256 for 257, one more than an 8-bit
  // pixel can address.
  for (SInt16 badSize : {-1, 256}) {
    (*table)->ctSize = badSize;
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 4, &kSmall, table, nullptr, 0), paramErr);
    EXPECT_EQ(world, nullptr);
  }
  DisposeCTable(table);
  EXPECT_EQ(QelLiveBlockCount(), blocks);
}

TEST(QuickDrawColorTables, GetCTableAndSeeds) {
  for (SInt16 id : {1, 2, 4, 8}) {
    CTabHandle table = GetCTable(id);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ((*table)->ctSize, (1 << id) - 1);
    // 8 bytes of header and 8 for each entry: depth 4 gives 8 + 8 * 16 = 136.
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(table)), 8 + 8 * (1 << id));
    for (int i = 0; i <= (*table)->ctSize; ++i) EXPECT_EQ((*table)->ctTable[i].value, i);
    DisposeCTable(table);
  }
  // Only the indexed depths have a standard table; other ids give null and not a default.
  EXPECT_EQ(GetCTable(3), nullptr);
  EXPECT_EQ(GetCTable(16), nullptr);
  DisposeCTable(nullptr);
  SInt32 first = GetCTSeed(), second = GetCTSeed();
  EXPECT_GT(second, first);
  EXPECT_GT(first, 8);  // above the ids of the standard tables
}

TEST(QuickDrawWorlds, PixelsStateLockUnlockAndRestore) {
  StWorld world(16, kSmall);
  PixMapHandle pm = GetGWorldPixMap(world.World());
  // Taken while unlocked, so that restoring it after the second LockPixels has to undo that lock.
  GWorldFlags saved = GetPixelsState(pm);
  EXPECT_EQ(saved & pixelsLocked, 0u);
  EXPECT_TRUE(LockPixels(pm));
  EXPECT_EQ(GetPixelsState(pm) & pixelsLocked, static_cast<GWorldFlags>(pixelsLocked));
  UnlockPixels(pm);
  EXPECT_EQ(GetPixelsState(pm) & pixelsLocked, 0u);
  LockPixels(pm);
  SetPixelsState(pm, saved);
  EXPECT_EQ(GetPixelsState(pm), saved);
  // The calls take a null handle and answer with false, 0 or null.
  EXPECT_FALSE(LockPixels(nullptr));
  EXPECT_EQ(GetPixelsState(nullptr), 0u);
  UnlockPixels(nullptr);
  EXPECT_EQ(GetPixBaseAddr(nullptr), nullptr);
  EXPECT_EQ(GetPixRowBytes(nullptr), 0);
}

TEST(QuickDrawWorlds, DisposeForgetsTheCurrentPort) {
  GWorldPtr world = nullptr;
  ASSERT_EQ(NewGWorld(&world, 16, &kSmall, nullptr, nullptr, 0), noErr);
  // Made current on purpose, so that disposing of it has to clear the current port too; a dangling
  // pointer would come back from GetPort otherwise.
  SetGWorld(world, nullptr);
  DisposeGWorld(world);
  // Not null at the start, so that the null below must come from GetPort.
  GrafPtr port = reinterpret_cast<GrafPtr>(&port);
  GetPort(&port);
  EXPECT_EQ(port, nullptr);

  // Disposing of another world keeps the current port.
  StWorld current(16, kSmall);
  SetGWorld(current.World(), nullptr);
  ASSERT_EQ(NewGWorld(&world, 16, &kSmall, nullptr, nullptr, 0), noErr);
  DisposeGWorld(world);
  GetPort(&port);
  EXPECT_EQ(port, current.World());
  // Cleared before current is destroyed at the end of the test.
  SetGWorld(nullptr, nullptr);
}

TEST(QuickDrawWindowPorts, StartsWhiteAtEveryDepth) {
  const struct {
    SInt16 depth;
    uint32_t white;
  } cases[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0x7FFF}, {32, 0xFFFFFF}};
  // Index 0 is white in the standard tables, which is why the indexed depths expect 0, while
  // direct pixels have all their colour bits set.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    SInt32 live = QelLiveGWorldCount();
    CGrafPtr port = nullptr;
    // 13 wide and 5 high, placed at 40, 100 on the screen. The position must not show in the
    // port's bounds, which start at 0, 0.
    ASSERT_EQ(QelNewWindowPort(13, 5, c.depth, Point{40, 100}, &port), noErr);
    // A window port counts as a live world, so the same counter finds one that was not disposed
    // of.
    EXPECT_EQ(QelLiveGWorldCount(), live + 1);
    PixMap& pm = **GetPortPixMap(port);
    Rect bounds{};
    GetPortBounds(port, &bounds);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.bottom, 5);
    EXPECT_EQ(bounds.right, 13);
    EXPECT_EQ(pm.pixelSize, c.depth);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pm.baseAddr);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 13; ++x) ASSERT_EQ(PixelAt(base, pm.qelRowBytes, c.depth, x, y), c.white) << x << "," << y;
    }
    // A 16-bit white has its top bit clear; 32-bit white bytes are 00 FF FF FF.
    if (c.depth == 16) {
      EXPECT_EQ(base[0], 0x7F);
    }
    if (c.depth == 32) {
      // PixelAt leaves out the first byte of a 32-bit pixel, so the loop above cannot see it.
      EXPECT_EQ(base[0], 0x00);
    }
    QelDisposeWindowPort(port);
    EXPECT_EQ(QelLiveGWorldCount(), live);
  }
}

TEST(QuickDrawWindowPorts, Refusals) {
  const struct {
    SInt16 width, height, depth;
    SInt32 failAllocation;
    OSErr expected;
  } cases[] = {
      {0, 10, 32, 0, paramErr}, {10, -1, 32, 0, paramErr}, {10, 10, 24, 0, cDepthErr}, {10, 10, 32, 1, memFullErr}};
  for (const auto& c : cases) {
    SInt32 live = QelLiveGWorldCount();
    // A count of 1 fails the next allocation; the refused sizes and depths need no such help.
    if (c.failAllocation) QelFailAllocationAfter(c.failAllocation);
    // Any address that is not null will do: a refusal has to overwrite it with null.
    CGrafPtr port = reinterpret_cast<CGrafPtr>(&live);
    EXPECT_EQ(QelNewWindowPort(c.width, c.height, c.depth, Point{0, 0}, &port), c.expected);
    // Cleared at once, so that a failure still pending cannot hit a later allocation.
    QelClearAllocationFailure();
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(QelLiveGWorldCount(), live);
  }
  // A null port is ignored.
  QelDisposeWindowPort(nullptr);
}

}  // namespace
