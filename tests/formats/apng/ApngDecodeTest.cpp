// Animated PNG through the bundle's entry points: the frames a host learns of through the
// frame queries (rectangle, delay, disposal, mask), the loop count, the default image in and
// out of the animation, broken animations falling back to the still image, data that end
// early, delivery in pieces, every prefix, and the frame limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include <qelplatform/QelPlatformHost.h>

#include "ApngFiles.h"
#include "PngBundleHarness.h"
#include "TestData.h"

namespace {

struct TAnimationOutcome {
  OSErr decoded = noErr;
  Boolean looping = 0;
  SInt16 loopCount = -1;
  SInt16 frameCount = 0;
  std::vector<QelPluginFrameInfo> infos;
  std::vector<TFrameSnapshot> frames;
};

// Decodes the bytes with a host that delivers at most pieceSize bytes per call, and reads
// what the frame queries tell and every frame's pixels before freeing the object. With
// failAt above 0, the failAt-th counted allocation of the decode is refused.
TAnimationOutcome DecodeAnimation(const std::vector<uint8_t>& data, SInt32 pieceSize = 0, SInt32 failAt = 0) {
  PluginBundle& bundle = PngBundle();
  TestHost host(data);
  host.pieceSize = pieceSize;
  TAnimationOutcome outcome;
  QelPluginRef object = nullptr;
  EXPECT_EQ(bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
  if (object == nullptr) return outcome;
  host.Attach(object);
  QelFailAllocationAfter(failAt);
  outcome.decoded = bundle.DecodeObject(object);
  QelClearAllocationFailure();
  EXPECT_EQ(bundle.GetObjectLooping(object, &outcome.looping, &outcome.loopCount), noErr);
  EXPECT_EQ(bundle.CountObjectFrames(object, &outcome.frameCount), noErr);
  for (SInt16 k = 0; k < outcome.frameCount; ++k) {
    QelPluginFrameInfo info = {};
    EXPECT_EQ(bundle.GetObjectFrameInfo(object, k, &info), noErr);
    outcome.infos.push_back(info);
    outcome.frames.push_back(SnapshotFrame(object, k));
  }
  bundle.FreeObject(object);
  return outcome;
}

bool SameRect(const Rect& r, int top, int left, int bottom, int right) {
  return r.top == top && r.left == left && r.bottom == bottom && r.right == right;
}

// The pixel at (x, y) of a frame, as stored (x RRRRR GGGGG BBBBB).
uint16_t PixelAt(const TFrameSnapshot& frame, int x, int y) {
  return frame.frame.image.at(static_cast<size_t>(y) * frame.frame.width + x);
}

constexpr uint16_t kWhite = 0x7FFF;

// ---- Frames, timing, disposal, masks ----

TEST(ApngFrames, EachFcTLIsAFrameAtItsPlaceWithItsDelayDisposalAndMask) {
  // Four frames: the whole image (dispose PREVIOUS, which acts as BACKGROUND on the first
  // frame), an OVER frame with alpha, a SOURCE frame with alpha touching the right and bottom
  // edges, an OVER frame at the corner.
  TApng apng = CaseNamed("rgba_dispose_previous_blend_over").apng;
  apng.frames[0].dispose = 2;
  apng.frames[2].blend = 0;
  apng.plays = 3;
  const TAnimationOutcome outcome = DecodeAnimation(MakeApng(apng));
  ASSERT_EQ(outcome.decoded, noErr);
  EXPECT_TRUE(outcome.looping);
  EXPECT_EQ(outcome.loopCount, 3);
  ASSERT_EQ(outcome.frameCount, 4);
  struct TExpected {
    int top, left, bottom, right;
    SInt16 disposal;
    bool mask;
  };
  const TExpected expected[] = {
      // clang-format off
      {0, 0, 12, 16, kDisposeToBackground, false},  // composed over white: no mask
      {2, 3, 8, 11, kDisposeToPrevious, true},
      {5, 7, 12, 16, kDisposeNone, false},  // SOURCE: flattened over white
      {0, 0, 4, 5, kDisposeToBackground, true},
      // clang-format on
  };
  for (SInt16 k = 0; k < 4; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const QelPluginFrameInfo& info = outcome.infos[k];
    const TExpected& e = expected[k];
    EXPECT_TRUE(SameRect(info.bounds, e.top, e.left, e.bottom, e.right))
        << info.bounds.top << "," << info.bounds.left << "," << info.bounds.bottom << "," << info.bounds.right;
    EXPECT_EQ(info.disposal, e.disposal);
    EXPECT_EQ(bool(info.hasMask), e.mask);
    EXPECT_EQ(info.depth, 16);
    // Delays of 6, 7, 8 and 9 hundredths.
    EXPECT_EQ(info.delayTicks, UInt32(((6 + k) * 60 + 50) / 100));
  }
}

// Delays are delay_num / delay_den seconds (APNG 1.0: a delay_den of 0 is 100) rounded to the
// nearest tick, never through hundredths; 10 ms or less, 0 included, plays as 100 ms (6 ticks),
// as in Chromium, Firefox and WebKit.
// A frame that replaces its region (SOURCE) holds exactly what the same frame blended OVER
// shows drawn through its mask over white, channel by channel (c * (31 - m) + 31 * m + 15) / 31,
// and no mask: every colour type and depth, tRNS, interlaced frames, frames at offsets.
TEST(ApngFrames, ASourceFrameIsTheOverFrameComposedOverWhite) {
  auto overWhite = [](uint16_t pixel, uint16_t mask) {
    uint16_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
      const unsigned c = (pixel >> shift) & 31u, m = (mask >> shift) & 31u;
      out = uint16_t(out | ((c * (31 - m) + 31 * m + 15) / 31) << shift);
    }
    return out;
  };
  int composed = 0;
  for (const TApngCase& c : AnimationCases()) {
    SCOPED_TRACE(c.name);
    TApng source = c.apng, over = c.apng;
    for (size_t k = 1; k < source.frames.size(); ++k) {
      source.frames[k].blend = 0;
      over.frames[k].blend = 1;
    }
    const TAnimationOutcome replaced = DecodeAnimation(MakeApng(source));
    const TAnimationOutcome drawn = DecodeAnimation(MakeApng(over));
    ASSERT_TRUE(replaced.looping && drawn.looping);
    ASSERT_EQ(replaced.frameCount, drawn.frameCount);
    for (SInt16 k = 1; k < replaced.frameCount; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const TPackedImage& through = drawn.frames[size_t(k)].frame;
      TPackedImage expected = through;
      expected.hasMask = false;
      expected.mask.clear();
      if (through.hasMask) {
        for (size_t i = 0; i < expected.image.size(); ++i) expected.image[i] = overWhite(through.image[i], through.mask[i]);
        ++composed;
      }
      const TPackedImage& actual = replaced.frames[size_t(k)].frame;
      EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);
    }
  }
  EXPECT_GT(composed, 0) << "no case had a frame with a mask";
}

TEST(ApngFrames, DelaysAreRoundedTicksAndLoopCountsPassThrough) {
  struct TCase {
    uint16_t num, den;
    UInt32 ticks;
  };
  const TCase cases[] = {
      // clang-format off
      {7, 0, 4},      // a den of 0 means hundredths: 7 / 100 s, 4.2 ticks
      {7, 10, 42},    {8, 100, 5},    {15, 1000, 1},  // 4.8 ticks: 5; 0.9 ticks: 1
      {1, 12, 5},     // 1/12 s is 5 ticks (8 hundredths would give 4)
      {1, 3, 20},     {1, 200, 6},    // 5 ms: 100 ms
      {0, 10, 6},     {1, 100, 6},    // no delay, and 10 ms: 100 ms
      {65535, 1, 3932100},            // the longest delay, 18 hours
      // clang-format on
  };
  for (uint32_t plays : {0u, 1u, 3u}) {
    TApng apng = CaseNamed("rgb").apng;
    apng.plays = plays;
    apng.frames.resize(std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
      if (k > 0) apng.frames[k] = MakeFrame(apng.image, uint32_t(k), 4, 4, uint32_t(k), 1, 0, 1);
      apng.frames[k].delayNum = cases[k].num;
      apng.frames[k].delayDen = cases[k].den;
    }
    const TAnimationOutcome outcome = DecodeAnimation(MakeApng(apng));
    ASSERT_EQ(outcome.decoded, noErr);
    EXPECT_TRUE(outcome.looping);
    EXPECT_EQ(outcome.loopCount, SInt16(plays));
    ASSERT_EQ(outcome.infos.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k)
      EXPECT_EQ(outcome.infos[k].delayTicks, cases[k].ticks) << cases[k].num << "/" << cases[k].den;
  }
}

// The sample bouncing-ball.png (assembled with apngasm's delay 1/12 s) plays 5 ticks a frame.
TEST(ApngFrames, TheBouncingBallSamplesFramesAreATwelfthOfASecond) {
  const TAnimationOutcome outcome =
      DecodeAnimation(ReadFile(std::string(QEL_SOURCE_DIR) + "/samples/bouncing-ball.png"));
  ASSERT_EQ(outcome.decoded, noErr);
  ASSERT_EQ(outcome.infos.size(), 8u);
  for (const QelPluginFrameInfo& info : outcome.infos) EXPECT_EQ(info.delayTicks, 5u);
}

TEST(ApngFrames, TransparencyFromTrnsGivesAnAnimationFrameAMaskButAStillImageNone) {
  TApng apng = CaseNamed("palette_trns").apng;  // frames 1 and 3 OVER, frame 2 SOURCE
  const std::vector<TRawChunk> chunks = ApngChunks(apng);
  const TAnimationOutcome animated = DecodeAnimation(WriteChunks(chunks));
  ASSERT_EQ(animated.frameCount, 4);
  EXPECT_TRUE(animated.infos[1].hasMask);
  EXPECT_FALSE(animated.infos[2].hasMask);
  EXPECT_TRUE(animated.infos[3].hasMask);
  const TAnimationOutcome still = DecodeAnimation(WithoutAnimation(chunks));
  EXPECT_FALSE(still.looping);
  ASSERT_EQ(still.frameCount, 1);
  EXPECT_FALSE(still.infos[0].hasMask);
}

TEST(ApngFrames, TheDefaultImageOutsideTheAnimationIsReplacedByTheFirstFrame) {
  TApng apng = CaseNamed("rgb").apng;
  apng.defaultIsFrame = false;
  apng.frames = {MakeFrame(apng.image, 9, 6, 5, 4, 3, 0, 1), MakeFrame(apng.image, 10, 16, 12, 0, 0, 0, 1)};
  const std::vector<uint8_t> file = MakeApng(apng);
  const TAnimationOutcome outcome = DecodeAnimation(file);
  ASSERT_EQ(outcome.decoded, noErr);
  ASSERT_EQ(outcome.frameCount, 2);
  EXPECT_TRUE(SameRect(outcome.infos[0].bounds, 0, 0, 12, 16));
  const TDecodeOutcome still = DecodeThroughBundle(WithoutAnimation(ApngChunks(apng)));
  // Frame 0: the first frame's pixels at (4, 3), white around it; nothing of the default image.
  const TFrameSnapshot& first = outcome.frames[0];
  ASSERT_TRUE(first.exists);
  EXPECT_EQ(PixelAt(first, 0, 0), kWhite);
  EXPECT_EQ(PixelAt(first, 15, 11), kWhite);
  EXPECT_NE(PixelAt(still.frame, 0, 0), kWhite);
  TPngFixture alone = apng.image;  // the first frame as a still image of its own, for its pixels
  alone.width = 6;
  alone.height = 5;
  alone.sample = apng.frames[0].sample;
  const TDecodeOutcome own = DecodeThroughBundle(MakePng(alone));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(first, 4 + x, 3 + y), PixelAt(own.frame, x, y)) << x << "," << y;
}

// ---- Broken animations fall back to the still image ----

// Renumbers the sequence of every fcTL and fdAT from 0.
void Renumber(std::vector<TRawChunk>& chunks) {
  uint32_t sequence = 0;
  for (TRawChunk& c : chunks)
    if (c.type == "fcTL" || c.type == "fdAT") PutBig32At(c.data, 0, sequence++);
}

size_t IndexOf(const std::vector<TRawChunk>& chunks, const std::string& type, int nth = 0) {
  for (size_t i = 0; i < chunks.size(); ++i)
    if (chunks[i].type == type && nth-- == 0) return i;
  throw std::logic_error("no such chunk " + type);
}

TEST(ApngBroken, EveryBrokenAnimationShowsTheStillDefaultImageWithSuccess) {
  using TChunks = std::vector<TRawChunk>;
  struct TCase {
    const char* what;
    std::function<void(TChunks&)> breakIt;
  };
  const TCase cases[] = {
      {"acTL after the image data",
       [](TChunks& c) {
         TRawChunk actl = c[IndexOf(c, "acTL")];
         c.erase(c.begin() + ptrdiff_t(IndexOf(c, "acTL")));
         c.insert(c.begin() + ptrdiff_t(IndexOf(c, "IDAT") + 1), actl);
       }},
      {"no acTL", [](TChunks& c) { c.erase(c.begin() + ptrdiff_t(IndexOf(c, "acTL"))); }},
      {"two fcTLs before the acTL",
       [](TChunks& c) {
         TRawChunk actl = c[IndexOf(c, "acTL")];
         c.erase(c.begin() + ptrdiff_t(IndexOf(c, "acTL")));
         c.insert(c.begin() + ptrdiff_t(IndexOf(c, "fcTL")), c[IndexOf(c, "fcTL")]);
         c.insert(c.begin() + ptrdiff_t(IndexOf(c, "IDAT")), actl);
         Renumber(c);
       }},
      // clang-format off
      {"a second acTL", [](TChunks& c) { c.insert(c.begin() + ptrdiff_t(IndexOf(c, "acTL")), c[IndexOf(c, "acTL")]); }},
      {"num_frames 0", [](TChunks& c) { PutBig32At(c[IndexOf(c, "acTL")].data, 0, 0); }},
      {"num_frames above the fcTL count", [](TChunks& c) { PutBig32At(c[IndexOf(c, "acTL")].data, 0, 5); }},
      {"num_frames below the fcTL count", [](TChunks& c) { PutBig32At(c[IndexOf(c, "acTL")].data, 0, 3); }},
      // clang-format on
      {"a repeated fcTL before the image data",
       [](TChunks& c) {
         c.insert(c.begin() + ptrdiff_t(IndexOf(c, "fcTL")), c[IndexOf(c, "fcTL")]);
         Renumber(c);
       }},
      {"a frame without its fcTL",
       [](TChunks& c) {
         c.erase(c.begin() + ptrdiff_t(IndexOf(c, "fcTL", 2)));
         Renumber(c);
       }},
      {"fdAT before its fcTL",
       [](TChunks& c) {
         std::swap(c[IndexOf(c, "fcTL", 1)], c[IndexOf(c, "fdAT", 0)]);
         Renumber(c);
       }},
      {"fdAT before the image data",
       [](TChunks& c) {
         TRawChunk fdat = c[IndexOf(c, "fdAT")];
         c.insert(c.begin() + ptrdiff_t(IndexOf(c, "IDAT")), fdat);
         Renumber(c);
       }},
      {"sequence starting at 1",
       [](TChunks& c) {
         for (TRawChunk& k : c)
           if (k.type == "fcTL" || k.type == "fdAT") PutBig32At(k.data, 0, Big32At(k.data, 0) + 1);
       }},
      {"a gap in the sequence",
       [](TChunks& c) {
         for (size_t i = IndexOf(c, "fdAT", 1); i < c.size(); ++i)
           if (c[i].type == "fcTL" || c[i].type == "fdAT") PutBig32At(c[i].data, 0, Big32At(c[i].data, 0) + 1);
       }},
      {"a repeated sequence number",
       [](TChunks& c) { PutBig32At(c[IndexOf(c, "fdAT", 1)].data, 0, Big32At(c[IndexOf(c, "fdAT", 0)].data, 0)); }},
      // clang-format off
      {"a frame reaching past the right edge", [](TChunks& c) { PutBig32At(c[IndexOf(c, "fcTL", 2)].data, 12, 8); }},
      {"a frame of width 0", [](TChunks& c) { PutBig32At(c[IndexOf(c, "fcTL", 1)].data, 4, 0); }},
      // clang-format on
      {"the default image's frame smaller than the image",
       [](TChunks& c) { PutBig32At(c[IndexOf(c, "fcTL", 0)].data, 4, 15); }},
      // clang-format off
      {"dispose_op 3", [](TChunks& c) { c[IndexOf(c, "fcTL", 1)].data[24] = 3; }},
      {"blend_op 2", [](TChunks& c) { c[IndexOf(c, "fcTL", 1)].data[25] = 2; }},
      {"an fcTL one byte short", [](TChunks& c) { c[IndexOf(c, "fcTL", 1)].data.pop_back(); }},
      // clang-format on
      {"an fdAT too short for its sequence number",
       [](TChunks& c) {
         c.insert(c.begin() + ptrdiff_t(IndexOf(c, "fdAT", 1)), TRawChunk{"fdAT", {0, 0}});
       }},
      {"a frame whose data do not decode",
       [](TChunks& c) {
         std::vector<uint8_t>& data = c[IndexOf(c, "fdAT", 1)].data;
         std::fill(data.begin() + 4, data.end(), uint8_t(0x5A));
       }},
      {"a frame cut short inside its data",
       [](TChunks& c) {
         std::vector<uint8_t>& data = c[IndexOf(c, "fdAT", 1)].data;
         data.resize(4 + (data.size() - 4) / 2);
       }},
      {"a frame without data",
       [](TChunks& c) {
         c.erase(c.begin() + ptrdiff_t(IndexOf(c, "fdAT", 1)));
         Renumber(c);
       }},
  };
  // An RGBA image, and a palette image whose tRNS gives frame 0 a mask only in the animation.
  for (const char* base : {"rgba_dispose_background_blend_over", "palette_trns"}) {
    const std::vector<TRawChunk> chunks = ApngChunks(CaseNamed(base).apng);
    const TDecodeOutcome still = DecodeThroughBundle(WithoutAnimation(chunks));
    ASSERT_EQ(still.decoded, noErr);
    ASSERT_TRUE(DecodeAnimation(WriteChunks(chunks)).looping) << base << ": the unbroken file animates";
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(base) + ": " + c.what);
      std::vector<TRawChunk> broken = chunks;
      c.breakIt(broken);
      const TLiveCounts before = LiveCounts();
      const TAnimationOutcome outcome = DecodeAnimation(WriteChunks(broken));
      EXPECT_EQ(LiveCounts(), before);
      EXPECT_EQ(outcome.decoded, noErr);
      EXPECT_FALSE(outcome.looping);
      ASSERT_GE(outcome.frames.size(), 1u);
      EXPECT_TRUE(outcome.frames[0].frame == still.frame.frame)
          << FirstDifference(outcome.frames[0].frame, still.frame.frame);
      // Frames made before the fault was found hold nothing any more.
      for (size_t k = 1; k < outcome.frames.size(); ++k) EXPECT_FALSE(outcome.frames[k].exists) << "frame " << k;
    }
  }
}

// APNG 1.0 asks only that the acTL come before the first IDAT: an fcTL before it (the default
// image's, both before the image data) is a valid file, which browsers play. It plays as the
// same file with the chunks in the usual order.
TEST(ApngFrames, AnFcTLBeforeTheAcTLIsAValidAnimation) {
  for (const char* base : {"rgba_dispose_none_blend_over", "palette_trns"}) {
    SCOPED_TRACE(base);
    const std::vector<TRawChunk> chunks = ApngChunks(CaseNamed(base).apng);
    std::vector<TRawChunk> early = chunks;
    const TRawChunk actl = early[IndexOf(early, "acTL")];
    early.erase(early.begin() + ptrdiff_t(IndexOf(early, "acTL")));
    early.insert(early.begin() + ptrdiff_t(IndexOf(early, "IDAT")), actl);
    ASSERT_LT(IndexOf(early, "fcTL"), IndexOf(early, "acTL"));
    const TAnimationOutcome usual = DecodeAnimation(WriteChunks(chunks));
    const TAnimationOutcome outcome = DecodeAnimation(WriteChunks(early));
    EXPECT_EQ(outcome.decoded, noErr);
    EXPECT_TRUE(outcome.looping);
    ASSERT_EQ(outcome.frames.size(), usual.frames.size());
    for (size_t k = 0; k < usual.frames.size(); ++k) {
      EXPECT_TRUE(outcome.frames[k].frame == usual.frames[k].frame) << "frame " << k;
      EXPECT_EQ(outcome.infos[k].delayTicks, usual.infos[k].delayTicks) << "frame " << k;
    }
  }
}

TEST(ApngBroken, AnFdATWithADamagedChecksumBreaksTheAnimation) {
  const std::vector<TRawChunk> chunks = ApngChunks(CaseNamed("rgb").apng);
  std::vector<uint8_t> file = WriteChunks(chunks);
  const TDecodeOutcome still = DecodeThroughBundle(WithoutAnimation(chunks));
  // The checksum of the second fdAT: the last 4 bytes before the next chunk.
  size_t at = 8, seen = 0;
  while (true) {
    const uint32_t length = Big32At(file, at);
    if (std::string(file.begin() + ptrdiff_t(at + 4), file.begin() + ptrdiff_t(at + 8)) == "fdAT" && seen++ == 1) {
      file[at + 8 + length] ^= 0x01;
      break;
    }
    at += 12 + length;
  }
  const TAnimationOutcome outcome = DecodeAnimation(file);
  EXPECT_EQ(outcome.decoded, noErr);
  EXPECT_FALSE(outcome.looping);
  EXPECT_TRUE(outcome.frames.at(0).frame == still.frame.frame);
}

// ---- Data that end early, pieces, prefixes ----

TEST(ApngEarlyEnd, DataEndingInAFrameKeepTheFramesThatCompletedAndReport1207) {
  const std::vector<TRawChunk> chunks = ApngChunks(CaseNamed("rgba_dispose_none_blend_over").apng);
  const std::vector<uint8_t> file = WriteChunks(chunks);
  const TAnimationOutcome whole = DecodeAnimation(file);
  ASSERT_EQ(whole.frameCount, 4);
  // Cut in the middle of the third frame's data: frames 0 and 1 completed.
  std::vector<TRawChunk> upTo(chunks.begin(), chunks.begin() + ptrdiff_t(IndexOf(chunks, "fdAT", 1) + 1));
  std::vector<uint8_t> cut = WriteChunks(upTo);
  cut.resize(cut.size() - 20);
  const TLiveCounts before = LiveCounts();
  const TAnimationOutcome outcome = DecodeAnimation(cut);
  EXPECT_EQ(LiveCounts(), before);
  EXPECT_EQ(outcome.decoded, kQelErrDataEnded);
  EXPECT_TRUE(outcome.looping);
  ASSERT_EQ(outcome.frameCount, 2);
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(outcome.frames[k].frame == whole.frames[k].frame) << "frame " << k;
}

TEST(ApngDelivery, PiecesOf1And7And4096BytesGiveTheSameFrames) {
  for (const char* name : {"rgba_interlaced", "rgba_fdat_in_pieces_and_empty", "rgba_default_image_not_a_frame"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = MakeApng(CaseNamed(name).apng);
    const TAnimationOutcome whole = DecodeAnimation(file);
    ASSERT_EQ(whole.decoded, noErr);
    for (SInt32 piece : {1, 7, 4096}) {
      const TAnimationOutcome pieces = DecodeAnimation(file, piece);
      EXPECT_EQ(pieces.decoded, noErr) << piece;
      ASSERT_EQ(pieces.frameCount, whole.frameCount) << piece;
      for (size_t k = 0; k < pieces.frames.size(); ++k) {
        EXPECT_TRUE(pieces.frames[k].frame == whole.frames[k].frame) << "pieces of " << piece << ", frame " << k;
        EXPECT_EQ(pieces.infos[k].delayTicks, whole.infos[k].delayTicks);
        EXPECT_TRUE(SameRect(pieces.infos[k].bounds, whole.infos[k].bounds.top, whole.infos[k].bounds.left,
                             whole.infos[k].bounds.bottom, whole.infos[k].bounds.right));
      }
    }
  }
}

TEST(ApngDelivery, EveryPrefixEndsCleanlyWithTheFramesThatCompleted) {
  // The default image in the animation, and out of it (cut before the first frame has
  // completed, the still image shows, and the data still ended early).
  for (const char* name : {"palette_trns_interlaced", "rgba_default_image_not_a_frame"}) {
    const std::vector<uint8_t> file = MakeApng(CaseNamed(name).apng);
    const TAnimationOutcome whole = DecodeAnimation(file);
    ASSERT_EQ(whole.frameCount, SInt16(CaseNamed(name).apng.frames.size())) << name;
    const TLiveCounts before = LiveCounts();
    for (size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE(std::string(name) + ", first " + std::to_string(length) + " bytes");
      const TAnimationOutcome outcome =
          DecodeAnimation(std::vector<uint8_t>(file.begin(), file.begin() + ptrdiff_t(length)));
      // Up to the end chunk's header the animation is cut short (before frame 0 exists, the
      // decode ends as any still image's does); from there on every frame is whole.
      const bool ended = length + 4 >= file.size();
      const bool ok = ended ? outcome.decoded == noErr
                            : outcome.decoded == kQelErrDataEnded || outcome.decoded == kQelErrDecodeFailedNoFrame;
      EXPECT_TRUE(ok) << outcome.decoded;
      ASSERT_LE(outcome.frameCount, whole.frameCount);
      if (outcome.looping) {
        for (size_t k = 0; k < outcome.frames.size(); ++k)
          EXPECT_TRUE(outcome.frames[k].frame == whole.frames[k].frame) << "frame " << k;
      }
      if (testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(LiveCounts(), before);
  }
}

// ---- Large frames and limits ----

TEST(ApngLimits, AnFdATLargerThanTheChunkFilterDropsStreamsThrough) {
  TApng apng;
  apng.image = CaseImage(2, 8, false, false);
  apng.image.width = 256;
  apng.image.height = 256;
  apng.image.compression = 0;  // stored: 196 KB of image data, in one fdAT
  apng.image.sample = [](uint32_t x, uint32_t y, int c) { return NoiseByte(x, y, c, 3); };
  TApngFrame first = MakeFrame(apng.image, 1, 256, 256, 0, 0, 0, 0);
  TApngFrame second = first;
  second.sample = [](uint32_t x, uint32_t y, int c) { return NoiseByte(x, y, c, 4); };
  apng.frames = {first, second};
  const std::vector<TRawChunk> chunks = ApngChunks(apng);
  ASSERT_GT(chunks[IndexOf(chunks, "fdAT")].data.size(), size_t(128 * 1024));
  const TAnimationOutcome outcome = DecodeAnimation(WriteChunks(chunks));
  ASSERT_EQ(outcome.decoded, noErr);
  ASSERT_EQ(outcome.frameCount, 2);
  TPngFixture alone = apng.image;
  alone.sample = second.sample;
  EXPECT_TRUE(outcome.frames[1].frame == DecodeThroughBundle(MakePng(alone)).frame.frame);
}

TEST(ApngLimits, PastTheFrameCountLimitTheDecodeKeepsItsFramesAndEndsWithMemFull) {
  // 32768 frames of one pixel: one more than frame indices hold.
  TApng apng;
  apng.image = CaseImage(0, 8, false, false);
  apng.image.width = apng.image.height = 1;
  apng.frames.assign(32768, MakeFrame(apng.image, 1, 1, 1, 0, 0, 0, 0));
  const TLiveCounts before = LiveCounts();
  const TAnimationOutcome outcome = DecodeAnimation(MakeApng(apng));
  EXPECT_EQ(LiveCounts(), before);
  EXPECT_EQ(outcome.decoded, memFullErr);
  EXPECT_TRUE(outcome.looping);
  EXPECT_EQ(outcome.frameCount, 32767);
}

// The frames' budget is a figure the host can lower (QelSetFrameBufferBudget), and it counts
// what the animation allocates besides the frames: the composition world and the first frame
// flattened over white. A 1024 x 1024 RGBA default image (2 MiB and a 2 MiB mask) with a 1 x 1
// second frame needs 4 MiB of frames, 2 MiB of composition and, at the end, 2 MiB for the
// flattened first frame: 9 MiB plays; 7 MiB refuses the flattening (the still image, -108);
// 5 MiB refuses the second frame too (-108, one frame).
// A host's lower budget while it lives.
struct StBudget {
  explicit StBudget(SInt64 bytes) : fSaved(QelGetFrameBufferBudget()) { QelSetFrameBufferBudget(bytes); }
  ~StBudget() { QelSetFrameBufferBudget(fSaved); }
  SInt64 fSaved;
};

// The budget's animation: a 1024 x 1024 RGBA default image whose alpha at (x, y) is given, and
// a 1 x 1 second frame.
TApng LargeDefaultImageAnimation(uint16_t (*alphaAt)(uint32_t x, uint32_t y)) {
  TApng apng;
  apng.image = CaseImage(6, 8, false, false);
  apng.image.width = apng.image.height = 1024;
  apng.image.sample = [alphaAt](uint32_t x, uint32_t y, int c) {
    return uint16_t(c == 3 ? alphaAt(x, y) : (x + y + c) & 255);
  };
  apng.frames = {MakeFrame(apng.image, 1, 1024, 1024, 0, 0, 0, 0), MakeFrame(apng.image, 2, 1, 1, 5, 5, 0, 1)};
  return apng;
}

TEST(ApngLimits, TheBudgetCountsTheCompositionAndTheFlattenedFirstFrame) {
  const std::vector<uint8_t> file =
      MakeApng(LargeDefaultImageAnimation([](uint32_t, uint32_t) { return uint16_t(128); }));
  struct TCase {
    SInt64 budget;
    OSErr decoded;
    bool looping;
    SInt16 frames;
  };
  const TCase cases[] = {{9 << 20, noErr, true, 2}, {7 << 20, memFullErr, false, 2}, {5 << 20, memFullErr, false, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("a budget of " + std::to_string(c.budget >> 20) + " MiB");
    StBudget budget(c.budget);
    const TLiveCounts before = LiveCounts();
    const TAnimationOutcome outcome = DecodeAnimation(file);
    EXPECT_EQ(LiveCounts(), before);
    EXPECT_EQ(outcome.decoded, c.decoded);
    EXPECT_EQ(outcome.looping, c.looping);
    EXPECT_EQ(outcome.frameCount, c.frames);
  }
  EXPECT_EQ(QelGetFrameBufferBudget(), SInt64(512) << 20) << "the default figure";
}

// Frame 0 as the default image takes its rounded mask levels just before it is flattened; a
// flattening the budget refuses leaves the still image exactly as a still decode shows it
// (alpha 200 is one whose rounded level differs from its cut one).
TEST(ApngLimits, AFlatteningTheBudgetRefusesLeavesTheStillImagesOwnMask) {
  const std::vector<TRawChunk> chunks =
      ApngChunks(LargeDefaultImageAnimation([](uint32_t x, uint32_t y) { return uint16_t((x + y) % 2 ? 200 : 96); }));
  const TDecodeOutcome still = DecodeThroughBundle(WithoutAnimation(chunks));
  ASSERT_EQ(still.decoded, noErr);
  StBudget budget(7 << 20);  // as above: no room for the flattened frame 0
  const TAnimationOutcome outcome = DecodeAnimation(WriteChunks(chunks));
  EXPECT_EQ(outcome.decoded, memFullErr);
  EXPECT_FALSE(outcome.looping);
  ASSERT_GE(outcome.frames.size(), 1u);
  EXPECT_TRUE(outcome.frames[0].frame == still.frame.frame)
      << FirstDifference(outcome.frames[0].frame, still.frame.frame);
}

TEST(ApngLimits, EveryRefusedAllocationEndsWithMemFullOrTheWholeAnimationAndLeavesNothing) {
  for (const char* name :
       {"rgba_dispose_previous_blend_source", "palette_trns_interlaced", "rgba_default_image_not_a_frame"}) {
    const std::vector<uint8_t> file = MakeApng(CaseNamed(name).apng);
    QelResetAllocationCount();
    const TAnimationOutcome clean = DecodeAnimation(file);
    const SInt32 allocations = QelAllocationCount();
    ASSERT_TRUE(clean.looping) << name;
    const TLiveCounts before = LiveCounts();
    for (SInt32 n = 1; n <= allocations; ++n) {
      SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(n) + " of " + std::to_string(allocations));
      const TAnimationOutcome outcome = DecodeAnimation(file, 0, n);
      EXPECT_EQ(LiveCounts(), before);
      if (outcome.decoded == memFullErr) continue;
      // A refusal the decode survives (the data cache's) leaves the animation as it is.
      EXPECT_EQ(outcome.decoded, noErr);
      EXPECT_EQ(outcome.looping, clean.looping);
      ASSERT_EQ(outcome.frameCount, clean.frameCount);
      for (size_t k = 0; k < outcome.frames.size(); ++k)
        EXPECT_TRUE(outcome.frames[k].frame == clean.frames[k].frame) << "frame " << k;
    }
  }
}

// ---- The image's header, for every frame ----

// An ICC profile of `length` bytes (an RGB display profile without tags, otherwise zeros),
// compressed as an iCCP chunk's data.
std::vector<uint8_t> IccpChunkData(uint32_t length) {
  std::vector<uint8_t> profile(length, 0);
  PutBig32At(profile, 0, length);
  const auto put = [&](size_t at, const char* text) { std::copy(text, text + 4, profile.begin() + ptrdiff_t(at)); };
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  profile[8] = 2;
  profile[9] = 0x10;
  PutBig32At(profile, 68, 63190);  // the D50 white point
  PutBig32At(profile, 72, 65536);
  PutBig32At(profile, 76, 54061);
  std::vector<uint8_t> data = {'p', 'r', 'o', 'f', 0, 0};
  uLongf packed = compressBound(uLong(length));
  std::vector<uint8_t> compressed(packed);
  compress2(compressed.data(), &packed, profile.data(), uLong(length), 9);
  data.insert(data.end(), compressed.begin(), compressed.begin() + ptrdiff_t(packed));
  return data;
}

TEST(ApngHeader, TheImagesColourProfileIsReadOnceNotOnceForEveryFrame) {
  // A profile of 4 MB and 64 frames of one pixel: read again for every frame, a file of a few
  // kilobytes costs each frame the profile's inflating and copies (32767 such frames: minutes).
  TApng apng;
  apng.image = CaseImage(2, 8, false, false);
  apng.image.width = apng.image.height = 1;
  apng.frames.assign(64, MakeFrame(apng.image, 1, 1, 1, 0, 0, 0, 0));
  const std::vector<TRawChunk> plain = ApngChunks(apng);
  std::vector<TRawChunk> profiled = plain;
  profiled.insert(profiled.begin() + 1, TRawChunk{"iCCP", IccpChunkData(4 << 20)});
  SInt32 allocations[2] = {};
  TAnimationOutcome outcomes[2];
  for (int k = 0; k < 2; ++k) {
    QelResetAllocationCount();
    outcomes[k] = DecodeAnimation(WriteChunks(k == 0 ? plain : profiled));
    allocations[k] = QelAllocationCount();
    ASSERT_EQ(outcomes[k].decoded, noErr);
    ASSERT_EQ(outcomes[k].frameCount, 64);
  }
  for (size_t k = 0; k < 64; ++k) EXPECT_TRUE(outcomes[1].frames[k].frame == outcomes[0].frames[k].frame) << k;
  // The default image's reader reads the profile: a few blocks, not a few for every frame.
  EXPECT_LT(allocations[1] - allocations[0], 64)
      << allocations[0] << " without the profile, " << allocations[1] << " with it";
}

TEST(ApngHeader, EveryFrameTakesTheImagesGammaWhereverItComesFrom) {
  // Frame 1 repeats the default image's pixels, so it must come out as frame 0 does.
  struct TCase {
    const char* what;
    double gamma;                     // a gAMA chunk when above 0
    std::vector<TRawChunk> inserted;  // after IHDR
  };
  const TCase cases[] = {
      // clang-format off
      {"gAMA 0.3", 0.3, {}},
      {"sRGB", 0, {TRawChunk{"sRGB", {0}}}},
      {"sRGB and a gAMA libpng overrides", 0.8, {TRawChunk{"sRGB", {0}}}},
      {"no gamma", 0, {}},
      // clang-format on
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TApng apng = CaseNamed("rgb").apng;
    apng.image.gamma = c.gamma;
    TApngFrame again = apng.frames[0];
    again.sample = apng.image.sample;
    apng.frames = {apng.frames[0], again};
    std::vector<TRawChunk> chunks = ApngChunks(apng);
    chunks.insert(chunks.begin() + 1, c.inserted.begin(), c.inserted.end());
    const TAnimationOutcome outcome = DecodeAnimation(WriteChunks(chunks));
    ASSERT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frameCount, 2);
    EXPECT_TRUE(outcome.frames[1].frame == outcome.frames[0].frame)
        << FirstDifference(outcome.frames[1].frame, outcome.frames[0].frame);
    EXPECT_FALSE(outcome.frames[0].frame == DecodeAnimation(MakeApng(CaseNamed("rgb").apng)).frames[0].frame)
        << "the gamma changes the pixels";
  }
}

// The frames' readers correct for the display gamma as the image's does: each frame, the one
// decoded by a frame's own reader included, is libpng's decode of the same pixels as a still
// image at that screen gamma.
TEST(ApngHeader, EveryFrameFollowsTheDisplayGamma) {
  TApng apng = CaseNamed("rgb").apng;
  apng.image.gamma = 0;  // sRGB content
  TApngFrame again = apng.frames[0];
  again.sample = apng.image.sample;
  apng.frames = {apng.frames[0], again};
  const std::vector<TRawChunk> chunks = ApngChunks(apng);
  std::vector<TPackedImage> firstFrames;
  for (double gamma : {2.2, 1.0, kQelDefaultDisplayGamma}) {
    SCOPED_TRACE("display gamma " + std::to_string(gamma));
    ASSERT_EQ(QelSetDisplayGamma(gamma), noErr);
    const TPackedImage still = ReferenceImage(WithoutAnimation(chunks));
    const TAnimationOutcome outcome = DecodeAnimation(WriteChunks(chunks));
    ASSERT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frameCount, 2);
    for (int k = 0; k < 2; ++k)
      EXPECT_TRUE(outcome.frames[size_t(k)].frame == still)
          << "frame " << k << ": " << FirstDifference(outcome.frames[size_t(k)].frame, still);
    for (const TPackedImage& other : firstFrames) EXPECT_FALSE(other == still) << "each gamma its own pixels";
    firstFrames.push_back(still);
  }
  QelSetDisplayGamma(kQelDefaultDisplayGamma);
}

}  // namespace
