// What fails a run that no row of its trace holds: contract breaks, failures outside the
// cycles (SimStart, SimStop, Configure), a run cut short by a call that never returned or
// by the end of the block's process. A comparison with a reference passes only without it.
#pragma once

#include <string>
#include <vector>

#include "break_count.h"

namespace blockhost {

struct BeyondTheTrace {
  long long breaks = 0;                  // every break, counted
  std::vector<std::string> break_lines;  // each kind once, with where it first happened
  int outside_failures = 0;
  std::vector<std::string> cut_short;  // "run 1, cycle 4: Calculate ended the block's ..."

  bool empty() const { return breaks == 0 && outside_failures == 0 && cut_short.empty(); }
  // "8 contract breaks, 1 failure outside the cycles, run 1, cycle 4: ..."; "" for none.
  std::string summary() const;
  // Every break kind and every cut, a line each.
  std::vector<std::string> lines() const;
};

BeyondTheTrace beyond_the_trace(const BreakCount& breaks, int outside_failures);

}  // namespace blockhost
