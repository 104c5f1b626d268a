// The current port per thread, the main device, port colours, EraseRect and Color2Index.
#include "QuickDrawTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Rect lists top, left, bottom, right, so this is 6 rows of 19 pixels: the last row is 5 and the
// last column 18.
const Rect kBounds{0, 0, 6, 19};

bool Same(const RGBColor& a, const RGBColor& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

TEST(QuickDrawPorts, BelongsToTheCallingThread) {
  StWorld world(16, kBounds);
  SetGWorld(world.World(), nullptr);
  // Starts as a junk address that is not null, so the null expected below can only have been
  // written by GetGWorld.
  CGrafPtr seenByThread = reinterpret_cast<CGrafPtr>(&seenByThread);
  GDHandle deviceOfThread = nullptr;
  std::thread([&] {
    // Asked before this thread sets a port: the main thread's world must not show here, while the
    // device is the main one without having been set.
    GetGWorld(&seenByThread, &deviceOfThread);
    StWorld other(32, kBounds);
    SetPort(other.World());  // does not reach the main thread
    RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    // The thread lets go of the port while the world still exists; the destructor of other runs as
    // the lambda ends.
    SetPort(nullptr);
  }).join();
  EXPECT_EQ(seenByThread, nullptr);
  EXPECT_EQ(deviceOfThread, GetMainDevice());
  GrafPtr port = nullptr;
  GetPort(&port);
  EXPECT_EQ(port, world.World());
  RGBColor fore{1, 1, 1};
  GetForeColor(&fore);
  // The red went to the port that was current in the other thread, so this one still has its
  // initial black.
  EXPECT_TRUE(Same(fore, RGBColor{0, 0, 0}));
  SetGWorld(nullptr, nullptr);
}

TEST(QuickDrawPorts, GetGWorldAndSetPort) {
  StWorld a(16, kBounds), b(8, kBounds);
  SetGWorld(a.World(), nullptr);
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  EXPECT_EQ(port, a.World());
  EXPECT_EQ(device, GetMainDevice());
  EXPECT_EQ(GetGDevice(), GetMainDevice());
  SetPort(b.World());
  GetPort(&port);
  EXPECT_EQ(port, b.World());
  SetGWorld(nullptr, nullptr);
  EXPECT_EQ(GetDevicePixMap(nullptr), nullptr);
}

TEST(QuickDrawColors, StandardCodesAndRGB) {
  StWorld world(32, kBounds);
  // Declared after the world and so destroyed before it: the previous port is back in place when
  // the world is disposed of.
  StPort current(world.World());
  RGBColor fore{}, back{};
  GetForeColor(&fore);
  GetBackColor(&back);
  EXPECT_TRUE(Same(fore, RGBColor{0, 0, 0}));  // a new port draws black on white
  EXPECT_TRUE(Same(back, RGBColor{0xFFFF, 0xFFFF, 0xFFFF}));

  const struct {
    SInt32 code;
    RGBColor color;
  } cases[] = {{whiteColor, {0xFFFF, 0xFFFF, 0xFFFF}},
               {blackColor, {0, 0, 0}},
               // clang-format off
               {yellowColor, {0xFFFF, 0xFFFF, 0}},      {magentaColor, {0xFFFF, 0, 0xFFFF}},
               {redColor, {0xFFFF, 0, 0}},               {cyanColor, {0, 0xFFFF, 0xFFFF}},
               // clang-format on
               {greenColor, {0, 0xFFFF, 0}},
               {blueColor, {0, 0, 0xFFFF}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Both colours get the same code, so a setter that wrote the wrong one of the two would leave
    // the other at the colour of the preceding case.
    ForeColor(c.code);
    BackColor(c.code);
    GetForeColor(&fore);
    GetBackColor(&back);
    EXPECT_TRUE(Same(fore, c.color));
    EXPECT_TRUE(Same(back, c.color));
  }
  // The loop ends on blue, so black is set first to give the ignored code a known colour to leave
  // in place.
  ForeColor(blackColor);
  ForeColor(12345);  // not a standard colour: no change
  GetForeColor(&fore);
  EXPECT_TRUE(Same(fore, RGBColor{0, 0, 0}));
  // The channels must come back with all 16 bits, although a pixel of this 32-bit world keeps only
  // 8 of each.
  RGBColor odd{0x1234, 0x5678, 0x9ABC};
  RGBBackColor(&odd);
  GetBackColor(&back);
  EXPECT_TRUE(Same(back, odd));
}

TEST(QuickDrawColors, WithoutAPortNothingHappens) {
  SetGWorld(nullptr, nullptr);
  ForeColor(redColor);
  // Serves as input first and as output next: if GetForeColor wrote anything without a port, 1, 2,
  // 3 would be gone.
  RGBColor c{1, 2, 3};
  RGBBackColor(&c);
  GetForeColor(&c);
  EXPECT_TRUE(Same(c, RGBColor{1, 2, 3}));
  Rect r{0, 0, 5, 5};
  EraseRect(&r);  // no port: nothing to erase, and no crash
  Point pt{7, 9};
  LocalToGlobal(&pt);
  EXPECT_EQ(pt.v, 7);
  EXPECT_EQ(pt.h, 9);
}

// The pixel value that erasing with a colour gives at each depth.
uint32_t ErasedValue(const StWorld& world, const RGBColor& c) {
  int depth = world.Map().pixelSize;
  // The top five bits of each channel are kept without rounding: 0x1234, 0x8000, 0xFFFF give 2,
  // 16, 31, packed as 0x0A1F.
  if (depth == 16) return (c.red >> 11) << 10 | (c.green >> 11) << 5 | (c.blue >> 11);
  if (depth == 32) return (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8);
  // Indexed depths compare the full 16-bit channels with the world's own table, so the result is
  // an index and not a colour.
  return ClosestIndex(TableColors(world.Map().pmTable), c.red, c.green, c.blue);
}

TEST(QuickDrawErase, FillsTheClippedRectangleWithTheBackColourAtEveryDepth) {
  const RGBColor colors[] = {{0x1234, 0x8000, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {0xCCCC, 0x3333, 0x9999}};
  const Rect bounds{-2, 3, 9, 40};  // the world's bounds do not start at 0, 0
  const Rect erase{1, -5, 7, 22};   // sticks out on the left
  for (SInt16 depth : {1, 2, 4, 8, 16, 32}) {
    for (const RGBColor& color : colors) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << " colour " << color.red << "," << color.green << ","
                                      << color.blue);
      StWorld world(depth, bounds);
      // A pattern in the padding and in the neighbouring pixels shows up any write outside the
      // rectangle, including stray bits in a byte that the edge shares.
      std::memset(world.Row(0), 0xA5, world.RowBytes() * static_cast<std::size_t>(world.Height()));
      std::vector<uint8_t> before = world.Bytes();
      StPort current(world.World());
      RGBBackColor(&color);
      EraseRect(&erase);
      uint32_t expected = ErasedValue(world, color);
      std::vector<uint8_t> reference = before;
      // The erased part is rows 1 to 6 and columns 3 to 21, the overlap of both rectangles. Taking
      // off the bounds' top -2 and left 3 turns y = 1 into row 3 and x = 21 into column 18. Those
      // 19 columns end inside a byte at depths 1, 2 and 4.
      for (int y = 1; y < 7; ++y) {
        for (int x = 3; x < 22; ++x) SetPixelAt(reference.data(), world.RowBytes(), depth, x - 3, y + 2, expected);
      }
      EXPECT_EQ(world.Bytes(), reference);
    }
  }
  // A rectangle wholly outside the port changes nothing.
  StWorld world(16, bounds);
  std::vector<uint8_t> before = world.Bytes();
  StPort current(world.World());
  // Its top, 20, lies below the world's bottom, 9.
  Rect outside{20, 0, 30, 10};
  EraseRect(&outside);
  EXPECT_EQ(world.Bytes(), before);
}

TEST(QuickDrawErase, ConcreteBytes) {
  StWorld world16(16, kBounds), world32(32, kBounds);
  RGBColor color{0x1234, 0x8000, 0xFFFF};
  for (StWorld* w : {&world16, &world32}) {
    StPort current(w->World());
    RGBBackColor(&color);
    EraseRect(&kBounds);
  }
  EXPECT_EQ(world16.Row(0)[0], 0x0A);  // 2, 16, 31
  EXPECT_EQ(world16.Row(0)[1], 0x1F);
  const uint8_t expected32[4] = {0x00, 0x12, 0x80, 0xFF};
  // Row 5, column 18 is the last pixel, at byte 72 of its row: a zero byte, then the high byte of
  // each channel.
  EXPECT_EQ(std::memcmp(world32.Row(5) + 4 * 18, expected32, 4), 0);
}

TEST(QuickDrawColorTables, Color2IndexClosestEntryOfTheMainDevice) {
  const struct {
    SInt16 depth;
    RGBColor color;
    SInt32 index;
  } cases[] = {
      // clang-format off
      {32, {0xFFFF, 0xFFFF, 0xFFFF}, 0},  {32, {0, 0, 0}, 255},      {32, {0xFFFF, 0, 0}, 35},
      {32, {0xEEEE, 0x0100, 0}, 215},     {32, {0x3300, 0x3300, 0x3300}, 172}, {16, {0, 0, 0x3333}, 214},
      {8, {0x1111, 0x1111, 0x1111}, 254}, {4, {0xFFFF, 0, 0}, 3},     {4, {0x7000, 0x7000, 0x7000}, 13},
      {2, {0x6000, 0x6000, 0x6000}, 2},   {1, {0xFFFF, 0, 0}, 1},     {1, {0xFFFF, 0xFFFF, 0}, 0},
      // clang-format on
  };
  // Puts the depth back to 32 even when the ASSERT in the loop leaves the test early.
  StMainScreenDepth restore;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " index " << c.index);
    ASSERT_EQ(QelSetMainScreenDepth(c.depth), noErr);
    // At 16 and 32 bits the expected indices are those of the standard 8-bit table, where 35 is
    // pure red. At depth 1, red is nearer to black (one channel off) than to white (two off),
    // giving 1; yellow is the reverse, giving 0.
    EXPECT_EQ(Color2Index(&c.color), c.index);
  }
}

}  // namespace
