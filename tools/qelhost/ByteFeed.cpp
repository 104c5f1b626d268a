#include "ByteFeed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

namespace {

constexpr int64_t kReadBlock = 64 * 1024;

}  // namespace

TByteFeed::TByteFeed(const std::string& path) : fName(path) {
  if (path == "-") {
    fFd = STDIN_FILENO;
  } else {
    fFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fFd < 0) throw THostError(kExitUnusable, path + ": cannot open: " + std::strerror(errno));
    fOwnsFd = true;
  }
  struct stat info;
  if (fstat(fFd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      if (fOwnsFd) close(fFd);
      throw THostError(kExitUnusable, path + ": cannot open: " + std::strerror(EISDIR));
    }
    if (S_ISREG(info.st_mode)) fFileSize = info.st_size;
  }
}

TByteFeed::~TByteFeed() {
  if (fOwnsFd) close(fFd);
}

bool TByteFeed::Ended() const {
  return fSawEnd || fFailed || (fFileSize >= 0 && Available() >= fFileSize);
}

int64_t TByteFeed::KnownSize() const {
  if (fSawEnd || fFailed) return Available();
  return fFileSize >= 0 ? std::max(fFileSize, Available()) : -1;
}

void TByteFeed::Fill(int64_t end) {
  while (Available() < end && !fSawEnd && !fFailed) {
    const int64_t want = std::min(end - Available(), kReadBlock);
    const size_t old = fBytes.size();
    fBytes.resize(old + static_cast<size_t>(want));
    const ssize_t got = read(fFd, fBytes.data() + old, static_cast<size_t>(want));
    if (got < 0) {
      fBytes.resize(old);
      if (errno == EINTR) continue;
      fFailed = true;
    } else {
      fBytes.resize(old + static_cast<size_t>(got));
      if (got == 0) fSawEnd = true;
    }
  }
}

void TByteFeed::FillAll() {
  while (!fSawEnd && !fFailed) Fill(Available() + kReadBlock);
}
