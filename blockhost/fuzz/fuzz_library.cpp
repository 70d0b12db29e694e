// blockhost fuzz of one library through the block session: each control word's calls a job,
// its findings into blockhost's report as they come. A block process that dies is a
// finding at the call it died in, one that hangs a finding of the hang; the next word's
// calls go on in a new process, which draws the calls of the words before its own without
// making them, so that the same seed gives the same calls.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "block_session.h"
#include "fuzz_report.h"
#include "fuzz_store_folder.h"
#include "fuzzer.h"
#include "host_words.h"

namespace blockhost {

const JobTable& fuzz_jobs() {
  static const JobTable jobs = {{MessageKind::kFuzzJob, play_fuzz_job}};
  return jobs;
}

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
  void timed(uint16_t word, double seconds) override { report_.timed(word, seconds); }
  long long count() const { return count_; }

 private:
  FindingSink& report_;
  long long count_ = 0;
};

// The fuzz of one library: its report and what it came to, word by word.
class LibraryFuzz {
 public:
  LibraryFuzz(const FuzzOptions& options, LibraryReports* several,
              const std::function<void()>& after_timeout)
      : options_(options),
        several_(several),
        store_(options.store_dir),
        report_options_{options.json, options.junit, options.dll, options.seed, options.calls},
        report_(report_options_),
        findings_(report_),
        session_(SessionSetup{options.in_process, options.timeout,
                              // A reproduced call is described by the block's side, on stdout.
                              options.reproduce ? GetStdHandle(STD_OUTPUT_HANDLE) : nullptr},
                 fuzz_jobs(),
                 // In blockhost's own process a call that never returns ends blockhost: its
                 // finding and the report first.
                 [this, after_timeout](const JobEnd& end) {
                   ended_in_a_call(end, word_);
                   if (!options_.reproduce) finish();
                   if (after_timeout) after_timeout();
                   store_.remove();
                 }) {}

  ExitStatus fuzz() {
    // Replaying a call needs the words up to its own: the block's files carry over.
    const int last =
        options_.reproduce
            ? static_cast<int>(std::min(2LL, (options_.reproduce - 1) / options_.calls))
            : 2;
    for (word_ = 0; word_ <= last; ++word_) {
      std::fflush(stdout);
      FuzzTally tally;
      MessageOut job = fuzz_job(options_, store_.folder(), word_);
      const JobEnd end = session_.run(job, [&](MessageIn& result) {
        if (result.kind() == MessageKind::kFinding) {
          const long long call = result.number();
          const auto word = static_cast<uint16_t>(result.number());
          const std::string where = result.text();
          const std::string text = result.text();
          findings_.found(call, word, where, text, result.text());
        } else if (result.kind() == MessageKind::kTimed) {
          const auto word = static_cast<uint16_t>(result.number());
          double seconds;
          result.raw(&seconds, sizeof seconds);
          findings_.timed(word, seconds);
        } else if (result.kind() == MessageKind::kFuzzEnd) {
          tally = read_fuzz_end(result);
        }
      });
      if (end.done()) {
        total_.calls = std::max(total_.calls, tally.calls);
        total_.reproduced |= tally.reproduced;
        total_.reproduced_findings += tally.reproduced_findings;
        total_.unwritten |= tally.unwritten;
        continue;
      }
      // A library that hangs or dies while it is loaded, read or unloaded does the same
      // under the next word: its fuzz ends there; so does a replay.
      const bool outside_calls = end.position.fuzz_call == 0 ||
                                 std::strcmp(end.position.call.export_name, kEntryRoutine) == 0;
      ended_in_a_call(end, word_);
      if (outside_calls || options_.reproduce) break;
    }
    return finish();
  }

 private:
  // The job's block process ended in a call, or the call did not return: a finding there.
  void ended_in_a_call(const JobEnd& end, int word) {
    // One that ended while the library was loaded or unloaded ended in no call.
    const bool in_entry = std::strcmp(end.position.call.export_name, kEntryRoutine) == 0;
    const long long call = in_entry ? 0 : end.position.fuzz_call;
    const std::string what = end.how == JobEnd::How::kTimedOut
                                 ? end.failure
                                 : "ended the block's process: " + end.failure;
    total_.calls = std::max(total_.calls, end.position.fuzz_call);
    if (options_.reproduce) {
      // A replay that ends there has it as its finding, whichever call it is in.
      if (call == options_.reproduce) {
        std::printf("finding: %s\n", what.c_str());
      } else {
        std::printf("call %lld (before call %lld)%s%s\n", call, options_.reproduce,
                    end.how == JobEnd::How::kTimedOut ? ": " : " ", what.c_str());
      }
      std::fflush(stdout);
      total_.reproduced = true;
      ++total_.reproduced_findings;
      return;
    }
    const std::string where = call ? end.position.fuzz_where : where_it_was(end.position);
    findings_.found(call, block::kCheckedWords[word], where, what,
                    end.how == JobEnd::How::kTimedOut ? "timeout" : "process");
  }

  ExitStatus finish() {
    total_.findings = findings_.count();
    return end_of_fuzz(options_, report_, total_, several_);
  }

  const FuzzOptions& options_;
  LibraryReports* several_;
  const FuzzStoreFolder store_;
  const FuzzReportOptions report_options_;  // the report keeps a reference
  FuzzReport report_;
  CountingSink findings_;
  FuzzTally total_;
  int word_ = 0;
  BlockSession session_;
};

}  // namespace

ExitStatus fuzz_library(const FuzzOptions& options, LibraryReports* several,
                        const std::function<void()>& after_timeout) {
  LibraryFuzz fuzz(options, several, after_timeout);
  return fuzz.fuzz();
}

}  // namespace blockhost
