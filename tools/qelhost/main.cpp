// qelhost, the reference host: loads a plug-in bundle, makes one object per image, feeds it
// the image's bytes as the decoder asks and reports what it decoded. One file per command.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <qelplatform/QelPlatformHost.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A standard stream the host was started without is taken by a descriptor that refuses its
// direction (/dev/null opened the other way), so that no file the host opens later becomes
// standard output by chance, and reading or writing it fails as a closed stream does.
void HoldClosedStandardStreams() {
  const int modes[3] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = open("/dev/null", modes[fd]);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// Lines that never reached standard output (a full disk, a closed stream) are a failure like
// any other: the final flush and close are checked, and a success becomes status 1.
int FinishStandardOutput(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  const bool clean = flushed && std::ferror(stdout) == 0;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0;
  const int error = !flushed ? flushError : errno;
  if (clean && closed) return status;
  std::fprintf(stderr, "qelhost: standard output: cannot write: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return status == kExitSuccess ? kExitDecodeFailed : status;
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardStreams();
  // Into a pipe, as on a terminal, each line goes out once it is known: `info` on a slow input
  // shows the file and the bundle before the decode has ended. (Into a file or a device the
  // lines go out together, and a failure to write them is seen, with its reason, at the end.)
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode)))
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int status = kExitSuccess;
  try {
    status = Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const THostError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "qelhost: %s\n", error.what());
    status = error.Status();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "qelhost: %s\n", error.what());
    status = kExitUnusable;
  }
  return FinishStandardOutput(status);
}
