// The contract breaks of a run, each kind of each export counted once with the run and
// cycle it first happened in, and reported at the end:
//   blockhost: contract broken: Calculate left the x87 control word at 0x0C7F, not 0x037F,
//   first in run 1, cycle 1, 6 times
#pragma once

#include <string>
#include <vector>

namespace blockhost {

class BreakCount {
 public:
  void add(const std::string& export_name, const std::string& kind, const std::string& text,
           int run, long long cycle);
  bool empty() const { return breaks_.empty(); }
  // Every break added, counted or not.
  long long total() const { return total_; }
  // The texts of the breaks added since forget_latest(), in order: what one call broke.
  const std::vector<std::string>& latest() const { return latest_; }
  void forget_latest() { latest_.clear(); }
  // One line per export and kind, in the order they first happened: "Calculate left the
  // x87 control word at 0x0C7F, not 0x037F, first in run 1, cycle 1, 6 times".
  std::vector<std::string> lines() const;
  // Those lines on stderr, each after "contract broken: ".
  void report() const;

 private:
  struct Break {
    std::string export_name, kind, text;
    int first_run;
    long long first_cycle;
    long long count;
  };
  std::vector<Break> breaks_;
  std::vector<std::string> latest_;
  long long total_ = 0;
};

}  // namespace blockhost
