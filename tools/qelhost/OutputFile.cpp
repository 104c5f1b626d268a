#include "OutputFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

namespace {

int sDataFd = -1;  // the standard output the data go to, once reserved

}  // namespace

bool IsStandardOutput(const std::string& path) { return path == "-"; }

void ReserveStandardOutput() {
  if (sDataFd >= 0) return;
  std::fflush(stdout);
  sDataFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (sDataFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    throw THostError(kExitUnusable, std::string("cannot set standard output aside: ") + std::strerror(errno));
}

std::FILE* OpenOutput(const std::string& path) {
  std::FILE* file = nullptr;
  if (IsStandardOutput(path)) {
    if (sDataFd < 0) throw THostError(kExitUnusable, "-: standard output was not set aside");
    file = fdopen(sDataFd, "wb");
    if (file != nullptr) sDataFd = -1;  // the stream owns it now
  } else {
    file = std::fopen(path.c_str(), "wb");
  }
  if (file == nullptr) throw THostError(kExitUnusable, path + ": cannot write: " + std::strerror(errno));
  return file;
}

void DiscardOutput(const std::string& path) {
  if (IsStandardOutput(path)) return;
  // Only a plain file holds a partial image worth removing; a device, a pipe or a link the
  // user named stays where it is.
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
}
