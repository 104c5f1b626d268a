// Drawing of still frames in-process: masks of both kinds, placement by the display flags, a
// frame's display position, and frames or images that have nothing to draw.
#include <gtest/gtest.h>

#include "ImageTestSupport.h"

namespace {

const Rgb kGreen = {0, 255, 0};
const Rgb kRed = {255, 0, 0};
const Rgb kBlue = {0, 0, 255};

// A rendered image of one 16-bit frame of the given size, filled with a colour.
void MakeImage(TestImage& image, SInt16 width, SInt16 height, Rgb color, UInt16 maskDepth = 0) {
  const Rect bounds = {0, 0, height, width};
  image.SetDisplayRect(bounds);
  SInt16 index;
  ASSERT_EQ(image.AddNewFrame(bounds, 16, nullptr, maskDepth, index), noErr);
  Fill16(image.GetFrameGWorld(index), bounds, Pixel16(color));
  image.fRenderingDone = 1;
}

}  // namespace

// A deep mask blends by its level: black shows the frame, white the window, grey between. A
// one-bit mask selects.
TEST(ImageDrawing, MasksOfBothKinds) {
  {
    Window window(10, 10, kGreen);
    TestImage image;
    MakeImage(image, 3, 1, kRed, 16);
    PixMapHandle mask = GetGWorldPixMap(image.GetFrameMaskGWorld(0));
    SetPixel16(mask, 0, 0, 0x0000);
    SetPixel16(mask, 1, 0, 0x4210);  // level 16 of 31
    SetPixel16(mask, 2, 0, 0x7FFF);
    image.Display({2, 2, 8, 8}, 0);
    EXPECT_EQ(window.At(2, 2), kRed);
    EXPECT_EQ(window.At(4, 2), kGreen);
    const Rgb blend = window.At(3, 2);
    EXPECT_NEAR(blend.r, 255 * 15 / 31, 10) << blend;
    EXPECT_NEAR(blend.g, 255 * 16 / 31, 10) << blend;
    EXPECT_TRUE(window.OnlyChangedInside({2, 2, 3, 5}, kGreen));
  }
  {
    Window window(10, 10, kGreen);
    TestImage image;
    MakeImage(image, 3, 1, kRed, 1);
    PixMapHandle mask = GetGWorldPixMap(image.GetFrameMaskGWorld(0));
    ASSERT_EQ((*mask)->pixelSize, 1);
    *reinterpret_cast<uint8_t*>(GetPixBaseAddr(mask)) = 0xA0;  // columns 0 and 2 black
    image.Display({0, 0, 5, 5}, 0);
    EXPECT_EQ(window.At(0, 0), kRed);
    EXPECT_EQ(window.At(1, 0), kGreen);
    EXPECT_EQ(window.At(2, 0), kRed);
  }
}

TEST(ImageDrawing, PlacedByTheDisplayFlags) {
  Window window(20, 20, kGreen);
  TestImage image;
  MakeImage(image, 2, 2, kRed);
  image.SetDisplayFlags(kDisplayScale);  // stretched onto the host's rectangle
  image.Display({3, 4, 7, 12}, 0);
  EXPECT_TRUE(window.OnlyChangedInside({3, 4, 7, 12}, kGreen));
  EXPECT_EQ(window.At(4, 3), kRed);
  EXPECT_EQ(window.At(11, 6), kRed);

  window.Fill(kGreen);
  image.SetDisplayFlags(kDisplayCenterHorizontally | kDisplayCenterVertically);
  image.Display({0, 0, 10, 10}, 0);
  EXPECT_TRUE(window.OnlyChangedInside({4, 4, 6, 6}, kGreen));
  EXPECT_EQ(window.At(5, 5), kRed);
  EXPECT_EQ(image.fDisplayed, 1);
}

// A still frame at a display position lands there with all of its own pixels.
TEST(ImageDrawing, StillFrameAtItsDisplayPosition) {
  Window window(20, 20, kGreen);
  TestImage image;
  MakeImage(image, 6, 6, kRed);
  SetPixel16(GetGWorldPixMap(image.GetFrameGWorld(0)), 0, 0, Pixel16(kBlue));
  image.SetFrameDisplayPos(0, {2, 3});  // v, h
  image.Display({1, 1, 7, 7}, 0);
  EXPECT_EQ(window.At(1 + 3, 1 + 2), kBlue) << "the frame's first pixel at its position";
  EXPECT_EQ(window.At(1 + 3 + 5, 1 + 2 + 5), kRed) << "and its last one";
  EXPECT_TRUE(window.OnlyChangedInside({3, 4, 9, 10}, kGreen));
}

// A frame smaller than the image lands at its display position within the image's place,
// scaled with the image, in the still path and in the animated one alike.
TEST(ImageDrawing, SmallerFrameAtItsPositionScalesWithTheImage) {
  struct TCase {
    UInt32 flags;
    Rect host;
    Rect expected;  // where the 4x4 frame at (2, 2) of the 8x8 image lands
  };
  const TCase cases[] = {
      {0, {0, 0, 8, 8}, {2, 2, 6, 6}},
      {0, {3, 3, 19, 19}, {5, 5, 9, 9}},
      {kDisplayScale, {0, 0, 16, 16}, {4, 4, 12, 12}},
      {kDisplayScale, {1, 1, 17, 17}, {5, 5, 13, 13}},
  };
  for (unsigned char looping : {0, 1}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "looping " << int{looping} << " flags " << c.flags << " host " << c.host.left
                                      << "," << c.host.top);
      Window window(20, 20, kGreen);
      TestImage image;
      MakeImage(image, 8, 8, kBlue);
      const Rect small = {0, 0, 4, 4};
      SInt16 index;
      ASSERT_EQ(image.AddNewFrame(small, 16, nullptr, 0, index), noErr);
      Fill16(image.GetFrameGWorld(index), small, Pixel16(kRed));
      image.SetFrameDisplayPos(index, {2, 2});
      image.fCurFrame = index;
      image.SetLooping(looping, 0);
      image.SetDisplayFlags(c.flags);
      image.Display(c.host, 0);

      const Rect& r = c.expected;
      EXPECT_EQ(window.At(r.left, r.top), kRed);
      EXPECT_EQ(window.At(r.right - 1, r.bottom - 1), kRed);
      EXPECT_NE(window.At(r.left - 1, r.top), kRed);
      EXPECT_NE(window.At(r.left, r.top - 1), kRed);
      EXPECT_NE(window.At(r.right, r.bottom - 1), kRed);
      EXPECT_NE(window.At(r.right - 1, r.bottom), kRed);
      if (!looping) {
        EXPECT_TRUE(window.OnlyChangedInside(r, kGreen)) << "only the frame is drawn";
      }
    }
  }
}

TEST(ImageDrawing, NothingToDraw) {
  Window window(10, 10, kGreen);
  {
    TestImage image;  // no frame at all
    image.Display({0, 0, 10, 10}, 0);
    EXPECT_TRUE(window.OnlyChangedInside({0, 0, 0, 0}, kGreen));
  }
  for (unsigned char looping : {0, 1}) {
    TestImage image;
    MakeImage(image, 4, 4, kRed, 16);
    image.SetLooping(looping, 0);
    image.SetFrameGWorld(0, nullptr);  // a frame whose world was taken away
    image.Display({0, 0, 10, 10}, 0);
    image.InvalidateRow(1);
    image.SetDisplayFlags(kDisplayProgressive);
    image.Display({0, 0, 10, 10}, 0);
    EXPECT_TRUE(window.OnlyChangedInside({0, 0, 0, 0}, kGreen)) << "looping " << int{looping};
  }
  {
    TestImage image;
    MakeImage(image, 4, 4, kRed);
    image.fCurFrame = 3;  // beyond the list
    image.Display({0, 0, 10, 10}, 0);
    EXPECT_TRUE(window.OnlyChangedInside({0, 0, 0, 0}, kGreen));
  }
}
