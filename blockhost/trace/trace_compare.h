// A run's trace against a reference trace (CSV, as `run --csv` writes it): row by row and
// column by column as the rows are made, numbers exactly or within a relative tolerance.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "csv.h"
#include "row_sink.h"
#include "trace_writer.h"

namespace blockhost {

struct TraceComparison {
  std::vector<std::string> differences;  // the first few, each naming row, run, cycle, column
  long long differing_cells = 0;
  bool matches() const { return differing_cells == 0; }
};

// How many differences are described; the rest are only counted.
inline constexpr std::size_t kDescribedDifferences = 10;

// Compares each row as it is made with the next record of the reference, which is read a
// record at a time: memory stays bounded however long the run. A reference number in the
// exact form must have the same 10 bytes; a decimal one must read the same as the run's
// value shown shortest, or, with `tolerance` > 0, lie within tolerance times its magnitude
// (NaN matches NaN, an infinity itself). Texts match exactly. The columns "run" and "cycle"
// name the rows in the descriptions.
class TraceComparer : public RowSink {
 public:
  // `reference` must outlive the comparer.
  TraceComparer(std::istream& reference, long double tolerance)
      : reader_(reference), tolerance_(tolerance) {}

  // The run's header; before the first row.
  void start(const std::vector<TraceColumn>& columns);
  void add(const std::vector<TraceCell>& row);
  void row(int, long long, const std::vector<TraceCell>& cells) override { add(cells); }
  // Reads the rest of the reference to count its rows; after the last row.
  void finish() override;

  const TraceComparison& result() const { return result_; }
  long long rows() const { return rows_; }
  // A reference that is not CSV: what is wrong and where; empty when it is. Comparing
  // stops there.
  const std::string& reference_error() const { return reference_error_; }

 private:
  bool next_record(std::vector<std::string>* record);
  void differ(const std::string& text);

  CsvReader reader_;
  long double tolerance_;
  std::vector<std::string> names_;
  std::vector<std::string> marked_names_;  // the same as a header with marks has them
  std::vector<std::string> expected_;
  TraceComparison result_;
  long long rows_ = 0, reference_rows_ = 0;
  bool columns_differ_ = false, reference_ended_ = false, finished_ = false;
  std::string reference_error_;
};

}  // namespace blockhost
