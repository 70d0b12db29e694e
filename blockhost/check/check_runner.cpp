#include "check_runner.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "call_verdict.h"
#include "call_watchdog.h"
#include "check_cases.h"
#include "check_process.h"
#include "check_records.h"
#include "command_line.h"
#include "host_words.h"
#include "watched_library.h"

namespace blockhost {
namespace {

// The checks of one request into `sink`; throws what the case throws.
void run_part(const PartRequest& request, const std::string& path, CheckSink& sink) {
  const CheckCase* c = find_check_case(request.name);
  if (!c) {
    std::string parts;
    for (const CheckCase& known : check_cases())
      parts += std::string(parts.empty() ? "" : "; ") + known.name + ": " + known.description;
    throw std::invalid_argument("no part of the checks \"" + request.name + "\" (" + parts + ")");
  }
  c->run(path, request.arguments, sink);
}

}  // namespace

ExitStatus check_process(const CheckOptions& options) {
  // The records go to the pipe the parent named, or to stdout when run by hand.
  std::FILE* out = stdout;
  if (!options.records.empty()) {
    const int fd = _open_osfhandle(
        static_cast<intptr_t>(std::strtoul(options.records.c_str(), nullptr, 10)), _O_WRONLY);
    out = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!out) {
      report_error("--records " + options.records + " is no pipe this process has");
      return ExitStatus::kUsage;
    }
  }
  std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
  RecordWriter records(out);
  CallWatchdog::start(options.timeout, [&records](const std::string& failure) {
    records.add(kTimeoutSubject, kTimeoutItem, false, {failure, "a return", ""});
  });
  try {
    run_part({options.part, options.part_arguments, "", ""}, options.dll, records);
  } catch (const LibraryError& e) {
    records.error(e.what());
    return ExitStatus::kUsage;
  } catch (const std::exception& e) {
    records.ended_early(e.what());
  }
  records.done();
  return ExitStatus::kSuccess;
}

namespace {

// Runs a part and tells how it went; in a process of its own or here.
using PartRunner = std::function<PartOutcome(const PartRequest& request, CheckSink& sink)>;

PartOutcome run_in_process(const PartRequest& request, const std::string& path, CheckSink& sink) {
  // The outcome's extras come through a sink of its own that passes the results on.
  struct Forward : CheckSink {
    Forward(CheckSink& to, PartOutcome& outcome) : to(to), outcome(outcome) {}
    void plan(const std::string& s, const std::string& i,
              const std::vector<std::string>& w) override {
      to.plan(s, i, w);
    }
    void add(const std::string& s, const std::string& i, bool pass, const Observation& o,
             const std::vector<std::string>& w) override {
      to.add(s, i, pass, o, w);
    }
    void names_part(const std::string& count, const std::string& name) override {
      outcome.names_parts.emplace_back(count, name);
    }
    void library_version(const std::string& version) override { to.library_version(version); }
    CheckSink& to;
    PartOutcome& outcome;
  };
  PartOutcome outcome;
  Forward forward(sink, outcome);
  try {
    run_part(request, path, forward);
  } catch (const LibraryError& e) {
    outcome.error = true;
    outcome.error_text = e.what();
    return outcome;
  } catch (const std::exception& e) {
    sink.ended_early(e.what());
  }
  outcome.done = true;
  return outcome;
}

PartOutcome run_in_child(const PartRequest& request, const CheckOptions& options, CheckSink& sink) {
  char timeout[32];
  std::snprintf(timeout, sizeof timeout, "%g", options.timeout);
  std::vector<std::string> args = {"check", "--part", request.name, "--timeout", timeout};
  for (const std::string& argument : request.arguments) {
    args.push_back("--part-argument");
    args.push_back(argument);
  }
  args.push_back(options.dll);
  // Each call has the time limit in the process; the process as a whole gets a generous
  // one more, should its own watchdog not end it.
  const CheckProcessRun run = run_check_process(args, 60 + 4 * options.timeout);
  PartOutcome outcome;
  read_records(run.output, sink, &outcome);
  // A block may end its process with status 0 too: before the part's end that is no end.
  outcome.ended = run.ended.empty() ? "exit status 0" : run.ended;
  return outcome;
}

// Every case in the table's order, each of its runs one after the other: the face first,
// then the cases that need it, with the runs it gives them (a resumable case resumed after
// a call its process ended in). Throws LibraryError when the library could not be loaded.
void run_parts(const PartRunner& run, CheckReport& report) {
  const auto ended = [&report](const PartOutcome& outcome, const std::string& what) {
    if (outcome.done || outcome.timed_out) return;
    report.ended_early("the check process of " + what + " ended: " + outcome.ended, "its end");
  };
  const CheckCase& face_case = check_cases().front();
  const PartRequest face_request = face_case.requests(PartOutcome{}).front();
  const PartOutcome face = run(face_request, report);
  if (face.error) throw LibraryError(face.error_text);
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
        const PartOutcome outcome = run(given, report);
        if (c.skips_hung && !outcome.done && !outcome.last_export.empty())
          (outcome.timed_out ? hung : ended_in).push_back(outcome.last_export);
        ended(outcome, request.what);
        continue;
      }
      for (unsigned first = 0;;) {
        PartRequest resumed = request;
        resumed.arguments.push_back(std::to_string(first));
        resumed.arguments.insert(resumed.arguments.end(), hung.begin(), hung.end());
        const PartOutcome calls = run(resumed, report);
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

}  // namespace

void run_check_parts(const CheckOptions& options, CheckReport& report) {
  PartRunner runner;
  if (options.in_process) {
    runner = [&options](const PartRequest& request, CheckSink& sink) {
      return run_in_process(request, options.dll, sink);
    };
  } else {
    runner = [&options](const PartRequest& request, CheckSink& sink) {
      return run_in_child(request, options, sink);
    };
  }
  run_parts(runner, report);
}

}  // namespace blockhost
