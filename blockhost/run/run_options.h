// The options of `blockhost run` and its help text.
#pragma once

#include <string>
#include <vector>

#include "call_watchdog.h"
#include "command_line.h"
#include "scenario.h"

namespace blockhost {

extern const char* const kRunHelp;

struct RunOptions {
  bool csv = false;
  bool exact = false;
  bool mark_columns = false;  // the header names pin columns "NAME [in]", "NAME [out]"
  bool verbose = false;
  bool log_calls = false;
  bool fresh_store = false;
  bool clock_given = false;
  ClockKind clock = ClockKind::kSimulated;
  long long every = 0;  // 0: the scenario's
  long double tolerance = 0;
  double timeout = kDefaultTimeoutSeconds;  // for each export call
  std::string store_dir;
  std::string output, events, compare;  // files; empty: stdout, stderr, no comparison
  std::string dll, scenario;            // scenario "-": stdin
  bool json = false;                    // --compare's outcome as JSON
  std::string junit;                    // --compare's outcome as JUnit XML
  std::string plot;                     // the SVG picture of the printed rows
  std::string columns;                  // "NAME,...": the trace's columns after run, cycle
  bool in_process = false;              // host the block in blockhost's own process
  bool allow_growth = false;            // a process that grows is no failure
};

// Parses the options: go on when they are usable; else help was printed or the fault
// reported.
Parsed parse_run_options(const std::vector<std::string>& args, RunOptions* options);

}  // namespace blockhost
