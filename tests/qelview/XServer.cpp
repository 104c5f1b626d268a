/*
 * Runs programs as child processes for the tests, by path and without a shell, and reaps them with
 * waitpid. TXServer starts Xvfb, learns its display number through a pipe and puts it in DISPLAY,
 * so it has to be made before the programs that should draw there. In both classes a positive fPid
 * means a child that still has to be stopped and waited for.
 */
#include "XServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OutputFiles.h"

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TXServer::TXServer() {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) {
    fProblem = "Xvfb is not installed (scripts/setup.sh installs it)";
    return;
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    fProblem = "no pipe for Xvfb";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the write end is left to Xvfb; pipe sets no close-on-exec flag, so its number means the
  // same in the child.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = Spawn(
      {xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
      &actions);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, read answers 0 when Xvfb dies early, instead of poll waiting
  // out its 30 seconds.
  close(pipeFds[1]);
  std::string display;
  pollfd wait = {pipeFds[0], POLLIN, 0};
  // Xvfb writes its display number once it accepts clients; a loaded machine may be slow.
  while (pid > 0 && poll(&wait, 1, 30000) > 0) {
    char c = 0;
    if (read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
    display += c;
  }
  close(pipeFds[0]);
  if (pid <= 0 || display.empty()) {
    fProblem = "Xvfb did not start";
    if (pid > 0) {
      kill(pid, SIGTERM);
      WaitFor(pid);
    }
    return;
  }
  fPid = pid;
  setenv("DISPLAY", (":" + display).c_str(), 1);
}

TXServer::~TXServer() {
  if (fPid > 0) {
    kill(fPid, SIGTERM);
    WaitFor(fPid);
  }
}

TBackgroundProcess::TBackgroundProcess(const std::vector<std::string>& argv) {
  fPid = Spawn(argv, nullptr);
  if (fPid <= 0) throw std::runtime_error("cannot start " + argv[0]);
}

TBackgroundProcess::~TBackgroundProcess() {
  // After Wait or Stop has reaped the child fPid is -1, and kill with -1 would signal every
  // process this user may signal.
  if (fPid > 0) Stop();
}

int TBackgroundProcess::Wait(int seconds) {
  for (int tenths = 0; tenths < seconds * 10; ++tenths) {
    int status = 0;
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(100000);
  }
  Stop();
  return -1;
}

int TBackgroundProcess::Stop() {
  kill(fPid, SIGTERM);
  const int status = WaitFor(fPid);
  fPid = -1;
  return status;
}
