// The failures of a run as blockhost run reports them, on stderr and in the events file:
// each call that raised, a streak of identical ones in a row once with its count, and for
// a write failure a hint when the file the block could not write lies in a missing folder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "checked_call.h"
#include "event_lines.h"
#include "failure_streak.h"

namespace blockhost {

class FailureReport {
 public:
  // `lines`: where the failure lines go; `store_dir_given`: the hint then does not point to
  // --store-dir.
  FailureReport(EventLines& lines, bool store_dir_given)
      : lines_(lines), store_dir_given_(store_dir_given) {}

  // A call of `what` that raised `raised` ("raised access violation (0xC0000005) writing
  // ..."); `failed_path` is the file named by the block's last profile or file call that
  // failed, if any.
  void failed(const importer::CallResult& result, const std::string& raised, const char* what,
              int run, long long cycle, const std::string& failed_path);
  // A call that returned: it ends a streak of failures.
  void returned(int run, long long cycle) {
    if (in_streak_) lines(streak_.record("", run, cycle));
    in_streak_ = false;
  }
  // After the last run: the end of the last streak.
  void finish() { lines(streak_.finish()); }
  int count() const { return failures_; }
  // Failures of SimStart, SimStop or Configure: no trace row holds them.
  int outside_cycles() const { return outside_cycles_; }

 private:
  std::string store_folder_hint(const std::string& failed_path) const;
  void lines(const std::vector<std::string>& lines);

  EventLines& lines_;
  bool store_dir_given_;
  bool in_streak_ = false;  // the last call failed: its streak is open
  int failures_ = 0;
  int outside_cycles_ = 0;
  FailureStreak streak_;
};

}  // namespace blockhost
