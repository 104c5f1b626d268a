/*
 * Turns the command line into a TViewerOptions in one pass from left to right, after which the
 * result is checked once for having something to show. Text that can't be used ends the pass by
 * throwing through Refuse or from the value parsers, so a caller never gets half-read options.
 * Order matters for screenshots: --screenshot appends an entry, and a later --after or --resize
 * amends the newest one.
 */
#include "ViewerOptions.h"

#include <cerrno>
#include <cstdlib>

#include "HostError.h"

const char* const kViewerUsage =
    "usage: qelview [options] FILE|FOLDER...\n"
    "  a folder shows the images in it, in name order\n"
    "  --rate BYTES_PER_SECOND  feed each file at that rate (default: as fast as it is read)\n"
    "  --flags F                display flags: a number or names joined by commas (scale, noenlarge,\n"
    "                           keep, hcenter, vcenter, right, bottom); default scale,keep,noenlarge,\n"
    "                           hcenter,vcenter\n"
    "  --background '#RRGGBB'   the window's colour behind the image (default white)\n"
    "  --window WxH             the window's size (default: the image's, fitted within the screen)\n"
    "  --bundle PATH            decode with this bundle\n"
    "  --display-gamma G        the screen's gamma the colours are corrected for (default 2.2, an\n"
    "                           sRGB screen; 1.517 shows them as qelhost does by default)\n"
    "  --screenshot OUT.png     write what the window shows, then exit after the last one; may repeat\n"
    "    --after MS|done|done+MS  when: MS after the start (default 0), or once the file is decoded\n"
    "    --resize WxH             resize the window to WxH first\n"
    "  --exit-after MS          quit on its own\n"
    "  --version                the version of qelview\n"
    "keys: + - or the wheel zoom, 1 actual size, f fit, drag or arrows move a zoomed image,\n"
    "n p (Page Down, Page Up; arrows when the image fits) next / previous file, F11 or Shift+f\n"
    "fullscreen, space pause, h or ? help, q or Escape quit; a click advances a frame that waits\n"
    "for input\n";

namespace {

// Being noreturn, this lets callers carry on after a failed check without a return value of their
// own.
[[noreturn]] void Refuse(const std::string& message) { throw THostError(kExitUnusable, message); }

int64_t ParseMilliseconds(const std::string& option, const std::string& text) {
  return ParseCount(option, text, 0, INT32_MAX);
}

// "250" sets afterMs to 250 and leaves afterDone alone; "done" sets only afterDone; "done+250"
// sets both, because the rest after the four letters is "+250" and its digits start at index 1.
// "done250" is refused for lack of the plus sign.
void ParseAfter(const std::string& text, TScreenshot& shot) {
  const std::string done = "done";
  if (text.compare(0, done.size(), done) == 0) {
    shot.afterDone = true;
    const std::string rest = text.substr(done.size());
    if (rest.empty()) return;
    if (rest[0] != '+') Refuse("--after needs MS, done or done+MS, not '" + text + "'");
    shot.afterMs = ParseMilliseconds("--after", rest.substr(1));
    return;
  }
  shot.afterMs = ParseMilliseconds("--after", text);
}

double ParseRate(const std::string& text) {
  // strtod sets errno on a range error but never clears it, so a stale value would refuse a good
  // rate.
  errno = 0;
  char* end = nullptr;
  const double rate = std::strtod(text.c_str(), &end);
  // The end check refuses trailing text such as "500k". Writing !(rate >= 1) rather than rate < 1
  // also refuses NaN, for which every comparison is false, and the upper limit catches infinity.
  if (text.empty() || end == nullptr || *end != '\0' || errno != 0 || !(rate >= 1) || rate > 1e12)
    Refuse("--rate needs a number of bytes per second, at least 1, not '" + text + "'");
  return rate;
}

}  // namespace

TViewerOptions ParseViewerOptions(int argc, char** argv) {
  TViewerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i onto the value, so the loop doesn't read it again as an option or a file. Each call
    // takes one more argument, hence a branch calls it once. A value may itself begin with a dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Refuse(arg + " needs a value");
      return argv[++i];
    };
    // The reference points into the vector and holds only until the next push_back, so it is used
    // within its own branch.
    auto lastShot = [&]() -> TScreenshot& {
      if (options.screenshots.empty()) Refuse(arg + " belongs to a --screenshot given before it");
      return options.screenshots.back();
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--rate") {
      options.rate = ParseRate(value());
    } else if (arg == "--flags") {
      // A number given as flags could carry the progressive bit too; it is cleared here whatever
      // the user wrote.
      options.displayFlags = ParseDisplayFlags(value()) & ~UInt32{kDisplayProgressive};
    } else if (arg == "--background") {
      options.background = ParseColour(value());
    } else if (arg == "--window") {
      options.window = ParseWindowSize(value());
      options.haveWindow = true;
    } else if (arg == "--bundle") {
      options.bundlePath = value();
      // An empty path would silently mean every bundle of the default folder.
      if (options.bundlePath.empty()) Refuse("--bundle needs a bundle folder");
    } else if (arg == "--screenshot") {
      TScreenshot shot;
      shot.path = value();
      options.screenshots.push_back(shot);
    } else if (arg == "--after") {
      // Looked up before the value is taken, so a misplaced option is reported as such even when
      // its value is missing too.
      TScreenshot& shot = lastShot();
      ParseAfter(value(), shot);
    } else if (arg == "--resize") {
      TScreenshot& shot = lastShot();
      shot.resize = ParseWindowSize(value(), "--resize");
      shot.haveResize = true;
    } else if (arg == "--display-gamma") {
      options.displayGamma = ParseDisplayGamma(value());
    } else if (arg == "--exit-after") {
      options.exitAfterMs = ParseMilliseconds("--exit-after", value());
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to count as an option and is taken as a file name.
      Refuse("unknown option " + arg);
    } else {
      options.files.push_back(arg);
    }
  }
  // Checked after the loop because files may stand anywhere among the options. Help and version
  // need no file, but a bad option beside them is still refused.
  if (!options.help && !options.version && options.files.empty()) Refuse("no file to show");
  return options;
}
