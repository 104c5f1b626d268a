// The viewer's tests run against a real X server of their own: an Xvfb started for the test
// (it picks a free display number itself and tells it through -displayfd) and stopped with
// the test. DISPLAY is set for the processes the test starts.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class TXServer {
 public:
  // Starts Xvfb with one 1280 x 1024 screen at depth 24; Running() is false, with a reason,
  // when there is no Xvfb or it did not come up.
  TXServer();
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  bool Running() const { return fPid > 0; }
  const std::string& Problem() const { return fProblem; }

 private:
  pid_t fPid = -1;
  std::string fProblem;
};

// A program running in the background (the viewer while the test looks at the screen),
// stopped with SIGTERM if it is still running when this goes away.
class TBackgroundProcess {
 public:
  explicit TBackgroundProcess(const std::vector<std::string>& argv);
  ~TBackgroundProcess();
  TBackgroundProcess(const TBackgroundProcess&) = delete;
  TBackgroundProcess& operator=(const TBackgroundProcess&) = delete;

  // Sends SIGTERM and answers the exit status (128 + signal when a signal ended it).
  int Stop();
  // Waits up to `seconds` for the program to end on its own and answers its exit status;
  // -1 when it was still running (it is then stopped).
  int Wait(int seconds);

 private:
  pid_t fPid = -1;
};
