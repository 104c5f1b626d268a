// qelhost render end to end: an image with alpha blended over a coloured background through
// its mask, the image placed into the host rectangle by the display flags at each window
// depth, the filmstrip of an interlaced file loading pass by pass, and what a progressive load
// leaves in the window against one whole draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "OutputFiles.h"
#include "PngFixtures.h"
#include "PngReference.h"
#include "TestData.h"

namespace {

std::string SuitePath(const std::string& name) { return TestDataPath("pngsuite/" + name + ".png"); }

std::string InterlacedPhotoPath() { return std::string(QEL_SOURCE_DIR) + "/samples/interlaced-photo.png"; }

TProcessResult Qelhost(std::vector<std::string> args, const TStdin* input = nullptr) {
  args.insert(args.begin(), QelhostPath());
  return RunProcess(args, input);
}

unsigned Channel5(uint16_t pixel, int c) { return pixel >> (10 - 5 * c) & 31; }

struct TBlendCase {
  const char* file;
  const char* depth;
  const char* background;
  unsigned bg[3];  // the background's 8-bit channels
};

void PrintTo(const TBlendCase& c, std::ostream* os) {
  *os << c.file << " at depth " << c.depth << " over " << c.background;
}

class QelhostRenderBlend : public testing::TestWithParam<TBlendCase> {};

// Each channel is src + (bg - src) * m / 31 at 5-bit precision, m the mask's level: the
// window's 8-bit values, cut to 5 bits, lie within one step of that.
TEST_P(QelhostRenderBlend, AlphaImageBlendsOverTheBackgroundByItsMask) {
  const TBlendCase& c = GetParam();
  const TScratchDir scratch(std::string("blend-") + c.file + c.depth);
  const std::string output = scratch.Path() + "/out.png";
  const TProcessResult result =
      Qelhost({"render", "--depth", c.depth, "--background", c.background, SuitePath(c.file), "-o", output});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  const TPackedImage frame = ReferenceImage(ReadFile(SuitePath(c.file)));
  ASSERT_TRUE(frame.hasMask);
  const TRgbaFile window = ReadOutput(output);
  ASSERT_TRUE(window.ok);
  EXPECT_FALSE(window.alpha);
  ASSERT_EQ(window.width, frame.width);
  ASSERT_EQ(window.height, frame.height);
  int partlyTransparent = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const unsigned m = frame.MaskPixel(x, y) & 31;
      if (m != 0 && m != 31) ++partlyTransparent;
      for (int ch = 0; ch < 3; ++ch) {
        const double src = Channel5(frame.Pixel(x, y), ch);
        const double bg = c.bg[ch] >> 3;
        const double expected = src + (bg - src) * m / 31.0;
        const int got = window.At(x, y)[ch] >> 3;
        ASSERT_LE(std::fabs(got - expected), 1.0)
            << "pixel " << x << "," << y << " channel " << ch << ": mask " << m << ", source " << src << ", background "
            << bg << ", window " << int(window.At(x, y)[ch]);
      }
    }
  }
  EXPECT_GT(partlyTransparent, 0) << "the file should exercise the blend, not only opaque and clear pixels";
}

INSTANTIATE_TEST_SUITE_P(Qelhost, QelhostRenderBlend,
                         testing::Values(TBlendCase{"basn6a08", "32", "#3366CC", {0x33, 0x66, 0xCC}},
                                         TBlendCase{"basn6a08", "16", "#FF8000", {0xFF, 0x80, 0x00}},
                                         TBlendCase{"bgai4a16", "32", "#20C040", {0x20, 0xC0, 0x40}},
                                         TBlendCase{"basi6a16", "16", "#000000", {0, 0, 0}}),
                         [](const testing::TestParamInfo<TBlendCase>& info) {
                           return std::string(info.param.file) + "Depth" + info.param.depth;
                         });

struct TPlacementCase {
  const char* what;
  std::vector<std::string> options;
  int top, left, bottom, right;  // where the image must lie
  int scale;                     // a whole scale factor (pixels compared exactly), or 0
};

// The image's pixels lie exactly inside the rectangle the placement gives, the background
// everywhere else.
TEST(QelhostRenderPlacement, ImageFillsThePlacedRectangleAndTheBackgroundTheRest) {
  const TPackedImage frame = ReferenceImage(ReadFile(SuitePath("basn2c08")));  // 32 x 32, opaque
  const TPlacementCase cases[] = {
      {"fit into a wide window, centred",
       {"--window", "100x60", "--flags", "scale,keep,hcenter,vcenter"},
       0,
       20,
       60,
       80,
       0},
      {"fit into a host rectangle, centred",
       {"--window", "100x60", "--rect", "10,5,50,95", "--flags", "0x1D"},
       10,
       30,
       50,
       70,
       0},
      {"twice the size, centred across", {"--window", "96x64", "--flags", "scale,keep,hcenter"}, 0, 16, 64, 80, 2},
      {"own size at the bottom right", {"--window", "50x40", "--flags", "right,bottom"}, 8, 18, 40, 50, 1},
      {"own size at the host rectangle's corner", {"--window", "50x40", "--rect", "3,4,20,20"}, 3, 4, 35, 36, 1},
      {"stretched to the host rectangle",
       {"--window", "50x40", "--rect", "5,5,37,37", "--flags", "scale"},
       5,
       5,
       37,
       37,
       1},
      {"own size at depth 16", {"--window", "40x40", "--flags", "hcenter,vcenter", "--depth", "16"}, 4, 4, 36, 36, 1},
  };
  const unsigned bg[3] = {0x00, 0xFF, 0xFF};
  std::vector<uint32_t> frameColours;
  for (uint16_t p : frame.image) frameColours.push_back(p);
  const TScratchDir scratch("placement");
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = scratch.Path() + "/out.png";
    std::vector<std::string> args = {"render", "--background", "#00FFFF"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {SuitePath("basn2c08"), "-o", output});
    const TProcessResult result = Qelhost(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string line = "display rectangle: top " + std::to_string(c.top) + ", left " + std::to_string(c.left) +
                             ", bottom " + std::to_string(c.bottom) + ", right " + std::to_string(c.right) + "\n";
    EXPECT_NE(result.out.find(line), std::string::npos) << result.out;

    const TRgbaFile window = ReadOutput(output);
    ASSERT_TRUE(window.ok);
    int wrong = 0;
    for (int y = 0; y < window.height; ++y) {
      for (int x = 0; x < window.width; ++x) {
        const uint8_t* got = window.At(x, y);
        const bool inside = y >= c.top && y < c.bottom && x >= c.left && x < c.right;
        if (!inside) {
          if (got[0] != bg[0] || got[1] != bg[1] || got[2] != bg[2]) ++wrong;
          continue;
        }
        const uint32_t got5 = uint32_t(got[0] >> 3) << 10 | uint32_t(got[1] >> 3) << 5 | uint32_t(got[2] >> 3);
        if (c.scale > 0) {
          if (got5 != frame.Pixel((x - c.left) / c.scale, (y - c.top) / c.scale)) ++wrong;
        } else if (std::find(frameColours.begin(), frameColours.end(), got5) == frameColours.end()) {
          ++wrong;  // scaled by some other factor: at least one of the image's own colours
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// An 8-bit window shows the image through its colour table: black and white come out exact.
TEST(QelhostRenderPlacement, EightBitWindowShowsItsColourTable) {
  const TScratchDir scratch("depth8");
  const std::string output = scratch.Path() + "/out.png";
  const TProcessResult result = Qelhost({"render", "--depth", "8", SuitePath("basn0g01"), "-o", output});
  ASSERT_EQ(result.status, 0) << result.err;
  const TPackedImage frame = ReferenceImage(ReadFile(SuitePath("basn0g01")));
  const TRgbaFile window = ReadOutput(output);
  ASSERT_TRUE(window.ok);
  ASSERT_EQ(window.width, frame.width);
  int black = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t expected = frame.Pixel(x, y) == 0 ? 0 : 255;
      black += expected == 0;
      for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(window.At(x, y)[ch], expected) << x << "," << y;
    }
  }
  EXPECT_GT(black, 0);
}

class QelhostFilmstrip : public testing::TestWithParam<bool> {};

bool IsWhite(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// The filmstrip of an interlaced file: early snapshots show the early passes (whole rows still
// white that later passes fill), every pixel once shown keeps its value, and the last
// snapshot is the finished render.
TEST_P(QelhostFilmstrip, ShowsThePassesAndEndsWithTheFullRender) {
  const bool viaPipe = GetParam();
  const TScratchDir scratch(std::string("filmstrip") + (viaPipe ? "-pipe" : ""));
  const std::string& dir = scratch.Path();
  constexpr int kSnapshots = 6, kWidth = 192, kHeight = 128, kGap = 4;
  TStdin input;
  input.bytes = ReadFile(InterlacedPhotoPath());
  input.piece = 1024;
  input.pauseMicros = 500;
  const TProcessResult result =
      Qelhost({"render", "--chunk", "512", "--filmstrip", dir + "/strip.png", "--snapshots", std::to_string(kSnapshots),
               viaPipe ? "-" : InterlacedPhotoPath(), "-o", dir + "/last.png"},
              viaPipe ? &input : nullptr);
  ASSERT_EQ(result.status, 0) << result.err;
  const TProcessResult plain = Qelhost({"render", InterlacedPhotoPath(), "-o", dir + "/plain.png"});
  ASSERT_EQ(plain.status, 0) << plain.err;

  const TRgbaFile strip = ReadOutput(dir + "/strip.png");
  const TRgbaFile full = ReadOutput(dir + "/plain.png");
  ASSERT_TRUE(strip.ok && full.ok);
  ASSERT_EQ(full.width, kWidth);
  ASSERT_EQ(strip.width, kSnapshots * kWidth + (kSnapshots - 1) * kGap);
  ASSERT_EQ(strip.height, kHeight);
  EXPECT_TRUE(ReadOutput(dir + "/last.png").rgba == full.rgba);

  auto tile = [&](int t, int x, int y) { return strip.At(t * (kWidth + kGap) + x, y); };
  std::vector<int> white(kSnapshots, 0);
  for (int t = 0; t < kSnapshots; ++t)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) white[size_t(t)] += IsWhite(tile(t, x, y));

  // The first snapshot comes at a sixth of the data: the last pass (the odd rows) has not
  // begun, while the earlier passes have drawn on the even rows.
  int colouredEvenRows = 0, colouredOddRows = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) (y % 2 == 0 ? colouredEvenRows : colouredOddRows) += !IsWhite(tile(0, x, y));
  EXPECT_GT(colouredEvenRows, 0);
  EXPECT_EQ(colouredOddRows, 0);
  for (int t = 0; t + 1 < kSnapshots; ++t) {
    SCOPED_TRACE("snapshot " + std::to_string(t + 1));
    EXPECT_GT(white[size_t(t)], white[size_t(t) + 1]) << "each snapshot fills in more";
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (!IsWhite(tile(t, x, y)) && std::memcmp(tile(t, x, y), tile(t + 1, x, y), 3) != 0) ++changed;
    EXPECT_EQ(changed, 0) << "a pixel once decoded keeps its value";
  }
  int lastDiffers = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) lastDiffers += std::memcmp(tile(kSnapshots - 1, x, y), full.At(x, y), 3) != 0;
  EXPECT_EQ(lastDiffers, 0);
  // The gaps between the snapshots are grey.
  EXPECT_EQ(strip.At(kWidth, 0)[0], 0x80);
  EXPECT_EQ(strip.At(kWidth + kGap - 1, kHeight - 1)[2], 0x80);
}

INSTANTIATE_TEST_SUITE_P(Qelhost, QelhostFilmstrip, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "FromPipe" : "FromFile"; });

// A WebP still read from a file (every byte at hand) while --chunk paces the arrival: each
// snapshot shows the rows from the top that have come, white below them, never fewer than the
// one before, and the last is the whole render; lossy and lossless alike.
TEST(QelhostWebPFilmstrip, AStillFillsInFromTheTopWhileItArrives) {
  const TScratchDir scratch("filmstrip-webp");
  const std::string& dir = scratch.Path();
  const std::string lossless = dir + "/lossless.webp";
  const std::string source = std::string(QEL_SOURCE_DIR) + "/samples/kodim23.png";
  ASSERT_EQ(std::system(("cwebp -quiet -lossless '" + source + "' -o '" + lossless + "'").c_str()), 0);
  constexpr int kSnapshots = 6, kGap = 4;
  for (const std::string& file : {std::string(QEL_SOURCE_DIR) + "/samples/photo-lossy.webp", lossless}) {
    SCOPED_TRACE(file);
    const TProcessResult result = Qelhost({"render", "--chunk", "1024", "--filmstrip", dir + "/strip.png",
                                           "--snapshots", std::to_string(kSnapshots), file, "-o", dir + "/last.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(Qelhost({"render", file, "-o", dir + "/plain.png"}).status, 0);
    const TRgbaFile strip = ReadOutput(dir + "/strip.png");
    const TRgbaFile full = ReadOutput(dir + "/plain.png");
    ASSERT_TRUE(strip.ok && full.ok);
    ASSERT_EQ(strip.width, kSnapshots * full.width + (kSnapshots - 1) * kGap);
    auto rowIsWhite = [&](int t, int y) {
      for (int x = 0; x < full.width; ++x)
        if (!IsWhite(strip.At(t * (full.width + kGap) + x, y))) return false;
      return true;
    };
    int lastFilled = 0, partial = 0;
    for (int t = 0; t < kSnapshots; ++t) {
      SCOPED_TRACE("snapshot " + std::to_string(t + 1));
      int filled = 0;
      while (filled < full.height && !rowIsWhite(t, filled)) ++filled;
      for (int y = filled; y < full.height; ++y) ASSERT_TRUE(rowIsWhite(t, y)) << "row " << y << " below the rows come";
      EXPECT_GE(filled, lastFilled);
      lastFilled = filled;
      partial += filled > 0 && filled < full.height;
    }
    EXPECT_EQ(lastFilled, full.height);
    EXPECT_GE(partial, 2) << "snapshots taken while the rows come in";
    int lastDiffers = 0;
    for (int y = 0; y < full.height; ++y)
      for (int x = 0; x < full.width; ++x)
        lastDiffers += std::memcmp(strip.At((kSnapshots - 1) * (full.width + kGap) + x, y), full.At(x, y), 3) != 0;
    EXPECT_EQ(lastDiffers, 0);
  }
}

// What a progressive load leaves in the window against one whole draw (hosts.md, Drawing): each
// band of changed rows is scaled on its own. Scaled vertically, every window row shows a whole
// image row, scaled across exactly as a whole draw scales it, but perhaps a neighbouring one
// (within one window row's worth of image rows) of the row a whole draw shows there. Here
// kodim23, delivered 4096 bytes at a time, fitted into 240 x 180, stretched into 333 x 77 and
// enlarged into 1000 x 900 (at most one image row away there); the reference rows come from a
// render that scales only across (the window as wide, and as high as the image).
TEST(QelhostFilmstrip, AScaledProgressiveLoadShowsEachRowAsAWholeRowOfANeighbour) {
  const TScratchDir scratch("filmstrip-scaled");
  const std::string& dir = scratch.Path();
  const std::string photo = std::string(QEL_SOURCE_DIR) + "/samples/kodim23.png";
  constexpr int kImageHeight = 512;
  for (const char* window : {"240x180", "333x77", "1000x900"}) {
    SCOPED_TRACE(window);
    const int width = std::atoi(window), height = std::atoi(std::strchr(window, 'x') + 1);
    ASSERT_EQ(Qelhost({"render", "--window", window, "--flags", "scale", "--filmstrip", dir + "/strip.png",
                       "--snapshots", "1", photo, "-o", dir + "/last.png"})
                  .status,
              0);
    ASSERT_EQ(Qelhost({"render", "--window", window, "--flags", "scale", photo, "-o", dir + "/whole.png"}).status, 0);
    const std::string across = std::to_string(width) + "x" + std::to_string(kImageHeight);
    ASSERT_EQ(Qelhost({"render", "--window", across, "--flags", "scale", photo, "-o", dir + "/rows.png"}).status, 0);
    const TRgbaFile last = ReadOutput(dir + "/last.png"), whole = ReadOutput(dir + "/whole.png"),
                    rows = ReadOutput(dir + "/rows.png");
    ASSERT_TRUE(last.ok && whole.ok && rows.ok);
    EXPECT_TRUE(ReadOutput(dir + "/strip.png").rgba == last.rgba) << "the one snapshot is the finished window";
    auto sameRow = [&](const TRgbaFile& a, int ya, const TRgbaFile& b, int yb) {
      return std::memcmp(a.At(0, ya), b.At(0, yb), size_t(width) * 4) == 0;
    };
    const int reach = (kImageHeight + height - 1) / height;  // image rows per window row, rounded up
    int shifted = 0;
    for (int y = 0; y < height; ++y) {
      const int sampled = y * kImageHeight / height;  // the row a whole draw shows
      ASSERT_TRUE(sameRow(whole, y, rows, sampled)) << "row " << y << ": the whole draw samples another row";
      int found = -1;
      for (int d = 0; d <= reach && found < 0; ++d)
        for (int r : {sampled - d, sampled + d})
          if (found < 0 && r >= 0 && r < kImageHeight && sameRow(last, y, rows, r)) found = r;
      EXPECT_GE(found, 0) << "window row " << y << " is no whole image row near " << sampled;
      shifted += found >= 0 && !sameRow(last, y, rows, sampled);
    }
    EXPECT_GT(shifted, 0) << "the bands' own scaling moves some rows";
  }
}

// Drawn 1:1, a progressive load of a file that is not interlaced ends exactly as one whole
// draw, also through a mask with partial transparency; an interlaced one redraws the pixels
// of the earlier passes with each later pass's band, so partially transparent ones are blended
// over their own earlier draw (the background shows less), while opaque and fully transparent
// pixels are exact.
TEST(QelhostFilmstrip, OneToOneALoadEndsAsTheWholeDrawButForRedrawnPartialTransparency) {
  const TScratchDir scratch("filmstrip-alpha");
  const std::string& dir = scratch.Path();
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    TPngFixture fixture;
    fixture.width = 96;
    fixture.height = 64;
    fixture.colorType = 6;
    fixture.interlaced = interlaced;
    fixture.compression = 0;  // large enough for many deliveries
    // Alpha by column: transparent, opaque, or one of the levels between.
    fixture.sample = [](uint32_t x, uint32_t y, int c) {
      if (c == 3) return uint16_t(x % 3 == 0 ? 0 : x % 3 == 1 ? 255 : 40 + (x * 7) % 180);
      return uint16_t((x * 5 + y * 3 + uint32_t(c) * 70) & 255);
    };
    const std::vector<uint8_t> png = MakePng(fixture);
    const std::string file = dir + "/alpha.png";
    WriteFile(file, png);
    ASSERT_EQ(Qelhost({"render", "--background", "#5F8F7F", "--chunk", "700", "--filmstrip", dir + "/strip.png",
                       "--snapshots", "1", file, "-o", dir + "/last.png"})
                  .status,
              0);
    ASSERT_EQ(Qelhost({"render", "--background", "#5F8F7F", file, "-o", dir + "/whole.png"}).status, 0);
    const TRgbaFile last = ReadOutput(dir + "/last.png"), whole = ReadOutput(dir + "/whole.png");
    ASSERT_TRUE(last.ok && whole.ok);
    int partialDiffer = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        const bool partial = x % 3 == 2;
        const bool same = std::memcmp(last.At(x, y), whole.At(x, y), 3) == 0;
        if (!partial || !interlaced) {
          EXPECT_TRUE(same) << "pixel " << x << "," << y;
        } else {
          partialDiffer += !same;
        }
      }
    // The even rows' pixels come before the last pass (which brings the odd rows) and are
    // drawn again by the later passes' bands.
    if (interlaced) {
      EXPECT_GT(partialDiffer, 96 * 64 / 3 / 4) << "blended again over the earlier passes' draw";
    }
  }
}

}  // namespace
