// The GIF decode whatever the host does, through the shared delivery checks (DeliveryChecks.h):
// the data in pieces of any size give the same frames; data that stop early keep exactly the
// pixels that came (the rest transparent) and end with 1207; a host failure passes out unchanged; memory refused at any
// allocation leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DeliveryChecks.h"
#include "GifHarness.h"

namespace {

// An interlaced, transparent first frame over the whole screen, a second with its own table,
// a third interlaced at an offset: `noise` makes the first frame's data several pieces long.
TGifDesc Animation(int width, int height, bool noise) {
  TGifDesc desc;
  desc.width = width;
  desc.height = height;
  desc.globalTable = DistinctTable(256);
  desc.loopCount = 2;
  TGifImageDesc first;
  first.width = width;
  first.height = height;
  first.interlaced = true;
  first.pixels = noise ? NoisePixels(width, height, 256, 3) : PatternPixels(width, height, 256);
  first.hasControl = true;
  first.transparent = 7;
  first.delay = 10;
  desc.images.push_back(first);
  TGifImageDesc second;
  second.left = 1;
  second.top = 2;
  second.width = width / 2;
  second.height = height / 2;
  second.localTable = DistinctTable(4, 9);
  second.pixels = PatternPixels(second.width, second.height, 4, 1);
  second.hasControl = true;
  second.disposal = 2;
  desc.images.push_back(second);
  TGifImageDesc third = second;
  third.left = width / 2;
  third.top = height / 3;
  third.localTable.clear();
  third.interlaced = true;
  third.pixels = PatternPixels(third.width, third.height, 256, 2);
  third.disposal = 3;
  desc.images.push_back(third);
  return desc;
}

TEST(GifDelivery, PiecesOfAnySizeGiveTheSameFrames) {
  const std::vector<uint8_t> file = WriteGif(Animation(90, 70, true));
  ASSERT_GT(file.size(), 2 * 4096u) << "the file spans several host-fed chunks";
  const TDelivered whole = DecodeDelivered(GifBundle(), file);
  ASSERT_EQ(whole.decoded, noErr);
  ASSERT_EQ(whole.frames.size(), 3u);
  EXPECT_TRUE(whole.looping);
  EXPECT_EQ(whole.loopCount, 3);
  CheckPieceSizes(GifBundle(), file, whole);
  CheckPausingWriter(GifBundle(), file, whole);
}

// Whether frame `partial` holds, in the order its pixels arrive, first some pixels exactly as
// in `full` and then only transparent ones: browsers show every pixel decoded and the rest of
// a frame cut short transparent (a frame without a mask of its own gets a 1-bit one for that).
// Counts the pixels that came.
::testing::AssertionResult PixelsThatCameThenClear(const TStoredFrame& partial, const TStoredFrame& full,
                                                   bool interlaced, int& pixelsCame) {
  if (partial.width != full.width || partial.height != full.height || partial.depth != 8 ||
      (full.maskDepth != 0 && partial.maskDepth != full.maskDepth))
    return ::testing::AssertionFailure() << "frame of another shape";
  std::vector<int> order = interlaced ? InterlacedRowOrder(full.height) : std::vector<int>();
  if (!interlaced)
    for (int y = 0; y < full.height; ++y) order.push_back(y);
  const size_t w = static_cast<size_t>(full.width);
  const size_t maskRow = (w + 7) / 8;
  auto opaque = [&](const TStoredFrame& f, size_t x, size_t y) {
    return f.maskDepth == 0 || (f.mask[y * maskRow + x / 8] & (0x80u >> (x % 8))) != 0;
  };
  auto same = [&](size_t x, size_t y) {
    return opaque(partial, x, y) == opaque(full, x, y) &&
           (!opaque(full, x, y) || partial.pixels[y * w + x] == full.pixels[y * w + x]);
  };
  size_t k = 0;
  const size_t count = order.size() * w;
  while (k < count && same(k % w, size_t(order[k / w]))) ++k;
  pixelsCame = static_cast<int>(k);
  for (size_t j = k; j < count; ++j)
    if (opaque(partial, j % w, size_t(order[j / w])))
      return ::testing::AssertionFailure()
             << "pixel " << j % w << ", " << order[j / w] << " is neither decoded nor clear";
  if (k == count && partial.maskDepth != full.maskDepth)
    return ::testing::AssertionFailure() << "a whole frame gained a mask";
  return ::testing::AssertionSuccess();
}

TEST(GifDelivery, EveryPrefixEndsCleanlyWithThePixelsThatCame) {
  const std::vector<uint8_t> file = WriteGif(Animation(24, 19, false));
  const TDelivered whole = DecodeDelivered(GifBundle(), file);
  ASSERT_EQ(whole.frames.size(), 3u);
  const bool interlaced[] = {true, false, true};
  std::vector<int> lastPixels(3, 0);
  size_t lastFrames = 0;
  TDeliveryChecks checks;
  checks.onPrefix = [&](size_t, const TDelivered& cut, const TDelivered& all) {
    if (cut.frames.empty()) {
      EXPECT_EQ(cut.renderingDone, std::vector<OSErr>{kQelErrDataEndedNoFrame});
      EXPECT_EQ(cut.decoded, kQelErrDecodeFailedNoFrame);
      return;
    }
    EXPECT_EQ(cut.decoded, kQelErrDataEnded);
    EXPECT_EQ(cut.renderingDone, std::vector<OSErr>{kQelErrDataEnded});
    lastFrames = cut.frames.size();
    // Every frame, the last one in part: the pixels decoded, then transparent ones.
    for (size_t i = 0; i < cut.frames.size(); ++i) {
      int pixels = 0;
      EXPECT_TRUE(PixelsThatCameThenClear(cut.frames[i], all.frames[i], interlaced[i], pixels)) << "frame " << i;
      if (i + 1 < cut.frames.size()) {
        EXPECT_TRUE(cut.frames[i] == all.frames[i]) << "frame " << i << " is whole";
      }
      EXPECT_GE(pixels, lastPixels[i]) << "pixels never go away as more data come";
      lastPixels[i] = pixels;
    }
  };
  CheckEveryPrefix(GifBundle(), file, whole, checks);
  EXPECT_EQ(lastFrames, 3u) << "the file without its trailer has every frame";
}

TEST(GifDelivery, AHostFailureAtAnyDataCallPassesOutUnchanged) {
  const std::vector<uint8_t> file = WriteGif(Animation(90, 70, true));
  const TDelivered whole = DecodeDelivered(GifBundle(), file);
  int failures = 0;
  TDeliveryChecks checks;
  checks.failurePieceSize = 97;
  checks.onFailure = [&](int, const TDelivered& failed, const TDelivered& all) {
    ++failures;
    // Later frames that came are whole, the last one too.
    for (size_t i = 1; i < failed.frames.size(); ++i) EXPECT_TRUE(failed.frames[i] == all.frames[i]) << "frame " << i;
  };
  CheckHostFailures(GifBundle(), file, whole, checks);
  EXPECT_GT(failures, 50) << "pieces of 97 bytes: many calls were failed in turn";
}

TEST(GifDelivery, MemoryRefusedAtAnyAllocationEndsWithItsCodeAndLeavesNothingBehind) {
  const std::vector<uint8_t> file = WriteGif(Animation(24, 19, false));
  const TDelivered whole = DecodeDelivered(GifBundle(), file);
  ASSERT_EQ(whole.decoded, noErr);
  CheckRefusedAllocations(GifBundle(), file, whole);
}

// Image data that end early, as browsers show them: every pixel decoded, the rest of the frame
// transparent. A file cut inside an image's data (its first sub-block, or a later one cut
// short: the bytes that came are decoded) keeps that much of the frame and ends with 1207; data
// whose end code or terminator comes before the image's last pixel keep the pixels and the
// decode goes on to the next image.
TEST(GifShortData, EveryDecodedPixelIsKeptAndTheRestIsTransparent) {
  TGifDesc desc;
  desc.width = 40;
  desc.height = 30;
  desc.globalTable = DistinctTable(256);
  for (int i = 0; i < 3; ++i) {
    TGifImageDesc image;
    image.width = 40;
    image.height = 30;
    image.pixels = NoisePixels(40, 30, 256, static_cast<uint32_t>(i + 1));  // several sub-blocks each
    desc.images.push_back(image);
  }
  const std::vector<uint8_t> file = WriteGif(desc);
  const TDelivered whole = DecodeDelivered(GifBundle(), file);
  ASSERT_EQ(whole.frames.size(), 3u);
  const std::vector<size_t> images = ImageDescriptorOffsets(file);
  // Sub-blocks of each image's data: its minimum code size, then a length byte and the bytes.
  auto subBlock = [&](size_t image, int k) {
    size_t at = ImageDataOffset(file, images[image]) + 1;
    for (int i = 0; i < k; ++i) at += 1 + file[at];
    return at;  // the length byte of sub-block k
  };
  auto cutAt = [&](size_t length) {
    return DecodeDelivered(GifBundle(),
                           std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(length)));
  };

  struct TCut {
    const char* what;
    size_t length;
    size_t frame;  // the frame cut short
  };
  const TCut cuts[] = {
      {"inside the first image's first sub-block", subBlock(0, 0) + 1 + 100, 0},
      {"inside a later image's first sub-block", subBlock(1, 0) + 1 + 100, 1},
      {"inside a later image's second sub-block", subBlock(1, 1) + 1 + 100, 1},
  };
  for (const TCut& c : cuts) {
    SCOPED_TRACE(c.what);
    const TDelivered cut = cutAt(c.length);
    EXPECT_EQ(cut.decoded, kQelErrDataEnded);
    ASSERT_EQ(cut.frames.size(), c.frame + 1);
    const TStoredFrame& frame = cut.frames[c.frame];
    int pixels = 0;
    EXPECT_TRUE(PixelsThatCameThenClear(frame, whole.frames[c.frame], false, pixels));
    // The sub-block cut short counts: more pixels than the whole sub-blocks before it gave.
    const TDelivered before = cutAt(c.length - 100);
    int pixelsBefore = 0;
    if (before.frames.size() == c.frame + 1) {
      EXPECT_TRUE(PixelsThatCameThenClear(before.frames[c.frame], whole.frames[c.frame], false, pixelsBefore));
    }
    EXPECT_GT(pixels, pixelsBefore);
    EXPECT_EQ(frame.maskDepth, 1) << "undecoded pixels are transparent";
  }

  // Short data: the second image's data end (end code, or the terminator) after 25 pixels of
  // index 5; the third image follows whole.
  for (bool endCode : {true, false}) {
    SCOPED_TRACE(endCode ? "an end code after 25 pixels" : "the terminator after 25 pixels");
    std::vector<int> codes = {256};
    codes.insert(codes.end(), 25, 5);
    if (endCode) codes.push_back(257);
    std::vector<uint8_t> shorter = file;
    ReplaceImageData(shorter, images[1], LzwSubBlocks(codes, 8));
    const TDelivered outcome = DecodeDelivered(GifBundle(), shorter);
    EXPECT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frames.size(), 3u);
    const TStoredFrame& frame = outcome.frames[1];
    ASSERT_EQ(frame.maskDepth, 1);
    const size_t maskRow = (size_t(frame.width) + 7) / 8;
    for (size_t i = 0; i < size_t(frame.width * frame.height); ++i) {
      const size_t x = i % size_t(frame.width), y = i / size_t(frame.width);
      ASSERT_EQ((frame.mask[y * maskRow + x / 8] & (0x80u >> (x % 8))) != 0, i < 25) << "pixel " << i;
      if (i < 25) {
        ASSERT_EQ(frame.pixels[y * size_t(frame.width) + x], 5) << "pixel " << i;
      }
    }
    EXPECT_TRUE(outcome.frames[2] == whole.frames[2]);
  }
}

}  // namespace
