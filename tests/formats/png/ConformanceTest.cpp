// PngSuite conformance through the built bundle and its entry points: frame 0 equals what
// libpng's one-shot reader makes of the file with the same transformations and packing,
// whatever the delivery pieces; interlaced files equal their non-interlaced twins; corrupted
// files end with their codes and leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "PngBundleHarness.h"
#include "TestData.h"

namespace {

std::vector<uint8_t> SuiteFile(const std::string& name) { return ReadFile(TestDataPath("pngsuite/" + name + ".png")); }

std::string TestName(const testing::TestParamInfo<std::string>& info) { return info.param; }

// Every file of the basic, interlaced, size, transparency and background groups.
const std::vector<std::string> sSuiteFiles = {
    "basn0g01", "basn0g02", "basn0g04", "basn0g08", "basn0g16", "basn2c08", "basn2c16", "basn3p01", "basn3p02",
    "basn3p04", "basn3p08", "basn4a08", "basn4a16", "basn6a08", "basn6a16", "basi0g01", "basi0g02", "basi0g04",
    "basi0g08", "basi0g16", "basi2c08", "basi2c16", "basi3p01", "basi3p02", "basi3p04", "basi3p08", "basi4a08",
    "basi4a16", "basi6a08", "basi6a16", "s01i3p01", "s01n3p01", "s02i3p01", "s02n3p01", "s03i3p01", "s03n3p01",
    "s04i3p01", "s04n3p01", "s05i3p02", "s05n3p02", "s06i3p02", "s06n3p02", "s07i3p02", "s07n3p02", "s08i3p02",
    "s08n3p02", "s09i3p02", "s09n3p02", "s32i3p04", "s32n3p04", "s33i3p04", "s33n3p04", "s34i3p04", "s34n3p04",
    "s35i3p04", "s35n3p04", "s36i3p04", "s36n3p04", "s37i3p04", "s37n3p04", "s38i3p04", "s38n3p04", "s39i3p04",
    "s39n3p04", "s40i3p04", "s40n3p04", "tbbn0g04", "tbbn2c16", "tbbn3p08", "tbgn2c16", "tbgn3p08", "tbrn2c08",
    "tbwn0g16", "tbwn3p08", "tbyn3p08", "tm3n3p02", "tp0n0g08", "tp0n2c08", "tp0n3p08", "tp1n3p08", "bgai4a08",
    "bgai4a16", "bgan6a08", "bgan6a16", "bgbn4a08", "bggn4a16", "bgwn6a08", "bgyn6a16",
};

class PngSuiteConformance : public testing::TestWithParam<std::string> {};

// Pieces of 1, 7, 4096 and 5000 bytes per data call, and no limit, give the same frame.
TEST_P(PngSuiteConformance, FrameEqualsOneShotReferenceInEveryDelivery) {
  const std::vector<uint8_t> file = SuiteFile(GetParam());
  const TPackedImage expected = ReferenceImage(file);
  const TLiveCounts before = LiveCounts();
  for (SInt32 pieceSize : {0, 1, 7, 4096, 5000}) {
    SCOPED_TRACE("piece size " + std::to_string(pieceSize));
    const TDecodeOutcome outcome = DecodeThroughBundle(file, pieceSize);
    ASSERT_EQ(outcome.made, noErr);
    EXPECT_EQ(outcome.decoded, noErr);
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{noErr});
    EXPECT_EQ(outcome.gotRects.size(), 1u);
    for (const Rect& r : outcome.gotRects)
      EXPECT_TRUE(r.top == 0 && r.left == 0 && r.bottom == expected.height && r.right == expected.width);
    EXPECT_TRUE(outcome.frame.exists);
    EXPECT_TRUE(outcome.frame.frame == expected) << FirstDifference(outcome.frame.frame, expected);
  }
  EXPECT_EQ(LiveCounts(), before);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteConformance, testing::ValuesIn(sSuiteFiles), TestName);

// The display gamma is libpng's screen gamma on every row path (libpng's transformations and
// the decoder's own tables): every file, at an sRGB screen's gamma and on either side of it,
// equals libpng's decode at that screen gamma, gAMA chunks (0.45455 without one) included.
TEST(PngSuiteDisplayGamma, EveryFileEqualsTheReferenceAtOtherDisplayGammas) {
  for (double gamma : {2.2, 1.0, 2.8}) {
    SCOPED_TRACE("display gamma " + std::to_string(gamma));
    ASSERT_EQ(QelSetDisplayGamma(gamma), noErr);
    for (const std::string& name : sSuiteFiles) {
      SCOPED_TRACE(name);
      const std::vector<uint8_t> file = SuiteFile(name);
      const TPackedImage expected = ReferenceImage(file);
      const TDecodeOutcome outcome = DecodeThroughBundle(file);
      EXPECT_EQ(outcome.decoded, noErr);
      EXPECT_TRUE(outcome.frame.frame == expected) << FirstDifference(outcome.frame.frame, expected);
    }
  }
  QelSetDisplayGamma(kQelDefaultDisplayGamma);
}

class PngSuiteInterlacedTwin : public testing::TestWithParam<std::string> {};

TEST_P(PngSuiteInterlacedTwin, EqualsNonInterlacedTwinPixelForPixel) {
  std::string twin = GetParam();
  twin[3] = 'n';  // basi0g01 -> basn0g01, s05i3p02 -> s05n3p02
  const TDecodeOutcome interlaced = DecodeThroughBundle(SuiteFile(GetParam()));
  const TDecodeOutcome plain = DecodeThroughBundle(SuiteFile(twin));
  ASSERT_EQ(interlaced.decoded, noErr);
  ASSERT_EQ(plain.decoded, noErr);
  EXPECT_TRUE(interlaced.frame.frame == plain.frame.frame)
      << FirstDifference(interlaced.frame.frame, plain.frame.frame);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteInterlacedTwin,
                         testing::Values("basi0g01", "basi0g02", "basi0g04", "basi0g08", "basi0g16", "basi2c08",
                                         "basi2c16", "basi3p01", "basi3p02", "basi3p04", "basi3p08", "basi4a08",
                                         "basi4a16", "basi6a08", "basi6a16", "s01i3p01", "s02i3p01", "s03i3p01",
                                         "s04i3p01", "s05i3p02", "s06i3p02", "s07i3p02", "s08i3p02", "s09i3p02",
                                         "s32i3p04", "s33i3p04", "s34i3p04", "s35i3p04", "s36i3p04", "s37i3p04",
                                         "s38i3p04", "s39i3p04", "s40i3p04"),
                         TestName);

struct TCorruptCase {
  const char* name;
  OSErr reported;  // what renderingDone and GetObjectRenderingError give
  OSErr returned;  // what QelPluginDecodeObject returns
  bool frame;
};

void PrintTo(const TCorruptCase& c, std::ostream* os) { *os << c.name; }

class PngSuiteCorrupt : public testing::TestWithParam<TCorruptCase> {};

TEST_P(PngSuiteCorrupt, EndsWithItsCodeAndLeavesNothingBehind) {
  const TCorruptCase& c = GetParam();
  const TLiveCounts before = LiveCounts();
  const TDecodeOutcome outcome = DecodeThroughBundle(SuiteFile(c.name));
  EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{c.reported});
  EXPECT_EQ(outcome.renderingError, c.reported);
  EXPECT_EQ(outcome.decoded, c.returned);
  EXPECT_EQ(outcome.frame.exists, c.frame);
  EXPECT_EQ(LiveCounts(), before);
}

// Broken signatures and headers fail before any frame exists (1202 becomes 1206); a bad
// checksum on the image data fails after the frame was made.
INSTANTIATE_TEST_SUITE_P(
    PngSuite, PngSuiteCorrupt,
    testing::Values(TCorruptCase{"xc1n0g08", 1206, 1206, false}, TCorruptCase{"xc9n2c08", 1206, 1206, false},
                    TCorruptCase{"xcrn0g04", 1206, 1206, false}, TCorruptCase{"xcsn0g01", 1202, 1202, true},
                    TCorruptCase{"xd0n2c08", 1206, 1206, false}, TCorruptCase{"xd3n2c08", 1206, 1206, false},
                    TCorruptCase{"xd9n2c08", 1206, 1206, false}),
    [](const testing::TestParamInfo<TCorruptCase>& info) { return std::string(info.param.name); });

}  // namespace
