// blockhost check BLOCK.dll: calls every export of the interface through the checking
// thunk and reports, per export and item, whether the register contract was kept. The
// checks run in parts (check_parts.h), each loading the library afresh.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "call_watchdog.h"
#include "check_parts.h"
#include "check_report.h"
#include "check_selection.h"
#include "command_line.h"
#include "commands.h"
#include "host_words.h"
#include "watched_library.h"

namespace blockhost {
namespace {

constexpr const char* kCheckHelp =
    "usage: blockhost check [options] BLOCK.dll\n"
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
    "  --only KIND,...     report only these kinds of check; --skip KIND,... leaves them\n"
    "                      out. Kinds: load, exports, imports, exception, stack,\n"
    "                      registers, direction, pending, x87-stack, control-word,\n"
    "                      buffers, names\n"
    "\n"
    "A check that a hang or a fault kept from running is listed as skipped. The last line\n"
    "is always \"N checks, M failed\", with \", K skipped\" when checks were skipped (on\n"
    "stderr with --json). Exit status: 0 when every check passes, 1 when one fails (a\n"
    "skip always follows a failure), 2 for bad usage, a library that cannot be loaded or a\n"
    "--junit file that cannot be written.\n";

// Parses the options: 0 when they are usable, -1 when help was printed, else the exit
// status (the fault is reported).
int parse_check_options(const std::vector<std::string>& args, CheckOptions* options) {
  std::vector<std::string> positional;
  std::string only, skip;
  const Parsed parsed = parse_options(
      "check", kCheckHelp,
      {flag({"--json"}, &options->json), flag({"-q", "--only-failed"}, &options->only_failed),
       text_option({"--junit"}, "a file", &options->junit), timeout_option(&options->timeout),
       text_option({"--only"}, "check kinds", &only),
       text_option({"--skip"}, "check kinds", &skip)},
      args, &positional);
  if (!parsed.go_on) return parsed.status == 0 ? -1 : parsed.status;
  const std::string error = options->selection.read(only, skip, "check");
  if (!error.empty()) {
    report_error(error);
    return 2;
  }
  return take_library("check", positional, kCheckHelp, &options->dll) ? 0 : 2;
}

// Passes the results on to the report and keeps the pin name parts the face names.
struct PartSink : CheckSink {
  explicit PartSink(CheckSink& to) : to(to) {}
  void plan(const std::string& s, const std::string& i,
            const std::vector<std::string>& w) override {
    to.plan(s, i, w);
  }
  void add(const std::string& s, const std::string& i, bool pass, const Observation& o,
           const std::vector<std::string>& w) override {
    to.add(s, i, pass, o, w);
  }
  void names_part(const std::string& count, const std::string& name) override {
    names_parts.emplace_back(count, name);
  }
  void library_version(const std::string& version) override { to.library_version(version); }
  CheckSink& to;
  std::vector<std::pair<std::string, std::string>> names_parts;
};

}  // namespace

int check_command(const std::vector<std::string>& args) {
  CheckOptions options;
  const int status = parse_check_options(args, &options);
  if (status != 0) return status < 0 ? 0 : status;
  CheckReport report;
  report.select([&options](const std::string& subject, const std::string& item) {
    const std::string kind = check_kind(subject, item);
    return kind.empty() || options.selection.wants(kind);
  });
  // A call that never returns still gets the report, with that call as its last failure.
  CallWatchdog::start(options.timeout, [&](const std::string& failure) {
    report.add("timeout", "every export call returns within the time limit", false,
               {failure, "a return", ""});
    report.print(options);
  });
  try {
    PartSink sink(report);
    check_library_face(options.dll, sink);
    for (const uint16_t word : block::kCheckedWords)
      check_calls_under(options.dll, word, 0, {}, sink);
    for (const auto& [count_export, name_export] : sink.names_parts)
      check_pin_names(options.dll, count_export, name_export, sink);
  } catch (const std::exception& e) {
    // A library that cannot be loaded was not checked: no report and no count. Any other
    // fault ends the checks as a failed one, so that the counts say what the status says.
    if (!dynamic_cast<const importer::LoadError*>(&e)) {
      report.add("host", "the checks run to their end", false, {failure_text(e), "no fault", ""});
      report.print(options);
    }
    report_error(failure_text(e));
    return failure_status(e);
  }
  const int failed = report.print(options);
  if (report.unwritten()) return 2;  // a report that cannot be written is no report
  return failed == 0 ? 0 : 1;
}

}  // namespace blockhost
