// How the JPEG decode ends on files that are cut, damaged or hostile: cut data end with 1207
// and keep what was decoded, damaged data 1202 after it, and hostile headers or scan counts
// are refused quickly, before anything large is allocated.
#include <gtest/gtest.h>

#include <string>

#include "JpegHarness.h"

namespace {

bool IsWhite(const uint8_t* p, int count) {
  for (int i = 0; i < 3 * count; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

// Rows that came equal djpeg's, from the top; the rest are still white. Answers how many came.
int ExpectTopRowsThenWhite(const TRgbImage& frame, const TRgbImage& reference) {
  EXPECT_EQ(frame.width, reference.width);
  EXPECT_EQ(frame.height, reference.height);
  if (frame.rgb.size() != reference.rgb.size()) return -1;
  int y = 0;
  while (y < frame.height && std::equal(frame.At(0, y), frame.At(0, y) + 3 * frame.width, reference.At(0, y))) ++y;
  const int decoded = y;
  for (; y < frame.height; ++y) EXPECT_TRUE(IsWhite(frame.At(0, y), frame.width)) << "row " << y;
  return decoded;
}

// The SOF0 marker's offset in a file cjpeg wrote.
size_t FrameHeader(const std::vector<uint8_t>& file, uint8_t code = 0xC0) {
  const long at = FindMarker(file, code);
  EXPECT_GT(at, 0);
  return static_cast<size_t>(at);
}

TEST(JpegErrors, CutBaselineKeepsTheRowsDecodedSoFar) {
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(64, 96, 3), "-quality 92");
  const TRgbImage reference = Djpeg(file);
  const size_t scanStart = static_cast<size_t>(FindMarker(file, 0xDA));
  int previous = -1;
  for (const double share : {0.3, 0.6, 0.9}) {
    const size_t length = scanStart + static_cast<size_t>(share * double(file.size() - scanStart));
    SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(file.size()));
    const TJpegOutcome outcome = DecodeJpegBytes({file.begin(), file.begin() + static_cast<ptrdiff_t>(length)});
    EXPECT_EQ(outcome.decoded, kQelErrDataEnded);
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{kQelErrDataEnded});
    const int rows = ExpectTopRowsThenWhite(outcome.frame, reference);
    EXPECT_GT(rows, previous) << "a longer prefix shows more rows";
    previous = rows;
    // Turned by its Exif orientation, the same cut shows the same rows, white where they end
    // (through the frame writer from the bottom, and through the turned block).
    for (const int orientation : {3, 6}) {
      const std::vector<uint8_t> turned = InsertAfterSoi(file, ExifSegment(orientation, false));
      const size_t turnedLength = length + (turned.size() - file.size());
      const TJpegOutcome cut = DecodeJpegBytes({turned.begin(), turned.begin() + static_cast<ptrdiff_t>(turnedLength)});
      EXPECT_EQ(cut.decoded, kQelErrDataEnded);
      EXPECT_TRUE(cut.frame == OrientedByImageMagick(outcome.frame, orientation)) << "orientation " << orientation;
    }
  }
  EXPECT_LT(previous, reference.height);
}

TEST(JpegErrors, CutHeaderEndsWithoutAFrame) {
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(16, 16), "");
  for (size_t length : {size_t{3}, size_t{20}, FrameHeader(file) + 5}) {
    const TJpegOutcome outcome = DecodeJpegBytes({file.begin(), file.begin() + static_cast<ptrdiff_t>(length)});
    // What the host is told; the entry point's answer passes the image layer's conversion
    // once more (1208 becomes 1206), as for every format.
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{kQelErrDataEndedNoFrame}) << length;
    EXPECT_EQ(outcome.frames, 0);
  }
}

TEST(JpegErrors, AFileWithoutItsEndMarker) {
  // Every row of a one-scan file is there: it decoded. A progressive file might have had more
  // scans to come: it ends with 1207 and shows the last pass, here the whole image.
  for (const char* options : {"", "-progressive"}) {
    SCOPED_TRACE(options);
    std::vector<uint8_t> file = Cjpeg(PhotoPicture(40, 24), options);
    const TRgbImage reference = Djpeg(file);
    file.resize(file.size() - 2);
    const TJpegOutcome outcome = DecodeJpegBytes(file);
    EXPECT_EQ(outcome.decoded, std::string(options).empty() ? OSErr{noErr} : OSErr{kQelErrDataEnded});
    EXPECT_TRUE(outcome.frame == reference);
  }
}

TEST(JpegErrors, CutProgressiveShowsTheApproximationDecodedSoFar) {
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(96, 64, 5), "-progressive -quality 92");
  const TRgbImage reference = Djpeg(file);
  // After the first scans (DC and some AC): a whole blurry picture, not white, not exact.
  const long fourthScan = FindMarker(file, 0xDA, static_cast<size_t>(FindMarker(file, 0xDA)) + 1);
  ASSERT_GT(fourthScan, 0);
  const size_t length = static_cast<size_t>(FindMarker(file, 0xDA, static_cast<size_t>(fourthScan) + 1)) + 2;
  const TJpegOutcome outcome = DecodeJpegBytes({file.begin(), file.begin() + static_cast<ptrdiff_t>(length)});
  EXPECT_EQ(outcome.decoded, kQelErrDataEnded);
  ASSERT_EQ(outcome.frame.rgb.size(), reference.rgb.size());
  EXPECT_FALSE(outcome.frame == reference);
  // Every row holds the picture: close to the final image on average.
  for (int y = 0; y < reference.height; ++y) {
    long difference = 0;
    for (int i = 0; i < 3 * reference.width; ++i)
      difference += std::abs(int(outcome.frame.At(0, y)[i]) - int(reference.At(0, y)[i]));
    EXPECT_LT(difference / (3 * reference.width), 24) << "row " << y;
  }
}

TEST(JpegErrors, DamagedDataEndWith1202AfterWhatWasDecoded) {
  // A Huffman table of a later scan that cannot be a table (more codes than values).
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(64, 48), "-progressive");
  const long firstScan = FindMarker(file, 0xDA);
  const long laterTable = FindMarker(file, 0xC4, static_cast<size_t>(firstScan) + 1);
  ASSERT_GT(laterTable, 0);
  std::vector<uint8_t> damaged = file;
  for (int i = 0; i < 16; ++i) damaged[static_cast<size_t>(laterTable) + 5 + i] = 0xFF;
  TJpegOutcome outcome = DecodeJpegBytes(damaged);
  EXPECT_EQ(outcome.decoded, kQelErrDecodeFailed);
  EXPECT_EQ(outcome.frames, 1);

  // A frame header of no components, and one of 12-bit samples: refused before any frame.
  std::vector<uint8_t> baseline = Cjpeg(PhotoPicture(16, 16), "");
  const size_t sof = FrameHeader(baseline);
  std::vector<uint8_t> twelve = baseline;
  twelve[sof + 4] = 12;
  outcome = DecodeJpegBytes(twelve);
  EXPECT_EQ(outcome.decoded, kQelErrDecodeFailedNoFrame);
  EXPECT_EQ(outcome.frames, 0);
  std::vector<uint8_t> empty = baseline;
  empty[sof + 9] = 0;
  EXPECT_EQ(DecodeJpegBytes(empty).decoded, kQelErrDecodeFailedNoFrame);
}

TEST(JpegErrors, AHugeHeaderWithFewBytesIsRefusedBeforeAllocating) {
  const TJpegLiveCounts before = JpegLiveCounts();
  for (const char* options : {"", "-progressive"}) {
    std::vector<uint8_t> file = Cjpeg(PhotoPicture(16, 16), options);
    const size_t sof = FrameHeader(file, std::string(options).empty() ? 0xC0 : 0xC2);
    file[sof + 5] = 0x7F;  // height 32767
    file[sof + 6] = 0xFF;
    file[sof + 7] = 0x7F;  // width 32767
    file[sof + 8] = 0xFF;
    const TJpegOutcome outcome = DecodeJpegBytes(file);
    EXPECT_EQ(outcome.decoded, memFullErr) << options;
    EXPECT_EQ(outcome.frames, 0);
    ASSERT_EQ(outcome.gotRects.size(), 1u);
    EXPECT_EQ(outcome.gotRects[0].right, 32767);
    // A side a rectangle cannot hold: 40000 pixels wide.
    file[sof + 5] = 0x00;
    file[sof + 6] = 0x10;
    file[sof + 7] = 0x9C;
    file[sof + 8] = 0x40;
    EXPECT_EQ(DecodeJpegBytes(file).decoded, kQelErrDecodeFailedNoFrame);
  }
  EXPECT_EQ(JpegLiveCounts(), before);
}

// The last scan of a progressive file, repeated: libjpeg reads each (warning of a bogus
// progression); past kJpegMaxScans the file is refused.
std::vector<uint8_t> WithRepeatedScan(const std::vector<uint8_t>& file, int repeats) {
  size_t last = 0;
  for (long at = FindMarker(file, 0xDA); at > 0; at = FindMarker(file, 0xDA, static_cast<size_t>(at) + 1))
    last = static_cast<size_t>(at);
  const std::vector<uint8_t> scan(file.begin() + static_cast<ptrdiff_t>(last), file.end() - 2);
  std::vector<uint8_t> out(file.begin(), file.end() - 2);
  for (int i = 0; i < repeats; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(JpegErrors, ThousandsOfScansAreRefused) {
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(32, 32), "-progressive");
  const TJpegOutcome many = DecodeJpegBytes(WithRepeatedScan(file, 3000));
  EXPECT_EQ(many.decoded, kQelErrDecodeFailed);
  EXPECT_EQ(many.frames, 1);
  EXPECT_EQ(DecodeJpegBytes(WithRepeatedScan(file, 900)).decoded, noErr);
}

}  // namespace
