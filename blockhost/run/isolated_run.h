// blockhost run with the block in a child process: the child plays the scenario and sends
// its rows and contract breaks; blockhost keeps the trace, the plot, the comparison and the
// report of the breaks. A child that dies (a crash, a corrupted heap, a block that ends its
// process) is a failed cycle: where it was and how it ended, the trace up to it written,
// exit status 1.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "beyond_the_trace.h"
#include "exit_status.h"
#include "run_options.h"
#include "trace_compare.h"

namespace blockhost {

struct IsolatedOutput {
  std::FILE* trace = nullptr;         // null: none
  std::FILE* events = nullptr;        // stderr or the events file
  TraceComparer* comparer = nullptr;  // null: no comparison
  std::FILE* plot = nullptr;          // null: none
};

// Runs `args` (blockhost run's own) in a child with `scenario_text` on the channel. Its
// status as the run's; `beyond` gets what no trace row holds.
ExitStatus run_isolated(const std::vector<std::string>& args, const RunOptions& options,
                        const std::string& scenario_text, const IsolatedOutput& output,
                        BeyondTheTrace* beyond);

// The child's side: plays the scenario the channel holds with `options`; sends the end.
ExitStatus run_in_child(const RunOptions& options);

}  // namespace blockhost
