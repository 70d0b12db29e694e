// The outcome of `blockhost run --compare` in its three forms: text lines, one JSON object
// (--json) and JUnit XML (--junit FILE): whether the trace matches the reference, its
// differences, and what failed beyond the trace (contract breaks, calls outside the cycles).
#pragma once

#include <string>

#include "beyond_the_trace.h"
#include "run_options.h"
#include "trace_compare.h"

namespace blockhost {

// `beyond`: what failed beyond the trace; `seconds`: what the run took. Passed when the
// trace matches and nothing failed beyond it; bad usage when the JUnit file cannot be
// written.
ExitStatus report_comparison(const TraceComparer& comparer, const RunOptions& options,
                             const BeyondTheTrace& beyond, double seconds);

}  // namespace blockhost
