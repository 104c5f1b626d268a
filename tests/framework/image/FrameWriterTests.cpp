// The frame writer: frames made from a frameSpec within the shared budget (whole or not at all),
// the pixels locked for the writer's life and their state put back, rows of every kind
// written and clipped, bands reported in image rows, aside frames, flattening, and the C
// functions' codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <qelplatform/MacMemory.h>
#include <qelplatform/QelPlatformHost.h>

#include "ImageTestSupport.h"
#include "image/FrameLimits.h"
#include "image/QelFrameWriter.h"
#include "image/StGWorldSetter.h"

namespace {

TFrameSpec FrameSpecOf(SInt16 width, SInt16 height, UInt16 depth = 16, UInt16 maskDepth = 0) {
  TFrameSpec frameSpec;
  frameSpec.fWidth = width;
  frameSpec.fHeight = height;
  frameSpec.fDepth = depth;
  frameSpec.fMaskDepth = maskDepth;
  return frameSpec;
}

bool Locked(GWorldPtr world) { return (GetPixelsState(GetGWorldPixMap(world)) & pixelsLocked) != 0; }

}  // namespace

TEST(FrameWriter, MakesTheFrameTheSpecDescribes) {
  TestImage image;
  TFrameSpec frameSpec = FrameSpecOf(5, 3, 32, 8);
  frameSpec.fPosition = Point{4, 7};
  frameSpec.fDelayTicks = 42;
  frameSpec.fDisposal = QelImagePlugin::kDisposeToPrevious;
  frameSpec.fUserInput = 1;
  StFrameWriter writer(image, frameSpec);
  EXPECT_EQ(writer.Index(), 0);
  EXPECT_EQ(image.fFrameCount, 1);
  EXPECT_EQ(image.fCurFrame, 0);
  const QelImagePlugin::TFrame& frame = *image.fFrames.ItemAt(0);
  EXPECT_EQ(frame.fDisplayPos.v, 4);
  EXPECT_EQ(frame.fDisplayPos.h, 7);
  EXPECT_EQ(frame.fDelay, 42);
  EXPECT_EQ(frame.fDisposalMethod, QelImagePlugin::kDisposeToPrevious);
  EXPECT_EQ(frame.fUserInput, 1);
  EXPECT_EQ(frame.fTransparent, 1);
  EXPECT_EQ(writer.Image().pixelSize, 32);
  ASSERT_NE(writer.Mask(), nullptr);
  EXPECT_EQ(writer.Mask()->pixelSize, 8);
  EXPECT_EQ(writer.Width(), 5);
  EXPECT_EQ(writer.Height(), 3);
  EXPECT_EQ(image.fFrameBufferBytes, FrameBufferBytes(5, 3, 32, 8));
  // Both worlds start white; the 8-bit mask's white is level 255: transparent.
  EXPECT_EQ(PixelAt(GetGWorldPixMap(writer.World()), 4, 2), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(GetGWorldPixMap(writer.MaskWorld()), 4, 2), (Rgb{255, 255, 255}));
}

TEST(FrameWriter, KeepsThePixelsLockedAndPutsTheirStateBack) {
  TestImage image;
  {
    StFrameWriter writer(image, FrameSpecOf(4, 4, 16, 16));
    EXPECT_TRUE(Locked(writer.World()));
    EXPECT_TRUE(Locked(writer.MaskWorld()));
  }
  GWorldPtr world = image.GetFrameGWorld(0);
  GWorldPtr mask = image.GetFrameMaskGWorld(0);
  EXPECT_FALSE(Locked(world));
  EXPECT_FALSE(Locked(mask));
  // A frame locked by someone else stays locked; and the state comes back on an unwinding.
  LockPixels(GetGWorldPixMap(world));
  EXPECT_EQ(ThrownBy([&] {
              StFrameWriter again(image, 0);
              again.WriteRGBRow(0, nullptr, 1, 5);
            }),
            paramErr);
  EXPECT_TRUE(Locked(world));
  EXPECT_FALSE(Locked(mask));
  UnlockPixels(GetGWorldPixMap(world));
  EXPECT_EQ(ThrownBy([&] { StFrameWriter none(image, 1); }), paramErr);
  EXPECT_EQ(ThrownBy([&] { StFrameWriter none(image, -1); }), paramErr);
}

TEST(FrameWriter, RefusesSpecsAndWorldsItCannotWriteAndLeavesNothing) {
  TestImage image;
  const LiveCounts before;
  struct TCase {
    TFrameSpec frameSpec;
    OSErr code;
  };
  const TCase cases[] = {
      {FrameSpecOf(0, 3), paramErr},
      {FrameSpecOf(3, -1), paramErr},
      {FrameSpecOf(3, 3, 24), paramErr},
      {FrameSpecOf(3, 3, 16, 4), paramErr},
      // 32767 pixels of 4 bytes: a row longer than the writers' 16-bit row distance.
      {FrameSpecOf(32767, 1, 32), kQelErrDecodeFailed},
      {FrameSpecOf(1, 1, 8, 0), noErr},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ThrownBy([&] { StFrameWriter writer(image, c.frameSpec); }), c.code)
        << c.frameSpec.fWidth << " x " << c.frameSpec.fHeight << " at " << c.frameSpec.fDepth;
  }
  EXPECT_EQ(image.fFrameCount, 1);
  EXPECT_EQ(image.fFrameBufferBytes, FrameBufferBytes(1, 1, 8, 0));
  image.fFrames.Clear(true);
  image.fFrameCount = 0;
  EXPECT_EQ(LiveCounts(), before);
}

TEST(FrameWriter, LaterFramesStayWithinTheBudgetTheFirstOnlyCounts) {
  TestImage image;
  // The first frame passes the budget alone (a still image may), but counts.
  image.fFrameBufferBytes = kMaxFrameBufferBytes + 1;
  TFrameSpec held = FrameSpecOf(2, 2);
  held.fAlwaysInBudget = 1;
  EXPECT_EQ(ThrownBy([&] { StFrameWriter first(image, held); }), memFullErr) << "unless the frameSpec holds it";
  { StFrameWriter first(image, FrameSpecOf(2, 2)); }
  EXPECT_EQ(image.fFrameCount, 1);
  const LiveCounts before;
  EXPECT_EQ(ThrownBy([&] { StFrameWriter later(image, FrameSpecOf(1, 1)); }), memFullErr);
  EXPECT_EQ(image.fFrameCount, 1);
  EXPECT_EQ(LiveCounts(), before);
  // Exactly to the budget is allowed, one byte past it is not.
  image.fFrameBufferBytes = kMaxFrameBufferBytes - FrameBufferBytes(4, 4, 16, 0);
  { StFrameWriter fits(image, FrameSpecOf(4, 4)); }
  EXPECT_EQ(image.fFrameBufferBytes, kMaxFrameBufferBytes);
  EXPECT_EQ(ThrownBy([&] { StFrameWriter past(image, FrameSpecOf(1, 1, 1)); }), memFullErr);
  EXPECT_EQ(image.fFrameCount, 2);
}

// Showing a frame that restores to previous saves its area of the composition in a world at
// the screen's depth (32 bits at most) until the next frame: an animation's budget holds the
// largest such area beside its frames and composition, whichever frame it belongs to.
TEST(FrameWriter, TheAreaAFrameRestoringToPreviousSavesCountsInTheBudget) {
  const SInt8 none = QelImagePlugin::kDisposeNone, previous = QelImagePlugin::kDisposeToPrevious;
  const UInt64 frame = FrameBufferBytes(100, 100, 8, 0);
  const UInt64 composition = CompositionBytes(100, 100);
  const UInt64 saved = FrameBufferBytes(100, 100, 32, 0);
  struct TCase {
    const char* what;
    SInt8 first, second;
    UInt64 budget;
    OSErr secondMade;
  };
  const TCase cases[] = {
      {"the second frame's area, exactly within", none, previous, 2 * frame + composition + saved, noErr},
      {"the second frame's area, one byte past", none, previous, 2 * frame + composition + saved - 1, memFullErr},
      {"the first frame's area counts once the image animates", previous, none, 2 * frame + composition + saved - 1,
       memFullErr},
      {"no frame restores to previous: nothing saved", none, none, 2 * frame + composition, noErr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    QelSetFrameBufferBudget(static_cast<SInt64>(c.budget));
    TestImage image;
    image.fDisplayRect = Rect{0, 0, 100, 100};
    TFrameSpec frameSpec = FrameSpecOf(100, 100, 8);
    frameSpec.fDisposal = c.first;
    { StFrameWriter first(image, frameSpec); }
    frameSpec.fDisposal = c.second;
    EXPECT_EQ(ThrownBy([&] { StFrameWriter second(image, frameSpec); }), c.secondMade);
    EXPECT_EQ(image.fFrameCount, c.secondMade == noErr ? 2 : 1);
  }
  QelSetFrameBufferBudget(static_cast<SInt64>(kMaxFrameBufferBytes));
}

TEST(FrameWriter, UnderEachRefusedAllocationAddsTheFrameWholeOrThrowsMemFull) {
  StAllocationFailureOff off;
  TestImage image;
  const LiveCounts before;
  for (SInt32 n = 1;; ++n) {
    QelFailAllocationAfter(n);
    const OSErr thrown = ThrownBy([&] { StFrameWriter writer(image, FrameSpecOf(6, 2, 32, 8)); });
    QelClearAllocationFailure();
    if (thrown == noErr) {
      EXPECT_EQ(image.fFrameCount, 1) << "allocation " << n;
      break;
    }
    EXPECT_EQ(thrown, memFullErr) << "allocation " << n;
    EXPECT_EQ(image.fFrameCount, 0) << "allocation " << n;
    EXPECT_EQ(image.fFrameBufferBytes, 0u) << "allocation " << n;
    EXPECT_EQ(LiveCounts(), before) << "allocation " << n;
    ASSERT_LT(n, 100);
  }
}

TEST(FrameWriter, ColourRowsLandAsThePixelWritersStoreThemClippedToTheFrame) {
  const std::vector<UInt8> rgbx = {10, 20, 30, 0, 200, 100, 50, 0, 255, 255, 0, 0, 1, 2, 3, 0};
  const std::vector<UInt8> rgb = {10, 20, 30, 200, 100, 50, 255, 255, 0, 1, 2, 3};
  for (UInt16 depth : {16, 32}) {
    for (SInt32 step : {3, 4}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + ", step " + std::to_string(step));
      TestImage image;
      TFrameSpec frameSpec = FrameSpecOf(3, 2, depth);
      frameSpec.fSamplesAreDisplayReady = 1;
      StFrameWriter writer(image, frameSpec);
      const UInt8* samples = step == 4 ? rgbx.data() : rgb.data();
      writer.WriteRGBRow(1, samples, 4, step);  // one pixel more than the frame holds
      writer.WriteRGBRow(2, samples, 3, step);  // past the last row
      writer.WriteRGBRow(-1, samples, 3, step);
      PixMapHandle pixMap = GetGWorldPixMap(writer.World());
      const Rgb expected[3] = {{10, 20, 30}, {200, 100, 50}, {255, 255, 0}};
      for (int h = 0; h < 3; ++h) {
        EXPECT_EQ(PixelAt(pixMap, h, 1), depth == 16 ? Through16(expected[h]) : expected[h]) << h;
        EXPECT_EQ(PixelAt(pixMap, h, 0), (Rgb{255, 255, 255})) << h;
      }
      EXPECT_EQ(ThrownBy([&] { writer.WriteRGBRow(0, samples, 3, 2); }), paramErr);
    }
  }
}

// 8-bit samples are sRGB content: corrected for the display gamma on the way (colour, never
// alpha), nothing at 2.2, and not at all when the frameSpec says they are display-ready.
TEST(FrameWriter, SamplesPassTheDisplayCorrectionUnlessDisplayReady) {
  const double gamma = QelGetDisplayGamma();
  const UInt8 rgba[] = {40, 128, 200, 100};
  for (double display : {2.2 / 1.45, 2.2, 1.8}) {
    SCOPED_TRACE("display gamma " + std::to_string(display));
    ASSERT_EQ(QelSetDisplayGamma(display), noErr);
    const UInt8* table = GetSRGBToDisplayTable();
    EXPECT_EQ(table == nullptr, display == 2.2);
    for (bool ready : {false, true}) {
      TestImage image;
      TFrameSpec frameSpec = FrameSpecOf(1, 2, 32, 8);
      frameSpec.fSamplesAreDisplayReady = ready ? 1 : 0;
      StFrameWriter writer(image, frameSpec);
      writer.WriteRGBARow(0, rgba, 1);
      writer.WriteGreyRow(1, rgba, 1);
      auto level = [&](UInt8 v) { return ready || table == nullptr ? v : table[v]; };
      EXPECT_EQ(PixelAt(GetGWorldPixMap(writer.World()), 0, 0), (Rgb{level(40), level(128), level(200)}));
      EXPECT_EQ(PixelAt(GetGWorldPixMap(writer.World()), 0, 1), (Rgb{level(40), level(40), level(40)}));
      EXPECT_EQ(PixelAt(GetGWorldPixMap(writer.MaskWorld()), 0, 0), (Rgb{155, 155, 155})) << "alpha as it came";
    }
  }
  QelSetDisplayGamma(gamma);
}

// Rows of every length through each layout the writer corrects (long rows take whole blocks
// of 64 bytes at a time where the processor allows, and the rest one by one): every colour is
// the table's level of its sample, alpha and the samples themselves as they came.
TEST(FrameWriter, LongRowsAreCorrectedLikeOnePixel) {
  const double gamma = QelGetDisplayGamma();
  ASSERT_EQ(QelSetDisplayGamma(1.8), noErr);
  const UInt8* table = GetSRGBToDisplayTable();
  ASSERT_NE(table, nullptr);
  std::vector<UInt8> samples(4 * 200);
  UInt32 noise = 12345;
  for (UInt8& v : samples) v = static_cast<UInt8>((noise = noise * 1103515245u + 12345u) >> 23);
  const std::vector<UInt8> kept = samples;
  for (const SInt16 width : {1, 15, 16, 17, 21, 22, 43, 64, 65, 200}) {
    SCOPED_TRACE("width " + std::to_string(width));
    TestImage image;
    StFrameWriter writer(image, FrameSpecOf(width, 4, 32, 8));
    writer.WriteRGBRow(0, samples.data(), width, 3);
    writer.WriteRGBRow(1, samples.data(), width, 4);
    writer.WriteRGBARow(2, samples.data(), width);
    writer.WriteGreyRow(3, samples.data(), width);
    PixMapHandle pm = GetGWorldPixMap(writer.World());
    for (SInt16 x = 0; x < width; ++x) {
      const UInt8* three = &samples[3 * x];
      const UInt8* four = &samples[4 * x];
      ASSERT_EQ(PixelAt(pm, x, 0), (Rgb{table[three[0]], table[three[1]], table[three[2]]})) << x;
      ASSERT_EQ(PixelAt(pm, x, 1), (Rgb{table[four[0]], table[four[1]], table[four[2]]})) << x;
      ASSERT_EQ(PixelAt(pm, x, 2), (Rgb{table[four[0]], table[four[1]], table[four[2]]})) << x;
      ASSERT_EQ(PixelAt(pm, x, 3), (Rgb{table[samples[x]], table[samples[x]], table[samples[x]]})) << x;
      const UInt8 transparency = static_cast<UInt8>(255 - four[3]);
      ASSERT_EQ(PixelAt(GetGWorldPixMap(writer.MaskWorld()), x, 2), (Rgb{transparency, transparency, transparency}));
    }
  }
  EXPECT_EQ(samples, kept) << "the caller's samples are not changed";
  QelSetDisplayGamma(gamma);
}

TEST(FrameWriter, AlphaGoesToTheMaskAsTransparencyAtEveryMaskDepth) {
  // R G B A: opaque red, transparent green, half-transparent blue.
  const UInt8 samples[] = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 127};
  const UInt8 transparency[] = {0, 255, 128};
  for (UInt16 depth : {16, 32}) {
    for (UInt16 maskDepth : {1, 8, 16, 32}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + ", mask " + std::to_string(maskDepth));
      TestImage image;
      StFrameWriter writer(image, FrameSpecOf(3, 1, depth, maskDepth));
      writer.WriteRGBARow(0, samples, 3);
      PixMapHandle pixels = GetGWorldPixMap(writer.World());
      EXPECT_EQ(PixelAt(pixels, 0, 0), (Rgb{255, 0, 0}));
      EXPECT_EQ(PixelAt(pixels, 1, 0), (Rgb{0, 255, 0}));
      PixMapHandle mask = GetGWorldPixMap(writer.MaskWorld());
      for (int h = 0; h < 3; ++h) {
        const Rgb level = PixelAt(mask, h, 0);
        UInt8 want = transparency[h];
        if (maskDepth == 1) want = want < 128 ? 0 : 255;
        if (maskDepth == 16) want = Through16(Rgb{want, want, want}).r;
        EXPECT_EQ(level, (Rgb{want, want, want})) << h;
      }
    }
  }
}

TEST(FrameWriter, GreyAndIndexRowsWithTheTransparentIndexInTheMask) {
  TestImage image;
  {
    TFrameSpec greySpec = FrameSpecOf(2, 1, 32);
    greySpec.fSamplesAreDisplayReady = 1;
    StFrameWriter grey(image, greySpec);
    const UInt8 levels[] = {7, 200};
    grey.WriteGreyRow(0, levels, 2);
    EXPECT_EQ(PixelAt(GetGWorldPixMap(grey.World()), 1, 0), (Rgb{200, 200, 200}));
  }
  TFrameSpec frameSpec = FrameSpecOf(4, 1, 8, 1);
  frameSpec.fTransparentIndex = 2;
  StFrameWriter indexed(image, frameSpec);
  const UInt8 indices[] = {0, 2, 255, 2};
  indexed.WriteIndexRow(0, indices, 4);
  EXPECT_EQ(image.fFrames.ItemAt(1)->fTransparentIndex, 2);
  SetPixelRec record = indexed.Image();
  for (SInt16 h = 0; h < 4; ++h) EXPECT_EQ(GetPixMapPixel(&record, Point{0, h}), indices[h]) << h;
  record = *indexed.Mask();
  for (SInt16 h = 0; h < 4; ++h) EXPECT_EQ(GetPixMapPixel(&record, Point{0, h}), indices[h] == 2 ? 0u : 1u) << h;
}

TEST(FrameWriter, ReportsBandsInImageRowsAndNothingForAnAsideFrame) {
  TestImage image;
  TFrameSpec frameSpec = FrameSpecOf(2, 10);
  frameSpec.fPosition = Point{5, 1};
  StFrameWriter writer(image, frameSpec);
  writer.ReportRows(2, 4);
  EXPECT_EQ(image.fInvalTop, 7);
  EXPECT_EQ(image.fInvalBottom, 9);
  writer.ReportRows(8, 40);  // clipped to the frame
  EXPECT_EQ(image.fInvalBottom, 15);
  frameSpec.fAside = 1;
  image.fInvalTop = image.fInvalBottom = -1;
  StFrameWriter aside(image, frameSpec);
  aside.ReportRows(0, 10);
  EXPECT_EQ(image.fInvalTop, -1);
}

// White on demand: rows the decoder reported keep what it wrote; every other row (the rows
// between two reports apart included) is white once the writer whitens or ends, and not
// before. The frame is first filled with black, as memory may hold anything.
TEST(FrameWriter, WhiteOnDemandLeavesReportedRowsAndWhitensTheRest) {
  struct TCase {
    const char* what;
    std::vector<std::pair<SInt16, SInt16>> reports;
    bool whitenEarly;  // Whiten() while the writer lives, then a report more
  };
  const TCase cases[] = {
      {"nothing reported", {}, false},
      {"top down", {{0, 2}, {2, 4}}, false},
      {"bottom up", {{8, 10}, {6, 8}}, false},
      {"a report apart from the band", {{1, 3}, {6, 7}}, false},
      {"whitened while writing", {{0, 3}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage image;
    std::vector<bool> reported(10, false);
    {
      StFrameWriter writer(image, FrameSpecOf(3, 10, 32), StFrameWriter::TWhite::kOnDemand);
      const SetPixelRec& record = writer.Image();
      for (SInt16 y = 0; y < 10; ++y) std::fill_n(record.baseAddr + y * record.rowBytes, 12, UInt8{0});
      for (const auto& [top, bottom] : c.reports) {
        writer.ReportRows(top, bottom);
        for (SInt16 y = top; y < bottom; ++y) reported[y] = true;
      }
      PixMapHandle pm = GetGWorldPixMap(writer.World());
      if (c.whitenEarly) {
        writer.Whiten();
        for (SInt16 y = 0; y < 10; ++y)
          EXPECT_EQ(PixelAt(pm, 2, y), reported[y] ? (Rgb{0, 0, 0}) : (Rgb{255, 255, 255})) << y;
        // Rows written after the white was filled stay as written, reported or not.
        std::fill_n(record.baseAddr + 8 * record.rowBytes, 12, UInt8{0});
        writer.ReportRows(8, 9);
        reported[8] = true;
      } else {
        // Nothing is filled before it is asked for: an unreported row still holds the black.
        const auto unreported = std::find(reported.begin(), reported.end(), false) - reported.begin();
        EXPECT_EQ(PixelAt(pm, 0, static_cast<int>(unreported)), (Rgb{0, 0, 0}));
      }
    }
    PixMapHandle pm = GetGWorldPixMap(image.fFrames.ItemAt(0)->fGWorld);
    // Between two reports apart, the rows in the gap are never written: white.
    if (std::string(c.what) == "a report apart from the band")
      for (SInt16 y = 3; y < 6; ++y) reported[y] = false;
    for (SInt16 y = 0; y < 10; ++y)
      for (SInt16 x = 0; x < 3; ++x)
        EXPECT_EQ(PixelAt(pm, x, y), reported[y] ? (Rgb{0, 0, 0}) : (Rgb{255, 255, 255})) << x << "," << y;
  }
}

TEST(FrameWriter, AsideFramesJoinWhenAttachedOrReplaceAFrameAndAreGoneOtherwise) {
  TestImage image;
  { StFrameWriter first(image, FrameSpecOf(4, 4)); }
  const UInt64 counted = image.fFrameBufferBytes;
  const LiveCounts before;
  TFrameSpec frameSpec = FrameSpecOf(2, 2, 16, 16);
  frameSpec.fAside = 1;
  frameSpec.fDelayTicks = 9;
  {
    StFrameWriter aside(image, frameSpec);
    EXPECT_EQ(aside.Index(), -1);
    EXPECT_EQ(image.fFrameCount, 1);
    EXPECT_EQ(image.fFrameBufferBytes, counted + FrameBufferBytes(2, 2, 16, 16));
  }
  EXPECT_EQ(image.fFrameBufferBytes, counted) << "a frame never handed over stops counting";
  EXPECT_EQ(LiveCounts(), before);
  {
    StFrameWriter aside(image, frameSpec);
    EXPECT_EQ(aside.Attach(), 1);
    EXPECT_EQ(ThrownBy([&] { aside.Attach(); }), paramErr);
  }
  EXPECT_EQ(image.fFrameCount, 2);
  EXPECT_EQ(image.fFrames.ItemAt(1)->fDelay, 9);
  {
    StFrameWriter aside(image, frameSpec);
    EXPECT_EQ(ThrownBy([&] { aside.ReplaceFrame(2); }), paramErr);
    const UInt8 red[] = {255, 0, 0, 255};
    aside.WriteRGBARow(0, red, 1);
    aside.ReplaceFrame(0);
    EXPECT_EQ(aside.Index(), 0);
    EXPECT_TRUE(Locked(aside.World()));
  }
  EXPECT_EQ(image.fFrameCount, 2);
  EXPECT_EQ(image.fFrames.ItemAt(0)->fDelay, 9);
  EXPECT_EQ(PixelAt(GetGWorldPixMap(image.GetFrameGWorld(0)), 0, 0), (Rgb{255, 0, 0}));
  EXPECT_NE(image.GetFrameMaskGWorld(0), nullptr);
  EXPECT_FALSE(Locked(image.GetFrameGWorld(0)));
}

TEST(FrameWriter, FlattenDrawsTheFrameOverWhiteThroughItsMask) {
  TestImage image;
  StFrameWriter writer(image, FrameSpecOf(2, 1, 16, 16));
  const UInt8 samples[] = {0, 0, 255, 255, 0, 0, 255, 0};  // opaque blue, transparent blue
  writer.WriteRGBARow(0, samples, 2);
  writer.Flatten(4, 3, Point{2, 1});
  EXPECT_EQ(writer.Width(), 4);
  EXPECT_EQ(writer.Mask(), nullptr);
  EXPECT_EQ(image.GetFrameMaskGWorld(0), nullptr);
  PixMapHandle pixels = GetGWorldPixMap(image.GetFrameGWorld(0));
  EXPECT_EQ(PixelAt(pixels, 1, 2), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(pixels, 2, 2), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(pixels, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_TRUE(Locked(writer.World()));
}

// A frame flattened where it stands keeps its world and gets exactly what the masked copy of
// it onto a white world gives: every 16-bit word, bit 15 included, for rows whose mask is
// wholly opaque, wholly transparent, mixed in runs, or any value at all, at widths around the
// eight and sixteen pixels that are composed together (and wide enough for every pair of
// channel and mask level).
TEST(FrameWriter, FlattenInPlaceGivesWhatTheCopyOverWhiteGives) {
  std::mt19937 random(7);
  auto word = [&] { return static_cast<uint16_t>(random()); };
  for (SInt16 width : {1, 7, 8, 9, 24, 37, 1024}) {
    SCOPED_TRACE(width);
    constexpr SInt16 kHeight = 5;
    TestImage image;
    StFrameWriter writer(image, FrameSpecOf(width, kHeight, 16, 16));
    const GWorldPtr world = writer.World();
    PixMapHandle pixels = GetGWorldPixMap(world);
    PixMapHandle mask = GetGWorldPixMap(writer.MaskWorld());
    for (int v = 0; v < kHeight; ++v) {
      int run = 0;
      uint16_t runLevel = 0;
      for (int h = 0; h < width; ++h) {
        SetPixel16(pixels, h, v, word());
        uint16_t level = 0;
        switch (v) {
          case 0: level = 0; break;
          case 1: level = 0x7FFF; break;
          case 2: level = word(); break;
          default:
            if (run-- <= 0) {
              run = int(random() % 12);
              const uint16_t kinds[] = {0, 0x7FFF, 0x8000, 0xFFFF, word()};
              runLevel = kinds[random() % 5];
            }
            level = runLevel == 0 || runLevel >= 0x7FFF ? runLevel : word();
        }
        SetPixel16(mask, h, v, level);
      }
    }
    const Rect bounds = {0, 0, kHeight, width};
    GWorldPtr white = nullptr;
    ASSERT_EQ(MakeGWorld(&bounds, 16, nullptr, false, &white), noErr);
    {
      StGWorldSetter inWhite(white);
      StPixelsState whiteLock(GetGWorldPixMap(white));
      ForeColor(blackColor);
      BackColor(whiteColor);
      CopyDeepMask(reinterpret_cast<const BitMap*>(*pixels), reinterpret_cast<const BitMap*>(*mask),
                   reinterpret_cast<const BitMap*>(*GetGWorldPixMap(white)), &bounds, &bounds, &bounds, ditherCopy,
                   nullptr);
    }
    writer.Flatten(width, kHeight, Point{0, 0});
    EXPECT_EQ(image.GetFrameGWorld(0), world);
    EXPECT_EQ(image.GetFrameMaskGWorld(0), nullptr);
    EXPECT_EQ(image.fFrameBufferBytes, FrameBufferBytes(width, kHeight, 16, 0));
    std::vector<uint16_t> flattened, copied;
    for (int v = 0; v < kHeight; ++v) {
      for (int h = 0; h < width; ++h) {
        flattened.push_back(Pixel16At(pixels, h, v));
        copied.push_back(Pixel16At(GetGWorldPixMap(white), h, v));
      }
    }
    DisposeGWorld(white);
    EXPECT_EQ(flattened, copied);
  }
}

TEST(FrameWriterC, AnswersCodesAndWritesThroughTheSameWriter) {
  TestImage image;
  QelFrameSpec frameSpec;
  InitFrameSpec(&frameSpec);
  EXPECT_EQ(frameSpec.fDepth, 16);
  EXPECT_EQ(frameSpec.fTransparentIndex, -1);
  frameSpec.fWidth = 2;
  frameSpec.fHeight = 2;
  QelFrameWriterRef writer = reinterpret_cast<QelFrameWriterRef>(1);
  EXPECT_EQ(NewFrameWriter(nullptr, &frameSpec, &writer), paramErr);
  EXPECT_EQ(writer, nullptr);
  EXPECT_EQ(NewFrameWriter(&image, nullptr, &writer), paramErr);
  frameSpec.fDepth = 3;
  EXPECT_EQ(NewFrameWriter(&image, &frameSpec, &writer), paramErr);
  frameSpec.fDepth = 16;
  ASSERT_EQ(NewFrameWriter(&image, &frameSpec, &writer), noErr);
  EXPECT_EQ(FrameWriterIndex(writer), 0);
  const UInt8 rgb[] = {0, 255, 0, 0, 0, 255};
  EXPECT_EQ(FrameWriterWriteRGBRow(writer, 1, rgb, 2, 3), noErr);
  EXPECT_EQ(FrameWriterWriteRGBRow(writer, 1, rgb, 2, 5), paramErr);
  EXPECT_EQ(FrameWriterWriteRGBRow(writer, 1, nullptr, 2, 3), paramErr);
  EXPECT_EQ(FrameWriterReportRows(writer, 1, 2), noErr);
  EXPECT_EQ(FrameWriterAttach(writer, nullptr), paramErr);
  EXPECT_EQ(FrameWriterMask(writer), nullptr);
  EXPECT_EQ(FrameWriterImage(writer)->pixelSize, 16);
  DisposeFrameWriter(writer);
  DisposeFrameWriter(nullptr);
  EXPECT_EQ(image.fInvalTop, 1);
  EXPECT_EQ(PixelAt(GetGWorldPixMap(image.GetFrameGWorld(0)), 1, 1), (Rgb{0, 0, 255}));
  EXPECT_EQ(NewFrameWriterForFrame(&image, 3, &writer), paramErr);
  ASSERT_EQ(NewFrameWriterForFrame(&image, 0, &writer), noErr);
  EXPECT_EQ(FrameWriterFlatten(writer, 0, 1, Point{0, 0}), paramErr);
  DisposeFrameWriter(writer);
  EXPECT_EQ(FrameWriterIndex(nullptr), -1);
}
