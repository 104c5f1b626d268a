// The WebP decode whatever the host does, through the shared delivery checks
// (DeliveryChecks.h): every prefix, pieces of any size, a host failure at each data call and
// each counted allocation refused, each held against the one-shot decode. Besides: a cut still
// keeps exactly the rows from the top that came, the rest untouched, and a slow load fills the
// picture in while the data arrive.
#include <gtest/gtest.h>

#include <algorithm>

#include "DeliveryChecks.h"
#include "WebPFixtures.h"
#include "WebPHarness.h"

namespace {

// How many rows of `partial`, from the top, equal `full`'s (world and mask); the rest must be
// as a new frame has them: white, and transparent where there is a mask.
::testing::AssertionResult RowsFromTheTopThenBlank(const TStoredFrame& partial, const TStoredFrame& full, int& rows) {
  if (partial.width != full.width || partial.height != full.height || partial.maskDepth != full.maskDepth ||
      partial.pixels.size() != full.pixels.size() || partial.mask.size() != full.mask.size() || full.height < 1)
    return ::testing::AssertionFailure() << "frame of another shape";
  const size_t rowBytes = full.pixels.size() / full.height;
  const size_t maskRowBytes = full.mask.size() / full.height;
  auto rowEquals = [&](int y) {
    return std::equal(partial.pixels.begin() + y * rowBytes, partial.pixels.begin() + (y + 1) * rowBytes,
                      full.pixels.begin() + y * rowBytes) &&
           std::equal(partial.mask.begin() + y * maskRowBytes, partial.mask.begin() + (y + 1) * maskRowBytes,
                      full.mask.begin() + y * maskRowBytes);
  };
  rows = 0;
  while (rows < full.height && rowEquals(rows)) ++rows;
  for (size_t y = rows; y < static_cast<size_t>(full.height); ++y) {
    for (size_t x = 0; x < static_cast<size_t>(full.width); ++x) {
      const uint8_t* p = &partial.pixels[y * rowBytes + 4 * x];
      if (p[1] != 0xFF || p[2] != 0xFF || p[3] != 0xFF)
        return ::testing::AssertionFailure() << "row " << y << " is neither decoded nor white";
      if (full.maskDepth == 8 && partial.mask[y * maskRowBytes + x] != 0xFF)
        return ::testing::AssertionFailure() << "row " << y << " is neither decoded nor transparent";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(WebPDelivery, EveryWayAHostDeliversGivesTheOneShotFramesOrEndsCleanly) {
  // A host that has every byte at hand has a lossless still read in one go and decoded in one
  // call; the frames, and what a cut, a failure or a refusal leaves, are as for a host that
  // streams.
  struct TCase {
    const char* fixture;
    size_t prefixStep;
    bool allAtHand;
  };
  for (const TCase& c : {TCase{"small-lossy", 1, false}, TCase{"small-alpha", 1, false}, TCase{"anim-small", 1, false},
                         TCase{"anim-blend", 7, false}, TCase{"medium-lossless", 97, false},
                         TCase{"medium-lossless", 97, true}, TCase{"photo-lossy", 997, true}}) {
    const std::string what = std::string(c.fixture) + (c.allAtHand ? ", all at hand" : "");
    const std::vector<uint8_t> file = FixtureBytes(c.fixture);
    TDeliveryChecks checks;
    checks.prefixStep = c.prefixStep;
    checks.allAtHand = c.allAtHand;
    int lastRows = 0;
    checks.onPrefix = [&](size_t, const TDelivered& cut, const TDelivered& whole) {
      // An animation's frames come whole or not at all; a still's rows from the top.
      if (whole.frames.size() > 1) {
        for (size_t i = 0; i < cut.frames.size(); ++i) EXPECT_TRUE(cut.frames[i] == whole.frames[i]) << i;
        return;
      }
      if (cut.frames.empty()) return;
      int rows = 0;
      EXPECT_TRUE(RowsFromTheTopThenBlank(cut.frames[0], whole.frames[0], rows));
      EXPECT_GE(rows, lastRows) << "rows never go away as more data come";
      lastRows = rows;
    };
    CheckDelivery(WebPBundle(), what, file, checks);
  }
}

TEST(WebPDelivery, AHostWithEveryByteAtHandIsAskedForALosslessImageAtOnce) {
  // The same frames as a streamed decode; a lossless image's bytes after its first few thousand
  // come in one delivery, where a streamed decode asks piece by piece. A lossy one goes piece
  // by piece either way: libwebp keeps less of it than the whole file.
  struct TCase {
    const char* fixture;
    bool atOnce;
  };
  for (const TCase& c : {TCase{"photo-lossless", true}, TCase{"photo-lossy", false}}) {
    SCOPED_TRACE(c.fixture);
    const std::vector<uint8_t> file = FixtureBytes(c.fixture);
    ASSERT_GT(file.size(), 16384u) << "a file larger than the first reads";
    const TDelivered streamed = DecodeDelivered(WebPBundle(), file);
    TDeliveryOptions atHand;
    atHand.allAtHand = true;
    const TDelivered whole = DecodeDelivered(WebPBundle(), file, atHand);
    ASSERT_EQ(whole.decoded, noErr);
    ASSERT_EQ(streamed.decoded, noErr);
    EXPECT_TRUE(whole.frames == streamed.frames);
    auto largest = [](const TDelivered& d) {
      SInt32 most = 0;
      for (const GetDataCall& call : d.dataCallLog) most = std::max(most, call.delivered);
      return static_cast<size_t>(most);
    };
    EXPECT_LT(largest(streamed), file.size() / 2);
    if (c.atOnce)
      EXPECT_GT(largest(whole), file.size() - 8192);
    else
      EXPECT_LT(largest(whole), file.size() / 2);
  }
}

TEST(WebPDelivery, RowsFillInFromTheTopWhileTheDataArrive) {
  // A host that delivers 512 bytes a call finds, at each call, the frame holding the rows that
  // came so far and white below them, more and more of them as the data arrive (libwebp is
  // handed the data in pieces of 4096 bytes, then 8192, 16384, ...).
  const std::vector<uint8_t> file = FixtureBytes("photo-lossy");
  const TWebPOutcome whole = DecodeWebPBytes(file);
  ASSERT_EQ(whole.frames.size(), 1u);
  const std::vector<uint8_t>& final = whole.frames[0].rgba;
  const size_t rowBytes = static_cast<size_t>(whole.frames[0].width) * 4;
  TWebPObject webp(file, 512);
  ASSERT_EQ(webp.made, noErr);
  std::vector<int> seen;
  bool whiteBelow = true;
  webp.host.onGetData = [&](TestHost&) {
    SInt16 frames = 0;
    if (WebPBundle().CountObjectFrames(webp.object, &frames) != noErr || frames == 0) return;
    const std::vector<uint8_t> now = webp.Frames()[0].rgba;
    int rows = 0;
    while (
        static_cast<size_t>(rows) < now.size() / rowBytes &&
        std::equal(now.begin() + rows * rowBytes, now.begin() + (rows + 1) * rowBytes, final.begin() + rows * rowBytes))
      ++rows;
    whiteBelow =
        whiteBelow && std::all_of(now.begin() + rows * rowBytes, now.end(), [](uint8_t v) { return v == 255; });
    if (seen.empty() || rows != seen.back()) seen.push_back(rows);
  };
  ASSERT_EQ(webp.Decode(), noErr);
  EXPECT_TRUE(whiteBelow);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.size(), 3u) << "the picture fills in with every piece";
}

}  // namespace
