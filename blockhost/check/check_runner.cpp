#include "check_runner.h"

#include <string>
#include <vector>

#include "block_session.h"
#include "check_cases.h"
#include "check_job.h"
#include "watched_library.h"

namespace blockhost {

const JobTable& check_jobs() {
  static const JobTable jobs = {{MessageKind::kCheckPart, run_check_part}};
  return jobs;
}

namespace {

// Runs a part in the session and tells how it went.
class PartRunner {
 public:
  PartRunner(const CheckOptions& options, CheckReport& report)
      : options_(options),
        report_(report),
        session_(SessionSetup{options.in_process, options.timeout}, check_jobs(),
                 // In blockhost's own process a call that never returns ends everything:
                 // the report first, with that call as its last failure.
                 [this](const JobEnd& end) {
                   add_timeout(end);
                   report_.print(options_);
                 }) {}

  PartOutcome run(const PartRequest& request) {
    PartOutcome outcome;
    MessageOut job = check_part_job(request, options_.dll, PartSettings{options_.allow_growth});
    const JobEnd end =
        session_.run(job, [&](MessageIn& result) { read_check_result(result, report_, &outcome); });
    outcome.done = end.done();
    outcome.timed_out = end.how == JobEnd::How::kTimedOut;
    if (outcome.timed_out) add_timeout(end);
    if (end.how == JobEnd::How::kDied) outcome.ended = end.failure;
    return outcome;
  }

 private:
  void add_timeout(const JobEnd& end) {
    report_.add(kTimeoutSubject, kTimeoutItem, false, {end.failure, "a return", ""});
  }

  const CheckOptions& options_;
  CheckReport& report_;
  BlockSession session_;
};

}  // namespace

// Every case in the table's order, each of its runs one after the other: the face first,
// then the cases that need it, with the runs it gives them (a resumable case resumed after
// a call its process ended in). Throws LibraryError when the library could not be loaded.
void run_check_parts(const CheckOptions& options, CheckReport& report) {
  PartRunner runner(options, report);
  const auto ended = [&report](const PartOutcome& outcome, const std::string& what) {
    if (outcome.done || outcome.timed_out) return;
    report.ended_early("the check process of " + what + " ended: " + outcome.ended, "its end");
  };
  const CheckCase& face_case = check_cases().front();
  const PartRequest face_request = face_case.requests(PartOutcome{}).front();
  const PartOutcome face = runner.run(face_request);
  ended(face, face_request.what);
  if (!face.done) return;  // without the face there is nothing more to check
  // An export that hung under one word is not called under the others: each hang costs
  // the whole time limit, and its checks stay unrun all the same. A case that skips them
  // also skips the exports that ended their check process (`ended_in`).
  std::vector<std::string> hung, ended_in;
  for (const CheckCase& c : check_cases()) {
    if (!c.needs) continue;  // the face, which ran first
    for (const PartRequest& request : c.requests(face)) {
      if (!c.resumable) {
        PartRequest given = request;
        if (c.skips_hung) {
          given.arguments.insert(given.arguments.end(), hung.begin(), hung.end());
          given.arguments.insert(given.arguments.end(), ended_in.begin(), ended_in.end());
        }
        const PartOutcome outcome = runner.run(given);
        if (c.skips_hung && !outcome.done && !outcome.last_export.empty())
          (outcome.timed_out ? hung : ended_in).push_back(outcome.last_export);
        ended(outcome, request.what);
        continue;
      }
      for (unsigned first = 0;;) {
        PartRequest resumed = request;
        resumed.arguments.push_back(std::to_string(first));
        resumed.arguments.insert(resumed.arguments.end(), hung.begin(), hung.end());
        const PartOutcome calls = runner.run(resumed);
        if (calls.done || calls.last_call < 0) {
          ended(calls, request.what);
          break;
        }
        // The process ended in a call: that call failed, and the calls after it still run.
        if (calls.timed_out) {
          hung.push_back(calls.last_export);
        } else {
          ended_in.push_back(calls.last_export);
          report.add(
              calls.last_export, c.ended_item, false,
              {"the check process ended in the call: " + calls.ended, "a return", request.where},
              c.words);
        }
        first = static_cast<unsigned>(calls.last_call) + 1;
      }
    }
  }
}

}  // namespace blockhost
