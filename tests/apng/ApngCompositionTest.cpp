// What qelhost animate shows, frame by frame, held against apngdis (Debian's APNG
// disassembler, an independent decoder that writes every composed frame as RGBA): each
// snapshot equals apngdis's frame flattened over white, at the 5 bits per channel the frames
// are stored with. Pixels that the deep mask blends may differ by the blend's rounding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ApngFiles.h"
#include "HostProcess.h"
#include "OutputFiles.h"

namespace {

// A colour of apngdis's frame over white, rounded to 8 bits.
int OverWhite(const uint8_t* rgba, int c) {
  const int a = rgba[3];
  return (rgba[c] * a + 255 * (255 - a) + 127) / 255;
}

class AnimateMatchesApngdis : public testing::TestWithParam<TApngCase> {};

TEST_P(AnimateMatchesApngdis, EverySnapshotIsTheComposedFrameOverWhite) {
  const TApngCase& c = GetParam();
  const std::string apngdis = FindProgram("apngdis");
  ASSERT_FALSE(apngdis.empty()) << "apngdis is missing (scripts/setup.sh installs it)";
  TScratchDir dir("apng-" + c.name);
  const std::string file = dir.Path() + "/anim.png";
  WriteFile(file, MakeApng(c.apng));

  const TProcessResult animate = RunProcess({QelhostPath(), "animate", file, "-o", dir.Path() + "/strip.png", "--each",
                                             dir.Path() + "/shown"});
  ASSERT_EQ(animate.status, 0) << animate.err;
  const TProcessResult reference = RunProcess({apngdis, file, "ref"});
  ASSERT_EQ(reference.status, 0) << reference.out << reference.err;

  const size_t frames = c.apng.frames.size();
  ASSERT_LT(frames, 10u);  // apngdis numbers its files 1 to 9 without padding below 10
  ASSERT_NE(animate.out.find("frames shown: " + std::to_string(frames) + "\n"), std::string::npos) << animate.out;
  // Opaque and transparent pixels go through exact copies; levels in between are blended at
  // 5 bits, the composition's depth.
  const int tolerance = c.partialAlpha ? 1 : 0;
  for (size_t k = 0; k < frames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    char name[32];
    std::snprintf(name, sizeof name, "/shown-%03zu.png", k);
    const TRgbaFile shown = ReadOutput(dir.Path() + name);
    const TRgbaFile expected = ReadOutput(dir.Path() + "/ref" + std::to_string(k + 1) + ".png");
    ASSERT_TRUE(shown.ok && expected.ok);
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const int d = std::abs((shown.At(x, y)[ch] >> 3) - (OverWhite(expected.At(x, y), ch) >> 3));
          if (d > worst) {
            worst = d;
            worstX = x;
            worstY = y;
          }
        }
    EXPECT_LE(worst, tolerance) << "at " << worstX << ", " << worstY;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AnimateMatchesApngdis, testing::ValuesIn(AnimationCases()),
                         [](const testing::TestParamInfo<TApngCase>& info) { return info.param.name; });

}  // namespace
