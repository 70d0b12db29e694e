// The row sinks of a run as its options ask for them: the trace, the plot, the comparison.
// Made where the rows arrive: in the process that hosts the block, or in blockhost when a
// child process hosts it.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "row_sink.h"
#include "run_options.h"
#include "trace_compare.h"

namespace blockhost {

struct RowSinks {
  std::vector<std::unique_ptr<RowSink>> own;  // the trace and the plot
  std::vector<RowSink*> all;                  // those and the comparison
};

// For rows of the `chosen` columns: a trace writer into `trace`, a plot into `plot`, the
// `comparer` started; each when given.
RowSinks make_row_sinks(const std::vector<TraceColumn>& chosen, const RunOptions& options,
                        std::FILE* trace, std::FILE* plot, TraceComparer* comparer);

}  // namespace blockhost
