// The GIF decode whatever the host does, through the shared delivery checks (DeliveryChecks.h):
// the data in pieces of any size give the same frames; data that stop early keep exactly the
// rows that came and end with 1207; a host failure passes out unchanged; memory refused at any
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
}

// Whether frame `partial` holds, in the order the rows arrive, first some rows exactly as in
// `full` and then only rows untouched since the frame was made (one blank index, mask clear).
::testing::AssertionResult RowsThatCameThenBlank(const TStoredFrame& partial, const TStoredFrame& full,
                                                 bool interlaced, int& rowsCame) {
  if (partial.width != full.width || partial.height != full.height || partial.depth != 8 ||
      partial.maskDepth != full.maskDepth)
    return ::testing::AssertionFailure() << "frame of another shape";
  std::vector<int> order = interlaced ? InterlacedRowOrder(full.height) : std::vector<int>();
  if (!interlaced)
    for (int y = 0; y < full.height; ++y) order.push_back(y);
  const size_t w = static_cast<size_t>(full.width);
  const size_t maskRow = (w + 7) / 8;
  auto row = [](const std::vector<uint8_t>& bytes, size_t length, int y) {
    return std::vector<uint8_t>(bytes.begin() + ptrdiff_t(y * length), bytes.begin() + ptrdiff_t((y + 1) * length));
  };
  auto rowEquals = [&](int y) {
    return row(partial.pixels, w, y) == row(full.pixels, w, y) &&
           (full.maskDepth == 0 || row(partial.mask, maskRow, y) == row(full.mask, maskRow, y));
  };
  size_t k = 0;
  while (k < order.size() && rowEquals(order[k])) ++k;
  rowsCame = static_cast<int>(k);
  if (k == order.size()) return ::testing::AssertionSuccess();
  const uint8_t blank = partial.pixels[order[k] * w];
  for (size_t j = k; j < order.size(); ++j) {
    const std::vector<uint8_t> pixels = row(partial.pixels, w, order[j]);
    const bool masked = partial.maskDepth != 0;
    const std::vector<uint8_t> mask = masked ? row(partial.mask, maskRow, order[j]) : std::vector<uint8_t>();
    if (std::any_of(pixels.begin(), pixels.end(), [blank](uint8_t p) { return p != blank; }) ||
        std::any_of(mask.begin(), mask.end(), [](uint8_t m) { return m != 0; }))
      return ::testing::AssertionFailure() << "row " << order[j] << " is neither decoded nor blank";
  }
  return ::testing::AssertionSuccess();
}

TEST(GifDelivery, EveryPrefixEndsCleanlyWithTheRowsThatCame) {
  const std::vector<uint8_t> file = WriteGif(Animation(24, 19, false));
  const TDelivered whole = DecodeDelivered(GifBundle(), file);
  ASSERT_EQ(whole.frames.size(), 3u);
  int lastRows = 0;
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
    // Later frames come whole or not at all; the first fills in row by row.
    for (size_t i = 1; i < cut.frames.size(); ++i) EXPECT_TRUE(cut.frames[i] == all.frames[i]) << "frame " << i;
    int rows = 0;
    EXPECT_TRUE(RowsThatCameThenBlank(cut.frames[0], all.frames[0], true, rows));
    EXPECT_GE(rows, lastRows) << "rows never go away as more data come";
    lastRows = rows;
    if (cut.frames.size() > 1) {
      EXPECT_EQ(rows, all.frames[0].height);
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

}  // namespace
