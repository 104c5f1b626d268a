// Runs qelhost (or any program) as a child process, as a user would from a shell: arguments,
// standard input fed in pieces (with pauses, as a slow pipe delivers), and standard output,
// standard error and the exit status collected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TProcessResult {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;
  std::string err;
  double seconds = 0;  // from the start until the child had closed its output and error
};

struct TStdin {
  std::vector<uint8_t> bytes;
  size_t piece = 0;     // bytes per write; 0: all at once
  int pauseMicros = 0;  // between pieces
  // After the last piece the writer keeps the pipe open this long before it closes it (a
  // writer that pauses, or has more to do).
  int holdOpenMicros = 0;
};

TProcessResult RunProcess(const std::vector<std::string>& argv, const TStdin* input = nullptr);

// The built host: QEL_BINARY_DIR "/bin/qelhost".
std::string QelhostPath();
