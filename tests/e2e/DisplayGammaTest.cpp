// qelhost's --display-gamma, end to end: the reference host keeps the platform's default
// unless told otherwise, an sRGB screen (2.2) shows a PNG's levels as the file holds them,
// and one picture looks the same as a PNG, a GIF, a JPEG and a WebP at every display gamma.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "OutputFiles.h"
#include "PngFixtures.h"

namespace {

std::string Sample(const std::string& name) { return std::string(QEL_SOURCE_DIR) + "/samples/" + name; }

// The mean of the red, green and blue bytes of a picture.
double MeanLevel(const TRgbaFile& picture) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4, count += 3)
    sum += picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2];
  return count == 0 ? -1 : sum / double(count);
}

TRgbaFile Render(const TScratchDir& scratch, const std::string& file, const std::vector<std::string>& gamma,
                 const std::string& name) {
  const std::string out = scratch.Path() + "/" + name + ".png";
  std::vector<std::string> argv = {QelhostPath(), "render"};
  argv.insert(argv.end(), gamma.begin(), gamma.end());
  argv.insert(argv.end(), {file, "-o", out});
  const TProcessResult run = RunProcess(argv);
  EXPECT_EQ(run.status, 0) << run.err;
  return ReadOutput(out);
}

TEST(QelhostDisplayGamma, AnSRGBScreenShowsThePhotosLevelsTheDefaultDarkens) {
  const TScratchDir scratch("display-gamma-photo");
  // libpng reads the file as stored: no gamma asked for.
  const TRgbaFile file = ReadOutput(Sample("kodim23.png"));
  ASSERT_TRUE(file.ok);
  const double stored = MeanLevel(file);
  const TRgbaFile onSRGB = Render(scratch, Sample("kodim23.png"), {"--display-gamma", "2.2"}, "srgb");
  const TRgbaFile byDefault = Render(scratch, Sample("kodim23.png"), {}, "default");
  const TRgbaFile statedDefault =
      Render(scratch, Sample("kodim23.png"), {"--display-gamma", "1.517241379310345"}, "stated");
  ASSERT_TRUE(onSRGB.ok && byDefault.ok && statedDefault.ok);
  // Stored at 5 bits a channel, widened by replication: within a level of the file on average.
  EXPECT_NEAR(MeanLevel(onSRGB), stored, 1.0);
  EXPECT_LT(MeanLevel(byDefault), stored - 20) << "the default screen gamma of 2.2 / 1.45 darkens";
  EXPECT_TRUE(byDefault.rgba == statedDefault.rgba);
}

TEST(QelhostDisplayGamma, OnePictureLooksTheSameAsPngAndAsGifAtEveryDisplayGamma) {
  const std::string convert = FindProgram("convert");
  ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is needed (scripts/setup.sh installs it)";
  const TScratchDir scratch("display-gamma-formats");
  // 256 distinct colours, without gAMA: sRGB content, as GIF colours are.
  TPngFixture fixture;
  fixture.width = 32;
  fixture.height = 8;
  fixture.sample = [](uint32_t x, uint32_t y, int c) {
    const uint32_t i = y * 32 + x;
    return uint16_t(c == 0 ? i : c == 1 ? 255 - i : (i * 37) & 255);
  };
  const std::string png = scratch.Path() + "/colours.png";
  const std::string gif = scratch.Path() + "/colours.gif";
  WriteFile(png, MakePng(fixture));
  ASSERT_EQ(std::system(("'" + convert + "' '" + png + "' '" + gif + "'").c_str()), 0);
  const TRgbaFile file = ReadOutput(png);
  ASSERT_TRUE(file.ok);
  for (const char* gamma : {"2.2", "1.517241379310345", "1.0", "2.8"}) {
    SCOPED_TRACE(std::string("display gamma ") + gamma);
    const TRgbaFile fromPng = Render(scratch, png, {"--display-gamma", gamma}, "png");
    const TRgbaFile fromGif = Render(scratch, gif, {"--display-gamma", gamma}, "gif");
    ASSERT_TRUE(fromPng.ok && fromGif.ok);
    ASSERT_EQ(fromPng.rgba.size(), fromGif.rgba.size());
    // The PNG is stored at 5 bits a channel, the GIF at 8 through its table: alike at 5 bits.
    int differ = 0;
    int moved = 0;
    for (size_t i = 0; i < fromPng.rgba.size(); ++i) {
      differ += (fromPng.rgba[i] >> 3) != (fromGif.rgba[i] >> 3);
      moved += fromGif.rgba[i] != file.rgba[i];
    }
    EXPECT_EQ(differ, 0);
    if (std::string(gamma) == "2.2")
      EXPECT_EQ(moved, 0) << "an sRGB screen shows the GIF's colours as stored";
    else
      EXPECT_GT(moved, 500);
  }
}

// The JPEG and WebP bundles correct their sRGB colours exactly as the PNG decoder corrects a
// PNG of the same pixels without gAMA: a JPEG is held to djpeg's pixels stored as a PNG, a
// lossless WebP to the PNG it was made from, at 5 bits a channel (the PNG frame's depth).
TEST(QelhostDisplayGamma, JpegAndWebPAreCorrectedAsAPngOfTheirPixelsIs) {
  const std::string convert = FindProgram("convert");
  const std::string cjpeg = FindProgram("cjpeg");
  const std::string djpeg = FindProgram("djpeg");
  const std::string cwebp = FindProgram("cwebp");
  ASSERT_FALSE(convert.empty() || cjpeg.empty() || djpeg.empty() || cwebp.empty())
      << "convert, cjpeg, djpeg and cwebp are needed (scripts/setup.sh installs them)";
  const TScratchDir scratch("display-gamma-jpeg-webp");
  const std::string dir = scratch.Path() + "/";
  const std::string photo = Sample("kodim23.png");
  auto run = [](const std::string& command) { return std::system(command.c_str()); };
  ASSERT_EQ(run("'" + convert + "' '" + photo + "' '" + dir + "photo.ppm'"), 0);
  ASSERT_EQ(run("'" + cjpeg + "' -quality 90 '" + dir + "photo.ppm' > '" + dir + "photo.jpg'"), 0);
  ASSERT_EQ(run("'" + djpeg + "' '" + dir + "photo.jpg' > '" + dir + "djpeg.ppm'"), 0);
  // PNG without gAMA or sRGB chunks: read as sRGB content, as the JPEG's colours are.
  ASSERT_EQ(run("'" + convert + "' '" + dir + "djpeg.ppm' -define png:exclude-chunks=all '" + dir + "djpeg.png'"), 0);
  ASSERT_EQ(run("'" + cwebp + "' -quiet -lossless '" + photo + "' -o '" + dir + "photo.webp'"), 0);
  struct TPair {
    const char* what;
    std::string file;
    std::string reference;
  };
  const TPair pairs[] = {{"JPEG", dir + "photo.jpg", dir + "djpeg.png"}, {"WebP", dir + "photo.webp", photo}};
  for (const char* gamma : {"2.2", "1.517241379310345", "1.0", "2.8"}) {
    for (const TPair& pair : pairs) {
      SCOPED_TRACE(std::string(pair.what) + " at display gamma " + gamma);
      const TRgbaFile shown = Render(scratch, pair.file, {"--display-gamma", gamma}, "shown");
      const TRgbaFile expected = Render(scratch, pair.reference, {"--display-gamma", gamma}, "expected");
      ASSERT_TRUE(shown.ok && expected.ok);
      ASSERT_EQ(shown.rgba.size(), expected.rgba.size());
      int differ = 0;
      for (size_t i = 0; i < shown.rgba.size(); ++i) differ += (shown.rgba[i] >> 3) != (expected.rgba[i] >> 3);
      EXPECT_EQ(differ, 0);
    }
  }
}

}  // namespace
