// The results of `blockhost check`, per subject (an export, "load", "exports") and item,
// and their three forms: text lines, one JSON object, JUnit XML.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "call_watchdog.h"
#include "check_selection.h"
#include "check_sink.h"
#include "json_document.h"
#include "junit_file.h"

namespace blockhost {

struct CheckOptions {
  bool json = false;
  bool only_failed = false;
  std::string junit;
  CheckSelection selection;  // --only, --skip
  double timeout = kDefaultTimeoutSeconds;
  bool in_process = false;        // every check in blockhost's own process, for debugging
  bool allow_growth = false;      // a block process that grows is no failure
  std::string dll;                // the library being checked
  std::vector<std::string> dlls;  // every library named, in order
};

// Results gathered per (subject, item), printed in the order first planned or seen. A
// planned check that never ran (a hang or a fault ended the checks, or what it needs
// failed) is reported as skipped, so that no form passes what was not checked.
class CheckReport : public CheckSink {
 public:
  // Reports only the checks `wanted` accepts (--only, --skip); the others are not listed.
  void select(std::function<bool(const std::string& subject, const std::string& item)> wanted) {
    wanted_ = std::move(wanted);
  }
  // A check that is to run; skipped until a result comes.
  void plan(const std::string& subject, const std::string& item,
            const std::vector<std::string>& words = {}) override;
  // A result; a check that fails once stays failed.
  void add(const std::string& subject, const std::string& item, bool pass,
           const Observation& observation = {},
           const std::vector<std::string>& words = {}) override;
  void library_version(const std::string& version) override { library_version_ = version; }

  // Prints the results in the options' form and the last line; returns the number of
  // failed checks. unwritten() tells whether the JUnit file could not be written.
  int print(const CheckOptions& options) const;
  bool unwritten() const { return unwritten_; }

  // The parts of a report, for one of several libraries: the PASS/FAIL/SKIP lines, the
  // last line ("BLOCK.dll: N checks, M failed"), the JSON object, the JUnit suite.
  void print_lines(const CheckOptions& options) const;
  void print_verdict(const CheckOptions& options) const;
  Json json(const CheckOptions& options) const;
  JunitSuite junit_suite(const CheckOptions& options) const;
  struct Totals {
    std::size_t checks = 0, failed = 0, skipped = 0;
  };
  Totals totals() const;

 private:
  enum class Verdict { kSkip, kPass, kFail };
  struct Line {
    std::string subject, item;
    std::vector<std::string> words;  // the control words the check runs under
    Verdict verdict;
    Observation observation;
    double seconds = 0;  // the time between the verdicts before it and its own
  };
  Line& line_of(const std::string& subject, const std::string& item,
                const std::vector<std::string>& words);

  std::function<bool(const std::string&, const std::string&)> wanted_;
  mutable bool unwritten_ = false;
  std::vector<Line> lines_;
  std::chrono::steady_clock::time_point last_verdict_ = std::chrono::steady_clock::now();
  std::map<std::string, std::size_t> index_;
  std::string library_version_;
};

}  // namespace blockhost
