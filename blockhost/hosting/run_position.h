// Where in a run a call was made, as every report of blockhost names it.
#pragma once

#include <string>

namespace blockhost {

// "run 1, cycle 3", or "run 1" for a call outside the cycles (SimStart, SimStop, ...).
inline std::string where_text(int run, long long cycle) {
  std::string where = "run " + std::to_string(run);
  if (cycle) where += ", cycle " + std::to_string(cycle);
  return where;
}

}  // namespace blockhost
