#include "CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Commands.h"
#include "HostError.h"

namespace {

SInt32 ParseChunk(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > INT32_MAX)
    throw THostError(kExitUnusable, "--chunk needs a whole number of bytes from 1 to 2147483647, not '" + text + "'");
  return static_cast<SInt32>(value);
}

}  // namespace

THostOptions ParseOptions(const TCommand& command, const std::vector<std::string>& args) {
  THostOptions options;
  bool optionsEnded = false;
  bool haveFile = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw THostError(kExitUnusable, arg + " needs a value");
      return args[++i];
    };
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      options.help = true;
      return options;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--chunk") {
      options.chunk = ParseChunk(value());
    } else if (!optionsEnded && arg == "--bundle") {
      options.bundlePath = value();
    } else if (!optionsEnded && command.writesOutput && arg == "-o") {
      options.output = value();
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      throw THostError(kExitUnusable, std::string(command.name) + ": unknown option " + arg + " (see --help)");
    } else if (!haveFile) {
      options.file = arg;
      haveFile = true;
    } else {
      throw THostError(kExitUnusable, std::string(command.name) + ": one FILE only (see --help)");
    }
  }
  if (!haveFile) throw THostError(kExitUnusable, std::string(command.name) + ": FILE missing (see --help)");
  if (command.writesOutput && options.output.empty())
    throw THostError(kExitUnusable, std::string(command.name) + ": -o OUT missing (see --help)");
  return options;
}

void PrintCommandHelp(const TCommand& command) {
  std::printf("usage: qelhost %s %s\n\n%s.\n\n", command.name, command.arguments, command.summary);
  std::printf(
      "  FILE         the PNG file to decode; - reads standard input as it arrives\n"
      "  --chunk N    deliver at most N bytes per data call of the plug-in\n"
      "  --bundle P   the plug-in bundle to load (default: the one built beside qelhost,\n"
      "               else the installed one)\n");
  if (command.writesOutput) std::printf("  -o OUT       the PNG file to write\n");
  std::printf(
      "  --help       this text\n\n"
      "Exit status: 0 success; 1 the decode failed (the message tells the code); 2 the\n"
      "input is not PNG, a file or the bundle cannot be used, or the command line is wrong.\n");
}
