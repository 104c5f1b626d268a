// A host that calls the decoder services through the bundle, as a C program does: the
// throwing ones answer it neutrally (after the decode, and from inside its own callbacks during
// one) instead of ending its process, while a decoder calling them still gets the code, and
// the frame queries tell the host what it wanted to know.
#include <gtest/gtest.h>

#include "AnimHarness.h"

namespace {

const Rect kImage = {0, 0, 4, 4};
const Rgb kRed = {255, 0, 0};

TEST(ServicesFromHost, ThrowingServicesAnswerAHostAndThrowToTheDecoder) {
  const AnimServices& s = Services();
  AnimObject anim;
  int callbackCalls = 0;
  anim.host.onGetData = [&](TestHost& host) {
    // Inside a decode, but host code: no frame 3, and no exception through the host.
    ++callbackCalls;
    EXPECT_EQ(s.GetFrameGWorld(host.Object(), 3), nullptr);
    s.SetFrameDelay(host.Object(), 3, 10);
  };
  ASSERT_EQ(anim.Decode([&](QelPluginRef object) {
    s.SetObjectDisplayRect(object, &kImage);
    AddSolidFrame(object, kImage, kRed);
  }),
            noErr);
  EXPECT_GT(callbackCalls, 0);

  // After the decode: frame 1 of a one-frame image does not exist.
  EXPECT_EQ(s.GetFrameGWorld(anim.object, 1), nullptr);
  EXPECT_EQ(s.GetFrameMaskGWorld(anim.object, -1), nullptr);
  s.SetFrameDelay(anim.object, 1, 10);
  s.SetFrameDisposalMethod(anim.object, 1, 2);
  EXPECT_NE(s.GetFrameGWorld(anim.object, 0), nullptr);

  const QelEntryPoints& entry = AnimBundle();
  SInt16 count = 0;
  ASSERT_EQ(entry.CountObjectFrames(anim.object, &count), noErr);
  EXPECT_EQ(count, 1);
  QelPluginFrameInfo info;
  ASSERT_EQ(entry.GetObjectFrameInfo(anim.object, 0, &info), noErr);
  EXPECT_EQ(info.bounds.bottom, 4);
  EXPECT_EQ(info.bounds.right, 4);
  EXPECT_EQ(info.delayTicks, 0u);
  EXPECT_EQ(entry.GetObjectFrameInfo(anim.object, 1, &info), paramErr);

  // The decoder itself gets the code, and the decode ends with it.
  AnimObject second;
  EXPECT_EQ(second.Decode([&](QelPluginRef object) {
    s.SetObjectDisplayRect(object, &kImage);
    AddSolidFrame(object, kImage, kRed);
    s.GetFrameGWorld(object, 1);
    ADD_FAILURE() << "the service did not throw to the decoder";
  }),
            paramErr);
}

}  // namespace
