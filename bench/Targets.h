// The tally of targets: every PASS and FAIL the table prints is counted here, so that the
// last line and the exit status say whether all targets were met.
#ifndef QELBENCH_TARGETS_H
#define QELBENCH_TARGETS_H

#include <string>
#include <vector>

namespace qelbench {

class TargetTally {
 public:
  // Records a verdict ("PASS", "FAIL" or "n/a") with what it was about, and returns it.
  const std::string& Record(const std::string& verdict, const std::string& what) {
    if (verdict == "PASS")
      ++fPassed;
    else if (verdict == "FAIL")
      fFailed.push_back(what);
    else
      fUnmeasured.push_back(what);
    return verdict;
  }
  int Passed() const { return fPassed; }
  const std::vector<std::string>& Failed() const { return fFailed; }
  const std::vector<std::string>& Unmeasured() const { return fUnmeasured; }

 private:
  int fPassed = 0;
  std::vector<std::string> fFailed;
  std::vector<std::string> fUnmeasured;
};

}  // namespace qelbench

#endif
