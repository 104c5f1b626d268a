// The frame queries a host reads an image through: what they report of each frame (its
// rectangle moved to its display position, delay, disposal, depth, mask, input flag), the
// looping and the frame shown, and their refusals, which never throw.
#include <gtest/gtest.h>

#include <qel/QelPluginHost.h>

#include "ImageTestSupport.h"
#include "StubPlugin.h"

namespace {

// Compares the edges one by one, because expected and reported rectangles must agree in position
// as well as size.
bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Frame 0 gets no setter calls while frame 1 gets several, so one image shows both the defaults
// and the set values, and a setter that touched the wrong frame would show up in frame 0's
// answers.
TEST(HostQueries, ReportEachFrameAsTheDecoderLeftIt) {
  TestImage image;
  SInt16 index = -1;
  // Rect lists top, left, bottom, right, so part is 4 rows high and 5 columns wide. The unequal
  // sides let a swap of the two axes show.
  const Rect whole = {0, 0, 8, 8}, part = {0, 0, 4, 5};
  ASSERT_EQ(image.AddNewFrame(whole, 16, nullptr, 0, index), noErr);
  // The fourth argument is 1 here and 0 for frame 0; hasMask below must report that difference.
  ASSERT_EQ(image.AddNewFrame(part, 32, nullptr, 1, index), noErr);
  image.SetFrameDisplayPos(1, Point{2, 3});  // v 2, h 3
  image.SetFrameDelay(1, 50);                // half a second: 30 ticks
  image.SetFrameDisposalMethod(1, QelImagePlugin::kDisposeToBackground);
  image.SetFrameUserInput(1, 1);
  image.SetLooping(1, 4);

  SInt16 count = -1;
  ASSERT_EQ(QelPluginCountObjectFrames(&image, &count), noErr);
  EXPECT_EQ(count, 2);
  // The outputs start at values that differ from the expected answers, so a query that returned
  // noErr without writing them would fail.
  Boolean looping = 0;
  SInt16 loops = -1;
  ASSERT_EQ(QelPluginGetObjectLooping(&image, &looping, &loops), noErr);
  EXPECT_EQ(looping, 1);
  EXPECT_EQ(loops, 4);

  QelPluginFrameInfo info;
  ASSERT_EQ(QelPluginGetObjectFrameInfo(&image, 0, &info), noErr);
  EXPECT_TRUE(SameRect(info.bounds, whole));
  EXPECT_EQ(info.delayTicks, 0u);
  EXPECT_EQ(info.disposal, kDisposeNone);
  EXPECT_EQ(info.depth, 16);
  EXPECT_EQ(info.hasMask, 0);
  EXPECT_EQ(info.userInput, 0);

  ASSERT_EQ(QelPluginGetObjectFrameInfo(&image, 1, &info), noErr);
  // The position is added to both corners: top 0 + 2, left 0 + 3, bottom 4 + 2 = 6, right 5 + 3 =
  // 8.
  const Rect placed = {2, 3, 6, 8};
  EXPECT_TRUE(SameRect(info.bounds, placed))
      << info.bounds.top << "," << info.bounds.left << "," << info.bounds.bottom << "," << info.bounds.right;
  EXPECT_EQ(info.delayTicks, 30u);
  EXPECT_EQ(info.disposal, kDisposeToBackground);
  EXPECT_EQ(info.depth, 32);
  EXPECT_EQ(info.hasMask, 1);
  EXPECT_EQ(info.userInput, 1);

  // A frame whose world was taken away keeps its position, with nothing in it.
  image.SetFrameGWorld(1, nullptr);
  // info still holds bottom 6 and right 8 from the last query, so the empty rectangle at (2, 3)
  // passes only if the query writes the edges again.
  ASSERT_EQ(QelPluginGetObjectFrameInfo(&image, 1, &info), noErr);
  EXPECT_EQ(info.bounds.top, 2);
  EXPECT_EQ(info.bounds.left, 3);
  EXPECT_EQ(info.bounds.bottom, 2);
  EXPECT_EQ(info.bounds.right, 3);
}

// The answer depends on fCurFrame, on fRenderingDone and on the number of frames; the steps below
// change one of these at a time.
TEST(HostQueries, CurrentFrameIsTheOneADisplayDraws) {
  TestImage image;
  SInt16 shown = 99;
  ASSERT_EQ(QelPluginGetObjectCurrentFrame(&image, &shown), noErr);
  EXPECT_EQ(shown, -1) << "no frame yet";

  SInt16 index = -1;
  const Rect bounds = {0, 0, 2, 2};
  ASSERT_EQ(image.AddNewFrame(bounds, 16, nullptr, 0, index), noErr);
  ASSERT_EQ(image.AddNewFrame(bounds, 16, nullptr, 0, index), noErr);
  // Set directly, since TestImage's Render is empty and no playback moves the frame. The decode
  // flag has not been set yet, so the query must not return this 1.
  image.fCurFrame = 1;
  ASSERT_EQ(QelPluginGetObjectCurrentFrame(&image, &shown), noErr);
  EXPECT_EQ(shown, 0) << "frame 0 is shown until the decode has ended";
  image.fRenderingDone = 1;
  ASSERT_EQ(QelPluginGetObjectCurrentFrame(&image, &shown), noErr);
  EXPECT_EQ(shown, 1);
  // With two frames the valid indexes are 0 and 1, so 2 is the first one outside.
  image.fCurFrame = 2;  // past the list: nothing is drawn
  ASSERT_EQ(QelPluginGetObjectCurrentFrame(&image, &shown), noErr);
  EXPECT_EQ(shown, -1);
}

// Ended: a still image once its decode has ended; an animation once its passes are played,
// never one that loops for ever.
TEST(HostQueries, TheAnimationHasEndedOnceNothingMoreWillBeShown) {
  struct TCase {
    const char* what;
    bool looping;
    // Read only when looping is set. There 0 means without end, as in the last row, while 2 is a
    // finite number of passes.
    SInt16 loopCount;
    bool renderingDone;
    bool animationDone;
    Boolean ended;
  };
  const TCase cases[] = {
      // clang-format off
      {"still image, decoding", false, 0, false, false, 0},
      {"still image, decoded", false, 0, true, false, 1},
      {"animation, decoding", true, 2, false, false, 0},
      {"animation, passes to play", true, 2, true, false, 0},
      {"animation, every pass played", true, 2, true, true, 1},
      {"endless animation", true, 0, true, false, 0},
      // clang-format on
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage image;
    SInt16 index = -1;
    const Rect bounds = {0, 0, 2, 2};
    ASSERT_EQ(image.AddNewFrame(bounds, 16, nullptr, 0, index), noErr);
    // An animation needs a second frame to move to. The still cases keep a single frame and leave
    // the looping settings untouched.
    if (c.looping) {
      ASSERT_EQ(image.AddNewFrame(bounds, 16, nullptr, 0, index), noErr);
      image.SetLooping(1, c.loopCount);
    }
    image.fRenderingDone = c.renderingDone;
    image.fAnimationDone = c.animationDone;
    // 7 is neither answer, so an output left unwritten fails in each row.
    Boolean ended = 7;
    ASSERT_EQ(QelPluginGetObjectAnimationEnded(&image, &ended), noErr);
    EXPECT_EQ(ended, c.ended);
  }
}

// Each call has one bad argument and the rest good, so a refusal can come only from the check of
// that argument.
TEST(HostQueries, RefuseBadArgumentsAndLeaveOutputsAlone) {
  TestImage image;
  SInt16 index = -1;
  const Rect bounds = {0, 0, 2, 2};
  ASSERT_EQ(image.AddNewFrame(bounds, 16, nullptr, 0, index), noErr);

  // The sentinels are shared: count stands in for the loop count and the current frame too, and
  // looping also for the ended flag. The checks at the end therefore cover several queries at
  // once.
  SInt16 count = 7;
  Boolean looping = 7;
  QelPluginFrameInfo info;
  info.depth = 77;
  EXPECT_EQ(QelPluginCountObjectFrames(nullptr, &count), paramErr);
  EXPECT_EQ(QelPluginCountObjectFrames(&image, nullptr), paramErr);
  EXPECT_EQ(QelPluginGetObjectLooping(nullptr, &looping, &count), paramErr);
  EXPECT_EQ(QelPluginGetObjectLooping(&image, nullptr, &count), paramErr);
  EXPECT_EQ(QelPluginGetObjectLooping(&image, &looping, nullptr), paramErr);
  EXPECT_EQ(QelPluginGetObjectAnimationEnded(nullptr, &looping), paramErr);
  EXPECT_EQ(QelPluginGetObjectAnimationEnded(&image, nullptr), paramErr);
  EXPECT_EQ(QelPluginGetObjectCurrentFrame(nullptr, &count), paramErr);
  EXPECT_EQ(QelPluginGetObjectCurrentFrame(&image, nullptr), paramErr);
  EXPECT_EQ(QelPluginGetObjectFrameInfo(nullptr, 0, &info), paramErr);
  EXPECT_EQ(QelPluginGetObjectFrameInfo(&image, 0, nullptr), paramErr);
  // The image has one frame, so only index 0 is valid. -1 and 1 are its nearest neighbours, and
  // the other two are the limits of SInt16.
  for (SInt16 outside : {SInt16(-1), SInt16(1), SInt16(32767), SInt16(-32768)})
    EXPECT_EQ(QelPluginGetObjectFrameInfo(&image, outside, &info), paramErr) << outside;
  EXPECT_EQ(count, 7);
  EXPECT_EQ(looping, 7);
  EXPECT_EQ(info.depth, 77);
}

// For a plugin of another kind the general queries succeed with neutral answers: no frames, no
// looping, shown frame -1. Frame information is refused instead, because even index 0 names no
// frame.
TEST(HostQueries, AnObjectThatIsNotAnImageHasNoFrames) {
  StubPlugin other;
  SInt16 count = 7, loops = 7, shown = 7;
  Boolean looping = 7;
  QelPluginFrameInfo info;
  EXPECT_EQ(QelPluginCountObjectFrames(&other, &count), noErr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(QelPluginGetObjectLooping(&other, &looping, &loops), noErr);
  EXPECT_EQ(looping, 0);
  EXPECT_EQ(loops, 0);
  EXPECT_EQ(QelPluginGetObjectCurrentFrame(&other, &shown), noErr);
  EXPECT_EQ(shown, -1);
  Boolean ended = 7;
  EXPECT_EQ(QelPluginGetObjectAnimationEnded(&other, &ended), noErr);
  EXPECT_EQ(ended, 0) << "not before its decode has ended";
  // Setting this flag alone turns the answer to 1; fAnimationDone plays no part for an object
  // without frames.
  other.fRenderingDone = 1;
  EXPECT_EQ(QelPluginGetObjectAnimationEnded(&other, &ended), noErr);
  EXPECT_EQ(ended, 1) << "nothing to play";
  EXPECT_EQ(QelPluginGetObjectFrameInfo(&other, 0, &info), paramErr);
}

}  // namespace
