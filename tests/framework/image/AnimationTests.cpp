// Animation through the multi-frame test decoder, with the tick count set by the test: frame
// timing and the loop count, disposal to the background and to the previous state, clicks on
// frames that wait for input, and the first frame shown while decoding.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "AnimHarness.h"

namespace {

const Rgb kRed = {255, 0, 0};
const Rgb kGreen = {0, 255, 0};
const Rgb kBlue = {0, 0, 255};
const Rgb kWhite = {255, 255, 255};
const Rgb kBlack = {0, 0, 0};  // the window between draws; no frame holds black
const Rgb kColors[] = {kRed, kGreen, kBlue};

const Rect kImage = {0, 0, 8, 8};
const Rect kHost = {0, 0, 8, 8};

struct StTicks {
  ~StTicks() { QelUseRealTickCount(); }
};

// Three full frames of red, green and blue with these delays, looping loopCount times.
void ThreeFrames(QelPluginRef object, const std::vector<UInt16>& delays, SInt16 loopCount) {
  const AnimServices& s = Services();
  s.SetObjectDisplayRect(object, &kImage);
  for (int i = 0; i < 3; ++i) {
    const SInt16 frame = AddSolidFrame(object, kImage, kColors[i]);
    s.SetFrameDelay(object, frame, delays[static_cast<size_t>(i)]);
  }
  s.SetImageLooping(object, 1, loopCount);
}

// Sets columns 0 and 1 of every row of a one-bit mask of four columns (opaque), clears 2 and 3.
void OpaqueLeftHalf(GWorldPtr mask) {
  PixMapHandle pixels = GetGWorldPixMap(mask);
  ASSERT_TRUE(LockPixels(pixels));
  ASSERT_EQ((*pixels)->pixelSize, 1);
  UInt8* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pixels));
  const SInt32 rowBytes = GetPixRowBytes(pixels);
  for (int row = 0; row < (*pixels)->bounds.bottom; ++row) base[row * rowBytes] = 0xC0;
  UnlockPixels(pixels);
}

// Which frame the window shows at its centre: 0 to 2, or -1 when nothing was drawn.
int Shown(const Window& w) {
  const Rgb c = w.At(4, 4);
  for (int i = 0; i < 3; ++i)
    if (c == kColors[i]) return i;
  return -1;
}

}  // namespace

// A host that erased its window with colours of its own still sees the frames' colours: the
// copy to the port runs in black and white, and the host's colours are put back after it.
TEST(Animation, FramesShowTheirColoursWhateverColoursTheHostErasedWith) {
  StTicks ticks;
  Window window(8, 8, kBlack);
  AnimObject anim;
  ASSERT_EQ(anim.Decode([](QelPluginRef object) {
    const AnimServices& s = Services();
    s.SetObjectDisplayRect(object, &kImage);
    const Rgb colors[] = {kWhite, kBlack, kRed};
    for (const Rgb& color : colors) s.SetFrameDelay(object, AddSolidFrame(object, kImage, color), 10);
    s.SetImageLooping(object, 1, 1);
  }),
            noErr);
  const RGBColor hostFore = {0, 0x8000, 0};
  const RGBColor hostBack = {0x8000, 0x8000, 0x8000};
  const Rgb expected[] = {kWhite, kBlack, kRed};
  QelSetTickCount(100);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    RGBForeColor(&hostFore);
    RGBBackColor(&hostBack);
    // The first idle call shows frame 0 again and starts its delay of 6 ticks.
    if (k == 0) {
      EXPECT_EQ(anim.Display(kHost), noErr);
    }
    QelSetTickCount(100 + UInt32(6 * k));
    EXPECT_EQ(anim.Idle(kHost), noErr);
    EXPECT_EQ(window.At(4, 4), expected[k]);
    RGBColor fore;
    RGBColor back;
    GetForeColor(&fore);
    GetBackColor(&back);
    EXPECT_EQ(fore.green, hostFore.green);
    EXPECT_EQ(fore.red, hostFore.red);
    EXPECT_EQ(back.red, hostBack.red);
    EXPECT_EQ(back.blue, hostBack.blue);
  }
}

// Delays of 10, 20 and 30 hundredths are 6, 12 and 18 ticks, each counted from the moment its
// frame was drawn; after two passes the animation stops on the last frame.
TEST(Animation, ThreeFramesWithDelaysAndALoopCount) {
  StTicks ticks;
  Window window(8, 8, kBlack);
  AnimObject anim;
  ASSERT_EQ(anim.Decode([](QelPluginRef object) { ThreeFrames(object, {10, 20, 30}, 2); }), noErr);
  QelSetTickCount(1000);
  anim.Idle(kHost);
  EXPECT_EQ(Shown(window), -1) << "nothing before the first Display";
  anim.Display(kHost);
  EXPECT_EQ(Shown(window), 0);

  struct Step {
    UInt32 tick;
    int shown;  // -1: nothing drawn
    UInt32 next;
  };
  const Step steps[] = {
      // clang-format off
      {1000, 0, 1006}, {1005, -1, 1006}, {1006, 1, 1018}, {1017, -1, 1018}, {1018, 2, 1036},
      {1036, 0, 1042}, {1042, 1, 1054}, {1054, 2, 1072},  {1072, -1, 1072}, {9000, -1, 1072},
      // clang-format on
  };
  // The host's query for the end, through the bundle's entry point: ended only once the last
  // frame of the second pass is up.
  auto ended =
      reinterpret_cast<QelPluginGetObjectAnimationEndedProc>(AnimBundle().Symbol("QelPluginGetObjectAnimationEnded"));
  ASSERT_NE(ended, nullptr);
  for (const Step& step : steps) {
    window.Fill(kBlack);
    QelSetTickCount(step.tick);
    EXPECT_EQ(anim.Idle(kHost), noErr);
    EXPECT_EQ(Shown(window), step.shown) << "tick " << step.tick;
    EXPECT_EQ(anim.State().nextFrameTime, step.next) << "tick " << step.tick;
    Boolean hasEnded = 7;
    ASSERT_EQ(ended(anim.object, &hasEnded), noErr);
    EXPECT_EQ(hasEnded, step.tick >= 1054 ? 1 : 0) << "tick " << step.tick;
  }
  const QelTestAnimState state = anim.State();
  EXPECT_EQ(state.animationDone, 1);
  EXPECT_EQ(state.loopsDone, 2);
  EXPECT_EQ(state.curFrame, 0);
}

TEST(Animation, IdleLongAfterShowsOneFramePerCall) {
  StTicks ticks;
  Window window(8, 8, kBlack);
  AnimObject anim;
  ASSERT_EQ(anim.Decode([](QelPluginRef object) { ThreeFrames(object, {10, 10, 10}, 0); }), noErr);
  QelSetTickCount(50);
  anim.Display(kHost);
  QelSetTickCount(100000);
  const int expected[] = {0, -1, -1};
  for (int e : expected) {
    window.Fill(kBlack);
    anim.Idle(kHost);
    EXPECT_EQ(Shown(window), e);
  }
  EXPECT_EQ(anim.State().curFrame, 1);
  EXPECT_EQ(anim.State().animationDone, 0) << "a loop count of 0 is not reached after one pass";
}

TEST(Animation, FirstFrameIsShownWhileDecoding) {
  StTicks ticks;
  QelSetTickCount(10);
  Window window(8, 8, kBlack);
  AnimObject anim;
  const AnimServices& s = Services();
  anim.Decode([&](QelPluginRef object) {
    ThreeFrames(object, {1, 1, 1}, 0);
    s.SetImageCurFrame(object, 2);
    anim.Display(kHost);
    EXPECT_EQ(Shown(window), 0) << "frame 0 until the decode has ended";
    window.Fill(kBlack);
    QelSetTickCount(1000);
    anim.Idle(kHost);
    EXPECT_EQ(Shown(window), -1) << "no animation before the decode has ended";
    EXPECT_EQ(s.GetImageCurFrame(object), 2);
  });
  anim.Display(kHost);
  EXPECT_EQ(Shown(window), 2);
}

// Frame 0 fills the image with red; frame 1 (blue, 4 x 4 at 2, 2) is disposed of to the
// background, with or without a mask (deep or of one bit) whose left half is opaque. What
// frame 1's area holds in the composition after it was shown.
TEST(Animation, DisposalToBackground) {
  struct Case {
    const char* name;
    signed char method;
    UInt16 maskDepth;  // 0: no mask
    bool colorSet;
    Rgb opaqueAfter, clearAfter;  // frame 1's opaque and transparent halves
  };
  const Rgb kTeal = {0, 128, 255};
  const Rgb teal = Through16(kTeal);
  const Case cases[] = {
      // clang-format off
      {"no mask, white", 2, 0, false, kWhite, kWhite},
      {"no mask, colour set", 2, 0, true, teal, teal},
      {"no mask, method -1", -1, 0, true, teal, teal},
      {"mask, white", 2, 16, false, kWhite, kWhite},
      {"mask, colour set", 2, 16, true, teal, kWhite},
      {"1-bit mask, white", 2, 1, false, kWhite, kWhite},
      {"1-bit mask, colour set", 2, 1, true, teal, kWhite},
      {"1-bit mask, no disposal", 0, 1, true, kBlue, kRed},
      {"no disposal", 0, 16, true, kBlue, kRed},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StTicks ticks;
    Window window(8, 8, kBlack);
    AnimObject anim;
    const AnimServices& s = Services();
    ASSERT_EQ(anim.Decode([&](QelPluginRef object) {
      s.SetObjectDisplayRect(object, &kImage);
      AddSolidFrame(object, kImage, kRed);
      SInt16 f1;
      if (c.maskDepth == 1) {
        f1 = AddFrame(object, {0, 0, 4, 4}, 1);
        WriteRows(object, f1, 0, 4, kBlue);
        OpaqueLeftHalf(s.GetFrameMaskGWorld(object, f1));
      } else {
        f1 = AddSolidFrame(object, {0, 0, 4, 4}, kBlue,
                           c.maskDepth == 16 ? std::vector<uint8_t>{0, 0, 255, 255} : std::vector<uint8_t>{});
      }
      s.SetFrameDisplayPos(object, f1, {2, 2});
      s.SetFrameDisposalMethod(object, f1, c.method);
      AddSolidFrame(object, {0, 0, 1, 1}, kGreen);
      if (c.colorSet) {
        const RGBColor color = ToRGBColor(kTeal);
        s.SetImageBackgroundColor(object, &color);
      }
      s.SetImageLooping(object, 1, 0);
    }),
              noErr);
    QelSetTickCount(100);
    anim.Display(kHost);
    anim.Idle(kHost);  // frame 0
    anim.Idle(kHost);  // frame 1: no delays
    EXPECT_EQ(window.At(2, 2), kBlue) << "frame 1 was shown";
    EXPECT_EQ(window.At(5, 5), c.maskDepth != 0 ? kRed : kBlue) << "over frame 0 where its mask is clear";

    const GWorldPtr composition = anim.State().compositionWorld;
    ASSERT_NE(composition, nullptr);
    for (int v = 0; v < 8; ++v)
      for (int h = 0; h < 8; ++h) {
        const bool inFrame1 = v >= 2 && v < 6 && h >= 2 && h < 6;
        const Rgb want = !inFrame1 ? kRed : h < 4 ? c.opaqueAfter : c.clearAfter;
        ASSERT_EQ(WorldPixel(composition, h, v), want) << "composition at " << h << ", " << v;
      }
  }
}

// A frame disposed of to the previous state leaves the composition as it found it, also after
// a frame whose disposal to a colour changed the composition's fore colour.
TEST(Animation, DisposalToPrevious) {
  StTicks ticks;
  Window window(8, 8, kBlack);
  AnimObject anim;
  const AnimServices& s = Services();
  ASSERT_EQ(anim.Decode([&](QelPluginRef object) {
    s.SetObjectDisplayRect(object, &kImage);
    AddSolidFrame(object, kImage, kRed);
    const SInt16 f1 = AddSolidFrame(object, {0, 0, 4, 4}, kBlue, {0, 0, 255, 255});
    s.SetFrameDisplayPos(object, f1, {2, 2});
    s.SetFrameDisposalMethod(object, f1, 2);
    const SInt16 f2 = AddSolidFrame(object, {0, 0, 5, 5}, kGreen);
    s.SetFrameDisplayPos(object, f2, {1, 1});
    s.SetFrameDisposalMethod(object, f2, 3);
    AddSolidFrame(object, {0, 0, 1, 1}, kGreen);
    const RGBColor color = ToRGBColor({255, 128, 0});
    s.SetImageBackgroundColor(object, &color);
    s.SetImageLooping(object, 1, 0);
  }),
            noErr);
  QelSetTickCount(100);
  anim.Display(kHost);
  anim.Idle(kHost);  // frame 0
  anim.Idle(kHost);  // frame 1, then its area to the background colour
  const GWorldPtr composition = anim.State().compositionWorld;
  ASSERT_NE(composition, nullptr);
  std::vector<Rgb> before;
  for (int v = 0; v < 8; ++v)
    for (int h = 0; h < 8; ++h) before.push_back(WorldPixel(composition, h, v));
  ASSERT_EQ(before[2 * 8 + 2], Through16({255, 128, 0})) << "frame 1's opaque part took the colour";

  anim.Idle(kHost);  // frame 2
  EXPECT_EQ(window.At(1, 1), kGreen) << "frame 2 was shown";
  EXPECT_EQ(window.At(5, 5), kGreen);
  for (int v = 0; v < 8; ++v)
    for (int h = 0; h < 8; ++h)
      ASSERT_EQ(WorldPixel(composition, h, v), before[static_cast<size_t>(v) * 8 + h]) << h << ", " << v;
}

// A click advances a frame that waits for user input, and only such a frame.
TEST(Animation, ClickAdvancesAFrameThatWaitsForInput) {
  StTicks ticks;
  QelSetTickCount(500);
  Window window(8, 8, kBlack);
  AnimObject anim;
  const AnimServices& s = Services();
  ASSERT_EQ(anim.Decode([&](QelPluginRef object) {
    ThreeFrames(object, {0, 0, 50}, 0);
    s.SetImageLooping(object, 0, 0);  // honoured whether animated or not
    s.SetFrameUserInput(object, 1, 1);
    s.SetFrameUserInput(object, 2, 1);
  }),
            noErr);
  EXPECT_FALSE(anim.Click(kHost)) << "frame 0 does not wait for input";
  EXPECT_EQ(Shown(window), -1);
  EXPECT_EQ(anim.State().curFrame, 0);

  s.SetImageCurFrame(anim.object, 1);
  EXPECT_TRUE(anim.Click(kHost));
  EXPECT_EQ(anim.State().curFrame, 2);
  EXPECT_EQ(Shown(window), 2);
  EXPECT_EQ(anim.State().nextFrameTime, 500u + 30u) << "the new frame's delay";

  window.Fill(kBlack);
  EXPECT_TRUE(anim.Click(kHost)) << "the last frame goes round to the first";
  EXPECT_EQ(anim.State().curFrame, 0);
  EXPECT_EQ(Shown(window), 0);

  s.SetImageCurFrame(anim.object, 3);
  EXPECT_FALSE(anim.Click(kHost)) << "no such frame";
}

// A composition world that cannot be made fails the draw with its code and draws nothing; a
// saved area that cannot be made leaves the frame in place, as if it were not disposed of.
TEST(Animation, WorldsThatCannotBeMade) {
  StTicks ticks;
  StAllocationFailureOff off;
  Window window(8, 8, kBlack);
  AnimObject anim;
  const AnimServices& s = Services();
  ASSERT_EQ(anim.Decode([&](QelPluginRef object) {
    s.SetObjectDisplayRect(object, &kImage);
    AddSolidFrame(object, kImage, kRed);
    const SInt16 f1 = AddSolidFrame(object, {0, 0, 2, 2}, kBlue);
    s.SetFrameDisposalMethod(object, f1, 3);
    AddSolidFrame(object, {0, 0, 1, 1}, kGreen);
    s.SetImageLooping(object, 1, 0);
  }),
            noErr);
  QelSetTickCount(100);
  QelFailAllocationAfter(1);
  EXPECT_EQ(anim.Display(kHost), memFullErr);
  QelClearAllocationFailure();
  EXPECT_TRUE(window.OnlyChangedInside({0, 0, 0, 0}, kBlack));
  EXPECT_EQ(anim.State().compositionWorld, nullptr);

  ASSERT_EQ(anim.Display(kHost), noErr);
  anim.Idle(kHost);  // frame 0
  QelFailAllocationAfter(1);
  anim.Idle(kHost);  // frame 1, without a saved area
  QelClearAllocationFailure();
  EXPECT_EQ(window.At(0, 0), kBlue) << "frame 1 was shown";
  EXPECT_EQ(WorldPixel(anim.State().compositionWorld, 1, 1), kBlue) << "and stays in the composition";
  EXPECT_EQ(WorldPixel(anim.State().compositionWorld, 2, 2), kRed);
}

// Every pass starts from the composition's start, white: frame 0, half transparent, shows white
// in its clear half on the second pass too, not the blue frame 1 left there (browsers start each
// pass afresh).
TEST(Animation, EveryPassStartsFromWhite) {
  StTicks ticks;
  Window window(8, 8, kBlack);
  AnimObject anim;
  const AnimServices& s = Services();
  ASSERT_EQ(anim.Decode([&](QelPluginRef object) {
    s.SetObjectDisplayRect(object, &kImage);
    AddSolidFrame(object, kImage, kRed, {0, 0, 0, 0, 255, 255, 255, 255});
    AddSolidFrame(object, kImage, kBlue);
    s.SetImageLooping(object, 1, 0);
  }),
            noErr);
  QelSetTickCount(100);
  anim.Display(kHost);
  const Rgb expected[] = {kWhite, kBlue, kWhite, kBlue, kWhite};  // the right half, pass by pass
  for (size_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE("idle " + std::to_string(k));
    window.Fill(kBlack);
    EXPECT_EQ(anim.Idle(kHost), noErr);
    EXPECT_EQ(window.At(6, 3), expected[k]);
    EXPECT_EQ(window.At(1, 3), k % 2 == 0 ? kRed : kBlue);
  }
}

// The tick count wraps at 32 bits: frames keep their delays across the wrap (compared by
// difference, a frame due just after it is neither shown early nor held for ever).
TEST(Animation, DelaysHoldAcrossTheTickCountsWrap) {
  StTicks ticks;
  Window window(8, 8, kBlack);
  AnimObject anim;
  ASSERT_EQ(anim.Decode([](QelPluginRef object) { ThreeFrames(object, {10, 20, 30}, 0); }), noErr);
  QelSetTickCount(0xFFFFFFF0u);
  anim.Display(kHost);
  struct Step {
    UInt32 tick;
    int shown;  // -1: nothing drawn
    UInt32 next;
  };
  const Step steps[] = {
      // clang-format off
      {0xFFFFFFF0u, 0, 0xFFFFFFF6u}, {0xFFFFFFF5u, -1, 0xFFFFFFF6u}, {0xFFFFFFF6u, 1, 2},
      {0xFFFFFFFFu, -1, 2},          {1, -1, 2},                      {2, 2, 20},
      {19, -1, 20},                  {20, 0, 26},
      // clang-format on
  };
  for (const Step& step : steps) {
    window.Fill(kBlack);
    QelSetTickCount(step.tick);
    EXPECT_EQ(anim.Idle(kHost), noErr);
    EXPECT_EQ(Shown(window), step.shown) << "tick " << step.tick;
    EXPECT_EQ(anim.State().nextFrameTime, step.next) << "tick " << step.tick;
  }
}

// A frame without pixels (a decoder's empty frame) is still shown for its delay: the window
// shows the composition as the frame before left it, here disposed of to white.
TEST(Animation, AFrameWithoutPixelsShowsTheCompositionForItsDelay) {
  StTicks ticks;
  Window window(8, 8, kBlack);
  AnimObject anim;
  const AnimServices& s = Services();
  ASSERT_EQ(anim.Decode([&](QelPluginRef object) {
    ThreeFrames(object, {10, 20, 30}, 0);
    s.SetFrameDisposalMethod(object, 0, 2);
    s.SetFrameGWorld(object, 1, nullptr);
  }),
            noErr);
  QelSetTickCount(100);
  anim.Display(kHost);
  struct Step {
    UInt32 tick;
    int shown;  // -2: the composition's white
    UInt32 next;
  };
  const Step steps[] = {{100, 0, 106}, {106, -2, 118}, {118, 2, 136}};
  for (const Step& step : steps) {
    window.Fill(kBlack);
    QelSetTickCount(step.tick);
    EXPECT_EQ(anim.Idle(kHost), noErr);
    if (step.shown == -2) {
      EXPECT_EQ(window.At(4, 4), kWhite) << "tick " << step.tick;
    } else {
      EXPECT_EQ(Shown(window), step.shown) << "tick " << step.tick;
    }
    EXPECT_EQ(anim.State().nextFrameTime, step.next) << "tick " << step.tick;
  }
}
