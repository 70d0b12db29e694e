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
#include "check_parts.h"
#include "check_process.h"
#include "check_records.h"
#include "command_line.h"
#include "host_words.h"
#include "watched_library.h"

namespace blockhost {
namespace {

// The checks of one part into `sink`; throws what the part throws.
void run_part(const std::string& part, const std::string& path, CheckSink& sink) {
  if (part == "face") return check_library_face(path, sink);
  const std::size_t colon = part.find(':'), second = part.find(':', colon + 1);
  const std::string kind = part.substr(0, colon);
  const std::string first = part.substr(colon + 1, second - colon - 1);
  const std::string rest = second == std::string::npos ? "" : part.substr(second + 1);
  if (kind == "calls") {
    // calls:WORD:FIRST:HUNG, HUNG the exports to leave out, apart by commas.
    const std::size_t third = rest.find(':');
    std::vector<std::string> hung;
    for (std::size_t at = third; at != std::string::npos && at + 1 < rest.size();) {
      const std::size_t comma = rest.find(',', at + 1);
      hung.push_back(rest.substr(at + 1, comma - at - 1));
      at = comma;
    }
    return check_calls_under(path, static_cast<uint16_t>(std::stoul(first, nullptr, 16)),
                             static_cast<unsigned>(std::stoul(rest.substr(0, third))), hung, sink);
  }
  if (kind == "names") return check_pin_names(path, first, rest, sink);
  throw std::invalid_argument("no part of the checks \"" + part + "\"");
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
    run_part(options.part, options.dll, records);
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
using PartRunner = std::function<PartOutcome(const std::string& part, CheckSink& sink)>;

PartOutcome run_in_process(const std::string& part, const std::string& path, CheckSink& sink) {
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
    run_part(part, path, forward);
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

PartOutcome run_in_child(const std::string& part, const CheckOptions& options, CheckSink& sink) {
  char timeout[32];
  std::snprintf(timeout, sizeof timeout, "%g", options.timeout);
  // Each call has the time limit in the process; the process as a whole gets a generous
  // one more, should its own watchdog not end it.
  const CheckProcessRun run = run_check_process(
      {"check", "--part", part, "--timeout", timeout, options.dll}, 60 + 4 * options.timeout);
  PartOutcome outcome;
  read_records(run.output, sink, &outcome);
  // A block may end its process with status 0 too: before the part's end that is no end.
  outcome.ended = run.ended.empty() ? "exit status 0" : run.ended;
  return outcome;
}

// Every part, one after the other: the face first, then the calls under each control word
// (resumed after a call that ended its process), then the pin names. Throws LibraryError
// when the library could not be loaded.
void run_parts(const PartRunner& run, CheckReport& report) {
  const PartOutcome face = run("face", report);
  if (face.error) throw LibraryError(face.error_text);
  const auto ended = [&report](const PartOutcome& outcome, const std::string& what) {
    if (outcome.done || outcome.timed_out) return;
    report.ended_early("the check process of " + what + " ended: " + outcome.ended, "its end");
  };
  ended(face, "the library's face");
  if (!face.done) return;  // without the face there is nothing more to check
  // An export that hung under one word is not called under the others: each hang costs the
  // whole time limit, and its checks stay unrun all the same.
  std::string hung;
  for (const uint16_t word : block::kCheckedWords) {
    for (unsigned first = 0;;) {
      const PartOutcome calls = run(
          "calls:" + control_word_text(word) + ":" + std::to_string(first) + ":" + hung, report);
      if (calls.done || calls.last_call < 0) {
        ended(calls, "the calls under " + control_word_text(word));
        break;
      }
      // The process ended in a call: that call failed, and the calls after it still run.
      if (calls.timed_out) {
        hung += (hung.empty() ? "" : ",") + calls.last_export;
      } else {
        report.add(calls.last_export, returns_item(), false,
                   {"the check process ended in the call: " + calls.ended, "a return",
                    "under " + control_word_text(word)},
                   every_checked_word());
      }
      first = static_cast<unsigned>(calls.last_call) + 1;
    }
  }
  for (const auto& [count_export, name_export] : face.names_parts) {
    ended(run("names:" + count_export + ":" + name_export, report), "the names of " + name_export);
  }
}

}  // namespace

void run_check_parts(const CheckOptions& options, CheckReport& report) {
  PartRunner runner;
  if (options.in_process) {
    runner = [&options](const std::string& part, CheckSink& sink) {
      return run_in_process(part, options.dll, sink);
    };
  } else {
    runner = [&options](const std::string& part, CheckSink& sink) {
      return run_in_child(part, options, sink);
    };
  }
  run_parts(runner, report);
}

}  // namespace blockhost
