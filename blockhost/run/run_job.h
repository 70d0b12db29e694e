// blockhost run as a job of the block session: the block's side plays the scenario and
// sends its rows, contract breaks and event lines; blockhost keeps the trace, the plot, the
// comparison and the report of the breaks. A block process that dies (a crash, a corrupted
// heap, a block that ends its process) is a failed cycle: where it was and how it ended,
// the trace up to it written, exit status 1.
#pragma once

#include <cstdio>
#include <string>

#include "beyond_the_trace.h"
#include "exit_status.h"
#include "hosted_job.h"
#include "run_options.h"
#include "scenario.h"
#include "trace_compare.h"

namespace blockhost {

struct RunOutputs {
  std::FILE* trace = nullptr;         // null: none
  std::FILE* events = nullptr;        // stderr or the events file
  TraceComparer* comparer = nullptr;  // null: no comparison
  std::FILE* plot = nullptr;          // null: none
};

// Plays `scenario` with `options`, the store folder `store_folder` made; its status as the
// run's; `beyond` gets what no trace row holds. The scenario is handed on to the session.
ExitStatus run_in_session(const RunOptions& options, Scenario scenario,
                          const std::string& store_folder, const RunOutputs& outputs,
                          BeyondTheTrace* beyond);

// The jobs of run on the block's side.
const JobTable& run_jobs();

}  // namespace blockhost
