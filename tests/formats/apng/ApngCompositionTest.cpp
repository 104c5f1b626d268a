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

  const TProcessResult animate =
      RunProcess({QelhostPath(), "animate", file, "-o", dir.Path() + "/strip.png", "--each", dir.Path() + "/shown"});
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

namespace {

// qelhost info tells a host's view of an animation: the loop count and each frame's place,
// delay, disposal and mask.
TEST(QelhostAnimation, InfoListsTheAnimationAndEveryFrame) {
  TApng apng = CaseNamed("rgba_dispose_previous_blend_over").apng;
  apng.plays = 3;
  TScratchDir dir("apng-info");
  const std::string file = dir.Path() + "/anim.png";
  WriteFile(file, MakeApng(apng));
  const TProcessResult info = RunProcess({QelhostPath(), "info", file});
  ASSERT_EQ(info.status, 0) << info.err;
  const std::string expected =
      "animation: 4 frames, loop count 3\n"
      "frame 0: top 0, left 0, bottom 12, right 16; delay 4 ticks; dispose none; mask no\n"
      "frame 1: top 2, left 3, bottom 8, right 11; delay 4 ticks; dispose previous; mask yes\n"
      "frame 2: top 5, left 7, bottom 12, right 16; delay 5 ticks; dispose none; mask yes\n"
      "frame 3: top 0, left 0, bottom 4, right 5; delay 5 ticks; dispose background; mask yes\n";
  EXPECT_NE(info.out.find(expected), std::string::npos) << info.out;
  // A still image has no such lines.
  const std::string still = dir.Path() + "/still.png";
  WriteFile(still, WithoutAnimation(ApngChunks(apng)));
  const TProcessResult stillInfo = RunProcess({QelhostPath(), "info", still});
  ASSERT_EQ(stillInfo.status, 0) << stillInfo.err;
  EXPECT_EQ(stillInfo.out.find("animation:"), std::string::npos) << stillInfo.out;
  EXPECT_EQ(stillInfo.out.find("frame 0:"), std::string::npos) << stillInfo.out;
}

// Passes repeat the frames (a loop count caps them); a still image gives one snapshot, the
// window render draws.
TEST(QelhostAnimation, AnimatePlaysTheAskedPassesAndAStillImageOnce) {
  TScratchDir dir("apng-passes");
  struct TCase {
    uint32_t plays;
    const char* passes;
    size_t snapshots;
  };
  const TCase cases[] = {{0, "2", 8}, {1, "3", 4}, {3, "2", 8}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("plays " + std::to_string(c.plays) + ", --passes " + c.passes);
    TApng apng = CaseNamed("rgb").apng;
    apng.plays = c.plays;
    const std::string file = dir.Path() + "/anim.png";
    WriteFile(file, MakeApng(apng));
    const TProcessResult run = RunProcess({QelhostPath(), "animate", file, "-o", dir.Path() + "/strip.png", "--passes",
                                           c.passes, "--each", dir.Path() + "/p"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("frames shown: " + std::to_string(c.snapshots) + "\n"), std::string::npos) << run.out;
    // The second pass shows what the first showed, frame by frame, and the clock moved on by
    // each frame's delay (6, 7, 8 and 9 hundredths: 4, 4, 5 and 5 ticks, rounded).
    EXPECT_NE(run.out.find("snapshot 3: frame 3 at tick 13\n"), std::string::npos) << run.out;
    if (c.snapshots == 8) {
      EXPECT_NE(run.out.find("snapshot 4: frame 0 at tick 18\n"), std::string::npos) << run.out;
      for (int k = 0; k < 4; ++k) {
        char first[32], second[32];
        std::snprintf(first, sizeof first, "/p-%03d.png", k);
        std::snprintf(second, sizeof second, "/p-%03d.png", k + 4);
        EXPECT_EQ(ReadOutput(dir.Path() + first).rgba, ReadOutput(dir.Path() + second).rgba) << "frame " << k;
      }
    }
    const TRgbaFile strip = ReadOutput(dir.Path() + "/strip.png");
    EXPECT_EQ(strip.width, int(16 * c.snapshots + 4 * (c.snapshots - 1)));
  }

  const std::string still = dir.Path() + "/still.png";
  WriteFile(still, WithoutAnimation(ApngChunks(CaseNamed("rgba_dispose_none_blend_over").apng)));
  const TProcessResult animate =
      RunProcess({QelhostPath(), "animate", still, "-o", dir.Path() + "/still-strip.png", "--background", "#336699"});
  ASSERT_EQ(animate.status, 0) << animate.err;
  EXPECT_NE(animate.out.find("frames shown: 1 (a still image)\n"), std::string::npos) << animate.out;
  const TProcessResult render =
      RunProcess({QelhostPath(), "render", still, "-o", dir.Path() + "/render.png", "--background", "#336699"});
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_EQ(ReadOutput(dir.Path() + "/still-strip.png").rgba, ReadOutput(dir.Path() + "/render.png").rgba);

  const TProcessResult bad =
      RunProcess({QelhostPath(), "animate", still, "-o", dir.Path() + "/x.png", "--passes", "0"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--passes"), std::string::npos) << bad.err;
}

}  // namespace
