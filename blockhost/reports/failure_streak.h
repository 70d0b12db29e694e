// Failures of a run as blockhost reports them: the first of a streak of identical
// failures in a row in full, the rest of the streak as one line with its count and where
// it ended, so that a block failing in every one of 10 000 cycles gives two lines.
#pragma once

#include <string>
#include <vector>

#include "run_position.h"

namespace blockhost {

class FailureStreak {
 public:
  // The outcome of one call: `failure` ("CalculateEx failed: ...") or empty when it
  // returned normally. Returns the lines to report now.
  std::vector<std::string> record(const std::string& failure, int run, long long cycle);
  // Ends the last streak; the lines to report.
  std::vector<std::string> finish();

 private:
  std::string failure_;
  long long repeats_ = 0;  // identical failures after the first
  int last_run_ = 0;
  long long last_cycle_ = 0;
};

}  // namespace blockhost
