/*
 * Runs the viewer and qelhost as child processes and compares the pictures they leave, pixel by
 * pixel. Expected pictures come from qelhost's render, used as it is, set into a larger window, or
 * reduced by area averaging to the rectangle qelhost reports. Actual pictures come from the
 * viewer's own screenshot files or from an X capture of its window, which is first found by
 * searching the X server's window tree. The waiting helpers poll until a title or a picture
 * matches or 30 seconds pass.
 */
#include "ViewerTesting.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The same colour as kBackground below, as bytes: both must change together, or IsBackground no
// longer recognises what the programs were told to paint.
const uint8_t kBackgroundRgb[3] = {0x5F, 0x8F, 0x7F};

}  // namespace

const char* const kDefaultFlags = "scale,keep,noenlarge,hcenter,vcenter";
const char* const kBackground = "#5F8F7F";
// Passed to qelhost explicitly, because its default display gamma differs from the sRGB screen the
// viewer assumes.
const char* const kViewerDisplayGamma = "2.2";

std::string QelviewPath() { return std::string(QEL_BINARY_DIR) + "/bin/qelview"; }

std::string SamplePath(const std::string& name) { return std::string(QEL_SOURCE_DIR) + "/samples/" + name; }

// A file that cannot be opened gives an empty vector, not a failure.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

TRgbaFile Render(const TScratchDir& scratch, const std::string& file, const std::string& window,
                 const std::string& flags, const std::string& name) {
  const std::string out = scratch.Path() + "/" + name + ".render.png";
  std::vector<std::string> args = {
      "render", "--display-gamma", kViewerDisplayGamma, "--flags", flags, "--background", kBackground, file, "-o", out};
  if (!window.empty()) args.insert(args.end(), {"--window", window});
  const TProcessResult result = RunProgram(QelhostPath(), args);
  // Status 1 is accepted too: qelhost ends with it for a file cut short, yet still writes the rows
  // it could decode.
  EXPECT_TRUE(result.status == 0 || result.status == 1) << result.err;
  return ReadOutput(out);
}

// Counts pixels, not channels, and leaves alpha out. Pictures that are unreadable or differ in
// size give -1, so a check for 0 fails on them as well.
long Differences(const TRgbaFile& a, const TRgbaFile& b) {
  if (!a.ok || !b.ok || a.width != b.width || a.height != b.height) return -1;
  long count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::memcmp(a.At(x, y), b.At(x, y), 3) != 0) ++count;
  return count;
}

long DifferencesBeyond(const TRgbaFile& a, const TRgbaFile& b, int tolerance) {
  if (!a.ok || !b.ok || a.width != b.width || a.height != b.height) return -1;
  long count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(a.At(x, y)[c] - b.At(x, y)[c]) > tolerance) {
          // A pixel counts once however many of its channels are off. With tolerance 1, levels 100
          // and 101 agree, while 100 and 102 differ.
          ++count;
          break;
        }
  return count;
}

// Only the rectangle qelhost prints is wanted, so the picture goes to /dev/null. The printed edges
// become a start and a size: top 10, left 0, bottom 170, right 240 gives a placement at 0,10 of
// 240 x 160. Unless all four numbers are read, the placement returned is a default one.
TPlacement RenderPlacement(const std::string& file, const std::string& window, const std::string& flags) {
  std::vector<std::string> args = {"render", "--flags", flags, file, "-o", "/dev/null"};
  if (!window.empty()) args.insert(args.end(), {"--window", window});
  const TProcessResult result = RunProgram(QelhostPath(), args);
  TPlacement placement;
  const size_t at = result.out.find("display rectangle: ");
  int top = 0, left = 0, bottom = 0, right = 0;
  if (at != std::string::npos &&
      std::sscanf(result.out.c_str() + at, "display rectangle: top %d, left %d, bottom %d, right %d", &top, &left,
                  &bottom, &right) == 4)
    placement = TPlacement{true, left, top, right - left, bottom - top};
  return placement;
}

namespace {

TRgbaFile BackgroundWindow(int width, int height) {
  TRgbaFile window;
  window.ok = true;
  window.width = width;
  window.height = height;
  window.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < window.rgba.size(); i += 4) {
    std::memcpy(&window.rgba[i], kBackgroundRgb, 3);
    window.rgba[i + 3] = 255;
  }
  return window;
}

// The image pixels window coordinate d (from the placement's start) reads along one axis, with
// their weights.
std::vector<std::pair<int, double>> Coverage(int d, int size, int source) {
  std::vector<std::pair<int, double>> taps;
  // At the same size or larger, one source pixel is taken whole, rounding down: with 3 pixels
  // spread over 6, coordinate 5 reads pixel 5 * 3 / 6 = 2. The product is formed in 64 bits so
  // that it cannot overflow an int.
  if (size >= source) {
    taps.emplace_back(static_cast<int>(static_cast<int64_t>(d) * source / size), 1.0);
    return taps;
  }
  // The window pixel covers [d, d + 1) * source / size of the image.
  const double from = static_cast<double>(d) * source / size, to = static_cast<double>(d + 1) * source / size;
  // Each weight is the pixel's overlap with the covered span, divided by the span's length, so the
  // weights add up to 1. Reducing 3 pixels to 2, coordinate 0 covers [0, 1.5): pixel 0 weighs 1 /
  // 1.5 = 0.667 and pixel 1 weighs 0.5 / 1.5 = 0.333. The bound on source keeps a rounded-up end
  // from reading past the last pixel.
  for (int k = static_cast<int>(from); k < to && k < source; ++k)
    taps.emplace_back(k, (std::min(to, k + 1.0) - std::max(from, static_cast<double>(k))) / (to - from));
  return taps;
}

}  // namespace

// Copies without scaling and clips whatever falls outside the window, so left and top may be
// negative. Only three bytes a pixel are copied; alpha stays 255 from the background.
TRgbaFile Placed(const TRgbaFile& image, int width, int height, int left, int top) {
  TRgbaFile window = BackgroundWindow(width, height);
  for (int y = std::max(0, top); y < std::min(height, top + image.height); ++y)
    for (int x = std::max(0, left); x < std::min(width, left + image.width); ++x)
      std::memcpy(&window.rgba[(static_cast<size_t>(y) * width + x) * 4], image.At(x - left, y - top), 3);
  return window;
}

// Each axis picks its own method in Coverage, so an image can be averaged in height while its
// columns are repeated in width. A source pixel's weight is the product of its row and column
// weights.
TRgbaFile AreaScaled(const TRgbaFile& image, int width, int height, const TPlacement& placement) {
  TRgbaFile window = BackgroundWindow(width, height);
  for (int y = std::max(0, placement.top); y < std::min(height, placement.top + placement.height); ++y) {
    const auto rows = Coverage(y - placement.top, placement.height, image.height);
    for (int x = std::max(0, placement.left); x < std::min(width, placement.left + placement.width); ++x) {
      const auto cols = Coverage(x - placement.left, placement.width, image.width);
      double sum[3] = {0, 0, 0};
      for (const auto& row : rows)
        for (const auto& col : cols)
          for (int c = 0; c < 3; ++c) sum[c] += row.second * col.second * image.At(col.first, row.first)[c];
      // Rounding happens once, after the whole sum, to stay close to the exact average. As the
      // weights add up to 1, the result stays within 0 to 255 and fits the byte.
      for (int c = 0; c < 3; ++c)
        window.rgba[(static_cast<size_t>(y) * width + x) * 4 + c] = static_cast<uint8_t>(std::lround(sum[c]));
    }
  }
  return window;
}

std::string Describe(const TRgbaFile& image) {
  return image.ok ? std::to_string(image.width) + " x " + std::to_string(image.height) : "unreadable";
}

bool IsBackground(const uint8_t* pixel) { return std::memcmp(pixel, kBackgroundRgb, 3) == 0; }

bool IsWhite(const uint8_t* pixel) { return pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255; }

// Takes the first line of the tree whose class name is qelview. From a line such as 0x1c00003
// "a.png - done": ("qelview" "qelview"), the id runs up to the next space and the title from the
// first quote to the quote before the colon. An empty id means no such window was found.
TShownWindow ViewerWindow(const std::string& xwininfo) {
  const TProcessResult tree = RunProgram(xwininfo, {"-root", "-tree"});
  std::istringstream lines(tree.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("(\"qelview\"") == std::string::npos) continue;
    const size_t id = line.find("0x"), open = line.find('"'), close = line.find("\": (");
    if (id == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
    return TShownWindow{line.substr(id, line.find(' ', id) - id), line.substr(open + 1, close - open - 1)};
  }
  return {};
}

// All parts must be in the title at the same moment, in any order. A timeout records a failure but
// does not end the test, and returns the last window seen, possibly with an empty id, so callers
// check the id before using it.
TShownWindow WaitForTitle(const std::string& xwininfo, const std::vector<std::string>& parts) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  TShownWindow shown;
  while (std::chrono::steady_clock::now() < deadline) {
    shown = ViewerWindow(xwininfo);
    bool all = !shown.id.empty();
    for (const std::string& part : parts) all = all && shown.title.find(part) != std::string::npos;
    if (all) return shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the title never showed what was awaited; last: '" << shown.title << "'";
  return shown;
}

// Both file names are fixed, so each capture overwrites the one before, and captures sharing a
// scratch folder must not overlap.
TRgbaFile CaptureWindow(const std::string& scratch, const std::string& id) {
  const std::string dump = scratch + "/window.xwd", png = scratch + "/window.png";
  if (RunProgram(FindProgram("xwd"), {"-id", id, "-silent", "-out", dump}).status != 0 ||
      RunProgram(FindProgram("convert"), {"xwd:" + dump, png}).status != 0)
    return {};
  return ReadOutput(png);
}

long WaitForScreen(const std::string& scratch, const std::string& id, const TRgbaFile& expected) {
  return WaitForScreenWithin(scratch, id, expected, 0);
}

// Returns 0 as soon as a capture matches, otherwise the count from the last readable capture. It
// stays -1 if no capture could be read or the sizes never agreed.
long WaitForScreenWithin(const std::string& scratch, const std::string& id, const TRgbaFile& expected, int tolerance) {
  long differences = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (differences != 0 && std::chrono::steady_clock::now() < deadline) {
    const TRgbaFile captured = CaptureWindow(scratch, id);
    if (captured.ok) differences = DifferencesBeyond(captured, expected, tolerance);
    if (differences != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return differences;
}

// The viewer is still running on return and belongs to the caller, who can stop it; otherwise it
// quits by itself after a minute. The pixels are compared only once the title says done.
std::unique_ptr<TBackgroundProcess> ViewUntilShown(const std::string& scratch, const std::string& file,
                                                   const TRgbaFile& expected, TShownWindow& shown) {
  auto viewer = std::make_unique<TBackgroundProcess>(
      std::vector<std::string>{QelviewPath(), "--background", kBackground, "--exit-after", "60000", file});
  shown = WaitForTitle(FindProgram("xwininfo"), {" - done"});
  if (!shown.id.empty()) {
    EXPECT_EQ(WaitForScreen(scratch, shown.id, expected), 0) << "the image on screen";
  }
  return viewer;
}

// One xdotool call focuses the window, waits for the focus to arrive, then sends the keys, which
// go to whichever window has the focus. True means xdotool succeeded, not that the viewer has
// reacted yet, so callers wait for the screen or title afterwards.
bool PressKeys(const std::string& id, const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"windowfocus", "--sync", id, "key"};
  args.insert(args.end(), keys.begin(), keys.end());
  return RunProgram(FindProgram("xdotool"), args).status == 0;
}
