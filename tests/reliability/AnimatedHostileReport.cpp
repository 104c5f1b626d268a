// Prints the hostile GIF and animated PNG files as rows of the README's reliability table:
// size, the outcome of a decode through the bundle, the frames kept, the CPU time of the
// decode and the peak memory of the process that made it (each decode runs in a child process
// of its own, so that its peak is its own; the host's copy of the file is part of it). Exits
// with 1 when a decode takes more than 1 s of CPU or peaks above the frames' budget
// (kMaxFrameBufferBytes, what every multi-frame decoder holds its frames to) plus 64 MiB.
// Not a test: the figures are measured here, never asserted in a test. With an argument, only
// the files whose name holds it.
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AnimatedHostileFiles.h"
#include "image/FrameLimits.h"

namespace {

constexpr double kMaxCpuSeconds = 1.0;
constexpr int64_t kMemoryAllowance = int64_t{64} << 20;

double CpuSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct TMeasured {
  int64_t bytes = 0;
  OSErr decoded = 0;
  SInt32 frames = 0;
  int64_t frameBytes = 0;
  double cpuSeconds = 0;
  bool asExpected = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  int failures = 0;
  std::printf("| hostile file | bytes | outcome | frames | CPU ms | peak MiB | frame pixels MiB |\n");
  std::printf("|---|---:|---|---:|---:|---:|---:|\n");
  for (const TAnimatedHostileFile& file : AnimatedHostileFiles()) {
    if (file.name.find(only) == std::string::npos) continue;
    int channel[2];
    if (pipe(channel) != 0) return 2;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
      close(channel[0]);
      TMeasured m;
      const std::vector<uint8_t> data = file.make();
      m.bytes = static_cast<int64_t>(data.size());
      const double start = CpuSeconds();
      const TAnimatedOutcome outcome = DecodeAnimated(file, data);
      m.cpuSeconds = CpuSeconds() - start;
      m.decoded = outcome.decoded;
      m.frames = outcome.frames;
      m.frameBytes = outcome.frameBytes;
      m.asExpected = outcome.made == noErr && outcome.decoded == file.returned && outcome.frames == file.frames &&
                     outcome.leftNothing && outcome.framesInside;
      const bool sent = write(channel[1], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
      _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    TMeasured m;
    const bool got = read(channel[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("| %s | — | the decode process died (status %d) | | | | |\n", file.name.c_str(), status);
      ++failures;
      continue;
    }
    const int64_t peak = int64_t{usage.ru_maxrss} * 1024;
    const bool withinTime = m.cpuSeconds <= kMaxCpuSeconds;
    const bool withinMemory = peak <= static_cast<int64_t>(kMaxFrameBufferBytes) + kMemoryAllowance;
    if (!withinTime || !withinMemory || !m.asExpected) ++failures;
    std::printf("| %s | %" PRId64 " | %d%s | %d | %.1f%s | %.1f%s | %.1f |\n", file.name.c_str(), m.bytes, m.decoded,
                m.asExpected ? "" : " (not as expected)", static_cast<int>(m.frames), m.cpuSeconds * 1000,
                withinTime ? "" : " (over 1 s)", double(peak) / (1 << 20), withinMemory ? "" : " (over the budget)",
                double(m.frameBytes) / (1 << 20));
  }
  if (failures > 0) std::printf("\n%d files over their limits or not as expected\n", failures);
  return failures > 0 ? 1 : 0;
}
