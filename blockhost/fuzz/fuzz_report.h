// What `blockhost fuzz` found, in its three forms: text lines as the findings come, one
// JSON object (--json) and JUnit XML (--junit FILE, one testcase per control word).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "json_document.h"
#include "junit_file.h"

namespace blockhost {

struct FuzzReportOptions {
  bool json = false;
  std::string junit;
  std::string dll;
  uint64_t seed = 1;
  long long calls = 0;  // per control word
};

// Where the fuzzer's findings go: the report, or blockhost when a child process fuzzes.
class FindingSink {
 public:
  virtual ~FindingSink() = default;
  // A finding of `call` (0: the load) under `word`; `key` names its kind, so that the first
  // of each is described and the rest counted.
  virtual void found(long long call, uint16_t word, const std::string& where,
                     const std::string& text, const std::string& key) = 0;
  // What the calls under `word` took.
  virtual void timed(uint16_t /*word*/, double /*seconds*/) {}
};

class FuzzReport : public FindingSink {
 public:
  explicit FuzzReport(const FuzzReportOptions& options) : options_(options) {}

  // Counts it; describes it when it is the first of its kind and fewer than 20 are.
  void found(long long call, uint16_t word, const std::string& where, const std::string& text,
             const std::string& key) override;
  void timed(uint16_t word, double seconds) override { seconds_[word] += seconds; }

  // A finding that is described: printed at once in the text form. `call` 0 is the load.
  void describe(long long call, uint16_t word, const std::string& where, const std::string& text);
  // Every finding, described or not, for the counts per control word.
  void count(uint16_t word) { ++counts_[word]; }

  // Prints the last lines (on stderr with --json) or the JSON object and writes the JUnit
  // file; `calls` made in all. False when the JUnit file cannot be written.
  bool finish(long long calls, long long findings) const;

  // The parts of a report, for one of several libraries: the last lines (the reproduce hint
  // and the summary), the JSON object, the JUnit suite.
  void print_end(long long calls, long long findings) const;
  Json json(long long calls, long long findings) const;
  JunitSuite junit_suite() const;

 private:
  struct Described {
    long long call;
    uint16_t word;
    std::string where, text;
  };
  std::string line_of(const Described& d) const;

  const FuzzReportOptions& options_;
  std::vector<Described> described_;
  std::map<std::string, long long> first_of_kind_;
  // Under each word: the first finding, for the word whose findings are all of kinds
  // described under another; the time its calls took.
  std::map<uint16_t, Described> first_under_;
  std::map<uint16_t, double> seconds_;
  std::map<uint16_t, long long> counts_;
};

}  // namespace blockhost
