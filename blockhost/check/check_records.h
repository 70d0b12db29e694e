// A check process's findings as lines on its stdout, and their reading back in the parent:
// a line per record, its fields apart by tabs, with tabs, line ends and backslashes in a
// field escaped. The parent learns from them which call a process that ended was in.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "check_sink.h"

namespace blockhost {

class RecordWriter : public CheckSink {
 public:
  explicit RecordWriter(std::FILE* out) : out_(out) {}
  void plan(const std::string& subject, const std::string& item,
            const std::vector<std::string>& words = {}) override;
  void add(const std::string& subject, const std::string& item, bool pass,
           const Observation& observation = {},
           const std::vector<std::string>& words = {}) override;
  // Written out at once: the process may end in the call.
  void calling(unsigned index, const std::string& export_name) override;
  void names_part(const std::string& count_export, const std::string& name_export) override;
  void library_version(const std::string& version) override;
  // The library could not be loaded, for the reason `text`.
  void error(const std::string& text);
  // The part ran to its end.
  void done();

 private:
  void write(const std::vector<std::string>& fields);
  std::FILE* out_;
};

// What the parent keeps of a part besides its results.
struct PartOutcome {
  bool done = false;       // it ran to its end
  bool timed_out = false;  // a call did not return in time (its process reported it)
  bool error = false;      // the library could not be loaded
  std::string error_text;
  long long last_call = -1;  // the index of the export called last, if any
  std::string last_export;
  std::vector<std::pair<std::string, std::string>> names_parts;
  std::string ended;  // how its process ended, when not as it should
};

// Feeds the records in `text` into `sink` and `outcome`; a line that is no record (a cut
// last line of a process that ended) is left out.
void read_records(const std::string& text, CheckSink& sink, PartOutcome* outcome);

// The item of the watchdog's check, which has no kind and is always reported.
inline constexpr const char* kTimeoutSubject = "timeout";
inline constexpr const char* kTimeoutItem = "every export call returns within the time limit";

}  // namespace blockhost
