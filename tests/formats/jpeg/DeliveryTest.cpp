// The JPEG decode whatever the host does, through the shared delivery checks (DeliveryChecks.h),
// on baseline, progressive, greyscale, CMYK and rotated progressive files, the rows a cut
// baseline file keeps, and when a progressive file shows its approximation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <qelplatform/QelPlatformHost.h>

#include <algorithm>

#include "DeliveryChecks.h"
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

// Every prefix, pieces of 1, 7, 4095, 4096 and 4097 bytes, a host failure at each data call
// and each counted allocation refused, through the checks every format runs.
TEST(JpegDelivery, EveryFixtureThroughTheSharedDeliveryChecks) {
  for (const TFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    ASSERT_GT(fixture.bytes.size(), 4097u) << "the file spans several host-fed chunks";
    TDeliveryChecks checks;
    checks.prefixStep = 3;
    checks.failurePieceSize = 1000;
    CheckDelivery(JpegBundle(), std::string("JPEG ") + fixture.name, fixture.bytes, checks);
  }
}

// What the shared checks leave to the format: a cut one-scan file keeps exactly djpeg's rows
// from the top, white below, and the host is told 1208 before a frame exists.
TEST(JpegDelivery, PrefixesOfABaselineFileKeepDjpegsRowsFromTheTop) {
  const std::vector<uint8_t> file = Fixtures()[0].bytes;
  const TRgbImage reference = Djpeg(file);
  int withRows = 0;
  for (size_t length = 0; length < file.size(); length += 53) {
    const TJpegOutcome outcome = DecodeJpegBytes({file.begin(), file.begin() + static_cast<ptrdiff_t>(length)});
    ASSERT_EQ(outcome.renderingDone.size(), 1u);
    if (outcome.frames == 0) {
      EXPECT_EQ(outcome.renderingDone[0], kQelErrDataEndedNoFrame) << length;
      continue;
    }
    EXPECT_EQ(outcome.decoded, kQelErrDataEnded) << length;
    ASSERT_EQ(outcome.frame.rgb.size(), reference.rgb.size());
    int y = 0;
    const size_t rowBytes = 3 * static_cast<size_t>(reference.width);
    while (y < reference.height &&
           std::equal(outcome.frame.At(0, y), outcome.frame.At(0, y) + rowBytes, reference.At(0, y)))
      ++y;
    withRows += y > 0;
    for (; y < reference.height; ++y)
      EXPECT_TRUE(
          std::all_of(outcome.frame.At(0, y), outcome.frame.At(0, y) + rowBytes, [](uint8_t v) { return v == 0xFF; }))
          << "cut at " << length << ": row " << y << " is neither djpeg's nor white";
  }
  EXPECT_GT(withRows, 10);
  Figure("JPEG baseline prefixes against djpeg: " + std::to_string(withRows) + " with rows decoded");
}

// Whenever the host can look while a one-scan file decodes (inside each data call), every row
// of the frame is white or already what the decode ends with: the frame's white, filled only
// where rows are not written yet, is there before the host is called. Data arriving in small
// pieces (upright, and from the bottom: orientation 3), and a file at hand that is longer than
// the decoder reads ahead, so that it calls the host halfway.
TEST(JpegDelivery, WhenTheHostLooksEveryRowIsWhiteOrDecoded) {
  const std::vector<uint8_t> upright = Cjpeg(PhotoPicture(300, 260, 5), "-quality 90");
  const std::vector<uint8_t> turned = InsertAfterSoi(upright, ExifSegment(3, false));
  const std::vector<uint8_t> longer = Cjpeg(PhotoPicture(1000, 800, 6), "-quality 98");
  ASSERT_GT(longer.size(), 2u * 128 * 1024);
  struct TCase {
    const char* name;
    const std::vector<uint8_t>& file;
    SInt32 writerPiece;  // bytes the data grow by while the decoder waits; 0: all at hand
  };
  for (const TCase& c : {TCase{"upright, arriving", upright, 700}, TCase{"turned, arriving", turned, 700},
                         TCase{"at hand, longer than the read-ahead", longer, 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<TRgbImage> looks;
    const TJpegOutcome outcome = DecodeJpegBytes(c.file, 0, 0, ioErr, [&](TestHost& host) {
      if (c.writerPiece > 0) host.writerPiece = c.writerPiece;
      host.complete = c.writerPiece == 0;
      TRgbImage now = FrameNow(host.Object());
      if (now.width > 0) looks.push_back(std::move(now));
    });
    ASSERT_EQ(outcome.decoded, noErr);
    ASSERT_GT(outcome.frame.width, 0);
    ASSERT_FALSE(looks.empty()) << "the host was called while rows were decoded";
    const size_t rowBytes = 3 * static_cast<size_t>(outcome.frame.width);
    int decoded = 0, white = 0;
    for (size_t i = 0; i < looks.size(); ++i)
      for (int y = 0; y < outcome.frame.height; ++y) {
        const uint8_t* row = looks[i].At(0, y);
        const bool isWhite = std::all_of(row, row + rowBytes, [](uint8_t v) { return v == 0xFF; });
        const bool isDecoded = std::equal(row, row + rowBytes, outcome.frame.At(0, y));
        decoded += isDecoded && !isWhite;
        white += isWhite;
        ASSERT_TRUE(isWhite || isDecoded) << "look " << i << ": row " << y << " is neither white nor decoded";
      }
    EXPECT_GT(decoded, 0);
    EXPECT_GT(white, 0);
  }
}

// A progressive file shows the whole picture, coarse, while its data are still arriving; data
// that are all at hand get the final pass only, with no approximation shown before it.
TEST(JpegDelivery, TheApproximationShowsOnlyWhileDataAreArriving) {
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(800, 600, 11), "-progressive -quality 95");
  ASSERT_GT(file.size(), 32u * 4096) << "data calls go on long after the first scan";
  const TRgbImage reference = Djpeg(file);
  struct TCase {
    const char* name;
    bool arriving;
    SInt32 pieceSize;
  };
  for (const TCase& c : {TCase{"arriving", true, 1000}, TCase{"at hand", false, 0}}) {
    SCOPED_TRACE(c.name);
    int calls = 0, callsWithPicture = 0;
    const TJpegOutcome outcome = DecodeJpegBytes(file, c.pieceSize, 0, ioErr, [&](TestHost& host) {
      if (!c.arriving) {
        // Every byte is there from the start, and the host says so on every call.
        host.complete = true;
        host.completeStaysSet = true;
      }
      // The whole picture, no row band still white; looked at sparsely, so that the looking
      // does not itself keep the decode waiting.
      if (++calls % 4 == 0) callsWithPicture += WhiteRowsNow(host.Object(), 64) == 0;
    });
    EXPECT_EQ(outcome.decoded, noErr);
    EXPECT_TRUE(outcome.frame == reference) << "the final pass is djpeg's image";
    if (c.arriving)
      EXPECT_GT(callsWithPicture, 0) << "no approximation while the data arrived";
    else
      EXPECT_EQ(callsWithPicture, 0) << "an approximation was made although the data were at hand";
  }
}

}  // namespace
