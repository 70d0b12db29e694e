/*
 * Builds the receivers of a run's rows. The result owns the trace writer and the plot, while the
 * comparer stays the caller's and must outlive it; callers send rows through the one list `all`.
 */
#include "row_sinks.h"

#include <string>

#include "command_line.h"
#include "trace_plot.h"
#include "trace_writer.h"

namespace blockhost {
namespace {

// The last part of a path, for the plot's title.
std::string file_name(const std::string& path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  return shown_path(path.substr(path.find_last_of("\\/") + 1));
}

}  // namespace

RowSinks make_row_sinks(const std::vector<TraceColumn>& chosen, const RunOptions& options,
                        std::FILE* trace, std::FILE* plot, TraceComparer* comparer) {
  RowSinks sinks;
  if (trace) {
    sinks.own.push_back(std::make_unique<TraceWriter>(
        trace, TraceFormat{options.csv, options.exact, options.mark_columns}, chosen));
  }
  if (plot) {
    sinks.own.push_back(std::make_unique<TracePlot>(
        "blockhost run " + file_name(options.dll) + " " + file_name(options.scenario), chosen,
        plot));
  }
  // These point at the heap objects, so they stay valid when `sinks` is moved.
  for (const std::unique_ptr<RowSink>& sink : sinks.own) sinks.all.push_back(sink.get());
  if (comparer) {
    comparer->start(chosen);
    sinks.all.push_back(comparer);
  }
  return sinks;
}

}  // namespace blockhost
