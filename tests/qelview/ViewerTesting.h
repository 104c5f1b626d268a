// What the viewer's tests share: paths, running qelview and qelhost, comparing windows,
// finding the viewer's window on the X server by its title and capturing it, and a fixture
// that gives each test an X server of its own (the test is skipped when there is none).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "OutputFiles.h"
#include "XServer.h"

extern const char* const kDefaultFlags;  // the viewer's default display flags, by name
extern const char* const kBackground;    // the background every test draws over
// qelview's display gamma unless told otherwise (an sRGB screen), given to qelhost too, so
// that both correct the colours alike.
extern const char* const kViewerDisplayGamma;

std::string QelviewPath();
std::string SamplePath(const std::string& name);
std::vector<uint8_t> ReadBytes(const std::string& path);
TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// What qelhost render writes for the file over kBackground; an empty window means the
// image's own size.
TRgbaFile Render(const TScratchDir& scratch, const std::string& file, const std::string& window,
                 const std::string& flags, const std::string& name);
// The number of pixels whose colour differs, or -1 when the sizes differ.
long Differences(const TRgbaFile& a, const TRgbaFile& b);
// The number of pixels with a channel that differs by more than `tolerance`, or -1 when the
// sizes differ.
long DifferencesBeyond(const TRgbaFile& a, const TRgbaFile& b, int tolerance);

// Where qelhost render put the image in its window (its "display rectangle" line): left, top,
// width and height. Not ok when the line is missing.
struct TPlacement {
  bool ok = false;
  int left = 0, top = 0, width = 0, height = 0;
};
TPlacement RenderPlacement(const std::string& file, const std::string& window, const std::string& flags);
// A window of width x height in kBackground with `image` put at (left, top), clipped: what a
// viewer shows of a picture larger than its window, or at an offset.
TRgbaFile Placed(const TRgbaFile& image, int width, int height, int left, int top);
// A window of width x height in kBackground with `image` (at its own size) scaled onto the
// placement: along a shrinking axis each window pixel is the average of the image pixels it
// covers, weighted by how much of each it covers; along a growing one the nearest-sample
// pixel (floor of the mapped coordinate).
TRgbaFile AreaScaled(const TRgbaFile& image, int width, int height, const TPlacement& placement);
std::string Describe(const TRgbaFile& image);
bool IsBackground(const uint8_t* pixel);
bool IsWhite(const uint8_t* pixel);

struct TShownWindow {
  std::string id;  // "0x..."; empty when the viewer has no window
  std::string title;
};

// The viewer's window as the X server lists it.
TShownWindow ViewerWindow(const std::string& xwininfo);
// Waits up to 30 seconds for the window's title to contain every one of `parts`; a failure
// of the test when it never does.
TShownWindow WaitForTitle(const std::string& xwininfo, const std::vector<std::string>& parts);
// Captures the window from the X server with xwd until it holds `expected` or 30 seconds have
// passed; answers the differing pixels of the last capture (-1: none could be compared).
long WaitForScreen(const std::string& scratch, const std::string& id, const TRgbaFile& expected);
// Captures the window once; not ok when it could not be captured.
TRgbaFile CaptureWindow(const std::string& scratch, const std::string& id);
// As WaitForScreen, with every channel allowed to differ by `tolerance`.
long WaitForScreenWithin(const std::string& scratch, const std::string& id, const TRgbaFile& expected, int tolerance);
// Starts the viewer on `file` over kBackground (for a minute at most) and waits until its title
// says done and its window holds `expected`; `shown` gets the window (no id when it never
// came).
std::unique_ptr<TBackgroundProcess> ViewUntilShown(const std::string& scratch, const std::string& file,
                                                   const TRgbaFile& expected, TShownWindow& shown);
// Presses keys (xdotool's names) in the window, waiting for the focus first; false on failure.
bool PressKeys(const std::string& id, const std::vector<std::string>& keys);

class Qelview : public testing::Test {
 protected:
  void SetUp() override {
    // In the sanitizer build the viewer's leak check leaves out what SDL's libraries keep.
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    const std::string suppressions =
        std::string("suppressions=") + QEL_SOURCE_DIR + "/tests/qelview/lsan.supp:print_suppressions=0";
    setenv("LSAN_OPTIONS",
           (leakOptions != nullptr && *leakOptions ? std::string(leakOptions) + ":" : std::string())
               .append(suppressions)
               .c_str(),
           1);
    if (!fX.Running()) GTEST_SKIP() << "qelview's tests need an X server: " << fX.Problem();
  }

  TXServer fX;
};
