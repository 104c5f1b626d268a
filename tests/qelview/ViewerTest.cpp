// qelview in a real X server: what its window shows (read back through SDL, and once
// through an X screenshot) against qelhost render of the same file, window size and flags;
// a slow load seen part way; resizes; and files it cannot show in full or at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "ViewerTesting.h"

namespace {

// The command line is read before any window opens: what it cannot use ends the viewer with
// status 2 and a message naming the option.
struct TCommandLineCase {
  std::vector<std::string> args;
  const char* message;
};

TEST(QelviewCommandLine, RefusesWhatItCannotUse) {
  const std::string file = SamplePath("transparency.png");
  const TCommandLineCase cases[] = {
      {{}, "no file to show"},
      {{"--rate", "0", file}, "--rate needs a number of bytes per second"},
      {{"--rate", "fast", file}, "--rate needs a number of bytes per second"},
      {{"--after", "100", file}, "--after belongs to a --screenshot given before it"},
      {{"--screenshot", "x.png", "--after", "done+soon", file}, "--after needs a whole number"},
      {{"--screenshot", "x.png", "--after", "later", file}, "--after needs a whole number"},
      {{"--resize", "10x10", file}, "--resize belongs to a --screenshot given before it"},
      {{"--screenshot", "x.png", "--resize", "0x10", file}, "--resize needs WIDTHxHEIGHT"},
      {{"--window", "10x", file}, "--window needs WIDTHxHEIGHT"},
      {{"--flags", "sideways", file}, "--flags"},
      {{"--background", "green", file}, "--background"},
      {{"--exit-after", "-5", file}, "--exit-after needs a whole number"},
      {{"--frobnicate", file}, "unknown option --frobnicate"},
      {{"--exit-after", "0", "--bundle", "", file}, "--bundle needs a bundle folder"},
      {{file, "--screenshot"}, "--screenshot needs a value"},
      {{"--display-gamma", "0", file}, "--display-gamma needs a positive number"},
      {{"--display-gamma", "nan", file}, "--display-gamma needs a positive number"},
  };
  for (const TCommandLineCase& c : cases) {
    const TProcessResult result = RunProgram(QelviewPath(), c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  const TProcessResult help = RunProgram(QelviewPath(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: qelview"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--display-gamma G"), std::string::npos) << help.out;
}

struct TWindowCase {
  const char* file;
  const char* window;  // "" : the viewer chooses
  const char* flags;
  const char* renderWindow;  // the window qelhost renders into: "" for the image's own size
  bool reduced;              // the image is shown smaller than its own size along an axis
};

void PrintTo(const TWindowCase& c, std::ostream* os) {
  *os << c.file << " in " << (*c.window ? c.window : "a window of the viewer's choice") << " with " << c.flags;
}

// What the viewer shows of the file: at its own size or larger, what qelhost renders with the
// same window and flags; smaller, the image at its own size reduced by area averaging onto the
// rectangle where qelhost's render puts it (channels within 1 of the exact average).
struct TExpectedView {
  TRgbaFile image;
  int tolerance = 0;
};

TExpectedView ExpectedView(const TScratchDir& scratch, const std::string& file, const std::string& window,
                           const std::string& flags, bool reduced, const std::string& name) {
  if (!reduced) return TExpectedView{Render(scratch, file, window, flags, name), 0};
  const TRgbaFile own = Render(scratch, file, "", flags, name + "-own");
  const TPlacement placement = RenderPlacement(file, window, flags);
  EXPECT_TRUE(placement.ok);
  int width = 0, height = 0;
  EXPECT_EQ(std::sscanf(window.c_str(), "%dx%d", &width, &height), 2) << window;
  return TExpectedView{AreaScaled(own, width, height, placement), 1};
}

class QelviewWindow : public Qelview, public testing::WithParamInterface<TWindowCase> {};

TEST_P(QelviewWindow, ShowsWhatQelhostRenders) {
  const TWindowCase& c = GetParam();
  const TScratchDir scratch(std::string("qelview-window-") + std::to_string(getpid()));
  const std::string shot = scratch.Path() + "/shot.png";
  std::vector<std::string> args = {"--flags", c.flags,   "--background", kBackground,       "--screenshot",
                                   shot,      "--after", "done",         SamplePath(c.file)};
  if (*c.window) args.insert(args.end(), {"--window", c.window});
  const TProcessResult viewed = RunProgram(QelviewPath(), args);
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_EQ(viewed.err, "");
  const TExpectedView expected =
      ExpectedView(scratch, SamplePath(c.file), c.renderWindow, c.flags, c.reduced, "expected");
  const TRgbaFile window = ReadOutput(shot);
  EXPECT_EQ(DifferencesBeyond(window, expected.image, expected.tolerance), 0)
      << "window " << Describe(window) << ", expected " << Describe(expected.image);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, QelviewWindow,
    testing::Values(TWindowCase{"transparency.png", "", kDefaultFlags, "", false},          // alpha over the background
                    TWindowCase{"kodim23.png", "240x180", kDefaultFlags, "240x180", true},  // fitted down, centred
                    TWindowCase{"palette-transparency.png", "100x60", "hcenter,vcenter", "100x60",
                                false},                                                            // 1:1, centred
                    TWindowCase{"address-book-icon.png", "200x100", "scale", "200x100", true},     // wider, and lower
                    TWindowCase{"address-book-icon.png", "300x200", "scale", "300x200", false}));  // stretched larger

// The viewer declares an sRGB screen unless told otherwise: the photo at actual size shows the
// file's levels (within a level on average, the frame keeping 5 bits a channel), and told
// qelhost's default display gamma it shows what qelhost renders by default.
TEST_F(Qelview, ShowsColoursAsAnSRGBScreenDoesUnlessToldOtherwise) {
  const TScratchDir scratch(std::string("qelview-gamma-") + std::to_string(getpid()));
  const std::string file = SamplePath("kodim23.png");
  const TRgbaFile stored = ReadOutput(file);  // libpng's read, no gamma asked for
  ASSERT_TRUE(stored.ok);
  auto mean = [](const TRgbaFile& picture) {
    double sum = 0;
    for (size_t i = 0; i < picture.rgba.size(); ++i)
      if (i % 4 != 3) sum += picture.rgba[i];
    return sum / double(picture.rgba.size() / 4 * 3);
  };
  const std::string srgb = scratch.Path() + "/srgb.png", original = scratch.Path() + "/original.png";
  ASSERT_EQ(RunProgram(QelviewPath(), {"--window", "768x512", "--screenshot", srgb, "--after", "done", file}).status,
            0);
  ASSERT_EQ(RunProgram(QelviewPath(), {"--window", "768x512", "--display-gamma", "1.517241379310345", "--screenshot",
                                       original, "--after", "done", file})
                .status,
            0);
  const TRgbaFile onSRGB = ReadOutput(srgb);
  ASSERT_TRUE(onSRGB.ok);
  EXPECT_NEAR(mean(onSRGB), mean(stored), 1.0);
  const std::string rendered = scratch.Path() + "/default.render.png";
  ASSERT_EQ(RunProgram(QelhostPath(), {"render", file, "-o", rendered}).status, 0);
  EXPECT_EQ(Differences(ReadOutput(original), ReadOutput(rendered)), 0);
}

// An image larger than the 1280 x 1024 screen opens in a window fitted within it.
TEST_F(Qelview, LargeImageOpensInAWindowFittedToTheScreen) {
  const std::string convert = FindProgram("convert");
  if (convert.empty()) GTEST_SKIP() << "needs ImageMagick's convert to make the large image";
  const TScratchDir scratch(std::string("qelview-large-") + std::to_string(getpid()));
  const std::string file = scratch.Path() + "/large.png", shot = scratch.Path() + "/shot.png";
  ASSERT_EQ(RunProgram(convert, {"-size", "2600x1400", "gradient:#C02040-#2040C0", "PNG24:" + file}).status, 0);
  const TProcessResult viewed =
      RunProgram(QelviewPath(), {"--background", kBackground, "--screenshot", shot, "--after", "done", file});
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  // 2600 x 1400 x 1280/2600, reduced
  const TExpectedView expected = ExpectedView(scratch, file, "1280x689", kDefaultFlags, true, "expected");
  const TRgbaFile window = ReadOutput(shot);
  EXPECT_EQ(DifferencesBeyond(window, expected.image, expected.tolerance), 0)
      << "window " << Describe(window) << ", expected " << Describe(expected.image);
}

// The window on the X server's screen, captured by xwd, holds the same pixels.
TEST_F(Qelview, XScreenshotOfTheWindowEqualsTheRender) {
  const std::string xwd = FindProgram("xwd"), xwininfo = FindProgram("xwininfo"), convert = FindProgram("convert");
  if (xwd.empty() || xwininfo.empty() || convert.empty())
    GTEST_SKIP() << "needs xwd, xwininfo and ImageMagick's convert";
  const TScratchDir scratch(std::string("qelview-x-") + std::to_string(getpid()));
  const std::string file = SamplePath("transparency.png");
  const TRgbaFile expected = Render(scratch, file, "", kDefaultFlags, "expected");
  TShownWindow shown;
  const auto viewer = ViewUntilShown(scratch.Path(), file, expected, shown);
  ASSERT_FALSE(shown.id.empty());
  EXPECT_EQ(viewer->Stop(), 0) << "the viewer quits cleanly when the session ends it";
}

// Keys reach the viewer through the X server: n goes on to the next file while the first is
// still loading, p goes back (the load starts again), q quits at once, in the middle of a load.
TEST_F(Qelview, KeysMoveBetweenFilesAndQuit) {
  const std::string xdotool = FindProgram("xdotool"), xwininfo = FindProgram("xwininfo");
  if (xdotool.empty() || xwininfo.empty()) GTEST_SKIP() << "needs xdotool and xwininfo";
  // At this rate the photo takes half a minute: it is loading whenever a key comes.
  TBackgroundProcess viewer({QelviewPath(), "--rate", "20000", "--exit-after", "60000", SamplePath("kodim23.png"),
                             SamplePath("transparency.png")});
  TShownWindow shown = WaitForTitle(xwininfo, {"kodim23.png - 768 x 512", " - loading"});
  ASSERT_FALSE(shown.id.empty());
  const auto press = [&](const char* key) {
    EXPECT_EQ(RunProgram(xdotool, {"windowfocus", "--sync", shown.id, "key", key}).status, 0);
  };
  press("n");
  shown = WaitForTitle(xwininfo, {"transparency.png - 300 x 300 - 100% - frame 1 of 1 - done"});
  press("p");
  shown = WaitForTitle(xwininfo, {"kodim23.png - 768 x 512", " - loading"});
  press("q");
  EXPECT_EQ(viewer.Wait(20), 0) << "q ends the viewer, and its load, cleanly";
}

// 1 shows the image at its actual size, centred, and f fits it into the window again.
TEST_F(Qelview, ActualSizeAndFitKeys) {
  const std::string xdotool = FindProgram("xdotool"), xwininfo = FindProgram("xwininfo");
  if (xdotool.empty() || xwininfo.empty() || FindProgram("xwd").empty() || FindProgram("convert").empty())
    GTEST_SKIP() << "needs xdotool, xwininfo, xwd and ImageMagick's convert";
  const TScratchDir scratch(std::string("qelview-fit-") + std::to_string(getpid()));
  const std::string file = SamplePath("kodim23.png");
  const TExpectedView fitted = ExpectedView(scratch, file, "240x180", kDefaultFlags, true, "fitted");
  const TRgbaFile actual = Render(scratch, file, "240x180", "keep,noenlarge,hcenter,vcenter", "actual");
  ASSERT_GT(DifferencesBeyond(fitted.image, actual, 1), 0);
  TBackgroundProcess viewer(
      {QelviewPath(), "--window", "240x180", "--background", kBackground, "--exit-after", "60000", file});
  TShownWindow shown = WaitForTitle(xwininfo, {" - 31% - frame 1 of 1 - done"});
  ASSERT_FALSE(shown.id.empty());
  EXPECT_EQ(WaitForScreenWithin(scratch.Path(), shown.id, fitted.image, 1), 0);
  EXPECT_TRUE(PressKeys(shown.id, {"1"}));
  EXPECT_EQ(WaitForScreen(scratch.Path(), shown.id, actual), 0) << "actual size";
  WaitForTitle(xwininfo, {" - 100% - "});
  EXPECT_TRUE(PressKeys(shown.id, {"f"}));
  EXPECT_EQ(WaitForScreenWithin(scratch.Path(), shown.id, fitted.image, 1), 0) << "fitted";
  WaitForTitle(xwininfo, {" - 31% - "});
  EXPECT_EQ(viewer.Stop(), 0);
}

// One window resized three times: each size shows the image fitted into it, as above.
TEST_F(Qelview, EachSizeAfterAResizeEqualsTheRenderAtThatSize) {
  const TScratchDir scratch(std::string("qelview-resize-") + std::to_string(getpid()));
  const std::string file = SamplePath("kodim23.png");
  const char* const sizes[] = {"240x180", "400x120", "180x320"};
  std::vector<std::string> args = {"--window", "300x200", "--background", kBackground, file};
  for (const char* size : sizes)
    args.insert(args.end(),
                {"--screenshot", scratch.Path() + "/" + size + ".png", "--after", "done", "--resize", size});
  const TProcessResult viewed = RunProgram(QelviewPath(), args);
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  for (const char* size : sizes) {
    const TExpectedView expected = ExpectedView(scratch, file, size, kDefaultFlags, true, size);
    const TRgbaFile window = ReadOutput(scratch.Path() + "/" + size + ".png");
    EXPECT_EQ(DifferencesBeyond(window, expected.image, expected.tolerance), 0)
        << size << ": window " << Describe(window) << ", expected " << Describe(expected.image);
  }
}

struct TSlowCase {
  const char* file;
  bool interlaced;
};

void PrintTo(const TSlowCase& c, std::ostream* os) { *os << c.file; }

class QelviewSlowLoad : public Qelview, public testing::WithParamInterface<TSlowCase> {};

// The rate makes the load last about six seconds whatever the machine's load, so the shots at
// 1.5 and 3 seconds fall inside it; the last shot waits for the end of the decode.
TEST_P(QelviewSlowLoad, ShowsThePartialImageAndEndsWithTheRender) {
  const TSlowCase& c = GetParam();
  const TScratchDir scratch(std::string("qelview-slow-") + std::to_string(getpid()));
  const std::string file = SamplePath(c.file);
  const size_t bytes = ReadBytes(file).size();
  const std::string rate = std::to_string(bytes / 6);
  const std::string early = scratch.Path() + "/early.png", later = scratch.Path() + "/later.png",
                    last = scratch.Path() + "/last.png";
  const TProcessResult viewed = RunProgram(
      QelviewPath(), {"--rate", rate, "--background", kBackground, "--screenshot", early, "--after", "1500",
                      "--screenshot", later, "--after", "3000", "--screenshot", last, "--after", "done", file});
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  const TRgbaFile finished = Render(scratch, file, "", kDefaultFlags, "expected");
  ASSERT_EQ(Differences(ReadOutput(last), finished), 0);

  long before = -1;  // final rows (or, interlaced, final pixels) in the shot before
  for (const std::string& path : {early, later}) {
    const TRgbaFile shot = ReadOutput(path);
    ASSERT_EQ(Differences(shot, finished) >= 0, true) << path << ": " << Describe(shot);
    const long changed = Differences(shot, finished);
    EXPECT_GT(changed, 0) << path << " was taken before the load ended";
    long finalPixels = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const uint8_t* p = shot.At(x, y);
        const bool isFinal = std::memcmp(p, finished.At(x, y), 3) == 0;
        finalPixels += isFinal;
        // Not yet drawn: the window's background; drawn but not yet decoded: the frame's white.
        ASSERT_TRUE(isFinal || IsBackground(p) || (c.interlaced && IsWhite(p))) << path << " at " << x << "," << y;
      }
    if (c.interlaced) {
      // The first pass (every eighth pixel of every eighth row) comes first.
      for (int y = 0; y < shot.height; y += 8)
        for (int x = 0; x < shot.width; x += 8)
          ASSERT_EQ(std::memcmp(shot.At(x, y), finished.At(x, y), 3), 0) << path << " at " << x << "," << y;
      EXPECT_GE(finalPixels, before);
      before = finalPixels;
    } else {
      // The top rows are final, the rest is background.
      int rows = 0;
      while (rows < shot.height && std::memcmp(shot.At(0, rows), finished.At(0, rows), 3) == 0 &&
             std::memcmp(&shot.rgba[static_cast<size_t>(rows) * shot.width * 4],
                         &finished.rgba[static_cast<size_t>(rows) * shot.width * 4],
                         static_cast<size_t>(shot.width) * 4) == 0)
        ++rows;
      EXPECT_GT(rows, 0) << path;
      for (int y = rows; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
          ASSERT_TRUE(IsBackground(shot.At(x, y))) << path << " at " << x << "," << y;
      EXPECT_GE(rows, before);
      before = rows;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, QelviewSlowLoad,
                         testing::Values(TSlowCase{"kodim23.png", false}, TSlowCase{"interlaced-photo.png", true}));

// A window made larger while the photo loads shows the rows that have come, placed for the new
// size, and the window's background where none has come yet (not the frame's white); the end
// is the image centred in the larger window.
TEST_F(Qelview, AResizeDuringALoadShowsTheBackgroundWhereNoRowsHaveCome) {
  const TScratchDir scratch(std::string("qelview-resize-load-") + std::to_string(getpid()));
  const std::string file = SamplePath("kodim23.png");
  const std::string during = scratch.Path() + "/during.png", last = scratch.Path() + "/last.png";
  const std::string rate = std::to_string(ReadBytes(file).size() / 6);
  const TProcessResult viewed =
      RunProgram(QelviewPath(), {"--rate", rate, "--background", kBackground, "--screenshot", during, "--after", "1500",
                                 "--resize", "900x600", "--screenshot", last, "--after", "done", file});
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  // (900 - 768) - 132 / 2 = 66, (600 - 512) - 88 / 2 = 44.
  const TRgbaFile finished = Placed(Render(scratch, file, "", kDefaultFlags, "expected"), 900, 600, 66, 44);
  ASSERT_EQ(Differences(ReadOutput(last), finished), 0);
  const TRgbaFile shot = ReadOutput(during);
  ASSERT_EQ(Differences(shot, finished) > 0, true) << "taken during the load: " << Describe(shot);
  int rows = 0;  // the image's rows that are final, from its top
  while (rows < 512 && std::memcmp(&shot.rgba[static_cast<size_t>(44 + rows) * 900 * 4],
                                   &finished.rgba[static_cast<size_t>(44 + rows) * 900 * 4], 900 * 4) == 0)
    ++rows;
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 512);
  for (int y = 44 + rows; y < 600; ++y)
    for (int x = 0; x < 900; ++x) ASSERT_TRUE(IsBackground(shot.At(x, y))) << "no rows yet at " << x << "," << y;
}

// The title says "done" only once the whole picture is on the screen: one capture the moment
// the title says so holds it.
TEST_F(Qelview, TheTitleSaysDoneOnceThePictureIsOnScreen) {
  const std::string xwininfo = FindProgram("xwininfo");
  if (xwininfo.empty() || FindProgram("xwd").empty() || FindProgram("convert").empty())
    GTEST_SKIP() << "needs xwininfo, xwd and ImageMagick's convert";
  const TScratchDir scratch(std::string("qelview-done-") + std::to_string(getpid()));
  const std::string file = SamplePath("kodim23.png");
  const TRgbaFile expected = Render(scratch, file, "", kDefaultFlags, "expected");
  const std::string rate = std::to_string(ReadBytes(file).size() * 2);  // half a second
  TBackgroundProcess viewer(
      {QelviewPath(), "--rate", rate, "--background", kBackground, "--exit-after", "60000", file});
  const TShownWindow shown = WaitForTitle(xwininfo, {" - done"});
  ASSERT_FALSE(shown.id.empty());
  EXPECT_EQ(Differences(CaptureWindow(scratch.Path(), shown.id), expected), 0);
  EXPECT_EQ(viewer.Stop(), 0);
}

// Whether some pixel of rows [top, bottom) is neither the background nor `except` (when
// given): the text the viewer draws there.
bool HasText(const TRgbaFile& window, int top, int bottom, const TRgbaFile* except = nullptr) {
  for (int y = std::max(top, 0); y < std::min(bottom, window.height); ++y)
    for (int x = 0; x < window.width; ++x)
      if (!IsBackground(window.At(x, y)) &&
          (except == nullptr || std::memcmp(window.At(x, y), except->At(x, y), 3) != 0))
        return true;
  return false;
}

// A file cut short shows the rows it has over the window's background, where qelhost's render
// shows the frame's white, with the error in qelhost's words at the bottom of the window; a
// file that is not an image shows the background with the message in the middle; a missing
// file says so; none ends the viewer with a failure.
// A file cut while the viewer reads it ends the load as data that end there (1207), not as a
// read error.
TEST_F(Qelview, AFileCutWhileItLoadsEndsAsDataEndingEarly) {
  const TScratchDir scratch(std::string("qelview-cut-") + std::to_string(getpid()));
  const std::string file = scratch.Path() + "/cut-while-read.png";
  const std::vector<uint8_t> bytes = ReadBytes(SamplePath("kodim23.png"));
  WriteFile(file, bytes);
  // Read over about six seconds; cut to a tenth after one.
  std::thread cutter([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::filesystem::resize_file(file, bytes.size() / 10);
  });
  const TProcessResult viewed = RunProgram(QelviewPath(), {"--rate", std::to_string(bytes.size() / 6), "--screenshot",
                                                           scratch.Path() + "/shot.png", "--after", "done", file});
  cutter.join();
  EXPECT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_NE(viewed.err.find(": error 1207: "), std::string::npos) << viewed.err;
  EXPECT_EQ(viewed.err.find("-36"), std::string::npos) << viewed.err;
}

// A file cut short shows the rows it has and the error in qelhost's words; a file that is
// not an image, or none at all, shows the background and says so; none ends the viewer with a
// failure.
TEST_F(Qelview, DamagedAndForeignFilesAreShownAsFarAsTheyGo) {
  const TScratchDir scratch(std::string("qelview-bad-") + std::to_string(getpid()));
  std::vector<uint8_t> cut = ReadBytes(SamplePath("kodim23.png"));
  cut.resize(cut.size() / 2);
  const std::string cutFile = scratch.Path() + "/cut.png", textFile = scratch.Path() + "/notes.png";
  WriteFile(cutFile, cut);
  WriteFile(textFile, std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'});

  const std::string cutShot = scratch.Path() + "/cut.shot.png";
  const TProcessResult viewed =
      RunProgram(QelviewPath(), {"--background", kBackground, "--screenshot", cutShot, "--after", "done", cutFile});
  EXPECT_EQ(viewed.status, 0) << viewed.err;
  const TProcessResult rendered =
      RunProgram(QelhostPath(), {"render", "--display-gamma", kViewerDisplayGamma, "--background", kBackground,
                                 "--flags", kDefaultFlags, cutFile, "-o", scratch.Path() + "/cut.render.png"});
  ASSERT_EQ(rendered.status, 1) << rendered.err;
  const std::string words = rendered.err.substr(rendered.err.find(": error ") + 2);
  EXPECT_EQ(viewed.err, "qelview: " + cutFile + ": " + words);
  const TRgbaFile render = ReadOutput(scratch.Path() + "/cut.render.png"), shot = ReadOutput(cutShot);
  ASSERT_TRUE(render.ok && shot.ok);
  ASSERT_EQ(Differences(render, shot) >= 0, true) << Describe(shot);
  // The rows decoded: those above the render's white ones.
  int decoded = render.height;
  auto whiteRow = [&](int y) {
    for (int x = 0; x < render.width; ++x)
      if (!IsWhite(render.At(x, y))) return false;
    return true;
  };
  while (decoded > 0 && whiteRow(decoded - 1)) --decoded;
  ASSERT_GT(decoded, 0);
  ASSERT_LT(decoded, render.height / 2);
  // The message's box: the lowest rows of the window, below every decoded row.
  const int textTop = render.height - 48;
  for (int y = 0; y < textTop; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (y < decoded)
        ASSERT_EQ(std::memcmp(p, render.At(x, y), 3), 0) << x << "," << y;
      else
        ASSERT_TRUE(IsBackground(p)) << "no pixels at " << x << "," << y << ": the background, not white";
    }
  EXPECT_TRUE(HasText(shot, textTop, shot.height)) << "the error at the bottom of the window";

  const std::string textShot = scratch.Path() + "/text.shot.png";
  const TProcessResult foreign =
      RunProgram(QelviewPath(), {"--background", kBackground, "--screenshot", textShot, "--after", "done", textFile});
  EXPECT_EQ(foreign.status, 0) << foreign.err;
  EXPECT_NE(foreign.err.find("not an image"), std::string::npos) << foreign.err;
  const TRgbaFile window = ReadOutput(textShot);
  ASSERT_TRUE(window.ok);
  // The message in the middle, the rest background.
  const int middle = window.height / 2;
  EXPECT_TRUE(HasText(window, middle - 20, middle + 20)) << "the message in the window";
  for (int y : {0, 1, 2, window.height - 1})
    for (int x = 0; x < window.width; ++x) ASSERT_TRUE(IsBackground(window.At(x, y))) << x << "," << y;

  const std::string missing = scratch.Path() + "/missing.png";
  const TProcessResult absent =
      RunProgram(QelviewPath(), {"--screenshot", scratch.Path() + "/missing.shot.png", "--after", "done", missing});
  EXPECT_EQ(absent.status, 0) << absent.err;
  EXPECT_EQ(absent.err, "qelview: " + missing + ": cannot open: No such file or directory\n");
}

// A bundle of the folder that is no plug-in (its executable is no library) is named on
// standard error, and the image is shown through the bundles that serve.
TEST_F(Qelview, ABrokenBundleOfTheFolderIsReportedAndTheImageShown) {
  namespace fs = std::filesystem;
  const TScratchDir scratch(std::string("qelview-broken-bundle-") + std::to_string(getpid()));
  const std::string bin = scratch.Path() + "/bin", broken = scratch.Path() + "/bundles/NotAPlugin.bundle/Contents";
  fs::create_directories(bin);
  fs::create_directories(broken + "/Linux");
  // The viewer finds its bundle folder beside its own program, so it runs from a copy.
  fs::copy_file(QelviewPath(), bin + "/qelview");
  fs::permissions(bin + "/qelview", fs::perms::owner_all);
  fs::create_directory_symlink(std::string(QEL_BINARY_DIR) + "/bundles/QelPng.bundle",
                               scratch.Path() + "/bundles/QelPng.bundle");
  const std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>CFBundleExecutable</key>\n\t<string>NotAPlugin</string>\n</dict>\n</plist>\n";
  WriteFile(broken + "/Info.plist", std::vector<uint8_t>(plist.begin(), plist.end()));
  WriteFile(broken + "/Linux/NotAPlugin.so", std::vector<uint8_t>(64, 'x'));

  const std::string file = SamplePath("transparency.png"), shot = scratch.Path() + "/shot.png";
  const TProcessResult viewed =
      RunProgram(bin + "/qelview", {"--background", kBackground, "--screenshot", shot, "--after", "done", file});
  EXPECT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_EQ(
      viewed.err.rfind("qelview: left out: cannot load bundle " + scratch.Path() + "/bundles/NotAPlugin.bundle", 0), 0u)
      << viewed.err;
  EXPECT_EQ(std::count(viewed.err.begin(), viewed.err.end(), '\n'), 1) << viewed.err;
  const TRgbaFile expected = Render(scratch, file, "", kDefaultFlags, "expected");
  EXPECT_EQ(Differences(ReadOutput(shot), expected), 0);
}

// A FIFO that no one writes, or whose writer has sent part of an image and then goes quiet,
// holds up neither the window nor the end: the viewer quits on time, in the middle of the
// wait for bytes.
TEST_F(Qelview, AQuietFifoNeitherBlocksTheWindowNorTheQuit) {
  const TScratchDir scratch(std::string("qelview-fifo-") + std::to_string(getpid()));
  const std::string fifo = scratch.Path() + "/image.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct TCase {
    const char* what;
    bool writer;
  };
  for (const TCase& c : {TCase{"no writer", false}, TCase{"a writer gone quiet", true}}) {
    SCOPED_TRACE(c.what);
    // The writer sends the first 5000 bytes and holds the FIFO open for half a minute.
    std::unique_ptr<TBackgroundProcess> writer;
    if (c.writer)
      writer = std::make_unique<TBackgroundProcess>(std::vector<std::string>{
          "/bin/sh", "-c", "exec >\"$2\"; head -c 5000 \"$1\"; exec sleep 30", "sh", SamplePath("kodim23.png"), fifo});
    TBackgroundProcess viewer({QelviewPath(), "--exit-after", "1500", fifo});
    EXPECT_EQ(viewer.Wait(20), 0) << "the viewer quits at the time it was given";
  }
}

// A writer that sends a whole image and then holds the FIFO open: the viewer shows the image
// at once, as it would from a file, without waiting for the writer to end.
TEST_F(Qelview, APipeWhoseWriterPausesAfterTheImageShowsItAtOnce) {
  const TScratchDir scratch(std::string("qelview-paused-") + std::to_string(getpid()));
  const std::string fifo = scratch.Path() + "/image.jpg";
  const std::string shot = scratch.Path() + "/shot.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = SamplePath("kodim07-baseline.jpg");
  const TBackgroundProcess writer(
      std::vector<std::string>{"/bin/sh", "-c", "exec >\"$2\"; cat \"$1\"; exec sleep 30", "sh", file, fifo});
  TBackgroundProcess viewer({QelviewPath(), "--screenshot", shot, "--after", "done+100", fifo});
  ASSERT_EQ(viewer.Wait(15), 0) << "the viewer waited for the writer's end";
  const TRgbaFile expected = Render(scratch, file, "", kDefaultFlags, "expected");
  EXPECT_EQ(Differences(ReadOutput(shot), expected), 0);
}

}  // namespace

namespace {

// A GIF whose logical screen (32767 x 32767) is too large for any composition, with two 1 x 1
// frames: the viewer says the error the object answered, on standard error and in the title,
// instead of "done".
TEST_F(Qelview, AnImageTooLargeToPlaySaysItsError) {
  const TScratchDir scratch(std::string("qelview-huge-") + std::to_string(getpid()));
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0x7F, 0xFF, 0x7F, 0x80, 0, 0,  // screen, 2 colours
                              0,   0,   0,   255, 255, 255};
  const std::vector<uint8_t> frame = {0x21, 0xF9, 4, 0, 10, 0, 0, 0,                           // 10 hundredths
                                      0x2C, 0,    0, 0, 0,  1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0};  // one pixel
  for (int k = 0; k < 2; ++k) gif.insert(gif.end(), frame.begin(), frame.end());
  gif.push_back(0x3B);
  const std::string file = scratch.Path() + "/huge.gif";
  WriteFile(file, gif);
  const TProcessResult viewed = RunProgram(
      QelviewPath(), {"--window", "64x64", "--screenshot", scratch.Path() + "/shot.png", "--after", "done+200", file});
  EXPECT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_NE(viewed.err.find("qelview: " + file + ": "), std::string::npos) << viewed.err;
  EXPECT_NE(viewed.err.find("error -108"), std::string::npos) << viewed.err;
}

}  // namespace
