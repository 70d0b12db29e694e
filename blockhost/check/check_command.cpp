// blockhost check BLOCK.dll: calls every export of the interface through the checking
// thunk and reports, per export and item, whether the register contract was kept. The
// checks run in parts, each in a process of its own (check_parts.h): a part whose process
// ends in a call is reported as that call's failure and resumed after it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_face.h"
#include "call_watchdog.h"
#include "check_parts.h"
#include "check_process.h"
#include "check_records.h"
#include "check_report.h"
#include "check_selection.h"
#include "command_line.h"
#include "commands.h"
#include "contract_breaks.h"
#include "host_words.h"
#include "junit_file.h"
#include "markup.h"
#include "watched_library.h"
#include "x87.h"

namespace blockhost {
namespace {

constexpr const char* kCheckHelp =
    "usage: blockhost check [options] BLOCK.dll [BLOCK.dll ...]\n"
    "\n"
    "Checks the block interface's contract: for every export, under the x87 control words\n"
    "0x027F, 0x037F and 0x1332 (invalid, zero divide and overflow unmasked), that the callee\n"
    "removed exactly its stack arguments (4 bytes for CalculateEx, none otherwise), kept\n"
    "EBX, ESI, EDI and EBP, returned with the direction flag clear, an empty x87 stack and\n"
    "the control word unchanged, and raised nothing; that loading keeps the control word;\n"
    "that pin names are written as length + 1 bytes, nothing for indexes beyond the count,\n"
    "whatever the upper bits of EAX; that every export resolves by name; and that the\n"
    "library imports only system DLLs.\n"
    "\n"
    "options:\n"
    "  --json              the results as one JSON object on stdout\n"
    "  --junit FILE        the results as JUnit XML in FILE, one testcase per check\n"
    "  -q, --only-failed   print only the failed checks\n"
    "  --timeout SECONDS   the limit for each load, unload and export call (default 10)\n"
    "  --in-process        run every check in blockhost's own process (for a debugger);\n"
    "                      by default each part of the checks (the library's face, the\n"
    "                      calls under each control word, each set of pin names) runs in\n"
    "                      a process of its own, so that a call that ends its process or\n"
    "                      hangs is reported and the other checks still run\n"
    "  --only KIND,...     report only these kinds of check; --skip KIND,... leaves them\n"
    "                      out. Kinds: load, exports, imports, exception, stack,\n"
    "                      registers, direction, pending, x87-stack, control-word,\n"
    "                      buffers, names\n"
    "\n"
    "A check that a hang or a fault kept from running is listed as skipped. The last line\n"
    "is always \"N checks, M failed\", with \", K skipped\" when checks were skipped (on\n"
    "stderr with --json). Exit status: 0 when every check passes, 1 when one fails (a\n"
    "skip always follows a failure), 2 for bad usage, a library that cannot be loaded or a\n"
    "--junit file that cannot be written.\n"
    "\n"
    "Several libraries make one report: each one's lines and last line in turn, then\n"
    "\"K libraries: N checks, M failed\" (with \", J not loaded\" for those that could not\n"
    "be loaded); --json gives one object with a \"libraries\" list, --junit a test suite\n"
    "per library. The exit status is the worst of theirs.\n";

// Parses the options: 0 when they are usable, -1 when help was printed, else the exit
// status (the fault is reported).
int parse_check_options(const std::vector<std::string>& args, CheckOptions* options) {
  std::vector<std::string> positional;
  std::string only, skip;
  const Parsed parsed = parse_options(
      "check", kCheckHelp,
      {flag({"--json"}, &options->json), flag({"-q", "--only-failed"}, &options->only_failed),
       text_option({"--junit"}, "a file", &options->junit), timeout_option(&options->timeout),
       flag({"--in-process"}, &options->in_process),
       text_option({"--part"}, "a part of the checks", &options->part),
       text_option({"--only"}, "check kinds", &only),
       text_option({"--skip"}, "check kinds", &skip)},
      args, &positional);
  if (!parsed.go_on) return parsed.status == 0 ? -1 : parsed.status;
  const std::string error = options->selection.read(only, skip, "check");
  if (!error.empty()) {
    report_error(error);
    return 2;
  }
  // Several libraries make one report; a check process takes one.
  if (positional.size() > 1 && options->part.empty()) {
    for (const std::string& dll : positional) {
      if (dll.empty()) return take_library("check", {""}, kCheckHelp, &options->dll) ? 0 : 2;
    }
    options->dlls = positional;
    options->dll = positional[0];
    return 0;
  }
  if (!take_library("check", positional, kCheckHelp, &options->dll)) return 2;
  options->dlls = {options->dll};
  return 0;
}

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

// A check process: one part, its findings as records on stdout.
int check_process(const CheckOptions& options) {
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  RecordWriter records(stdout);
  CallWatchdog::start(options.timeout, [&records](const std::string& failure) {
    records.add(kTimeoutSubject, kTimeoutItem, false, {failure, "a return", ""});
  });
  try {
    run_part(options.part, options.dll, records);
  } catch (const importer::LoadError& e) {
    records.error(failure_status(e), failure_text(e));
    return failure_status(e);
  } catch (const std::exception& e) {
    records.add("host", "the checks run to their end", false, {failure_text(e), "no fault", ""});
  }
  records.done();
  return 0;
}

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
  } catch (const importer::LoadError& e) {
    outcome.error = true;
    outcome.error_status = failure_status(e);
    outcome.error_text = failure_text(e);
    return outcome;
  } catch (const std::exception& e) {
    sink.add("host", "the checks run to their end", false, {failure_text(e), "no fault", ""});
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
// (resumed after a call that ended its process), then the pin names. Returns false when
// the library could not be loaded (the error is reported).
bool run_parts(const PartRunner& run, CheckReport& report, int* error_status,
               std::string* error_text) {
  const PartOutcome face = run("face", report);
  if (face.error) {
    report_error(face.error_text);
    *error_status = face.error_status;
    *error_text = face.error_text;
    return false;
  }
  const auto ended = [&report](const PartOutcome& outcome, const std::string& what) {
    if (outcome.done || outcome.timed_out) return;
    report.add("host", "the checks run to their end", false,
               {"the check process of " + what + " ended: " + outcome.ended, "its end", ""});
  };
  ended(face, "the library's face");
  if (!face.done) return true;  // without the face there is nothing more to check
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
  return true;
}

// What the reports of several libraries gather, to print once.
struct Gathered {
  std::vector<std::string> json;
  std::vector<JunitSuite> suites;
  CheckReport::Totals totals;
  std::size_t not_loaded = 0;
};

// Checks options.dll. With `gathered` the report is one of several: its lines and last
// line are printed, its JSON object and JUnit suite kept; without, it is printed whole.
int check_library(const CheckOptions& options, Gathered* gathered) {
  CheckReport report;
  report.select([&options](const std::string& subject, const std::string& item) {
    const std::string kind = check_kind(subject, item);
    return kind.empty() || options.selection.wants(kind);
  });
  // In one process a call that never returns still gets the report, with that call as its
  // last failure; check processes report it themselves.
  CallWatchdog::start(options.timeout, [&](const std::string& failure) {
    report.add(kTimeoutSubject, kTimeoutItem, false, {failure, "a return", ""});
    report.print(options);
  });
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
  int error_status = 0;
  std::string error_text;
  try {
    if (!run_parts(runner, report, &error_status, &error_text)) {
      if (gathered) {
        // A library that cannot be loaded is in the report of several as what it is.
        ++gathered->not_loaded;
        gathered->json.push_back(
            "{\"library\": {\"path\": " + json_string(console_text(options.dll)) +
            "}, \"error\": " + json_string(error_text) + "}");
        JunitCase load(console_text(library_stem(options.dll)) + ".load",
                       "load: the library loads");
        load.verdict = JunitCase::Verdict::kFail;
        load.message = load.text = error_text;
        gathered->suites.push_back({"blockhost check " + console_text(options.dll), {load}});
      }
      return error_status;
    }
  } catch (const std::exception& e) {
    // A fault of blockhost's own ends the checks as a failed one, so that the counts say
    // what the status says.
    report.add("host", "the checks run to their end", false, {failure_text(e), "no fault", ""});
    report.print(options);
    report_error(failure_text(e));
    return failure_status(e);
  }
  if (!gathered) {
    const int failed = report.print(options);
    if (report.unwritten()) return 2;  // a report that cannot be written is no report
    return failed == 0 ? 0 : 1;
  }
  if (!options.json) report.print_lines(options);
  report.print_verdict(options);
  gathered->json.push_back(report.json(options));
  gathered->suites.push_back(report.junit_suite(options));
  const CheckReport::Totals totals = report.totals();
  gathered->totals.checks += totals.checks;
  gathered->totals.failed += totals.failed;
  gathered->totals.skipped += totals.skipped;
  return totals.failed == 0 ? 0 : 1;
}

}  // namespace

int check_command(const std::vector<std::string>& args) {
  CheckOptions options;
  const int status = parse_check_options(args, &options);
  if (status != 0) return status < 0 ? 0 : status;
  if (!options.part.empty()) return check_process(options);
  if (options.dlls.size() == 1) return check_library(options, nullptr);
  // Several libraries: one report and one exit status, the worst of theirs.
  Gathered gathered;
  int worst = 0;
  for (const std::string& dll : options.dlls) {
    CheckOptions one = options;
    one.dll = dll;
    worst = std::max(worst, check_library(one, &gathered));
  }
  const CheckReport::Totals& all = gathered.totals;
  if (options.json) {
    std::string out =
        "{\"tool\": {\"name\": \"blockhost\", \"version\": " + json_string(BLOCKS_VERSION) +
        "},\n \"libraries\": [";
    for (std::size_t i = 0; i < gathered.json.size(); ++i)
      out += (i ? ",\n" : "\n") + gathered.json[i];
    out += "],\n \"checks_run\": " + std::to_string(all.checks - all.skipped) +
           ", \"failed\": " + std::to_string(all.failed) +
           ", \"skipped\": " + std::to_string(all.skipped) +
           ", \"not_loaded\": " + std::to_string(gathered.not_loaded) + "}\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }
  if (!options.junit.empty() && !write_junit_file(options.junit, gathered.suites)) {
    report_error("cannot write " + shown_path(options.junit));
    worst = 2;
  }
  const std::string skipped = all.skipped ? ", " + std::to_string(all.skipped) + " skipped" : "";
  const std::string not_loaded =
      gathered.not_loaded ? ", " + std::to_string(gathered.not_loaded) + " not loaded" : "";
  std::fprintf(options.json ? stderr : stdout, "%zu libraries: %zu checks, %zu failed%s%s\n",
               options.dlls.size(), all.checks, all.failed, skipped.c_str(), not_loaded.c_str());
  return worst;
}

}  // namespace blockhost
