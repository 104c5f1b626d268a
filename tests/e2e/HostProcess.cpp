/*
 * Starts a program with posix_spawn, feeds its standard input from a second thread while the
 * calling thread collects both outputs, and returns how it ended. Feeding and reading overlap
 * because a pipe holds only a limited amount: a parent that wrote everything first could block
 * while the child blocks on a full output pipe. After the spawn the order matters: close the
 * child's pipe ends, read until both outputs end, join the feeder, then reap the child.
 */
#include "HostProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the child stopped reading
    data += n;
    length -= size_t(n);
  }
}

}  // namespace

std::string QelhostPath() { return std::string(QEL_BINARY_DIR) + "/bin/qelhost"; }

TProcessResult RunProcess(const std::vector<std::string>& argv, const TStdin* input) {
  // Otherwise a child that exits before reading all its input would kill this process by SIGPIPE;
  // ignored, write fails and WriteAll returns. The setting stays in force for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The child gets SIGPIPE back at its default, whatever this process does with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent still held out[1] or err[1], the reads below would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }

  std::thread feeder([fd = in[1], input] {
    if (input != nullptr) {
      // With no bytes and piece 0 the step would be 0, but the loop then does not run.
      const size_t piece = input->piece == 0 ? input->bytes.size() : input->piece;
      for (size_t at = 0; at < input->bytes.size(); at += piece) {
        WriteAll(fd, input->bytes.data() + at, std::min(piece, input->bytes.size() - at));
        if (input->pauseMicros > 0) usleep(useconds_t(input->pauseMicros));
      }
      if (input->holdOpenMicros > 0) usleep(useconds_t(input->holdOpenMicros));
    }
    close(fd);
  });

  TProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up sets revents too, so the read that returns 0 still happens. Poll skips entries
      // whose fd is -1.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  feeder.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // As a shell reports it: exit 2 gives 2, death by SIGSEGV (11) gives 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
