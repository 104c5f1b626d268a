/*
 * Turns the arguments of one command into THostOptions in a single pass from left to right, then
 * checks what can be judged only once all of them are seen. The command's option groups decide
 * which options are recognised, so one that belongs to another command ends up as an unknown
 * option. The help text is chosen by the same group bits, so a new option has to be added both to
 * the parser and to the help. When an option is repeated, the last value wins.
 */
#include "CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Commands.h"
#include "HostError.h"
#include "OptionValues.h"

namespace {

SInt32 ParseChunk(const std::string& text) {
  // strtoll sets errno when the number overflows but does not clear it on success, so an error
  // left from an earlier call would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text has to be the number: for "12k" the parse stops at the k and the value is
  // refused. "3000000000" fits a long long but not the SInt32 it is cast to, so the upper bound
  // catches it. 0 is refused too, since in THostOptions it stands for no limit, which is what
  // leaving the option out gives.
  if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > INT32_MAX)
    throw THostError(kExitUnusable, "--chunk needs a whole number of bytes from 1 to 2147483647, not '" + text + "'");
  return static_cast<SInt32>(value);
}

}  // namespace

THostOptions ParseOptions(const TCommand& command, const std::vector<std::string>& args) {
  THostOptions options;
  bool optionsEnded = false;
  bool haveFile = false;
  bool haveSnapshots = false;
  const bool window = (command.optionGroups & kTakesWindow) != 0;
  const bool drawing = (command.optionGroups & kTakesDrawing) != 0;
  const bool filmstrip = (command.optionGroups & kTakesFilmstrip) != 0;
  const bool animation = (command.optionGroups & kTakesAnimation) != 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the argument after the option and moves i onto it, so the loop does not see it again.
    // It is taken as it stands, even with a leading dash: "-o -" names standard output, and
    // "--chunk --help" fails as a bad number rather than showing the help. Call it once per
    // option, since each call uses up another argument. arg still refers to the option itself, so
    // the message names the right one.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw THostError(kExitUnusable, arg + " needs a value");
      return args[++i];
    };
    // Help and version return at once, before the check for a missing FILE, so "--help" alone is
    // enough. Options to the left have already been parsed, so a bad value there still throws
    // first; what stands to the right is never looked at.
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      options.help = true;
      return options;
    }
    if (!optionsEnded && arg == "--version") {
      options.version = true;
      return options;
    }
    // Only the first "--" is swallowed. Whatever follows is taken as FILE, which lets a name such
    // as "-x.png" through; a second "--" would itself be the file name.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--chunk") {
      options.chunk = ParseChunk(value());
    } else if (!optionsEnded && arg == "--display-gamma") {
      options.displayGamma = ParseDisplayGamma(value());
    } else if (!optionsEnded && arg == "--bundle") {
      options.bundlePath = value();
      // An empty path would silently mean every bundle of the default folder.
      if (options.bundlePath.empty()) throw THostError(kExitUnusable, "--bundle needs a bundle folder");
    } else if (!optionsEnded && command.writesOutput && arg == "-o") {
      // An empty name is not refused here but after the loop, where it counts as a missing -o.
      options.output = value();
    } else if (!optionsEnded && window && arg == "--window") {
      const TWindowSize size = ParseWindowSize(value());
      options.haveWindow = true;
      options.windowWidth = size.width;
      options.windowHeight = size.height;
    } else if (!optionsEnded && window && arg == "--rect") {
      options.hostRect = ParseHostRect(value());
      options.haveHostRect = true;
    } else if (!optionsEnded && drawing && arg == "--flags") {
      options.displayFlags = ParseDisplayFlags(value());
    } else if (!optionsEnded && drawing && arg == "--background") {
      options.background = ParseColour(value());
    } else if (!optionsEnded && drawing && arg == "--depth") {
      options.depth = ParseWindowDepth(value());
    } else if (!optionsEnded && filmstrip && arg == "--filmstrip") {
      options.filmstrip = value();
      if (options.filmstrip.empty()) throw THostError(kExitUnusable, "--filmstrip needs a file name");
    } else if (!optionsEnded && filmstrip && arg == "--snapshots") {
      options.snapshots = ParseCount("--snapshots", value(), 1, THostOptions::kMaxSnapshots);
      // The count has a default, so its value cannot tell whether the option was given; this flag
      // can.
      haveSnapshots = true;
    } else if (!optionsEnded && animation && arg == "--each") {
      options.eachPrefix = value();
      if (options.eachPrefix.empty()) throw THostError(kExitUnusable, "--each needs a file name prefix");
    } else if (!optionsEnded && animation && arg == "--passes") {
      // The lower bound of 1 matters to RunAnimateCommand, which multiplies the passes by the
      // frame count to size its strip.
      options.passes = ParseCount("--passes", value(), 1, THostOptions::kMaxPasses);
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // This branch has to come after the known options. The size test lets a lone "-" pass on to
      // FILE, where it means standard input.
      throw THostError(kExitUnusable, std::string(command.name) + ": unknown option " + arg + " (see --help)");
    } else if (!haveFile) {
      options.file = arg;
      // A flag rather than a test for an empty name, so that an empty argument also counts as the
      // one FILE and a second one is refused.
      haveFile = true;
    } else {
      throw THostError(kExitUnusable, std::string(command.name) + ": one FILE only (see --help)");
    }
  }
  if (!haveFile) throw THostError(kExitUnusable, std::string(command.name) + ": FILE missing (see --help)");
  if (command.writesOutput && options.output.empty())
    throw THostError(kExitUnusable, std::string(command.name) + ": -o OUT missing (see --help)");
  // Two pictures sent to standard output would run into each other in one stream.
  if (options.output == "-" && options.filmstrip == "-")
    throw THostError(kExitUnusable, std::string(command.name) + ": only one output can be standard output (-)");
  // Checked after the loop because --filmstrip may follow --snapshots on the command line.
  if (haveSnapshots && options.filmstrip.empty())
    throw THostError(kExitUnusable, std::string(command.name) + ": --snapshots needs --filmstrip (see --help)");
  return options;
}

// The summary is printed with a full stop added, so the table's texts end without one.
void PrintCommandHelp(const TCommand& command) {
  std::printf("usage: qelhost %s %s\n\n%s.\n\n", command.name, command.arguments, command.summary);
  std::printf(
      "  FILE         the image file to decode (PNG, GIF, JPEG); - reads standard input as it arrives\n"
      "  --chunk N    deliver at most N bytes per data call of the plug-in\n"
      "  --bundle P   use only this plug-in bundle (default: every bundle of the folder built\n"
      "               beside qelhost, else of the installed one; the first that accepts the\n"
      "               input's first bytes decodes it)\n"
      "  --display-gamma G  the gamma of the screen the colours are corrected for, a positive\n"
      "               number (default 2.2 / 1.45 = 1.517, the platform's default; 2.2 for an\n"
      "               sRGB screen, which shows colours as other viewers show them)\n");
  // outputKind is read only for a command that writes output; the others can leave it empty.
  if (command.writesOutput) std::printf("  -o OUT       %s; - writes it to standard output\n", command.outputKind);
  if (command.optionGroups & kTakesWindow)
    std::printf(
        "  --window WxH the window's size in pixels (default: the image's size); it sits at the\n"
        "               screen's top-left corner, so window and screen coordinates agree\n"
        "  --rect T,L,B,R  the host rectangle in the window: top, left, bottom, right\n"
        "               (default: the whole window)\n");
  if (command.optionGroups & kTakesDrawing)
    std::printf(
        "  --flags F    display flags: a number (decimal or 0x hexadecimal) or names joined by\n"
        "               commas: scale, noenlarge, keep, hcenter, vcenter, right, bottom, progressive\n"
        "  --background '#RRGGBB'  the colour the window is erased to first (default #FFFFFF)\n"
        "  --depth D    the window's depth: 32, 16 or 8 (the standard colour table); the output\n"
        "               holds its pixels widened to 8 bits per channel\n");
  if (command.optionGroups & kTakesFilmstrip)
    std::printf(
        "  --filmstrip STRIP.png  also write the progressive view: the host draws the object\n"
        "               (with the progressive flag added) each time new bytes have arrived, and\n"
        "               STRIP.png holds snapshots of the window spread evenly over the load, left\n"
        "               to right with a 4-pixel grey gap between them; the last is the finished\n"
        "               window. --chunk N slows the arrival\n"
        "  --snapshots N  the number of snapshots, 1 to 64 (default 6)\n");
  if (command.optionGroups & kTakesAnimation)
    std::printf(
        "  --each PREFIX  also write each snapshot to PREFIX-000.png, PREFIX-001.png, ...\n"
        "  --passes N   how many passes of the animation to show, 1 to 1000 (default 1)\n");
  std::printf(
      "  --help       this text\n"
      "  --version    the version of qelhost\n\n"
      "Exit status: 0 success; 1 the decode failed (the message tells the code); 2 the\n"
      "input is no data a bundle accepts, a file or the bundle cannot be used, or the command line is wrong.\n");
}
