// The GIF decode whatever the host does: the data in pieces of any size give the same frames;
// data that stop early keep exactly the pixels that came (the rest transparent) and end with
// 1207; a host failure
// passes out unchanged; memory refused at any allocation leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <qelplatform/QelPlatformHost.h>

#include "GifHarness.h"

namespace {

// The totals a test reached, printed so a run shows what was tried.
void Figure(const std::string& text) { std::printf("[ figure ] %s\n", text.c_str()); }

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

void ExpectSameFrames(const std::vector<TGifFrame>& a, const std::vector<TGifFrame>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "frame " << i;
}

TEST(GifDelivery, PiecesOfAnySizeGiveTheSameFrames) {
  const std::vector<uint8_t> file = WriteGif(Animation(90, 70, true));
  ASSERT_GT(file.size(), 2 * 4096u) << "the file spans several host-fed chunks";
  const TGifOutcome whole = DecodeGifBytes(file);
  ASSERT_EQ(whole.decoded, noErr);
  ASSERT_EQ(whole.frames.size(), 3u);
  EXPECT_TRUE(whole.looping);
  EXPECT_EQ(whole.loopCount, 3);
  for (SInt32 piece : {1, 7, 4095, 4096, 4097}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const TGifOutcome pieces = DecodeGifBytes(file, piece);
    EXPECT_GE(pieces.frames.size(), 3u);
    EXPECT_EQ(pieces.decoded, noErr);
    EXPECT_EQ(pieces.renderingDone, std::vector<OSErr>{noErr});
    ExpectSameFrames(pieces.frames, whole.frames);
    EXPECT_EQ(pieces.loopCount, whole.loopCount);
  }
}

// Whether frame `partial` holds, in the order its pixels arrive, first some pixels exactly as
// in `full` and then only transparent ones: browsers show every pixel decoded and the rest of
// a frame cut short transparent (a frame without a mask of its own gets one for that). Counts
// the pixels that came.
::testing::AssertionResult PixelsThatCameThenClear(const TGifFrame& partial, const TGifFrame& full, bool interlaced,
                                                   int& pixelsCame) {
  if (partial.width != full.width || partial.height != full.height || (full.hasMask && !partial.hasMask))
    return ::testing::AssertionFailure() << "frame of another shape";
  std::vector<int> order = interlaced ? InterlacedRowOrder(full.height) : std::vector<int>();
  if (!interlaced)
    for (int y = 0; y < full.height; ++y) order.push_back(y);
  const size_t w = static_cast<size_t>(full.width);
  auto opaque = [](const TGifFrame& f, size_t i) { return !f.hasMask || f.opaque[i] != 0; };
  auto same = [&](size_t i) {
    return opaque(partial, i) == opaque(full, i) && (!opaque(full, i) || partial.pixels[i] == full.pixels[i]);
  };
  size_t k = 0;
  const size_t count = order.size() * w;
  while (k < count && same(order[k / w] * w + k % w)) ++k;
  pixelsCame = static_cast<int>(k);
  for (size_t j = k; j < count; ++j) {
    const size_t i = order[j / w] * w + j % w;
    if (opaque(partial, i))
      return ::testing::AssertionFailure() << "pixel " << i % w << ", " << i / w << " is neither decoded nor clear";
  }
  if (k == count && partial.hasMask != full.hasMask) return ::testing::AssertionFailure() << "a whole frame gained a mask";
  return ::testing::AssertionSuccess();
}

TEST(GifDelivery, EveryPrefixEndsCleanlyWithThePixelsThatCame) {
  const std::vector<uint8_t> file = WriteGif(Animation(24, 19, false));
  const TGifOutcome whole = DecodeGifBytes(file);
  ASSERT_EQ(whole.frames.size(), 3u);
  const bool interlaced[] = {true, false, true};
  std::vector<int> lastPixels(3, 0);
  size_t lastFrames = 0;
  for (size_t length = 0; length < file.size(); ++length) {
    SCOPED_TRACE("the first " + std::to_string(length) + " bytes");
    const TGifLiveCounts before = GifLiveCounts();
    const TGifOutcome cut = DecodeGifBytes(std::vector<uint8_t>(file.begin(), file.begin() + length));
    EXPECT_EQ(GifLiveCounts(), before);
    if (cut.frames.empty()) {
      EXPECT_EQ(cut.renderingDone, std::vector<OSErr>{kQelErrDataEndedNoFrame});
      EXPECT_EQ(cut.decoded, kQelErrDecodeFailedNoFrame);
      ASSERT_EQ(lastFrames, 0u) << "frames never go away as more data come";
      continue;
    }
    EXPECT_EQ(cut.decoded, kQelErrDataEnded);
    EXPECT_EQ(cut.renderingDone, std::vector<OSErr>{kQelErrDataEnded});
    ASSERT_GE(cut.frames.size(), lastFrames);
    lastFrames = cut.frames.size();
    // Every frame, the last one partly: the pixels decoded, then transparent ones.
    for (size_t i = 0; i < cut.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      int pixels = 0;
      EXPECT_TRUE(PixelsThatCameThenClear(cut.frames[i], whole.frames[i], interlaced[i], pixels));
      if (i + 1 < cut.frames.size()) {
        EXPECT_TRUE(cut.frames[i] == whole.frames[i]) << "a frame before the last is whole";
      }
      EXPECT_GE(pixels, lastPixels[i]) << "pixels never go away as more data come";
      lastPixels[i] = pixels;
    }
  }
  EXPECT_EQ(lastFrames, 3u) << "the file without its trailer has every frame";
  Figure("GIF prefixes: " + std::to_string(file.size()) + " decodes of a " + std::to_string(file.size()) +
         "-byte file, each shorter by one byte");
}

TEST(GifDelivery, AHostFailureAtAnyDataCallPassesOutUnchanged) {
  const std::vector<uint8_t> file = WriteGif(Animation(90, 70, true));
  const TGifOutcome whole = DecodeGifBytes(file);
  int failures = 0;
  for (int call = 1;; ++call) {
    SCOPED_TRACE("failing data call " + std::to_string(call));
    const TGifLiveCounts before = GifLiveCounts();
    TGifOutcome outcome;
    size_t calls = 0;
    {
      TGifObject gif(file, 97);
      gif.host.failAtCall = call;
      gif.host.failCode = ioErr;
      ASSERT_EQ(gif.made, noErr);
      outcome.decoded = gif.Decode();
      outcome.frames = ReadFrames(gif.object);
      calls = gif.host.dataCalls.size();
    }
    EXPECT_EQ(GifLiveCounts(), before);
    if (static_cast<size_t>(call) > calls) {
      EXPECT_EQ(outcome.decoded, noErr);
      break;
    }
    ++failures;
    EXPECT_EQ(outcome.decoded, ioErr);
    for (size_t i = 1; i < outcome.frames.size(); ++i) EXPECT_TRUE(outcome.frames[i] == whole.frames[i]);
  }
  EXPECT_GT(failures, 50) << "pieces of 97 bytes: many calls were failed in turn";
  Figure("GIF host failures: " + std::to_string(failures) + " decodes, each failing at another data call");
}

TEST(GifDelivery, MemoryRefusedAtAnyAllocationEndsWithItsCodeAndLeavesNothingBehind) {
  const std::vector<uint8_t> file = WriteGif(Animation(24, 19, false));
  QelResetAllocationCount();
  {
    TGifObject gif(file);
    ASSERT_EQ(gif.Decode(), noErr);
  }
  const SInt32 allocations = QelAllocationCount();
  ASSERT_GT(allocations, 5);
  int refused = 0;
  for (SInt32 n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
    const TGifLiveCounts before = GifLiveCounts();
    OSErr made = noErr;
    OSErr decoded = noErr;
    {
      QelFailAllocationAfter(n);
      TGifObject gif(file);
      made = gif.made;
      if (made == noErr) decoded = gif.Decode();
      QelClearAllocationFailure();
    }
    EXPECT_EQ(GifLiveCounts(), before);
    if (made != noErr) {
      EXPECT_EQ(made, memFullErr);
    } else if (decoded != noErr) {
      EXPECT_EQ(decoded, memFullErr);
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  Figure("GIF allocations refused: " + std::to_string(allocations) + " in turn, " + std::to_string(refused) +
         " of them ending the decode with -108");
}

}  // namespace

namespace {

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
  const TGifOutcome whole = DecodeGifBytes(file);
  ASSERT_EQ(whole.frames.size(), 3u);
  const std::vector<size_t> images = ImageDescriptorOffsets(file);
  // Sub-blocks of each image's data: its minimum code size, then a length byte and the bytes.
  auto subBlock = [&](size_t image, int k) {
    size_t at = ImageDataOffset(file, images[image]) + 1;
    for (int i = 0; i < k; ++i) at += 1 + file[at];
    return at;  // the length byte of sub-block k
  };
  auto cutAt = [&](size_t length) {
    return DecodeGifBytes(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(length)));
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
    const TGifOutcome cut = cutAt(c.length);
    EXPECT_EQ(cut.decoded, kQelErrDataEnded);
    ASSERT_EQ(cut.frames.size(), c.frame + 1);
    const TGifFrame& frame = cut.frames[c.frame];
    int pixels = 0;
    EXPECT_TRUE(PixelsThatCameThenClear(frame, whole.frames[c.frame], false, pixels));
    // The sub-block cut short counts: more pixels than the whole sub-blocks before it gave.
    const TGifOutcome before = cutAt(c.length - 100);
    int pixelsBefore = 0;
    if (before.frames.size() == c.frame + 1)
      EXPECT_TRUE(PixelsThatCameThenClear(before.frames[c.frame], whole.frames[c.frame], false, pixelsBefore));
    EXPECT_GT(pixels, pixelsBefore);
    EXPECT_TRUE(frame.hasMask) << "undecoded pixels are transparent";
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
    const TGifOutcome outcome = DecodeGifBytes(shorter);
    EXPECT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frames.size(), 3u);
    const TGifFrame& frame = outcome.frames[1];
    ASSERT_TRUE(frame.hasMask);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
      ASSERT_EQ(frame.opaque[i] != 0, i < 25) << "pixel " << i;
      if (i < 25) ASSERT_EQ(frame.pixels[i], desc.globalTable[5]) << "pixel " << i;
    }
    EXPECT_TRUE(outcome.frames[2] == whole.frames[2]);
  }
}

}  // namespace
