// Rectangles and coordinates: MapRect's formula and its edges, OffsetRect, SectRect, EmptyRect,
// LocalToGlobal and GlobalToLocal.
#include "QuickDrawTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Returns a result object instead of a bool so that a failure prints the four coordinates it got.
testing::AssertionResult RectIs(const Rect& r, SInt16 top, SInt16 left, SInt16 bottom, SInt16 right) {
  if (r.top == top && r.left == left && r.bottom == bottom && r.right == right) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got " << r.top << "," << r.left << "," << r.bottom << "," << r.right;
}

TEST(QuickDrawRects, MapRectMapsEachCoordinateFromOneFrameOntoAnother) {
  const struct {
    const char* name;
    Rect r, from, to, expected;
  } cases[] = {
      {"identity", {1, 2, 3, 4}, {0, 0, 10, 10}, {0, 0, 10, 10}, {1, 2, 3, 4}},
      {"double", {1, 2, 3, 4}, {0, 0, 10, 10}, {0, 0, 20, 20}, {2, 4, 6, 8}},
      {"origins", {15, 25, 20, 30}, {10, 20, 20, 40}, {100, 200, 110, 220}, {105, 205, 110, 210}},
      {"truncating toward zero", {-1, -1, 2, 2}, {0, 0, 3, 3}, {0, 0, 2, 2}, {0, 0, 1, 1}},
      {"negative destination size", {0, 0, 10, 10}, {0, 0, 10, 10}, {10, 10, 0, 0}, {10, 10, 0, 0}},
      {"vertical and horizontal apart", {0, 0, 4, 4}, {0, 0, 4, 8}, {0, 0, 2, 2}, {0, 0, 2, 1}},
      // (32767 - -32768) * 65535 exceeds 32 bits.
      {"wide frames",
       {-32768, -32768, 32767, 32767},
       {-32768, -32768, 32767, 32767},
       {-32768, -32768, 32767, 32767},
       {-32768, -32768, 32767, 32767}},
      {"held to 16 bits", {0, 0, 100, -100}, {0, 0, 1, 1}, {0, 0, 1000, 1000}, {0, 0, 32767, -32768}},
      // Frames of one size: a move, held to 16 bits as well.
      {"moved", {2, 3, 4, 5}, {1, 1, 11, 21}, {-4, 7, 6, 27}, {-3, 9, -1, 11}},
      {"moved, held to 16 bits",
       {0, -30000, 10, 32000},
       {0, 0, 10, 10},
       {5, -10000, 15, -9990},
       {5, -32768, 15, 22000}},
      {"moved, held to 16 bits above", {0, 0, 10, 32000}, {0, 0, 10, 10}, {0, 30000, 10, 30010}, {0, 30000, 10, 32767}},
      {"empty source height leaves rows", {3, 3, 5, 5}, {0, 0, 0, 10}, {50, 50, 60, 70}, {3, 56, 5, 60}},
      {"empty source width leaves columns", {3, 3, 5, 5}, {0, 0, 10, 0}, {50, 50, 60, 70}, {53, 3, 55, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // MapRect changes its rectangle in place, so it works on a copy of the constant case.
    Rect r = c.r;
    // Each coordinate is (value - from origin) * to size / from size + to origin. In "origins" the
    // top is (15 - 10) * 10 / 10 + 100 = 105. In "truncating toward zero" -1 * 2 / 3 gives 0,
    // where rounding down would give -1. An axis whose source size is 0 keeps its coordinates,
    // which avoids dividing by zero, while the other axis is still mapped.
    MapRect(&r, &c.from, &c.to);
    EXPECT_TRUE(RectIs(r, c.expected.top, c.expected.left, c.expected.bottom, c.expected.right));
  }
}

TEST(QuickDrawRects, SetOffsetEmptyAndSect) {
  Rect r;
  SetRect(&r, 1, 2, 3, 4);  // left, top, right, bottom
  EXPECT_TRUE(RectIs(r, 2, 1, 4, 3));
  // The horizontal distance comes first: left 1 + 10 = 11, top 2 - 20 = -18.
  OffsetRect(&r, 10, -20);
  EXPECT_TRUE(RectIs(r, -18, 11, -16, 13));
  Rect edge{0, 0, 10, 32767};
  OffsetRect(&edge, 1, 0);  // 16-bit coordinates wrap
  EXPECT_TRUE(RectIs(edge, 0, 1, 10, -32768));

  EXPECT_FALSE(EmptyRect(&r));
  // One has no height, the other has its bottom above its top; both count as empty.
  Rect flat{5, 0, 5, 10}, inverted{10, 10, 0, 0};
  EXPECT_TRUE(EmptyRect(&flat));
  EXPECT_TRUE(EmptyRect(&inverted));

  const struct {
    Rect a, b, expected;
    bool meet;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, true},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, true},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, false},   // touching edges
      {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}, false},  // apart
  };
  for (const auto& c : cases) {
    // Starts with nines so that the zeros expected when nothing overlaps must have been written by
    // SectRect.
    Rect out{9, 9, 9, 9};
    EXPECT_EQ(SectRect(&c.a, &c.b, &out) != 0, c.meet);
    EXPECT_TRUE(RectIs(out, c.expected.top, c.expected.left, c.expected.bottom, c.expected.right));
  }
}

TEST(QuickDrawRects, LocalToGlobalThroughTheScreenPosition) {
  CGrafPtr window = nullptr;
  // The window's Point is vertical then horizontal: local 5, 7 becomes 5 + 30 = 35 and 7 + 200 =
  // 207.
  ASSERT_EQ(QelNewWindowPort(100, 50, 32, Point{30, 200}, &window), noErr);
  // The bounds start at 10, 10 to show that they play no part in the conversion: the point comes
  // back unchanged.
  StWorld world(16, Rect{10, 10, 20, 20});
  {
    StPort current(window);
    Point pt{5, 7};
    LocalToGlobal(&pt);
    EXPECT_EQ(pt.v, 35);
    EXPECT_EQ(pt.h, 207);
    GlobalToLocal(&pt);
    EXPECT_EQ(pt.v, 5);
    EXPECT_EQ(pt.h, 7);
  }
  {
    StPort current(world.World());  // an offscreen world sits at 0, 0
    Point pt{5, 7};
    LocalToGlobal(&pt);
    EXPECT_EQ(pt.v, 5);
    EXPECT_EQ(pt.h, 7);
  }
  // Both StPort scopes have ended, so the window is no longer current when it goes.
  QelDisposeWindowPort(window);
}

}  // namespace
