// blockhost fuzz with each control word's calls in a child process: the findings come on
// the channel into blockhost's report; a child that dies is a finding at the call it died
// in, and the next word's calls go on in a new child, which draws the calls before its
// own without making them, so that the same seed gives the same calls.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_process.h"
#include "call_verdict.h"
#include "call_watchdog.h"
#include "fuzz_channel.h"
#include "fuzz_report.h"
#include "fuzz_store_folder.h"
#include "fuzzer.h"
#include "host_words.h"

namespace blockhost {
namespace {

// Hands findings on to the report and counts them.
class CountingSink : public FindingSink {
 public:
  explicit CountingSink(FindingSink& report) : report_(report) {}
  void found(long long call, uint16_t word, const std::string& where, const std::string& text,
             const std::string& key) override {
    ++count_;
    report_.found(call, word, where, text, key);
  }
  long long count() const { return count_; }

 private:
  FindingSink& report_;
  long long count_ = 0;
};

std::vector<std::string> child_args(const FuzzOptions& options, const std::string& store,
                                    int word) {
  std::vector<std::string> args = {"fuzz",
                                   "--seed",
                                   std::to_string(options.seed),
                                   "--calls",
                                   std::to_string(options.calls),
                                   "--timeout",
                                   std::to_string(options.timeout),
                                   "--store-dir",
                                   store,
                                   "--word",
                                   std::to_string(word)};
  if (options.reproduce) {
    args.insert(args.end(), {"--reproduce", std::to_string(options.reproduce)});
    if (!options.scenario.empty()) args.insert(args.end(), {"--scenario", options.scenario});
  }
  if (options.uniform) args.push_back("--uniform");
  for (const std::string& seed : options.seed_scenarios)
    args.insert(args.end(), {"--seed-scenario", seed});
  if (!options.only.empty()) args.insert(args.end(), {"--only", options.only});
  if (!options.skip.empty()) args.insert(args.end(), {"--skip", options.skip});
  args.push_back(options.dll);
  return args;
}

}  // namespace

ExitStatus fuzz_isolated(const FuzzOptions& options, LibraryReports* several) {
  const FuzzStoreFolder store(options.store_dir);
  const FuzzReportOptions report_options{options.json, options.junit, options.dll, options.seed,
                                         options.calls};
  FuzzReport report(report_options);
  CountingSink findings(report);
  FuzzTally total;
  // Replaying a call needs the words up to its own: the block's files carry over.
  const int last = options.reproduce
                       ? static_cast<int>(std::min(2LL, (options.reproduce - 1) / options.calls))
                       : 2;
  for (int word = 0; word <= last; ++word) {
    FuzzTally tally;
    FuzzError error;
    // A reproduced call is described by the child itself, on stdout.
    std::fflush(stdout);
    const auto started = std::chrono::steady_clock::now();
    const BlockProcessEnd end = run_block_process(
        child_args(options, store.dir(), word), "",
        options.reproduce ? GetStdHandle(STD_OUTPUT_HANDLE) : nullptr, [&](MessageIn& message) {
          if (message.kind() == MessageKind::kFinding) pass_finding(message, findings);
          if (message.kind() == MessageKind::kEnd) read_fuzz_end(message, &tally, &error);
        });
    report.timed(block::kCheckedWords[word],
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (end.ended && error.kind != FuzzError::kNone) error.raise();
    // A library that hangs or dies while it is loaded, read or unloaded does the same under
    // the next word: its fuzz ends there.
    const bool outside_calls = end.position.fuzz_call == 0 ||
                               std::strcmp(end.position.call.export_name, kEntryRoutine) == 0;
    if (end.ended) {
      total.calls = std::max(total.calls, tally.calls);
      total.reproduced |= tally.reproduced;
      total.reproduced_findings += tally.reproduced_findings;
      total.unwritten |= tally.unwritten;
      if (tally.timed_out && (outside_calls || options.reproduce)) break;
      continue;
    }
    // It died in a call: a finding there.
    const long long call = end.position.fuzz_call;
    const std::string what = "ended the block's process: " + end.how;
    total.calls = std::max(total.calls, call);
    if (options.reproduce) {
      if (call == options.reproduce) {
        std::printf("finding: %s\n", what.c_str());
      } else {
        std::printf("call %lld (before call %lld) %s\n", call, options.reproduce, what.c_str());
      }
      total.reproduced = true;
      ++total.reproduced_findings;
      break;
    }
    const std::string where = call ? end.position.fuzz_where : where_it_was(end.position);
    findings.found(call, block::kCheckedWords[word], where, what, "process");
    if (outside_calls) break;
  }
  total.findings = findings.count();
  return end_of_fuzz(options, report, total, several);
}

}  // namespace blockhost
