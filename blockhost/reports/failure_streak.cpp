/*
 * Folds identical failures in a row by holding repeats back until something else arrives or the
 * run ends. A different text, or the empty one of a call that returned, closes the streak through
 * finish.
 */
#include "failure_streak.h"

namespace blockhost {

std::vector<std::string> FailureStreak::record(const std::string& failure, int run,
                                               long long cycle) {
  if (!failure.empty() && failure == failure_) {
    ++repeats_;
    last_run_ = run;
    last_cycle_ = cycle;
    return {};
  }
  // finish clears failure_, so the new text may be stored only afterwards. Three equal failures
  // give their line at once and "2 more times" here.
  std::vector<std::string> lines = finish();
  if (!failure.empty()) lines.push_back(where_text(run, cycle) + ": " + failure);
  failure_ = failure;
  return lines;
}

std::vector<std::string> FailureStreak::finish() {
  std::vector<std::string> lines;
  if (repeats_ > 0) {
    lines.push_back("the same failure " + std::to_string(repeats_) +
                    (repeats_ == 1 ? " more time" : " more times") + ", the last in " +
                    where_text(last_run_, last_cycle_));
  }
  failure_.clear();
  repeats_ = 0;
  return lines;
}

}  // namespace blockhost
