#include "break_count.h"

#include "command_line.h"
#include "failure_streak.h"

namespace blockhost {

void BreakCount::add(const std::string& export_name, const std::string& kind,
                     const std::string& text, int run, long long cycle) {
  ++total_;
  latest_.push_back(text);
  for (Break& seen : breaks_) {
    if (seen.export_name == export_name && seen.kind == kind) {
      ++seen.count;
      return;
    }
  }
  breaks_.push_back({export_name, kind, text, run, cycle, 1});
}

std::vector<std::string> BreakCount::lines() const {
  std::vector<std::string> lines;
  for (const Break& b : breaks_) {
    lines.push_back(b.export_name + " " + b.text + ", first in " +
                    where_text(b.first_run, b.first_cycle) + ", " + std::to_string(b.count) +
                    (b.count == 1 ? " time" : " times"));
  }
  return lines;
}

void BreakCount::report() const {
  for (const std::string& line : lines()) report_error("contract broken: " + line);
}

}  // namespace blockhost
