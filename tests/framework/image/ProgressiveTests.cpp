// Progressive drawing while the test decoder decodes: only the band of reported rows reaches
// the window, nothing when no row changed, the whole frame once rendering has finished, and a
// host rectangle above or below the port draws nothing and keeps the band.
#include <gtest/gtest.h>

#include "AnimHarness.h"

namespace {

const Rgb kGreen = {0, 255, 0};  // the window; the image holds no green
const Rgb kRed = {255, 0, 0};
const Rgb kBlue = {0, 0, 255};
const Rgb kWhite = {255, 255, 255};

// Rows [from, to) of the image, shown at host (4, 4), all of one colour in the window?
bool ImageRowsAre(const Window& w, int from, int to, Rgb color) {
  for (int v = from; v < to; ++v)
    for (int h = 0; h < 16; ++h)
      if (!(w.At(4 + h, 4 + v) == color)) return false;
  return true;
}

}  // namespace

TEST(ProgressiveDrawing, OnlyTheReportedBandIsDrawnWhileDecoding) {
  Window window(40, 40, kGreen);
  const Rect host = {4, 4, 20, 20};
  const Rect imageRect = {0, 0, 16, 16};
  AnimObject anim;
  anim.SetDisplayFlags(kDisplayProgressive);
  const AnimServices& s = Services();

  const OSErr decoded = anim.Decode([&](QelPluginRef object) {
    s.SetObjectDisplayRect(object, &imageRect);
    const SInt16 frame = AddFrame(object, imageRect);

    anim.Display(host);  // a frame, but no row reported yet
    EXPECT_TRUE(window.OnlyChangedInside({0, 0, 0, 0}, kGreen)) << "nothing is drawn before a row changed";

    WriteRows(object, frame, 3, 6, kRed);
    anim.Display(host);
    EXPECT_TRUE(ImageRowsAre(window, 3, 6, kRed));
    EXPECT_TRUE(window.OnlyChangedInside({4 + 3, 4, 4 + 6, 20}, kGreen)) << "only the band";
    EXPECT_EQ(anim.State().invalTop, -1) << "drawing empties the band";

    WriteRows(object, frame, 6, 8, kBlue, false);  // written but not reported
    anim.Display(host);
    EXPECT_TRUE(ImageRowsAre(window, 6, 8, kGreen)) << "no row reported since the last draw";

    s.InvalImageRow(object, 10);  // row 10 of the frame is still white
    for (const Rect& away : {Rect{-100, 4, -84, 20}, Rect{50, 4, 66, 20}}) {
      anim.Display(away);  // wholly above, then wholly below the port
      EXPECT_TRUE(window.OnlyChangedInside({7, 4, 10, 20}, kGreen));
      EXPECT_EQ(anim.State().invalTop, 10) << "the band is kept";
      EXPECT_EQ(anim.State().invalBottom, 11);
    }
    anim.Display(host);
    EXPECT_TRUE(ImageRowsAre(window, 10, 11, kWhite)) << "the kept band is drawn when the image is in view";
    EXPECT_TRUE(window.OnlyChangedInside({7, 4, 15, 20}, kGreen));
    EXPECT_TRUE(ImageRowsAre(window, 11, 16, kGreen));

    s.InvalImageRow(object, 12);
    anim.Display({4, -100, 20, -84});  // wholly to the left: still goes through the copy
    EXPECT_EQ(anim.State().invalTop, -1);
    EXPECT_TRUE(ImageRowsAre(window, 12, 13, kGreen));
  });
  EXPECT_EQ(decoded, noErr);

  window.Fill(kGreen);
  anim.Display(host);  // rendering has finished: the whole frame, though no row changed
  EXPECT_TRUE(ImageRowsAre(window, 0, 3, kWhite));
  EXPECT_TRUE(ImageRowsAre(window, 3, 6, kRed));
  EXPECT_TRUE(ImageRowsAre(window, 6, 8, kBlue));
  EXPECT_TRUE(ImageRowsAre(window, 8, 16, kWhite));
  EXPECT_TRUE(window.OnlyChangedInside(host, kGreen));
}

TEST(ProgressiveDrawing, WithoutTheFlagTheWholeFrameIsDrawnWhileDecoding) {
  Window window(40, 40, kGreen);
  const Rect host = {4, 4, 20, 20};
  const Rect imageRect = {0, 0, 16, 16};
  AnimObject anim;
  const AnimServices& s = Services();
  anim.Decode([&](QelPluginRef object) {
    s.SetObjectDisplayRect(object, &imageRect);
    const SInt16 frame = AddFrame(object, imageRect);
    WriteRows(object, frame, 0, 2, kRed, false);
    anim.Display(host);
    EXPECT_TRUE(ImageRowsAre(window, 0, 2, kRed));
    EXPECT_TRUE(ImageRowsAre(window, 2, 16, kWhite));
  });
}
