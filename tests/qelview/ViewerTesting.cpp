#include "ViewerTesting.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const uint8_t kBackgroundRgb[3] = {0x5F, 0x8F, 0x7F};

}  // namespace

const char* const kDefaultFlags = "scale,keep,noenlarge,hcenter,vcenter";
const char* const kBackground = "#5F8F7F";
const char* const kViewerDisplayGamma = "2.2";

std::string QelviewPath() {
  return std::string(QEL_BINARY_DIR) + "/bin/qelview";
}

std::string SamplePath(const std::string& name) {
  return std::string(QEL_SOURCE_DIR) + "/samples/" + name;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

TRgbaFile Render(const TScratchDir& scratch, const std::string& file, const std::string& window, const std::string& flags,
                 const std::string& name) {
  const std::string out = scratch.Path() + "/" + name + ".render.png";
  std::vector<std::string> args = {"render", "--display-gamma", kViewerDisplayGamma, "--flags", flags,
                                   "--background", kBackground, file, "-o", out};
  if (!window.empty()) args.insert(args.end(), {"--window", window});
  const TProcessResult result = RunProgram(QelhostPath(), args);
  EXPECT_TRUE(result.status == 0 || result.status == 1) << result.err;
  return ReadOutput(out);
}

long Differences(const TRgbaFile& a, const TRgbaFile& b) {
  if (!a.ok || !b.ok || a.width != b.width || a.height != b.height) return -1;
  long count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::memcmp(a.At(x, y), b.At(x, y), 3) != 0) ++count;
  return count;
}

std::string Describe(const TRgbaFile& image) {
  return image.ok ? std::to_string(image.width) + " x " + std::to_string(image.height) : "unreadable";
}

bool IsBackground(const uint8_t* pixel) {
  return std::memcmp(pixel, kBackgroundRgb, 3) == 0;
}

bool IsWhite(const uint8_t* pixel) {
  return pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
}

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

TRgbaFile CaptureWindow(const std::string& scratch, const std::string& id) {
  const std::string dump = scratch + "/window.xwd", png = scratch + "/window.png";
  if (RunProgram(FindProgram("xwd"), {"-id", id, "-silent", "-out", dump}).status != 0 ||
      RunProgram(FindProgram("convert"), {"xwd:" + dump, png}).status != 0)
    return {};
  return ReadOutput(png);
}

long WaitForScreen(const std::string& scratch, const std::string& id, const TRgbaFile& expected) {
  long differences = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (differences != 0 && std::chrono::steady_clock::now() < deadline) {
    const TRgbaFile captured = CaptureWindow(scratch, id);
    if (captured.ok) differences = Differences(captured, expected);
    if (differences != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return differences;
}
