/*
 * Measures contenders side by side: MeasureTogether sizes each one's runs, interleaves them over
 * the rounds and keeps each round's time per call. The medians and Speedup are then both taken
 * from those rounds.
 */
#include "BenchTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace qelbench {

double NowSeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Takes a copy, so sorting leaves the caller's order of rounds alone. An even count averages the
// middle two: {3, 1, 2, 10} gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double Measurement::Speedup(size_t a, size_t b) const {
  if (a >= rounds.size() || b >= rounds.size()) return 0;
  std::vector<double> ratios;
  for (size_t r = 0; r < rounds[a].size() && r < rounds[b].size(); ++r)
    if (rounds[a][r] > 0) ratios.push_back(rounds[b][r] / rounds[a][r]);
  return Median(ratios);
}

namespace {

double TimeCalls(const Contender& c, int reps) {
  double start = CpuSeconds();
  for (int i = 0; i < reps; ++i) c.call();
  return (CpuSeconds() - start) / reps;
}

}  // namespace

Measurement MeasureTogether(const std::vector<Contender>& contenders, const TimingOptions& options) {
  size_t n = contenders.size();
  std::vector<int> reps(n, 1);
  // Warm-up: the first call pays for page faults and cold caches; the second one sizes the runs.
  for (size_t i = 0; i < n; ++i) {
    contenders[i].call();
    double once = TimeCalls(contenders[i], 1);
    // With a 0.05 s minimum, a call of 0.004 s gets ceil(12.5) = 13 repetitions. A reading of 0
    // leaves one.
    if (once > 0 && once < options.minRunSeconds) reps[i] = static_cast<int>(std::ceil(options.minRunSeconds / once));
  }
  Measurement m;
  m.rounds.resize(n);
  int rounds = std::max(options.rounds, 1);
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < n; ++k) {
      // With three contenders, round 1 runs them as 1, 2, 0.
      size_t i = (k + static_cast<size_t>(r)) % n;
      m.rounds[i].push_back(TimeCalls(contenders[i], reps[i]));
    }
  }
  for (size_t i = 0; i < n; ++i) m.seconds.push_back(Median(m.rounds[i]));
  return m;
}

}  // namespace qelbench
