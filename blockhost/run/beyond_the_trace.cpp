/*
 * Words the failures that lie outside the trace rows, for one line or for a list. summary gives
 * contract breaks as a number and cuts in full; lines gives the text of each break kind and each
 * cut.
 */
#include "beyond_the_trace.h"

namespace blockhost {

std::string BeyondTheTrace::summary() const {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (breaks > 0)
    add(std::to_string(breaks) + (breaks == 1 ? " contract break" : " contract breaks"));
  if (outside_failures > 0) {
    add(std::to_string(outside_failures) +
        (outside_failures == 1 ? " failure outside the cycles" : " failures outside the cycles"));
  }
  for (const std::string& cut : cut_short) add(cut);
  return text;
}

std::vector<std::string> BeyondTheTrace::lines() const {
  std::vector<std::string> all;
  // Failures outside the cycles have only a count, which summary shows and this list leaves out.
  for (const std::string& line : break_lines) all.push_back("contract broken: " + line);
  for (const std::string& cut : cut_short) all.push_back(cut);
  return all;
}

BeyondTheTrace beyond_the_trace(const BreakCount& breaks, int outside_failures) {
  // cut_short starts empty, as neither argument tells of a cut.
  BeyondTheTrace beyond;
  beyond.breaks = breaks.total();
  beyond.break_lines = breaks.lines();
  beyond.outside_failures = outside_failures;
  return beyond;
}

}  // namespace blockhost
