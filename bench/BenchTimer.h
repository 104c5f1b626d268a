// Timing for the benchmark. Every contender of one comparison runs in the same rounds, in
// turn and in a rotating order, so that the machine's drifts touch them alike; each gets the
// median of its rounds, and a ratio between two contenders is the median of their ratios
// round by round. A round repeats a call until it lasts a minimum time, so that small images
// are timed over many calls and large ones over one. Time is the calling thread's CPU time:
// every contender works on one thread, and on a shared machine the time others take the
// processor away is no part of any contender's cost.
#ifndef QELBENCH_BENCHTIMER_H
#define QELBENCH_BENCHTIMER_H

#include <functional>
#include <string>
#include <vector>

namespace qelbench {

struct TimingOptions {
  int rounds = 11;              // runs per contender after the warm-up (at least 7)
  double minRunSeconds = 0.05;  // a run repeats the call until it lasts at least this long
};

struct Contender {
  std::string name;
  std::function<void()> call;  // one complete unit of work (one decode, one draw)
};

struct Measurement {
  std::vector<double> seconds;              // per call, the median of the rounds, per contender
  std::vector<std::vector<double>> rounds;  // per contender, seconds per call in each round

  // How many times faster contender a is than contender b: the median over the rounds of
  // b's time / a's time in the same round; 0 when either was not measured.
  double Speedup(size_t a, size_t b) const;
};

Measurement MeasureTogether(const std::vector<Contender>& contenders, const TimingOptions& options);

double Median(std::vector<double> values);
double CpuSeconds();  // the calling thread's CPU time
double NowSeconds();  // wall-clock time, for loops that run for a while

}  // namespace qelbench

#endif
