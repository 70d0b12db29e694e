// Where the printed rows of a run go: the trace writer, the comparison with a reference
// trace, the plot. Each is fed every printed row once, with the cells of the columns it was
// made for.
#pragma once

#include <vector>

#include "trace_row.h"

namespace blockhost {

class RowSink {
 public:
  virtual ~RowSink() = default;
  // One printed row: its run, its time on the block's clock in milliseconds, a cell per
  // column.
  virtual void row(int run, long long time_ms, const std::vector<TraceCell>& cells) = 0;
  // After the last row; throws std::runtime_error when its output cannot be written.
  virtual void finish() = 0;
  // For a process that must end in the middle of a call: writes out what it holds back.
  virtual void end_early() {}
};

}  // namespace blockhost
