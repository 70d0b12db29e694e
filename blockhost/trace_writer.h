// The trace of `blockhost run`: one line per printed cycle, as an aligned table or as CSV.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace blockhost {

struct TraceColumn {
  std::string name;
  bool text = false;      // a text pin: shown in quotes
  std::size_t width = 0;  // the column's width in the table; 0: wide enough for a number
};

class TraceWriter {
 public:
  TraceWriter(std::FILE* out, bool csv, std::vector<TraceColumn> columns);

  void header();
  // `cells` holds one value per column, numbers already formatted.
  void row(const std::vector<std::string>& cells);
  // A line outside the table (run boundaries, Configure's message), marked with "#".
  void note(const std::string& text);

 private:
  std::FILE* out_;
  bool csv_;
  std::vector<TraceColumn> columns_;
  std::vector<std::size_t> widths_;
};

// A number for the trace: up to 12 significant digits, "inf", "-inf" or "nan".
std::string format_number(long double value);

}  // namespace blockhost
