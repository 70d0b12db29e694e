// blockhost check BLOCK.dll ...: calls every export of the interface through the checking
// thunk and reports, per library, export and item, whether the register contract was kept
// (the checks run in parts in a block process, a new one after a crash or a hang:
// check_runner.h); several libraries make one report.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "check_cases.h"
#include "check_report.h"
#include "check_runner.h"
#include "check_selection.h"
#include "command_line.h"
#include "commands.h"
#include "console_text.h"
#include "library_reports.h"

namespace blockhost {
namespace {

constexpr const char* kCheckHelp =
    "usage: blockhost check [options] BLOCK.dll [BLOCK.dll ...]\n"
    "\n"
    "Checks the block interface's contract: for every export, under the x87 control words\n"
    "0x027F, 0x037F and 0x1332 (invalid, zero divide and overflow unmasked), that the callee\n"
    "removed exactly its stack arguments (4 bytes for CalculateEx, none otherwise), kept\n"
    "EBX, ESI, EDI and EBP, returned with the direction flag clear, an empty x87 stack and\n"
    "the control word unchanged, and raised nothing, wrote nothing outside the host's\n"
    "buffers nor into its inputs, wrote each output slot whole or not at all and left no\n"
    "thread running; that loading keeps the control word and no thread of the library\n"
    "outlives its unload;\n"
    "that pin names are written as length + 1 bytes, nothing for indexes beyond the count,\n"
    "whatever the upper bits of EAX; that every export resolves by name; and that the\n"
    "library imports only system DLLs.\n"
    "\n"
    "The exports run on zeroed arrays, which keep an active-low reset active; so the\n"
    "\"working path\" checks run too: SimStart, 64 cycles with the \"/\" inputs at their\n"
    "inactive level 5 and ordinary numbers (1, 0.5, 5, 2, each pin's turning every 16\n"
    "cycles) on the others, SimStop, under each word, each call held to the same contract;\n"
    "a block failure there, or an x87 exception under 0x1332, is the block's answer to its\n"
    "inputs and no failure. Paths behind longer sequences are fuzz's to reach.\n"
    "\n"
    "options:\n"
    "  --json              the results as one JSON object on stdout\n"
    "  --junit FILE        the results as JUnit XML in FILE, one testcase per check\n"
    "  -q, --only-failed   print only the failed checks\n"
    "  --timeout SECONDS   the limit for each load, unload and export call (default 10)\n"
    "  --in-process        run every check in blockhost's own process (for a debugger);\n"
    "                      by default the parts of the checks (the library's face, the\n"
    "                      calls under each control word, each set of pin names, the\n"
    "                      working path) run in a process of their own, a new one after\n"
    "                      a call that ends its process or hangs, which is reported, and\n"
    "                      the other checks still run\n"
    "  --only KIND,...     report only these kinds of check; --skip KIND,... leaves them\n"
    "                      out. Kinds: load, exports, imports, exception, stack,\n"
    "                      registers, direction, pending, x87-stack, control-word,\n"
    "                      buffers, inputs, threads, memory, names\n"
    "  --allow-growth      a block whose process keeps growing over the working path is\n"
    "                      no failure (one that caches on purpose)\n"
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

// Parses the options: go on when they are usable; else help was printed or the fault
// reported.
Parsed parse_check_options(const std::vector<std::string>& args, CheckOptions* options) {
  std::vector<std::string> positional;
  std::string only, skip;
  const Parsed parsed = parse_options(
      "check", kCheckHelp,
      {flag({"--json"}, &options->json), flag({"-q", "--only-failed"}, &options->only_failed),
       text_option({"--junit"}, "a file", &options->junit), timeout_option(&options->timeout),
       flag({"--in-process"}, &options->in_process),
       flag({"--allow-growth"}, &options->allow_growth),
       text_option({"--only"}, "check kinds", &only),
       text_option({"--skip"}, "check kinds", &skip)},
      args, &positional);
  if (!parsed.go_on) return parsed;
  const std::string error = options->selection.read(only, skip, "check");
  if (!error.empty()) {
    report_error(error);
    return kBadUsage;
  }
  if (!take_libraries("check", positional, kCheckHelp, &options->dlls)) return kBadUsage;
  options->dll = options->dlls[0];
  return kGoOn;
}

// Checks options.dll. With `several` the report is one of several: its lines and last line
// are printed, its JSON object, JUnit suite and counts kept there; without, it is printed
// whole. Throws LibraryError when the library cannot be loaded.
ExitStatus check_library(const CheckOptions& options, LibraryReports* several) {
  CheckReport report;
  report.select([&options](const std::string& subject, const std::string& item) {
    const std::string kind = check_kind(subject, item);
    return kind.empty() || options.selection.wants(kind);
  });
  try {
    run_check_parts(options, report);
  } catch (const UserError&) {
    throw;
  } catch (const std::exception& e) {
    // A fault of blockhost's own ends the checks as a failed one, so that the counts say
    // what the status says.
    report.ended_early(e.what());
    report.print(options);
    report_error(e.what());
    return status_of(e);
  }
  if (!several) {
    const int failed = report.print(options);
    // A report that cannot be written is no report.
    if (report.unwritten()) return ExitStatus::kUsage;
    return passed_if(failed == 0);
  }
  if (!options.json) report.print_lines(options);
  report.print_verdict(options);
  const CheckReport::Totals totals = report.totals();
  several->add(report.json(options), report.junit_suite(options),
               {{"checks_run", totals.checks - totals.skipped},
                {"failed", totals.failed},
                {"skipped", totals.skipped}});
  return passed_if(totals.failed == 0);
}

}  // namespace

ExitStatus check_command(const std::vector<std::string>& args) {
  CheckOptions options;
  const Parsed parsed = parse_check_options(args, &options);
  if (!parsed.go_on) return parsed.status;
  if (options.dlls.size() == 1) return check_library(options, nullptr);
  // Several libraries: one report and one exit status, the worst of theirs.
  LibraryReports several("check", "load", options.json, options.junit);
  ExitStatus status = several.run(options.dlls, [&](const std::string& dll) {
    CheckOptions one = options;
    one.dll = dll;
    return check_library(one, &several);
  });
  const Json& all = several.totals();
  const long long checks_run = all.value("checks_run", 0LL), failed = all.value("failed", 0LL),
                  skipped = all.value("skipped", 0LL);
  const std::string summary = std::to_string(checks_run + skipped) + " checks, " +
                              std::to_string(failed) + " failed" +
                              (skipped ? ", " + std::to_string(skipped) + " skipped" : "");
  if (!several.finish(options.dlls.size(), summary)) status = ExitStatus::kUsage;
  return status;
}

}  // namespace blockhost
