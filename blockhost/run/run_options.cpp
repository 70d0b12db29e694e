/*
 * Turns the command line of a run into a filled RunOptions, or into a status that ends the command
 * before anything is loaded. One table binds each option to the field it fills, with two
 * hand-written parsers for values that need their own checks. Rules that span several options are
 * checked only after the whole line has been read, so the order in which a user types the options
 * does not matter to them. The two positional arguments are stored last, once those rules hold.
 * The help text stands beside the table and has to be kept in step with it by hand.
 */
#include "run_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "call_watchdog.h"
#include "command_line.h"
#include "commands.h"

namespace blockhost {

// The compiler joins these adjacent literals without adding anything, so each line carries its own
// \n, and quotes and backslashes of the text are escaped. Defaults are written out as words here:
// the 10 seconds of --timeout, for one, do not follow kDefaultTimeoutSeconds, so a change of that
// constant needs an edit here too.
const char* const kRunHelp =
    "usage: blockhost run [options] BLOCK.dll SCENARIO\n"
    "\n"
    "Runs the scenario file (- reads it from stdin) against one instance of the block:\n"
    "SimStart, the cycles of the [steps] section, SimStop and, if the scenario says so,\n"
    "Configure, for each run; then unloads the library. Prints a trace on stdout: a header\n"
    "and a row per printed cycle (run, cycle, time, numeric inputs, outputs, status).\n"
    "Events (run starts, what Configure shows, --log-calls) and failures go to stderr.\n"
    "\n"
    "options:\n"
    "  --csv                  the trace as CSV (RFC 4180): a header row and data rows\n"
    "  --exact                numbers as the 20 hex digits of their 10 bytes in memory\n"
    "                         order (0000000000000080FF3F is 1.0); by default the shortest\n"
    "                         decimal that reads back to the same extended value\n"
    "  --mark-columns         the header marks each pin column as input or output, as\n"
    "                         in \"IN0 [in]\" and \"hGesamt [out]\" (--compare reads\n"
    "                         references with marks and without)\n"
    "  -o FILE                write the trace to FILE\n"
    "  --events FILE          write the events to FILE instead of stderr\n"
    "  --log-calls            log every export call, the profile and file calls the block\n"
    "                         makes (arguments and results), its message boxes, and its\n"
    "                         clock readings counted per call\n"
    "  --compare REF.csv      compare the trace with a reference trace (as --csv writes it)\n"
    "                         instead of printing it; exit 1 on a difference\n"
    "  --tolerance REL        numbers of the reference match within REL times their size\n"
    "  --fresh-store          delete the files in DIR\\Data before the run (needs --store-dir)\n"
    "  --clock simulated|wall the block's clock: simulated (GetLocalTime supplied by the\n"
    "                         host, advancing one period per cycle) or the real clock with\n"
    "                         real pacing; overrides the scenario's clock setting\n"
    "  --store-dir DIR        report DIR\\blockhost.exe as the host program to the block, so\n"
    "                         that stores beside the host (kelvaro: DIR\\Data\\...) land in\n"
    "                         DIR; DIR and DIR\\Data are created; paths in events are shown\n"
    "                         relative to DIR\n"
    "  --json                 with --compare: its outcome as one JSON object on stdout\n"
    "  --junit FILE           with --compare: its outcome as JUnit XML in FILE\n"
    "  --columns NAME,...     the trace's columns after run and cycle, in that order: time,\n"
    "                         status and pin names (default: all)\n"
    "  --plot FILE.svg        draw the printed rows into FILE.svg: a panel per column with\n"
    "                         its own scale on one time axis, every value held over its\n"
    "                         cycle, the runs one after the other; run starts, failed\n"
    "                         cycles and contract breaks marked, with a legend\n"
    "  --every N              print every Nth cycle of a run (overrides print-every); a\n"
    "                         run's first and last cycle, a cycle whose inputs changed, a\n"
    "                         failed one and one that broke the contract are always printed\n"
    "  --timeout SECONDS      the limit for each load, unload and export call (default\n"
    "                         10): a call that does not return ends the run with exit\n"
    "                         status 1\n"
    "  --in-process           host the block in blockhost's own process (for a debugger);\n"
    "                         by default a process of its own hosts it, so that a block\n"
    "                         that crashes or ends its process gives a failed cycle and\n"
    "                         the trace up to it\n"
    "  --allow-growth         a block whose process keeps growing is no failure (one that\n"
    "                         caches on purpose); by default a process that grows by 8 KiB\n"
    "                         a cycle or more, or by 64 MiB in all, fails the run\n"
    "  --verbose              report loads and progress on stderr (progress is shown on a\n"
    "                         console anyway, once a second, for runs of over two seconds)\n"
    "\n"
    "scenario format (# starts a comment, at a line's start or after a blank):\n"
    "  [setup]                      optional, as is every setting\n"
    "  instance = 7                 state slot 100 (default 1)\n"
    "  state.13 = 5                 any state slot, before the first run\n"
    "  state-slots = 256            size of the state array\n"
    "  period = 1s                  cycle period: 250ms, 2s, 5min, 1h\n"
    "  control-word = 0x037F        the x87 control word the exports run under\n"
    "  runs = 2                     runs, one after the other (default 1)\n"
    "  clock = simulated            or wall\n"
    "  start = 2026-12-21 23:58:00  the simulated clock at the first SimStart\n"
    "  print-every = 5              print every Nth cycle (default 1)\n"
    "  on-failure = continue        or stop\n"
    "  configure = yes              call Configure after each run (default no)\n"
    "  restart = no                 fresh library and state array per run\n"
    "  [steps]\n"
    "  5 IN0=5 $PfadDatei=\"a b\"     5 cycles with these inputs changed first\n"
    "  1 @2026-12-21T23:59:58 IN0=0 a cycle whose simulated clock reads that time\n"
    "  repeat 400                   the steps up to \"end\" 400 times (may nest)\n"
    "    86399 /0/1-RST = 5\n"
    "    1 /0/1-RST=2\n"
    "  end\n"
    "Inputs keep their values from step to step and start at 0 (texts empty). Numbers are\n"
    "decimal (-1.5, 1e3), hex floats (0x1.6666666666666666p-1 is the extended value nearest\n"
    "0.7), inf, nan, or the exact form --exact prints (20 hex digits: any 10 bytes). start\n"
    "also reads the trace's time (2026-12-21T08:00:00). Pins starting with $ take a text.\n";

// Fields are written while the arguments are being parsed, so after any result but kGoOn `options`
// may be partly filled and must not be used for a run. Fields whose option is absent keep the
// value the caller passed in, which is how the defaults of RunOptions take effect. dll and
// scenario are set only on success.
Parsed parse_run_options(const std::vector<std::string>& args, RunOptions* options) {
  std::vector<std::string> positional;
  // The lambda returns false to refuse a value, and the field then stays as it was. It holds the
  // `options` pointer, not a copy, so what it stores reaches the caller's struct.
  const Option tolerance{
      {"--tolerance"}, "a relative tolerance such as 1e-12", [options](const std::string& text) {
        char* end = nullptr;
        // strtold sets errno on a range error but does not clear it on success; without this reset
        // an ERANGE left by an earlier call would refuse a good number.
        errno = 0;
        const long double value = std::strtold(text.c_str(), &end);
        // The end test refuses trailing characters: \"1e-12x\" stops at the x. ERANGE catches a
        // number too large for the type, such as 1e99999, while a typed \"inf\" converts without a
        // range error and needs isinf. Writing !(value >= 0) instead of value < 0 refuses nan as
        // well, since every ordered comparison with nan is false.
        if (end != text.c_str() + text.size() || errno == ERANGE || !(value >= 0) ||
            std::isinf(value)) {
          return false;
        }
        options->tolerance = value;
        return true;
      }};
  // The exact comparison comes before any write, so a refused word such as \"Wall\" leaves both
  // clock fields untouched.
  const Option clock{{"--clock"}, "simulated or wall", [options](const std::string& text) {
                       if (text != "simulated" && text != "wall") return false;
                       // The clock field alone cannot tell an explicit \"simulated\" from its
                       // default. With this flag Runner::clock_kind lets --clock simulated
                       // override a scenario that says clock = wall, and keeps that scenario's
                       // wall clock when the option is absent.
                       options->clock_given = true;
                       options->clock = text == "wall" ? ClockKind::kWall : ClockKind::kSimulated;
                       return true;
                     }};
  // Each entry writes straight into its field. --every has a minimum of 1, which keeps 0 free to
  // mean \"not given\": Runner::prepare_rows then takes the scenario's print-every, so print-every
  // = 5 without --every prints by fives.
  const Parsed parsed = parse_options(
      "run", kRunHelp,
      {flag({"--csv"}, &options->csv),
       flag({"--exact"}, &options->exact),
       flag({"--mark-columns"}, &options->mark_columns),
       flag({"--verbose"}, &options->verbose),
       flag({"--log-calls"}, &options->log_calls),
       flag({"--fresh-store"}, &options->fresh_store),
       text_option({"-o"}, "a file", &options->output),
       text_option({"--events"}, "a file", &options->events),
       text_option({"--compare"}, "a reference trace", &options->compare),
       tolerance,
       timeout_option(&options->timeout),
       clock,
       text_option({"--store-dir"}, "a folder", &options->store_dir),
       text_option({"--columns"}, "column names, as in time,h,status", &options->columns),
       flag({"--json"}, &options->json),
       text_option({"--junit"}, "a file", &options->junit),
       text_option({"--plot"}, "a file", &options->plot),
       whole_option({"--every"}, "a whole number of 1 or more", 1, &options->every),
       flag({"--in-process"}, &options->in_process),
       flag({"--allow-growth"}, &options->allow_growth)},
      args, &positional);
  // Help was printed or a fault already reported, so the result is passed on without another
  // message.
  if (!parsed.go_on) return parsed;
  // Exactly two are needed: one argument gives the \"needs\" message, three give \"not more\".
  if (positional.size() != 2) {
    report_error(positional.size() < 2 ? "run needs BLOCK.dll and SCENARIO"
                                       : "run takes BLOCK.dll and SCENARIO, not more");
    std::fputs(kRunHelp, stderr);
    return kBadUsage;
  }
  // An empty store_dir means that no store folder was named, so there would be no DIR\\Data to
  // empty.
  if (options->fresh_store && options->store_dir.empty()) {
    report_error("--fresh-store needs --store-dir DIR: it empties DIR\\Data");
    return kBadUsage;
  }
  // With both options given and no reference, the message names --json only.
  if ((options->json || !options->junit.empty()) && options->compare.empty()) {
    report_error(std::string(options->json ? "--json" : "--junit") +
                 " needs --compare REF.csv: it reports the comparison");
    return kBadUsage;
  }
  // 0 is also the default, so an explicit --tolerance 0 looks like an absent one and passes
  // without --compare.
  if (options->tolerance > 0 && options->compare.empty()) {
    report_error("--tolerance needs --compare REF.csv");
    return kBadUsage;
  }
  // The order is fixed, block first and scenario second; a scenario of \"-\" is stored as it
  // stands and means stdin.
  options->dll = positional[0];
  options->scenario = positional[1];
  return kGoOn;
}

}  // namespace blockhost
