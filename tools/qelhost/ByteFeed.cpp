#include "ByteFeed.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

namespace {

constexpr int64_t kReadBlock = 64 * 1024;

// An unlinked file of our own in the temporary folder, readable and writable by us alone.
int MakeSpillFile(const std::string& inputName) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/qelhost-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    throw THostError(kExitUnusable, inputName + ": cannot make a temporary file in " + path.substr(0, path.rfind('/')) +
                                        " to hold the input: " + std::strerror(errno));
  unlink(path.c_str());
  return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, int64_t count, int64_t offset) {
  while (count > 0) {
    const ssize_t put = pwrite(fd, bytes, static_cast<size_t>(count), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= put;
    offset += put;
  }
  return true;
}

}  // namespace

TByteFeed::TByteFeed(const std::string& path, int interruptFd) : fName(path), fInterruptFd(interruptFd) {
  if (path == "-") {
    fFd = STDIN_FILENO;
  } else {
    // Opening a FIFO waits for its writer unless told not to; the reads then wait in poll.
    fFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (interruptFd >= 0 ? O_NONBLOCK : 0));
    if (fFd < 0) throw THostError(kExitUnusable, path + ": cannot open: " + std::strerror(errno));
    fOwnsFd = true;
  }
  struct stat info;
  const bool known = fstat(fFd, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    Close();
    throw THostError(kExitUnusable, path + ": cannot open: " + std::strerror(EISDIR));
  }
  if (known && S_ISREG(info.st_mode)) {
    fAvailable = info.st_size;
    fSawEnd = true;
    return;
  }
  try {
    fSpillFd = MakeSpillFile(path);
  } catch (...) {
    Close();
    throw;
  }
}

TByteFeed::~TByteFeed() { Close(); }

void TByteFeed::Close() {
  if (fOwnsFd) close(fFd);
  fOwnsFd = false;
  if (fSpillFd >= 0) close(fSpillFd);
  fSpillFd = -1;
}

bool TByteFeed::AwaitInput() {
  if (fInterruptFd < 0) return true;
  for (;;) {
    pollfd waits[2] = {{fFd, POLLIN, 0}, {fInterruptFd, POLLIN, 0}};
    const int ready = poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || waits[1].revents != 0) {
      fInterrupted = true;
      fFailed = true;
      return false;
    }
    // Bytes, the writer's end, or an error the read will tell.
    if (waits[0].revents != 0) return true;
  }
}

bool TByteFeed::ReadOnce(int64_t want, bool wait) {
  if (fBlock.empty()) fBlock.resize(kReadBlock);
  for (;;) {
    if (wait && !AwaitInput()) return false;
    if (!wait) {
      pollfd ready = {fFd, POLLIN, 0};
      const int found = poll(&ready, 1, 0);
      if (found < 0 && errno == EINTR) continue;
      if (found <= 0) return false;  // nothing there yet (an error is the read's to tell)
    }
    const ssize_t got = read(fFd, fBlock.data(), static_cast<size_t>(std::min(want, kReadBlock)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && (!wait || fInterruptFd >= 0)) {
      if (wait) continue;  // polls again
      return false;
    }
    if (got < 0) {
      fFailed = true;
      fError = errno;
    } else if (got == 0) {
      fSawEnd = true;
    } else if (WriteAll(fSpillFd, fBlock.data(), got, fAvailable)) {
      fAvailable += got;
      return true;
    } else {
      fFailed = true;  // the temporary file could not take the bytes (a full disk, say)
      fError = errno != 0 ? errno : ENOSPC;
    }
    return false;
  }
}

void TByteFeed::Fill(int64_t end) {
  if (fSpillFd < 0) return;  // a regular file: everything is there
  while (fAvailable < end && !Ended()) ReadOnce(end - fAvailable, true);
}

void TByteFeed::FillSome(int64_t start, int64_t end) {
  if (fSpillFd < 0) return;
  while (fAvailable <= start && fAvailable < end && !Ended()) ReadOnce(end - fAvailable, true);
  // What else is there already, without waiting for more.
  while (fAvailable < end && !Ended())
    if (!ReadOnce(end - fAvailable, false)) return;
}

int64_t TByteFeed::Read(int64_t offset, void* buffer, int64_t count) {
  if (offset < 0 || count <= 0 || offset >= fAvailable) return 0;
  count = std::min(count, fAvailable - offset);
  const int fd = fSpillFd >= 0 ? fSpillFd : fFd;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      fFailed = true;
      fError = errno;
      return -1;
    }
    if (got == 0) {
      // A regular file that shrank since it was opened: it ends here now.
      fAvailable = offset + done;
      break;
    }
    done += got;
  }
  return done;
}

std::string TByteFeed::FailureText() const {
  if (fInterrupted) return "reading was interrupted";
  if (!fFailed) return "";
  return fError != 0 ? std::strerror(fError) : "read error";
}
