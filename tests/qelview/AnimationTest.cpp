// qelview playing animations in real time: the window, at moments inside each frame's delay,
// shows the frame that qelhost animate shows; a resize while it plays; a click moves on from
// a frame that waits for input; space holds the animation on a frame.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ApngBuilder.h"
#include "ViewerTesting.h"

namespace {

// Three frames of 64 x 48 pixels, each its own colour under a checkerboard of another, each
// shown for `delay` hundredths of a second, looping for ever.
std::vector<uint8_t> ThreeFrames(uint16_t delay) {
  static const uint8_t kColours[3][2][3] = {
      {{200, 40, 40}, {250, 200, 0}}, {{40, 160, 60}, {0, 0, 0}}, {{40, 60, 200}, {255, 255, 255}}};
  auto samples = [](int k) {
    return [k](uint32_t x, uint32_t y, int c) -> uint16_t { return kColours[k][(x / 8 + y / 8) % 2][c]; };
  };
  TApng apng;
  apng.image.width = 64;
  apng.image.height = 48;
  apng.image.colorType = 2;
  apng.image.gamma = kNeutralGamma;
  apng.image.sample = samples(0);
  for (int k = 0; k < 3; ++k) {
    TApngFrame frame;
    frame.width = 64;
    frame.height = 48;
    frame.delayNum = delay;
    frame.delayDen = 100;
    frame.sample = samples(k);
    apng.frames.push_back(frame);
  }
  return MakeApng(apng);
}

// The windows qelhost animate shows for the file, one per frame; an empty window means the
// image's own size.
std::vector<TRgbaFile> AnimateFrames(const TScratchDir& scratch, const std::string& file, int frames,
                                     const std::string& window = "") {
  const std::string prefix = scratch.Path() + "/frame" + window;
  std::vector<std::string> args = {"animate",
                                   "--display-gamma",
                                   kViewerDisplayGamma,
                                   "--passes",
                                   "1",
                                   "--flags",
                                   kDefaultFlags,
                                   "--background",
                                   kBackground,
                                   "--each",
                                   prefix,
                                   file,
                                   "-o",
                                   scratch.Path() + "/strip.png"};
  if (!window.empty()) args.insert(args.end(), {"--window", window});
  const TProcessResult animated = RunProgram(QelhostPath(), args);
  EXPECT_EQ(animated.status, 0) << animated.err;
  std::vector<TRgbaFile> windows;
  for (int k = 0; k < frames; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "-%03d.png", k);
    windows.push_back(ReadOutput(prefix + name));
  }
  return windows;
}

using QelviewAnimation = Qelview;

// Each frame stays 1.2 seconds: the shots, half a delay into each frame, leave 0.6 seconds
// either way for a busy machine.
TEST_F(QelviewAnimation, ShotsInsideEachFramesDelayShowThatFrame) {
  const TScratchDir scratch(std::string("qelview-anim-") + std::to_string(getpid()));
  const std::string file = scratch.Path() + "/three.png";
  WriteFile(file, ThreeFrames(120));
  const std::vector<TRgbaFile> frames = AnimateFrames(scratch, file, 3);
  std::vector<std::string> args = {"--background", kBackground, file};
  const char* const moments[] = {"done+600", "done+1800", "done+3000", "done+4200"};  // frames 0, 1, 2, 0
  for (int k = 0; k < 4; ++k)
    args.insert(args.end(),
                {"--screenshot", scratch.Path() + "/shot" + std::to_string(k) + ".png", "--after", moments[k]});
  const TProcessResult viewed = RunProgram(QelviewPath(), args);
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  for (int k = 0; k < 4; ++k) {
    const TRgbaFile shot = ReadOutput(scratch.Path() + "/shot" + std::to_string(k) + ".png");
    EXPECT_EQ(Differences(shot, frames[k % 3]), 0) << "the shot at " << moments[k] << " shows frame " << k % 3;
  }
}

// One session with a slow load, the animation, and a resize while it plays: after the resize
// the frames are drawn at the new size. (In the sanitizer build this is the session that must
// end without an error or a leak.)
TEST_F(QelviewAnimation, ResizeWhilePlayingAfterASlowLoad) {
  const TScratchDir scratch(std::string("qelview-anim-resize-") + std::to_string(getpid()));
  const std::string file = scratch.Path() + "/three.png";
  const std::vector<uint8_t> bytes = ThreeFrames(120);
  WriteFile(file, bytes);
  const std::vector<TRgbaFile> small = AnimateFrames(scratch, file, 3);
  const std::vector<TRgbaFile> large = AnimateFrames(scratch, file, 3, "128x96");
  const std::string first = scratch.Path() + "/first.png", resized = scratch.Path() + "/resized.png",
                    later = scratch.Path() + "/later.png";
  const TProcessResult viewed =
      RunProgram(QelviewPath(), {"--rate", std::to_string(bytes.size()), "--background", kBackground, "--screenshot",
                                 first, "--after", "done+600", "--screenshot", resized, "--after", "done+1000",
                                 "--resize", "128x96", "--screenshot", later, "--after", "done+3000", file});
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_EQ(Differences(ReadOutput(first), small[0]), 0);
  // The redraw after the resize shows a frame of the animation at the new size. Which frame
  // depends on how long the window system takes to resize, which a busy machine stretches.
  const TRgbaFile afterResize = ReadOutput(resized);
  EXPECT_TRUE(Differences(afterResize, large[0]) == 0 || Differences(afterResize, large[1]) == 0 ||
              Differences(afterResize, large[2]) == 0)
      << Describe(afterResize);
  EXPECT_EQ(Differences(ReadOutput(later), large[2]), 0) << "frame 2 at 3 seconds, at the new size";
}

// A click on a frame that waits for the user's input moves the animation on by one frame: a
// GIF of three frames of ten seconds each, every one with the user-input flag, shows frame 2
// after the first click and frame 3 after the second (the first click used to pass over frame
// 2), each the one its title names.
TEST_F(QelviewAnimation, ClickMovesOnFromAFrameThatWaitsForInput) {
  const std::string xdotool = FindProgram("xdotool"), xwininfo = FindProgram("xwininfo"),
                    convert = FindProgram("convert");
  if (xdotool.empty() || xwininfo.empty() || convert.empty() || FindProgram("xwd").empty())
    GTEST_SKIP() << "needs xdotool, xwininfo, xwd and ImageMagick's convert";
  const TScratchDir scratch(std::string("qelview-click-") + std::to_string(getpid()));
  const std::string made = scratch.Path() + "/made.gif", file = scratch.Path() + "/waits.gif";
  ASSERT_EQ(RunProgram(convert, {"-size", "64x48", "-delay", "1000", "xc:#C02040", "xc:#2040C0", "xc:#20C040", "-loop",
                                 "0", "GIF:" + made})
                .status,
            0);
  // Every graphic control extension (21 F9 04, then its packed field) gets the user-input bit.
  std::vector<uint8_t> gif = ReadBytes(made);
  int controls = 0;
  for (size_t i = 0; i + 3 < gif.size(); ++i)
    if (gif[i] == 0x21 && gif[i + 1] == 0xF9 && gif[i + 2] == 0x04) {
      gif[i + 3] |= 0x02;
      ++controls;
    }
  ASSERT_EQ(controls, 3);
  WriteFile(file, gif);
  const std::vector<TRgbaFile> frames = AnimateFrames(scratch, file, 3);

  TBackgroundProcess viewer({QelviewPath(), "--background", kBackground, "--exit-after", "60000", file});
  TShownWindow shown = WaitForTitle(xwininfo, {"frame 1 of 3 - done"});
  ASSERT_FALSE(shown.id.empty());
  EXPECT_EQ(WaitForScreen(scratch.Path(), shown.id, frames[0]), 0);
  for (int frame = 1; frame < 3; ++frame) {
    SCOPED_TRACE("click " + std::to_string(frame));
    const std::string before = shown.title;
    EXPECT_EQ(RunProgram(xdotool, {"mousemove", "--window", shown.id, "20", "20", "click", "1"}).status, 0);
    shown = WaitForTitle(xwininfo, {" of 3 - done"});
    for (auto start = std::chrono::steady_clock::now();
         shown.title == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
         std::this_thread::sleep_for(std::chrono::milliseconds(100)))
      shown = ViewerWindow(xwininfo);
    ASSERT_NE(shown.title.find("frame " + std::to_string(frame + 1) + " of 3 - done"), std::string::npos)
        << "one frame on: " << shown.title;
    EXPECT_EQ(WaitForScreen(scratch.Path(), shown.id, frames[frame]), 0) << shown.title;
  }
  EXPECT_EQ(viewer.Stop(), 0);
}

// Space holds the animation: the title's frame and the window stay while paused, and it moves
// on again after the second press.
TEST_F(QelviewAnimation, SpacePausesAndResumes) {
  const std::string xdotool = FindProgram("xdotool"), xwininfo = FindProgram("xwininfo");
  if (xdotool.empty() || xwininfo.empty() || FindProgram("xwd").empty() || FindProgram("convert").empty())
    GTEST_SKIP() << "needs xdotool, xwininfo, xwd and ImageMagick's convert";
  const TScratchDir scratch(std::string("qelview-pause-") + std::to_string(getpid()));
  const std::string file = scratch.Path() + "/three.png";
  WriteFile(file, ThreeFrames(20));
  const std::vector<TRgbaFile> frames = AnimateFrames(scratch, file, 3);
  TBackgroundProcess viewer({QelviewPath(), "--background", kBackground, "--exit-after", "60000", file});
  TShownWindow shown = WaitForTitle(xwininfo, {"frame 2 of 3 - done"});
  ASSERT_FALSE(shown.id.empty());
  EXPECT_EQ(RunProgram(xdotool, {"windowfocus", "--sync", shown.id, "key", "space"}).status, 0);
  shown = WaitForTitle(xwininfo, {" - paused"});
  const std::string held = shown.title;
  const size_t at = held.find("frame ") + 6;
  const int frame = held[at] - '1';
  ASSERT_TRUE(frame >= 0 && frame < 3) << held;
  EXPECT_EQ(WaitForScreen(scratch.Path(), shown.id, frames[frame]), 0) << held;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // five frames' delays
  EXPECT_EQ(ViewerWindow(xwininfo).title, held);
  EXPECT_EQ(Differences(CaptureWindow(scratch.Path(), shown.id), frames[frame]), 0) << "still frame " << frame + 1;
  EXPECT_EQ(RunProgram(xdotool, {"windowfocus", "--sync", shown.id, "key", "space"}).status, 0);
  const std::string next = "frame " + std::to_string((frame + 1) % 3 + 1) + " of 3 - done";
  WaitForTitle(xwininfo, {next});
  EXPECT_EQ(viewer.Stop(), 0);
}

}  // namespace
