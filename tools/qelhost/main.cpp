// qelhost, the reference host: loads a plug-in bundle, makes one object per image, feeds it
// the image's bytes as the decoder asks and reports what it decoded. One file per command.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "CommandLine.h"
#include "Commands.h"
#include "HostError.h"
#include "OutputFile.h"

namespace {

void PrintHelp(FILE* stream) {
  std::fprintf(stream, "usage: qelhost COMMAND [OPTIONS] FILE\n\nCommands:\n");
  for (const TCommand& command : Commands()) std::fprintf(stream, "  %-7s %s\n", command.name, command.summary);
  std::fprintf(stream, "\nqelhost COMMAND --help tells the options of a command; qelhost --version the version.\n");
}

void PrintVersion() { std::printf("qelhost %s\n", QELHOST_VERSION); }

int Run(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintHelp(stderr);
    return kExitUnusable;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(stdout);
    return kExitSuccess;
  }
  if (args[0] == "--version") {
    PrintVersion();
    return kExitSuccess;
  }
  for (const TCommand& command : Commands()) {
    if (args[0] != command.name) continue;
    const THostOptions options = ParseOptions(command, std::vector<std::string>(args.begin() + 1, args.end()));
    if (options.help) {
      PrintCommandHelp(command);
      return kExitSuccess;
    }
    if (options.version) {
      PrintVersion();
      return kExitSuccess;
    }
    if (options.displayGamma > 0) QelSetDisplayGamma(options.displayGamma);
    // The data go to standard output alone; what the command prints goes to standard error.
    if (IsStandardOutput(options.output) || IsStandardOutput(options.filmstrip)) ReserveStandardOutput();
    return command.run(options);
  }
  throw THostError(kExitUnusable, "unknown command '" + args[0] + "' (see qelhost --help)");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const THostError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "qelhost: %s\n", error.what());
    return error.Status();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "qelhost: %s\n", error.what());
    return kExitUnusable;
  }
}
