// --columns: the columns of a run's trace that its rows keep, run and cycle first, then the
// named ones in the order given; applied once, in front of every row sink.
#pragma once

#include <string>
#include <vector>

#include "trace_writer.h"

namespace blockhost {

class ColumnChoice {
 public:
  // `names`: "NAME,..." as --columns gives them; "" keeps every column. Throws OptionError
  // for a name the trace has no column for, naming those it has.
  ColumnChoice(const std::vector<TraceColumn>& all, const std::string& names);

  const std::vector<TraceColumn>& columns() const { return columns_; }
  // The cells of the chosen columns, taken from a row of every column (which gives them
  // up); the row itself when every column is kept.
  std::vector<TraceCell>& pick(std::vector<TraceCell>& cells);

 private:
  std::vector<TraceColumn> columns_;
  std::vector<std::size_t> chosen_;  // the cells each row keeps; empty: all
  std::vector<TraceCell> picked_;    // reused from row to row
};

}  // namespace blockhost
