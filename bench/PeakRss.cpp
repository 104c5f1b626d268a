// qelbench-peak-rss: runs one program and prints "STATUS PEAK_KIB" — its exit status (-1 when
// it did not exit normally) and its peak resident memory as the kernel accounts it. The bench
// measures through this small process because a child keeps the high-water mark of the
// address space it was started from: started straight from the bench, with the corpus and
// its buffers in memory, every child would seem to need at least that much.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qelbench-peak-rss PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, 1);
      dup2(quiet, 2);
      close(quiet);
    }
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return 0;
}
