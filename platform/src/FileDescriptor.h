// StFileDescriptor: owns one open file descriptor for a scope and closes it on the way out.
#pragma once

#include <unistd.h>

namespace qel::platform {

class StFileDescriptor {
 public:
  explicit StFileDescriptor(int fd) : fFD(fd) {}
  ~StFileDescriptor() {
    if (fFD >= 0) close(fFD);
  }
  StFileDescriptor(const StFileDescriptor&) = delete;
  StFileDescriptor& operator=(const StFileDescriptor&) = delete;
  int Get() const { return fFD; }

 private:
  int fFD;
};

}  // namespace qel::platform
