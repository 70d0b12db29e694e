// A run's trace against a reference trace (CSV, as `run --csv` writes it): row by row and
// column by column, numbers exactly or within a relative tolerance.
#pragma once

#include <string>
#include <vector>

#include "trace_writer.h"

namespace blockhost {

struct TraceComparison {
  std::vector<std::string> differences;  // the first few, each naming row, run, cycle, column
  long long differing_cells = 0;
  bool matches() const { return differing_cells == 0; }
};

// How many differences are described; the rest are only counted.
inline constexpr std::size_t kDescribedDifferences = 10;

// Compares `rows` (under the header `columns`) with the CSV text `reference`. A reference
// number in the exact form must have the same 10 bytes; a decimal one must read the same as
// the run's value shown shortest, or, with `tolerance` > 0, lie within tolerance times its
// magnitude (NaN matches NaN, an infinity itself). Texts match exactly. The columns "run"
// and "cycle" name the rows in the descriptions. Throws CsvError for a reference that is
// not CSV.
TraceComparison compare_trace(const std::vector<TraceColumn>& columns,
                              const std::vector<std::vector<TraceCell>>& rows,
                              const std::string& reference, long double tolerance);

}  // namespace blockhost
