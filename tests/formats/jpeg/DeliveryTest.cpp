// The JPEG decode whatever the host does: the data in pieces of any size give the same frame;
// every prefix ends cleanly; a host failure passes out unchanged; memory refused at any
// allocation leaves nothing behind. On baseline, progressive, greyscale and CMYK files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <qelplatform/QelPlatformHost.h>

#include "JpegHarness.h"

namespace {

// The totals a test reached, printed so a run shows what was tried.
void Figure(const std::string& text) { std::printf("[ figure ] %s\n", text.c_str()); }

struct TFixture {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<TFixture> Fixtures() {
  const TRgbImage photo = PhotoPicture(120, 150, 7);
  std::vector<TFixture> fixtures = {
      {"baseline", Cjpeg(photo, "-quality 95")},
      {"progressive", Cjpeg(photo, "-progressive -quality 95")},
      {"greyscale", Cjpeg(PhotoPicture(300, 200, 8), "-grayscale -restart 1 -quality 97")},
  };
  fixtures.push_back(
      {"cmyk", RunOverFile(Cjpeg(photo, "-quality 95"), "djpeg IN | convert - -colorspace CMYK -quality 90 jpg:OUT")});
  // Oriented, so that the frame is written through the rotation.
  fixtures.push_back({"rotated progressive", InsertAfterSoi(fixtures[1].bytes, ExifSegment(6, true))});
  return fixtures;
}

TEST(JpegDelivery, PiecesOfAnySizeGiveTheSameFrame) {
  for (const TFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    ASSERT_GT(fixture.bytes.size(), 4097u);
    const TJpegOutcome whole = DecodeJpegBytes(fixture.bytes);
    ASSERT_EQ(whole.decoded, noErr);
    for (SInt32 piece : {1, 7, 4095, 4096, 4097}) {
      const TJpegOutcome pieces = DecodeJpegBytes(fixture.bytes, piece);
      EXPECT_EQ(pieces.decoded, noErr) << piece;
      EXPECT_EQ(pieces.renderingDone, std::vector<OSErr>{noErr});
      EXPECT_TRUE(pieces.frame == whole.frame) << piece;
    }
  }
}

TEST(JpegDelivery, EveryPrefixEndsCleanly) {
  const TJpegLiveCounts before = JpegLiveCounts();
  for (const TFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    const size_t size = fixture.bytes.size();
    int withFrame = 0, prefixes = 0;
    for (size_t length = 0; length < size; length += length < 600 ? 1 : 37) {
      ++prefixes;
      const TJpegOutcome outcome = DecodeJpegBytes({fixture.bytes.begin(), fixture.bytes.begin() + static_cast<ptrdiff_t>(length)});
      if (outcome.frames > 0) {
        ++withFrame;
        // Only the end marker may be missing for a one-scan file to count as decoded.
        if (outcome.decoded != noErr) EXPECT_EQ(outcome.decoded, kQelErrDataEnded) << length;
        else EXPECT_GE(length, size - 2);
      } else {
        ASSERT_EQ(outcome.renderingDone.size(), 1u);
        EXPECT_TRUE(outcome.renderingDone[0] == kQelErrDataEndedNoFrame || outcome.renderingDone[0] == kQelErrDecodeFailedNoFrame)
            << length << ": " << outcome.renderingDone[0];
      }
    }
    EXPECT_GT(withFrame, 0);
    Figure(std::string("JPEG prefixes, ") + fixture.name + ": " + std::to_string(prefixes) + " decodes of " +
           std::to_string(size) + " bytes cut short, " + std::to_string(withFrame) + " with a frame");
  }
  EXPECT_EQ(JpegLiveCounts(), before);
}

TEST(JpegDelivery, AHostFailureAtAnyDataCallPassesOutUnchanged) {
  const TJpegLiveCounts before = JpegLiveCounts();
  for (const TFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    const int calls = DecodeJpegBytes(fixture.bytes, 1000).dataCalls;
    ASSERT_GT(calls, 3);
    for (int call = 1; call <= calls; ++call) {
      const TJpegOutcome outcome = DecodeJpegBytes(fixture.bytes, 1000, call, -36);
      EXPECT_EQ(outcome.decoded, -36) << "failure at call " << call;
    }
    Figure(std::string("JPEG host failures, ") + fixture.name + ": " + std::to_string(calls) +
           " decodes, each failing at another data call");
  }
  EXPECT_EQ(JpegLiveCounts(), before);
}

TEST(JpegDelivery, RefusedMemoryAtAnyAllocationLeavesNothing) {
  const TJpegLiveCounts before = JpegLiveCounts();
  for (const TFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    QelResetAllocationCount();
    const TJpegOutcome whole = DecodeJpegBytes(fixture.bytes);
    const SInt32 allocations = QelAllocationCount();
    ASSERT_EQ(whole.decoded, noErr);
    int refused = 0;
    for (SInt32 n = 1; n <= allocations; ++n) {
      QelFailAllocationAfter(n);
      const TJpegOutcome outcome = DecodeJpegBytes(fixture.bytes);
      QelClearAllocationFailure();
      EXPECT_EQ(JpegLiveCounts(), before) << n;
      if (outcome.made != noErr) {
        EXPECT_EQ(outcome.made, memFullErr);
      } else if (outcome.decoded != noErr) {
        EXPECT_EQ(outcome.decoded, memFullErr) << n;
        ++refused;
      } else {
        EXPECT_TRUE(outcome.frame == whole.frame) << n;  // the refusal was worked around
      }
    }
    EXPECT_GT(refused, 0);
    Figure(std::string("JPEG refused memory, ") + fixture.name + ": " + std::to_string(allocations) +
           " decodes, each refusing another allocation, " + std::to_string(refused) + " ending with -108");
  }
}

}  // namespace
