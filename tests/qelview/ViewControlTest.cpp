// qelview driven as a person drives it, through the X server: zoom with the keys and the
// wheel, panning with drags and the arrows, fullscreen, the help, a folder of images, and the
// version. Each view is compared with qelhost render at the same zoom (the image rendered at
// the zoomed size, and the part the window shows of it).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PngFixtures.h"
#include "ViewerTesting.h"

namespace {

bool HaveXTools() {
  return !FindProgram("xdotool").empty() && !FindProgram("xwininfo").empty() && !FindProgram("xwd").empty() &&
         !FindProgram("convert").empty();
}

bool Xdotool(const std::vector<std::string>& args) { return RunProgram(FindProgram("xdotool"), args).status == 0; }

// kodim23 (768 x 512) in a 400 x 300 window: actual size, then the wheel zooms to 150 %
// around the pointer, a drag and an arrow key move the zoomed image, and - and + zoom around
// the window's centre. The point under the pointer (or the centre) stays where it was, to the
// pixel.
TEST_F(Qelview, ZoomAndPanShowTheRenderAtThatZoom) {
  if (!HaveXTools()) GTEST_SKIP() << "needs xdotool, xwininfo, xwd and ImageMagick's convert";
  const std::string xwininfo = FindProgram("xwininfo");
  const TScratchDir scratch(std::string("qelview-zoom-") + std::to_string(getpid()));
  const std::string file = SamplePath("kodim23.png");
  const TRgbaFile actual = Render(scratch, file, "", kDefaultFlags, "actual");
  const TRgbaFile zoomed = Render(scratch, file, "1152x768", "scale", "zoomed");  // 150 %
  ASSERT_TRUE(actual.ok && zoomed.ok);
  TBackgroundProcess viewer(
      {QelviewPath(), "--window", "400x300", "--background", kBackground, "--exit-after", "60000", file});
  TShownWindow shown = WaitForTitle(xwininfo, {" - done"});
  ASSERT_FALSE(shown.id.empty());

  struct TStep {
    const char* what;
    std::vector<std::string> xdotool;  // after the window id is put in for "ID"
    const TRgbaFile* image;
    int left, top;  // where the image's top-left corner lands in the window
    const char* percent;
  };
  const TStep steps[] = {
      // (400 - 768) - (400 - 768) / 2 = -184; likewise -106.
      {"1: actual size, centred", {"key", "1"}, &actual, -184, -106, " - 100% - "},
      // Image point (284, 206) under the pointer at (100, 100): 100 - 284 * 1.5 = -326, 100 - 309 = -209.
      {"the wheel at 100, 100",
       {"mousemove", "--window", "ID", "100", "100", "click", "4"},
       &zoomed,
       -326,
       -209,
       " - 150% - "},
      {"a drag by -50, -30",
       {"mousemove", "--window", "ID", "200", "150", "mousedown", "1", "mousemove", "--window", "ID", "150", "120",
        "mouseup", "1"},
       &zoomed,
       -376,
       -239,
       " - 150% - "},
      // An eighth of the window's width.
      {"the right arrow", {"key", "Right"}, &zoomed, -426, -239, " - 150% - "},
      // Centre point (626, 389) of the zoomed image is (417.3, 259.3) of the image: 200 - 417.3, 150 - 259.3.
      {"minus", {"key", "minus"}, &actual, -217, -109, " - 100% - "},
      // (417, 259) back at 150 %: 200 - 625.5 and 150 - 388.5, rounded away from zero.
      {"plus", {"key", "plus"}, &zoomed, -426, -239, " - 150% - "},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<std::string> args = {"windowfocus", "--sync", shown.id};
    for (const std::string& arg : step.xdotool) args.push_back(arg == "ID" ? shown.id : arg);
    ASSERT_TRUE(Xdotool(args));
    WaitForTitle(xwininfo, {step.percent});
    EXPECT_EQ(WaitForScreen(scratch.Path(), shown.id, Placed(*step.image, 400, 300, step.left, step.top)), 0);
  }
  EXPECT_EQ(viewer.Stop(), 0);
}

// A picture of one-pixel black lines on every third column, shown at a third of its size, is
// an even grey (a third black): nearest sampling, which the plug-in's own scaled drawing does,
// would keep every line or drop every line.
TEST_F(Qelview, ThinLinesReducedByThreeTurnGrey) {
  const TScratchDir scratch(std::string("qelview-lines-") + std::to_string(getpid()));
  TPngFixture fixture;
  fixture.width = 300;
  fixture.height = 300;
  fixture.colorType = 0;
  fixture.sample = [](uint32_t x, uint32_t, int) -> uint16_t { return x % 3 == 0 ? 0 : 255; };
  const std::string file = scratch.Path() + "/lines.png", shot = scratch.Path() + "/shot.png";
  WriteFile(file, MakePng(fixture));
  const TProcessResult viewed = RunProgram(QelviewPath(), {"--window", "100x100", "--background", kBackground,
                                                           "--screenshot", shot, "--after", "done", file});
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  const TRgbaFile window = ReadOutput(shot);
  ASSERT_TRUE(window.ok);
  ASSERT_EQ(window.width, 100);
  for (int y = 0; y < window.height; ++y)
    for (int x = 0; x < window.width; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(window.At(x, y)[c], 170, 1) << x << "," << y;
  const TRgbaFile sampled = Render(scratch, file, "100x100", kDefaultFlags, "sampled");
  EXPECT_TRUE(sampled.ok && (sampled.At(0, 0)[0] == 0 || sampled.At(0, 0)[0] == 255)) << "the plug-in samples";
}

// F11 and Shift+f make the window cover the screen, with the image fitted (here at its own
// size, centred), and bring the window back; Escape leaves fullscreen too.
TEST_F(Qelview, FullscreenKeysCoverTheScreenAndComeBack) {
  if (!HaveXTools()) GTEST_SKIP() << "needs xdotool, xwininfo, xwd and ImageMagick's convert";
  const TScratchDir scratch(std::string("qelview-full-") + std::to_string(getpid()));
  const std::string file = SamplePath("transparency.png");
  const TRgbaFile windowed = Render(scratch, file, "", kDefaultFlags, "windowed");
  const TRgbaFile screen = Render(scratch, file, "1280x1024", kDefaultFlags, "screen");
  TShownWindow shown;
  const auto viewer = ViewUntilShown(scratch.Path(), file, windowed, shown);
  ASSERT_FALSE(shown.id.empty());
  for (const char* key : {"F11", "shift+f"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(PressKeys(shown.id, {key}));
    EXPECT_EQ(WaitForScreen(scratch.Path(), shown.id, screen), 0) << "fullscreen";
    ASSERT_TRUE(PressKeys(shown.id, {std::string(key) == "F11" ? "F11" : "Escape"}));
    EXPECT_EQ(WaitForScreen(scratch.Path(), shown.id, windowed), 0) << "back in the window";
  }
  EXPECT_EQ(viewer->Stop(), 0) << "Escape left fullscreen and did not quit";
}

// h shows the help over the image, in the middle of the window, and takes it away again; ?
// does the same. Outside the help's box the window keeps the image.
TEST_F(Qelview, HelpKeysShowAndHideTheHelp) {
  if (!HaveXTools()) GTEST_SKIP() << "needs xdotool, xwininfo, xwd and ImageMagick's convert";
  const TScratchDir scratch(std::string("qelview-help-") + std::to_string(getpid()));
  const std::string file = SamplePath("kodim23.png");
  const TRgbaFile image = Render(scratch, file, "", kDefaultFlags, "image");
  TShownWindow shown;
  const auto viewer = ViewUntilShown(scratch.Path(), file, image, shown);
  ASSERT_FALSE(shown.id.empty());
  for (const char* key : {"h", "question"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(PressKeys(shown.id, {key}));
    TRgbaFile helped;
    for (int tries = 0; tries < 100 && !(helped.ok && Differences(helped, image) > 0); ++tries)
      helped = CaptureWindow(scratch.Path(), shown.id);
    ASSERT_GT(Differences(helped, image), 0) << "the help is shown";
    // The corners keep the image; the middle is darkened by the help's box and has its text.
    for (int y : {0, image.height - 1})
      for (int x = 0; x < image.width; ++x)
        ASSERT_EQ(std::memcmp(helped.At(x, y), image.At(x, y), 3), 0) << x << "," << y;
    int darker = 0, light = 0;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = helped.At(x, image.height / 2);
      darker += p[0] + p[1] + p[2] <
                image.At(x, image.height / 2)[0] + image.At(x, image.height / 2)[1] + image.At(x, image.height / 2)[2];
      light += p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
    EXPECT_GT(darker, image.width / 3) << "the box";
    EXPECT_GT(light, 0) << "its white text";
    ASSERT_TRUE(PressKeys(shown.id, {key}));
    EXPECT_EQ(WaitForScreen(scratch.Path(), shown.id, image), 0) << "the help is gone";
  }
  EXPECT_EQ(viewer->Stop(), 0);
}

// A folder opens the images directly in it, in name order, leaving out what no bundle
// accepts, hidden files and subfolders; n and the right arrow go on, p goes back, and the
// last wraps around to the first. A folder with no image is refused.
TEST_F(Qelview, AFolderShowsItsImagesInNameOrder) {
  namespace fs = std::filesystem;
  if (!HaveXTools()) GTEST_SKIP() << "needs xdotool, xwininfo, xwd and ImageMagick's convert";
  const std::string xwininfo = FindProgram("xwininfo");
  const TScratchDir scratch(std::string("qelview-folder-") + std::to_string(getpid()));
  const std::string folder = scratch.Path() + "/pictures";
  fs::create_directories(folder + "/sub");
  fs::copy_file(SamplePath("transparency.png"), folder + "/b-transparency.png");
  fs::copy_file(SamplePath("palette-transparency.png"), folder + "/a-palette.png");
  fs::copy_file(SamplePath("transparency.png"), folder + "/.hidden.png");
  fs::copy_file(SamplePath("transparency.png"), folder + "/sub/c-inside.png");
  WriteFile(folder + "/notes.png", std::vector<uint8_t>{'n', 'o', 't', 'e', 's', '\n'});
  fs::copy_file(SamplePath("address-book-icon.png"), folder + "/z-icon");  // no extension needed

  TBackgroundProcess viewer({QelviewPath(), "--exit-after", "60000", folder});
  TShownWindow shown = WaitForTitle(xwininfo, {"a-palette.png - ", " - done"});
  ASSERT_FALSE(shown.id.empty());
  const struct {
    const char* key;
    const char* title;
  } moves[] = {{"n", "b-transparency.png - "},
               {"Right", "z-icon - "},
               {"n", "a-palette.png - "},
               {"p", "z-icon - "},
               {"p", "b-transparency.png - "}};
  for (const auto& move : moves) {
    ASSERT_TRUE(PressKeys(shown.id, {move.key}));
    shown = WaitForTitle(xwininfo, {move.title, " - done"});
  }
  EXPECT_EQ(viewer.Stop(), 0);

  fs::create_directories(scratch.Path() + "/empty");
  WriteFile(scratch.Path() + "/empty/readme.txt", std::vector<uint8_t>{'x', '\n'});
  const TProcessResult empty = RunProgram(QelviewPath(), {scratch.Path() + "/empty"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "qelview: no image to show in " + scratch.Path() + "/empty\n");
}

TEST(QelviewCommandLine, VersionNamesTheRelease) {
  const TProcessResult version = RunProgram(QelviewPath(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qelview " QEL_PROJECT_VERSION "\n");
  const TProcessResult help = RunProgram(QelviewPath(), {"--help"});
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}

}  // namespace
