// What a run tells besides its trace, on stderr or in the events file: its events (a run's
// start, what Configure showed), with --log-calls every export call with its clock readings
// and what the block did through its imports, and, on a console or with --verbose, the
// progress of a long run once a second.
#pragma once

#include <string>
#include <vector>

#include "event_lines.h"

namespace blockhost {

class RunEvents {
 public:
  // `store_folder`: paths under it are shown relative to it ("" for none). Hears the block's
  // call log while it lives, with `log_calls`. `progress_stride`: the cycles between two looks
  // at the time for the progress line.
  RunEvents(EventLines& out, std::string store_folder, bool log_calls, bool show_progress,
            long long progress_stride);
  ~RunEvents();
  RunEvents(const RunEvents&) = delete;
  RunEvents& operator=(const RunEvents&) = delete;

  // An event line: where it happened, then what; the block's ANSI texts shown as UTF-8.
  void event(const std::string& where, const std::string& text);

  // With --log-calls, around one export call: its clock readings before and after, then
  // the line of the call and those of what it did.
  bool logging_calls() const { return log_calls_; }
  void begin_call(unsigned clock_readings);
  void end_call(const char* what, int run, long long cycle, unsigned clock_readings);

  // A run's cycles begin; then once per cycle, and when it says so, progress().
  void start_run();
  bool progress_due() { return --countdown_ == 0; }
  void progress(int run, long long cycle, long long cycles, const std::string& clock);

 private:
  std::string relative_to_store(const std::string& text) const;

  EventLines& out_;
  std::string store_prefix_;  // the store folder as the block sees it, with a final "\"
  bool log_calls_;
  std::vector<std::string> heard_;  // the call log of the export being called
  unsigned readings_before_ = 0;
  bool show_progress_;
  long long stride_, countdown_;
  unsigned long long started_ms_ = 0, last_progress_ms_ = 0;
};

}  // namespace blockhost
