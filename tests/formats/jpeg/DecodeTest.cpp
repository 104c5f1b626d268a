// What the JPEG bundle decodes: every kind of file browsers show gives exactly djpeg's pixels
// in a 32-bit frame; CMYK is turned into RGB; the Exif orientation is applied; comments reach
// the object; libjpeg's warnings never reach the host's standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "JpegHarness.h"

namespace {

struct TKind {
  const char* name;
  int width, height;
  const char* options;  // cjpeg's
};

// Greyscale, every chroma subsampling at odd sizes, restart markers, arithmetic coding,
// optimised tables, progressive scans, and sequential files of one scan per component.
const TKind sKinds[] = {
    {"baseline 4:2:0", 96, 64, "-quality 90"},
    {"greyscale", 45, 31, "-grayscale -quality 85"},
    {"4:4:4 odd size", 37, 23, "-sample 1x1 -quality 95"},
    {"4:2:2 odd size", 41, 19, "-sample 2x1"},
    {"4:2:0 odd size", 33, 35, "-sample 2x2"},
    {"4:4:0 odd size", 29, 37, "-sample 1x2"},
    {"restart every MCU row", 80, 48, "-restart 1"},
    {"restart every 3 blocks", 80, 48, "-restart 3b"},
    {"arithmetic", 70, 50, "-arithmetic"},
    {"optimised tables", 70, 50, "-optimize"},
    {"progressive", 120, 80, "-progressive -quality 90"},
    {"progressive greyscale", 61, 43, "-progressive -grayscale"},
    {"progressive arithmetic", 64, 64, "-progressive -arithmetic"},
    {"progressive 4:4:4", 50, 30, "-progressive -sample 1x1"},
    {"RGB without transform", 40, 24, "-rgb"},
    {"one pixel", 1, 1, ""},
    {"wide", 1030, 9, "-progressive"},
};

class JpegKinds : public testing::TestWithParam<TKind> {};

TEST_P(JpegKinds, FrameIsDjpegsDecodeExactly) {
  const TKind& kind = GetParam();
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(kind.width, kind.height), kind.options);
  const TRgbImage reference = Djpeg(file);
  const TJpegOutcome outcome = DecodeJpegBytes(file);
  ASSERT_EQ(outcome.decoded, noErr);
  EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{noErr});
  ASSERT_EQ(outcome.gotRects.size(), 1u);
  EXPECT_EQ(outcome.gotRects[0].right, kind.width);
  EXPECT_EQ(outcome.gotRects[0].bottom, kind.height);
  EXPECT_EQ(outcome.frames, 1);
  EXPECT_EQ(outcome.depth, 32);
  EXPECT_TRUE(outcome.frame == reference) << "the frame differs from djpeg's decode";
}

INSTANTIATE_TEST_SUITE_P(AllKinds, JpegKinds, testing::ValuesIn(sKinds), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST(JpegDecode, AdobeCmykAndYcckAreInvertedAndMultipliedIntoRgb) {
  // ImageMagick writes CMYK JPEG as Photoshop does: an Adobe marker and inverted samples.
  const std::vector<uint8_t> ppm = RunOverFile(Cjpeg(PhotoPicture(48, 40), "-quality 95"), "djpeg -outfile OUT IN");
  for (const char* options : {"-colorspace CMYK", "-colorspace CMYK -define jpeg:colorspace=11"}) {
    SCOPED_TRACE(options);
    const std::vector<uint8_t> cmyk = RunOverFile(ppm, std::string("convert IN ") + options + " -quality 92 jpg:OUT");
    const TJpegOutcome outcome = DecodeJpegBytes(cmyk);
    ASSERT_EQ(outcome.decoded, noErr);
    // djpeg turns the same samples into RGB rounding C·K/255, the plug-in truncates it as
    // Chromium does: they differ by at most one level, and mostly not at all.
    const TRgbImage reference = Djpeg(cmyk);
    ASSERT_EQ(outcome.frame.width, reference.width);
    ASSERT_EQ(outcome.frame.rgb.size(), reference.rgb.size());
    size_t equal = 0;
    for (size_t i = 0; i < reference.rgb.size(); ++i) {
      const int d = int(reference.rgb[i]) - int(outcome.frame.rgb[i]);
      ASSERT_TRUE(d == 0 || d == 1) << "sample " << i << ": djpeg " << int(reference.rgb[i]) << ", frame "
                                    << int(outcome.frame.rgb[i]);
      equal += d == 0;
    }
    EXPECT_GT(equal, reference.rgb.size() / 3);
  }
}

TEST(JpegDecode, EachExifOrientationShowsTheImageUpright) {
  const std::vector<uint8_t> baseline = Cjpeg(PhotoPicture(37, 21), "-quality 90");
  const std::vector<uint8_t> progressive = Cjpeg(PhotoPicture(37, 21), "-progressive");
  for (const auto* file : {&baseline, &progressive}) {
    const TRgbImage stored = Djpeg(*file);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + (file == &baseline ? " baseline" : " progressive"));
      const std::vector<uint8_t> tagged = InsertAfterSoi(*file, ExifSegment(orientation, orientation % 2 == 0));
      const TJpegOutcome outcome = DecodeJpegBytes(tagged, 1000);
      ASSERT_EQ(outcome.decoded, noErr);
      const TRgbImage upright = OrientedByImageMagick(stored, orientation);
      ASSERT_EQ(outcome.gotRects.size(), 1u);
      EXPECT_EQ(outcome.gotRects[0].right, upright.width);
      EXPECT_EQ(outcome.gotRects[0].bottom, upright.height);
      EXPECT_TRUE(outcome.frame == upright);
    }
  }
}

TEST(JpegDecode, OrientationOutsideOneToEightOrABrokenExifIsIgnored) {
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(20, 12), "");
  const TRgbImage stored = Djpeg(file);
  std::vector<uint8_t> cut = ExifSegment(6, false);
  cut.resize(cut.size() - 10);  // the directory runs past the segment's end
  cut[2] = static_cast<uint8_t>((cut.size() - 2) >> 8);
  cut[3] = static_cast<uint8_t>(cut.size() - 2);
  for (const auto& segment : {ExifSegment(0, false), ExifSegment(9, true), cut}) {
    const TJpegOutcome outcome = DecodeJpegBytes(InsertAfterSoi(file, segment));
    ASSERT_EQ(outcome.decoded, noErr);
    EXPECT_TRUE(outcome.frame == stored);
  }
}

TEST(JpegDecode, CommentsAreJoinedIntoTheObjectsComment) {
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(16, 16), "");
  EXPECT_EQ(DecodeJpegBytes(file).comment, "");
  const std::vector<uint8_t> two = WithComment(WithComment(file, "first line"), "second");
  EXPECT_EQ(DecodeJpegBytes(two).comment, "first line\nsecond");
  const std::string longText(400, 'x');
  EXPECT_EQ(DecodeJpegBytes(WithComment(file, longText)).comment, std::string(255, 'x'));
}

// Bytes that are not a marker between two segments: libjpeg warns and reads on, as browsers
// show such files; the warning goes nowhere.
TEST(JpegDecode, ExtraneousBytesBeforeAMarkerDecodeSilently) {
  const std::vector<uint8_t> file = Cjpeg(PhotoPicture(40, 30), "-progressive");
  for (uint8_t marker : {uint8_t{0xC4}, uint8_t{0xDA}}) {
    std::vector<uint8_t> noisy = file;
    const long at = FindMarker(noisy, marker, 200);
    ASSERT_GT(at, 0);
    noisy.insert(noisy.begin() + at, {0x12, 0x34, 0x00, 0x56});
    const TRgbImage reference = Djpeg(noisy);

    std::fflush(stderr);
    const int saved = dup(2);
    char path[] = "/tmp/qel-jpeg-stderr-XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    const TJpegOutcome outcome = DecodeJpegBytes(noisy);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    const off_t written = lseek(capture, 0, SEEK_END);
    close(capture);
    unlink(path);

    EXPECT_EQ(outcome.decoded, noErr);
    EXPECT_TRUE(outcome.frame == reference);
    EXPECT_EQ(written, 0) << "libjpeg wrote to standard error";
  }
}

TEST(JpegDecode, DataCheckAcceptsTheSignatureOnly) {
  PluginBundle& bundle = JpegBundle();
  auto accepts = [&](std::vector<uint8_t> bytes) {
    return bundle.CanHandleData(bundle.bundle, bytes.data(), static_cast<SInt32>(bytes.size()), "", "") != 0;
  };
  EXPECT_TRUE(accepts(Cjpeg(PhotoPicture(8, 8), "")));
  EXPECT_TRUE(accepts({0xFF, 0xD8, 0xFF}));
  EXPECT_FALSE(accepts({0xFF, 0xD8}));
  EXPECT_FALSE(accepts({0xFF, 0xD8, 0x00, 0xE0}));
  EXPECT_FALSE(accepts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
}

}  // namespace
