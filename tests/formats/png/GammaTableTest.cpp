// The decoder's own gamma table held against libpng's: for each screen and file gamma, libpng
// corrects a row of the 256 grey levels with png_set_gamma, and the levels must be byte for
// byte the table the row writers use. The file gammas cover the common ones, a wide spread,
// and every value around the two limits where libpng stops correcting; the screen gammas the
// platform's default, an sRGB screen and others. Also the shared tables' cache.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <set>
#include <vector>

#include "PngFixtures.h"
#include "PngReference.h"
#include "png/PngRowPlan.h"

#include <qelplatform/QelPlatformHost.h>

namespace {

using qel::pixels::FixedGamma;
using qel::pixels::GammaLevels;

bool ReadCorrectedRow(png_structp png, png_infop info, TPngMemoryInput* input, double screenGamma, double fileGamma,
                      uint8_t row[256]) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, input, PngReadFromMemory);
  png_read_info(png, info);
  png_set_gamma(png, screenGamma, fileGamma);
  png_read_update_info(png, info);
  png_read_row(png, row, nullptr);
  return true;
}

// What libpng makes of the grey levels 0 to 255 for these gammas.
std::vector<uint8_t> LibpngCorrectedLevels(const std::vector<uint8_t>& ramp, double screenGamma, double fileGamma) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  TPngMemoryInput input = {&ramp, 0};
  uint8_t row[256] = {};
  const bool ok = ReadCorrectedRow(png, info, &input, screenGamma, fileGamma, row);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return {};
  return std::vector<uint8_t>(row, row + 256);
}

std::vector<uint8_t> GreyRamp() {
  TPngFixture fixture;
  fixture.width = 256;
  fixture.colorType = 0;
  fixture.sample = [](uint32_t x, uint32_t, int) { return uint16_t(x); };
  return MakePng(fixture);
}

std::vector<png_fixed_point> FileGammas() {
  std::vector<png_fixed_point> gammas = {
      FixedGamma(kPngDefaultFileGamma), 100000, 45000, 50000, 22000, 65909, 16, 1000, 250000, 1000000, 625000000};
  // screen x file within 5 % of 1 (libpng's two tests of it fall at 62613..62771 and
  // 69204..69376 for this screen gamma): every value across both edges.
  for (png_fixed_point g = 62550; g <= 62830; ++g) gammas.push_back(g);
  for (png_fixed_point g = 69150; g <= 69430; ++g) gammas.push_back(g);
  for (int64_t g = 20; g < 600000000; g = g * 5 / 4 + 7) gammas.push_back(png_fixed_point(g));
  return gammas;
}

TEST(PngGammaTable, EveryLevelEqualsLibpngsCorrection) {
  const std::vector<uint8_t> ramp = GreyRamp();
  // The platform's default (the file gammas' sweep crosses libpng's limits for it), then an
  // sRGB screen and screens on either side, and the extremes a display gamma is kept within.
  const double sScreens[] = {kQelDefaultDisplayGamma,
                             2.2,
                             1.0,
                             1.8,
                             2.4,
                             qel::pixels::kLowestCorrectionGamma,
                             qel::pixels::kHighestCorrectionGamma};
  for (double screenGamma : sScreens) {
    const png_fixed_point screen = FixedGamma(screenGamma);
    int corrected = 0;
    for (png_fixed_point file : FileGammas()) {
      // The double png_get_gAMA gives for the file's fixed-point gamma, as the decoder passes it.
      const double asDouble = file / 100000.0;
      const std::vector<uint8_t> expected = LibpngCorrectedLevels(ramp, screenGamma, asDouble);
      ASSERT_EQ(expected.size(), 256u) << "screen " << screenGamma << ", file gamma " << file;
      uint8_t levels[256];
      GammaLevels(screen, FixedGamma(asDouble), levels);
      EXPECT_EQ(std::vector<uint8_t>(levels, levels + 256), expected)
          << "screen " << screenGamma << ", file gamma " << file;
      bool identity = true;
      for (int c = 0; c < 256; ++c) identity = identity && expected[size_t(c)] == c;
      corrected += identity ? 0 : 1;
    }
    // Every screen corrects most file gammas; for the default the sweep crosses libpng's limits.
    EXPECT_GT(corrected, 100) << "screen " << screenGamma;
    if (screenGamma == kQelDefaultDisplayGamma) {
      EXPECT_LT(corrected, int(FileGammas().size()) - 100);
    }
  }
}

// What every decoder but PNG's applies: sRGB content corrected as libpng corrects a PNG of file
// gamma 0.45455, for more display gammas than the shared tables hold, twice (the second time
// from the tables kept); no table where libpng leaves the levels alone.
TEST(PngGammaTable, SRGBTableIsLibpngsCorrectionOfSRGBContentForEveryDisplayGamma) {
  const std::vector<uint8_t> ramp = GreyRamp();
  std::vector<double> screens = {2.2, kQelDefaultDisplayGamma, 1.0, 2.4, 2.29, 2.31, 0.01, 100};
  for (double g = 1.1; g < 3.0; g += 0.1) screens.push_back(g);
  int identities = 0;
  for (int round = 0; round < 2; ++round) {
    for (double screen : screens) {
      ASSERT_EQ(QelSetDisplayGamma(screen), noErr);
      const std::vector<uint8_t> expected = LibpngCorrectedLevels(ramp, screen, kPngDefaultFileGamma);
      ASSERT_EQ(expected.size(), 256u);
      bool identity = true;
      for (int c = 0; c < 256; ++c) identity = identity && expected[size_t(c)] == c;
      const UInt8* table = qel::pixels::SRGBToDisplayTable();
      if (identity) {
        EXPECT_EQ(table, nullptr) << "screen " << screen;
        ++identities;
      } else {
        ASSERT_NE(table, nullptr) << "screen " << screen;
        EXPECT_EQ(std::vector<uint8_t>(table, table + 256), expected) << "screen " << screen;
      }
    }
  }
  QelSetDisplayGamma(kQelDefaultDisplayGamma);
  EXPECT_GE(identities, 2 * 2);  // 2.2 and the values near it
}

TEST(PngGammaTable, SharedTablesAreOnePerGammaUntilTheSlotsRunOut) {
  std::set<const qel::png::TColourTables*> seen;
  std::vector<const qel::png::TColourTables*> first;
  const png_fixed_point kScreen = FixedGamma(kQelDefaultDisplayGamma);
  png_fixed_point gamma = 40000;
  for (; gamma < 40000 + 64; ++gamma) {
    const qel::png::TColourTables* tables = SharedColourTables(kScreen, gamma);
    if (tables == nullptr) break;
    EXPECT_TRUE(seen.insert(tables).second);
    first.push_back(tables);
    uint8_t levels[256];
    GammaLevels(kScreen, gamma, levels);
    EXPECT_EQ(std::memcmp(tables->fLevels, levels, 256), 0);
  }
  EXPECT_GE(first.size(), 4u);
  EXPECT_LT(first.size(), 64u);  // bounded: then the decode builds its own
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(SharedColourTables(kScreen, 40000 + png_fixed_point(i)), first[i]);
  EXPECT_EQ(SharedColourTables(kScreen, gamma + 1), nullptr);
  // A file gamma that has a table, for another screen, is another pair.
  EXPECT_EQ(SharedColourTables(FixedGamma(2.2), 40000), nullptr);
}

}  // namespace
