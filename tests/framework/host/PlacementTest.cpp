// Where an image goes inside the host's rectangle, in the single-precision arithmetic of the
// placement functions. Rectangles are top, left, bottom, right.
#include <gtest/gtest.h>

#include "RectOps.h"
#include "plugin/QelPlugin.h"

namespace {

TEST(FrameworkPlacement, ScaleRectWithFlags) {
  struct Case {
    UInt32 flags;
    Rect image, host, expected;
  };
  const Case cases[] = {
      // clang-format off
      {0x00, {0, 0, 100, 200}, {10, 20, 310, 420}, {10, 20, 110, 220}},    // own size, top-left corner
      {0x01, {0, 0, 100, 200}, {10, 20, 310, 420}, {10, 20, 310, 420}},    // scaled to the host exactly
      {0x01, {5, 5, 6, 6}, {-10, -20, 30, 40}, {-10, -20, 30, 40}},
      {0x05, {0, 0, 100, 200}, {0, 0, 300, 300}, {0, 0, 150, 300}},        // ratio 1.5
      {0x07, {0, 0, 100, 200}, {0, 0, 300, 300}, {0, 0, 100, 200}},        // would enlarge: own size
      {0x07, {0, 0, 600, 300}, {0, 0, 300, 300}, {0, 0, 300, 150}},        // shrinking is allowed
      {0x03, {0, 0, 100, 200}, {0, 0, 300, 300}, {0, 0, 300, 300}},        // no-enlarge needs proportions
      {0x1D, {0, 0, 100, 200}, {0, 0, 300, 300}, {75, 0, 225, 300}},       // the drag's flags
      {0x05, {0, 0, 99, 99}, {0, 0, 100, 100}, {0, 0, 99, 99}},            // 100/99*99 is just under 100
      {0x05, {0, 0, 3, 7}, {0, 0, 10, 10}, {0, 0, 4, 10}},
      {0x05, {0, 0, 300, 200}, {0, 0, 200, 150}, {0, 0, 200, 133}},
      {0x05, {20, 30, 120, 230}, {0, 0, 300, 300}, {0, 0, 150, 300}},      // fitted, then moved to the host
      {0x18, {0, 0, 10, 10}, {0, 0, 11, 11}, {1, 1, 11, 11}},              // the spare pixel goes left/top
      {0x18, {0, 0, 15, 15}, {0, 0, 10, 10}, {-3, -3, 12, 12}},            // sticks out more on left/top
      {0x18, {0, 0, 10, 10}, {100, 200, 120, 230}, {105, 210, 115, 220}},
      {0x60, {0, 0, 10, 10}, {0, 0, 100, 100}, {90, 90, 100, 100}},
      {0x28, {0, 0, 10, 10}, {0, 0, 100, 100}, {0, 45, 10, 55}},           // centring wins over alignment
      {0x50, {0, 0, 10, 10}, {0, 0, 100, 100}, {45, 0, 55, 10}},
      {0x80, {0, 0, 10, 10}, {5, 5, 100, 100}, {5, 5, 15, 15}},            // progressive: no placement
      {0xFFFFFF00u, {0, 0, 10, 10}, {5, 5, 100, 100}, {5, 5, 15, 15}},     // unknown bits ignored
      {0x00, {0, 0, 10, 10}, {-32768, 32760, 0, 32767}, {-32768, 32760, -32758, -32766}},  // 16-bit move
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    Rect result = {1, 1, 1, 1};
    QelPlugin::ScaleRectWithFlags(c.flags, c.image, c.host, result);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(FrameworkPlacement, ScaleRectToFit) {
  struct Case {
    Rect bounds, rect;
    unsigned char noEnlarge;
    Rect expected;
  };
  const Case cases[] = {
      // clang-format off
      {{0, 0, 300, 300}, {0, 0, 100, 200}, 0, {0, 0, 150, 300}},
      {{0, 0, 300, 300}, {10, 20, 110, 220}, 0, {10, 20, 160, 320}},  // the top-left corner stays
      {{0, 0, 300, 300}, {0, 0, 100, 200}, 1, {0, 0, 100, 200}},
      {{0, 0, 50, 50}, {0, 0, 100, 200}, 1, {0, 0, 25, 50}},
      {{0, 0, 100, 100}, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},                 // nothing to scale
      {{0, 0, 100, 100}, {0, 0, 0, 0}, 1, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
      {{0, 0, 100, 100}, {0, 0, 10, 0}, 0, {0, 0, 100, 0}},              // no width: fitted by height
      {{0, 0, 100, 100}, {0, 0, 0, 10}, 0, {0, 0, 0, 100}},              // no height: fitted by width
      {{0, 0, 100, 100}, {0, 0, 10, 0}, 1, {0, 0, 10, 0}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rect) + " in " + testing::PrintToString(c.bounds));
    Rect rect = c.rect;
    QelPlugin::ScaleRectToFit(c.bounds, rect, c.noEnlarge);
    EXPECT_EQ(rect, c.expected);
  }
}

TEST(FrameworkPlacement, CenterRect) {
  struct Case {
    Rect host, rect, expected;
  };
  const Case cases[] = {
      // clang-format off
      {{0, 0, 11, 11}, {0, 0, 10, 10}, {1, 1, 11, 11}},
      {{0, 0, 10, 10}, {0, 0, 15, 15}, {-3, -3, 12, 12}},
      {{10, 20, 110, 220}, {500, 500, 520, 540}, {50, 100, 70, 140}},
      {{0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}},
      // clang-format on
  };
  for (const Case& c : cases) {
    Rect rect = c.rect;
    QelPlugin::CenterRect(c.host, rect);
    EXPECT_EQ(rect, c.expected);
  }
}

}  // namespace
