// The WebP decode whatever the host does: pieces of any size give the same frames; data that
// stop early keep the rows (of a still) or the frames (of an animation) that came and end with
// 1207; a host failure passes out unchanged; memory refused at any allocation ends with -108
// and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>

#include <qelplatform/QelPlatformHost.h>

#include "WebPFixtures.h"
#include "WebPHarness.h"

namespace {

const char* const sFiles[] = {"small-lossy", "small-alpha", "photo-lossless", "anim-small", "anim-blend"};

TEST(WebPDelivery, PiecesOfAnySizeGiveTheSameFrames) {
  for (const char* name : sFiles) {
    const std::vector<uint8_t> file = FixtureBytes(name);
    const TWebPOutcome whole = DecodeWebPBytes(file);
    ASSERT_EQ(whole.decoded, noErr) << name;
    for (SInt32 piece : {1, 7, 4095, 4096, 4097}) {
      SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece));
      const TWebPOutcome pieces = DecodeWebPBytes(file, piece);
      EXPECT_EQ(pieces.decoded, noErr);
      EXPECT_EQ(pieces.renderingDone, std::vector<OSErr>{noErr});
      ASSERT_EQ(pieces.frames.size(), whole.frames.size());
      for (size_t i = 0; i < whole.frames.size(); ++i) EXPECT_TRUE(pieces.frames[i] == whole.frames[i]) << i;
      EXPECT_EQ(pieces.loopCount, whole.loopCount);
    }
  }
}

// How many rows of `partial`, from the top, equal `full`'s; the rest must be untouched (white,
// transparent where there is a mask).
::testing::AssertionResult RowsFromTheTopThenBlank(const TWebPFrame& partial, const TWebPFrame& full, int& rows) {
  if (partial.width != full.width || partial.height != full.height || partial.hasMask != full.hasMask)
    return ::testing::AssertionFailure() << "frame of another shape";
  const size_t rowBytes = static_cast<size_t>(full.width) * 4;
  rows = 0;
  while (rows < full.height && std::equal(partial.rgba.begin() + rows * rowBytes,
                                          partial.rgba.begin() + (rows + 1) * rowBytes,
                                          full.rgba.begin() + rows * rowBytes))
    ++rows;
  for (size_t i = rows * rowBytes; i < partial.rgba.size(); i += 4) {
    const bool blank = partial.rgba[i] == 255 && partial.rgba[i + 1] == 255 && partial.rgba[i + 2] == 255 &&
                       partial.rgba[i + 3] == (partial.hasMask ? 0 : 255);
    if (!blank) return ::testing::AssertionFailure() << "pixel " << i / 4 << " is neither decoded nor blank";
  }
  return ::testing::AssertionSuccess();
}

TEST(WebPDelivery, EveryPrefixEndsCleanlyWithTheRowsOrFramesThatCame) {
  for (const char* name : {"small-lossy", "small-alpha", "anim-small"}) {
    const std::vector<uint8_t> file = FixtureBytes(name);
    const TWebPOutcome whole = DecodeWebPBytes(file);
    ASSERT_EQ(whole.decoded, noErr);
    const bool animated = whole.frames.size() > 1;
    int lastRows = 0;
    size_t lastFrames = 0;
    for (size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE(std::string(name) + ", the first " + std::to_string(length) + " bytes");
      const TWebPLiveCounts before = WebPLiveCounts();
      const TWebPOutcome cut = DecodeWebPBytes(std::vector<uint8_t>(file.begin(), file.begin() + length));
      EXPECT_EQ(WebPLiveCounts(), before);
      if (cut.frames.empty()) {
        EXPECT_EQ(cut.decoded, kQelErrDecodeFailedNoFrame);
        EXPECT_EQ(cut.renderingDone, std::vector<OSErr>{kQelErrDataEndedNoFrame});
        ASSERT_EQ(lastFrames, 0u) << "frames never go away as more data come";
        continue;
      }
      ASSERT_GE(cut.frames.size(), lastFrames);
      if (cut.decoded == noErr) {
        // libwebp needs no more: the last bytes were padding, or data the image does not use.
        ASSERT_EQ(cut.frames.size(), whole.frames.size());
        for (size_t i = 0; i < cut.frames.size(); ++i) EXPECT_TRUE(cut.frames[i] == whole.frames[i]) << i;
        lastRows = whole.frames[0].height;
        continue;
      }
      EXPECT_EQ(cut.decoded, kQelErrDataEnded);
      lastFrames = cut.frames.size();
      if (animated) {
        // Frames come whole or not at all.
        for (size_t i = 0; i < cut.frames.size(); ++i) EXPECT_TRUE(cut.frames[i] == whole.frames[i]) << i;
        continue;
      }
      int rows = 0;
      EXPECT_TRUE(RowsFromTheTopThenBlank(cut.frames[0], whole.frames[0], rows));
      EXPECT_GE(rows, lastRows) << "rows never go away as more data come";
      lastRows = rows;
    }
    if (animated) EXPECT_GE(lastFrames, whole.frames.size() - 1) << "all but the last frame before the end";
    else EXPECT_GT(lastRows, whole.frames[0].height / 2) << "most rows show before the last bytes";
  }
}

TEST(WebPDelivery, RowsFillInFromTheTopWhileTheDataArrive) {
  // A host that delivers 512 bytes a call finds, at each call, the frame holding the rows that
  // came so far and white below them, more and more of them as the data arrive (libwebp is
  // handed the data in pieces of 4096 bytes, then 8192, 16384, ...).
  const std::vector<uint8_t> file = FixtureBytes("photo-lossy");
  const TWebPOutcome whole = DecodeWebPBytes(file);
  ASSERT_EQ(whole.frames.size(), 1u);
  TWebPObject webp(file, 512);
  ASSERT_EQ(webp.made, noErr);
  std::vector<int> seen;
  bool blankBelow = true;
  webp.host.onGetData = [&](TestHost&) {
    SInt16 frames = 0;
    if (WebPBundle().CountObjectFrames(webp.object, &frames) != noErr || frames == 0) return;
    int rows = 0;
    blankBelow = blankBelow && RowsFromTheTopThenBlank(webp.Frames()[0], whole.frames[0], rows);
    if (seen.empty() || rows != seen.back()) seen.push_back(rows);
  };
  ASSERT_EQ(webp.Decode(), noErr);
  EXPECT_TRUE(blankBelow);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.size(), 3u) << "the picture fills in with every piece";
}

TEST(WebPDelivery, AHostFailureAtAnyDataCallPassesOutUnchanged) {
  for (const char* name : {"small-lossy", "anim-small"}) {
    const std::vector<uint8_t> file = FixtureBytes(name);
    int failures = 0;
    for (int call = 1;; ++call) {
      SCOPED_TRACE(std::string(name) + ", failing data call " + std::to_string(call));
      const TWebPLiveCounts before = WebPLiveCounts();
      OSErr decoded = noErr;
      size_t calls = 0;
      {
        TWebPObject webp(file, 97);
        webp.host.failAtCall = call;
        webp.host.failCode = ioErr;
        ASSERT_EQ(webp.made, noErr);
        decoded = webp.Decode();
        calls = webp.host.dataCalls.size();
      }
      EXPECT_EQ(WebPLiveCounts(), before);
      if (static_cast<size_t>(call) > calls) {
        EXPECT_EQ(decoded, noErr);
        break;
      }
      ++failures;
      EXPECT_EQ(decoded, ioErr);
    }
    EXPECT_GE(failures, 3);
  }
}

TEST(WebPDelivery, MemoryRefusedAtAnyAllocationEndsWithItsCodeAndLeavesNothingBehind) {
  for (const char* name : {"small-alpha", "anim-small"}) {
    const std::vector<uint8_t> file = FixtureBytes(name);
    QelResetAllocationCount();
    {
      TWebPObject webp(file);
      ASSERT_EQ(webp.Decode(), noErr);
    }
    const SInt32 allocations = QelAllocationCount();
    ASSERT_GT(allocations, 3);
    int refused = 0;
    for (SInt32 n = 1; n <= allocations; ++n) {
      SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(n) + " of " + std::to_string(allocations));
      const TWebPLiveCounts before = WebPLiveCounts();
      OSErr made = noErr;
      OSErr decoded = noErr;
      {
        QelFailAllocationAfter(n);
        TWebPObject webp(file);
        made = webp.made;
        if (made == noErr) decoded = webp.Decode();
        QelClearAllocationFailure();
      }
      EXPECT_EQ(WebPLiveCounts(), before);
      if (made != noErr) {
        EXPECT_EQ(made, memFullErr);
      } else if (decoded != noErr) {
        EXPECT_EQ(decoded, memFullErr);
        ++refused;
      }
    }
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
