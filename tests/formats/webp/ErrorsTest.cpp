// Damaged, cut and hostile WebP files: a clear code, what was decoded kept, nothing large made
// for sizes no frame may have, and thousands of frames within the frame limit.
#include <gtest/gtest.h>

#include <qelplatform/QelPlatformHost.h>

#include "WebPFixtures.h"
#include "WebPHarness.h"

namespace {

struct TDamageCase {
  std::string what;
  std::vector<uint8_t> bytes;
  OSErr decoded;
  size_t frames;
};

std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(WebPErrors, DamagedDataEndWithAClearCode) {
  const std::vector<uint8_t> lossy = FixtureBytes("small-lossy");
  const std::vector<uint8_t> lossless = FixtureBytes("photo-lossless");
  std::vector<uint8_t> cutPartition = lossy;
  // A lossy file whose first partition (its size: bits 5.. of the 3-byte frame tag at 20)
  // claims more bytes than the chunk holds.
  cutPartition.at(22) = 0xFF;
  const std::vector<uint8_t> animation = FixtureBytes("anim-small");
  const std::vector<TDamageCase> cases = {
      {"the first chunk is not an image", Changed(lossy, 12, 'Q'), kQelErrDecodeFailedNoFrame, 0},
      {"RIFF but not WEBP", Changed(lossy, 8, 'X'), kQelErrDecodeFailedNoFrame, 0},
      // Bytes 23..25 of a simple lossy file are the VP8 start code.
      {"a first partition longer than its chunk", cutPartition, kQelErrDecodeFailedNoFrame, 0},
      {"a VP8 frame without its start code", Changed(lossy, 23, 0), kQelErrDecodeFailedNoFrame, 0},
      {"a lossless signature byte changed", Changed(lossless, 20, 0x2E), kQelErrDecodeFailedNoFrame, 0},
      {"an ANMF renamed", Changed(animation, 30 + 18, 'X'), kQelErrDecodeFailedNoFrame, 0},
      {"a RIFF size too small for a chunk", Changed(Changed(lossy, 4, 8), 5, 0), kQelErrDecodeFailedNoFrame, 0},
  };
  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TWebPLiveCounts before = WebPLiveCounts();
    const TWebPOutcome outcome = DecodeWebPBytes(c.bytes);
    EXPECT_EQ(outcome.decoded, c.decoded);
    EXPECT_EQ(outcome.frames.size(), c.frames);
    EXPECT_EQ(WebPLiveCounts(), before);
  }
}

TEST(WebPErrors, SizesNoFrameMayHaveAreRefusedBeforeAnythingIsMade) {
  const std::vector<uint8_t> pixel = LosslessImageChunk(1, 1);
  struct TCase {
    const char* what;
    uint32_t width, height;
  };
  for (const TCase& c : {TCase{"a canvas 32768 wide", 32768, 10}, TCase{"a canvas 16777216 high", 10, 16777216},
                         TCase{"a canvas of 2^24 x 2^24", 16777216, 16777216}}) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file =
        RiffWebP({Chunk("VP8X", Vp8xPayload(0x12, c.width, c.height)), Chunk("ANIM", AnimPayload(0)),
                  Chunk("ANMF", AnmfPayload(0, 0, 1, 1, 100, false, true, pixel)),
                  Chunk("ANMF", AnmfPayload(2, 2, 1, 1, 100, false, true, pixel))});
    QelResetAllocationCount();
    const TWebPOutcome outcome = DecodeWebPBytes(file);
    EXPECT_EQ(outcome.decoded, kQelErrDecodeFailedNoFrame);
    EXPECT_TRUE(outcome.gotRects.empty()) << "no rectangle reported for it";
    EXPECT_TRUE(outcome.frames.empty());
  }
}

TEST(WebPErrors, AStillLargerThanItsBitstreamCanBeIsRefusedBeforeAnythingIsMade) {
  // A still's image is a VP8 or VP8L bitstream, 16383 pixels a side at most. libwebp tells a
  // VP8X file's features from its canvas alone, before any image chunk has come: such a canvas
  // must not make a frame of its size (the data here end after the VP8X chunk, the RIFF size
  // promising more, as a file still arriving does).
  struct TCase {
    const char* what;
    uint8_t flags;
    uint32_t width, height;
  };
  for (const TCase& c : {TCase{"16384 x 16", 0x10, 16384, 16}, TCase{"24689 x 16126 with EXIF", 0x2D, 24689, 16126},
                         TCase{"16 x 30000", 0x00, 16, 30000}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = RiffWebP({Chunk("VP8X", Vp8xPayload(c.flags, c.width, c.height))});
    file[4] = 0x0E;  // a RIFF size of 526
    file[5] = 0x02;
    const TWebPOutcome outcome = DecodeWebPBytes(file);
    EXPECT_EQ(outcome.decoded, kQelErrDecodeFailedNoFrame);
    EXPECT_TRUE(outcome.gotRects.empty());
    EXPECT_TRUE(outcome.frames.empty());
  }
}

TEST(WebPErrors, AnAnimationsFirstFrameIsHeldToTheBudgetToo) {
  // One ANMF of 16383 x 16383 (a lossless header saying so, then a few bytes): its frame alone
  // is past the frames' 512 MiB, and is refused before any world is made, as GIF's first
  // image is.
  const uint32_t side = 16383;
  const uint32_t bits = (side - 1) | (side - 1) << 14;
  std::vector<uint8_t> header = {0x2F, uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
  header.resize(64, 0);
  const std::vector<uint8_t> file =
      RiffWebP({Chunk("VP8X", Vp8xPayload(0x12, side, side)), Chunk("ANIM", AnimPayload(0)),
                Chunk("ANMF", AnmfPayload(0, 0, side, side, 100, false, true, Chunk("VP8L", header)))});
  const TWebPLiveCounts before = WebPLiveCounts();
  const TWebPOutcome outcome = DecodeWebPBytes(file);
  EXPECT_EQ(outcome.decoded, memFullErr);
  EXPECT_TRUE(outcome.frames.empty());
  EXPECT_EQ(WebPLiveCounts(), before);
}

TEST(WebPErrors, AFrameOutsideTheCanvasIsDamage) {
  const std::vector<uint8_t> pixel = LosslessImageChunk(4, 4);
  const std::vector<uint8_t> file = RiffWebP({Chunk("VP8X", Vp8xPayload(0x12, 8, 8)), Chunk("ANIM", AnimPayload(0)),
                                              Chunk("ANMF", AnmfPayload(0, 0, 4, 4, 100, false, true, pixel)),
                                              Chunk("ANMF", AnmfPayload(6, 6, 4, 4, 100, false, true, pixel))});
  const TWebPOutcome outcome = DecodeWebPBytes(file);
  EXPECT_TRUE(outcome.decoded == kQelErrDecodeFailedNoFrame || outcome.decoded == kQelErrDecodeFailed)
      << outcome.decoded;
}

TEST(WebPErrors, ThousandsOfFramesDecodeWithinTheFrameLimit) {
  const std::vector<uint8_t> pixel = LosslessImageChunk(2, 2);
  std::vector<std::vector<uint8_t>> chunks = {Chunk("VP8X", Vp8xPayload(0x12, 64, 64)), Chunk("ANIM", AnimPayload(0))};
  const int count = 3000;
  for (int i = 0; i < count; ++i)
    chunks.push_back(Chunk("ANMF", AnmfPayload(2 * (i % 31), 2 * (i / 31 % 31), 2, 2, 20, false, true, pixel)));
  const TWebPOutcome outcome = DecodeWebPBytes(RiffWebP(chunks));
  EXPECT_EQ(outcome.decoded, noErr);
  ASSERT_EQ(outcome.frames.size(), static_cast<size_t>(count));
  EXPECT_EQ(outcome.frames[count - 1].bounds.left, 2 * ((count - 1) % 31));
  EXPECT_TRUE(outcome.looping);
}

TEST(WebPErrors, FramesPastTheBudgetEndWithMinus108AndKeepTheFramesBefore) {
  // Frames of 2048 x 2048 (16 MiB each, besides the block each is decoded into): the frames'
  // 512 MiB hold fewer than 32 of them.
  const std::vector<uint8_t> big = LosslessImageChunk(2048, 2048);
  std::vector<std::vector<uint8_t>> chunks = {Chunk("VP8X", Vp8xPayload(0x12, 2048, 2048)),
                                              Chunk("ANIM", AnimPayload(0))};
  for (int i = 0; i < 40; ++i) chunks.push_back(Chunk("ANMF", AnmfPayload(0, 0, 2048, 2048, 50, false, false, big)));
  const TWebPLiveCounts before = WebPLiveCounts();
  {
    TWebPObject webp(RiffWebP(chunks));
    ASSERT_EQ(webp.made, noErr);
    EXPECT_EQ(webp.Decode(), memFullErr);
    SInt16 frames = 0;
    ASSERT_EQ(WebPBundle().CountObjectFrames(webp.object, &frames), noErr);
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 32);
    Boolean looping = 0;
    SInt16 loops = 0;
    WebPBundle().GetObjectLooping(webp.object, &looping, &loops);
    EXPECT_TRUE(looping) << "the frames that came play";
  }
  EXPECT_EQ(WebPLiveCounts(), before);
}

}  // namespace
