// The GIF decode whatever the host does: the data in pieces of any size give the same frames;
// data that stop early keep exactly the rows that came and end with 1207; a host failure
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

// Whether frame `partial` holds, in the order the rows arrive, first some rows exactly as in
// `full` and then only rows untouched since the frame was made (one blank colour, no mask).
::testing::AssertionResult RowsThatCameThenBlank(const TGifFrame& partial, const TGifFrame& full, bool interlaced,
                                                 int& rowsCame) {
  if (partial.width != full.width || partial.height != full.height || partial.hasMask != full.hasMask)
    return ::testing::AssertionFailure() << "frame of another shape";
  std::vector<int> order = interlaced ? InterlacedRowOrder(full.height) : std::vector<int>();
  if (!interlaced)
    for (int y = 0; y < full.height; ++y) order.push_back(y);
  const size_t w = static_cast<size_t>(full.width);
  auto rowEquals = [&](int y) {
    for (size_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      if (!(partial.pixels[i] == full.pixels[i])) return false;
      if (full.hasMask && partial.opaque[i] != full.opaque[i]) return false;
    }
    return true;
  };
  size_t k = 0;
  while (k < order.size() && rowEquals(order[k])) ++k;
  rowsCame = static_cast<int>(k);
  if (k == order.size()) return ::testing::AssertionSuccess();
  const TGifColor blank = partial.pixels[order[k] * w];
  for (size_t j = k; j < order.size(); ++j)
    for (size_t x = 0; x < w; ++x) {
      const size_t i = order[j] * w + x;
      if (!(partial.pixels[i] == blank) || (partial.hasMask && partial.opaque[i] != 0))
        return ::testing::AssertionFailure() << "row " << order[j] << " is neither decoded nor blank";
    }
  return ::testing::AssertionSuccess();
}

TEST(GifDelivery, EveryPrefixEndsCleanlyWithTheRowsThatCame) {
  const std::vector<uint8_t> file = WriteGif(Animation(24, 19, false));
  const TGifOutcome whole = DecodeGifBytes(file);
  ASSERT_EQ(whole.frames.size(), 3u);
  int lastRows = 0;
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
    // Later frames come whole or not at all; the first fills in row by row.
    for (size_t i = 1; i < cut.frames.size(); ++i) EXPECT_TRUE(cut.frames[i] == whole.frames[i]) << "frame " << i;
    int rows = 0;
    EXPECT_TRUE(RowsThatCameThenBlank(cut.frames[0], whole.frames[0], true, rows));
    EXPECT_GE(rows, lastRows) << "rows never go away as more data come";
    lastRows = rows;
    if (cut.frames.size() > 1) {
      EXPECT_EQ(rows, whole.frames[0].height);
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
