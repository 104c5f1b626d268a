// THostError: a failure that ends qelhost with a one-line message and an exit status
// (2: the input, the bundle or the command line cannot be used; 1: a decode failed).
#pragma once

#include <stdexcept>
#include <string>

enum { kExitSuccess = 0, kExitDecodeFailed = 1, kExitUnusable = 2 };

class THostError : public std::runtime_error {
 public:
  THostError(int status, const std::string& message) : std::runtime_error(message), fStatus(status) {}
  int Status() const { return fStatus; }

 private:
  int fStatus;
};
