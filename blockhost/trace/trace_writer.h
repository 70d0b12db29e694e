// The trace of `blockhost run`: a header and one row per printed cycle, as a table whose
// columns fit their widest value or as CSV (RFC 4180: the header and data rows only).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "line_output.h"
#include "row_sink.h"
#include "trace_row.h"

namespace blockhost {

struct TraceFormat {
  bool csv = false;
  bool exact = false;  // numbers as their 20 hex digits in memory order
  bool marks = false;  // the header marks input and output columns
};

class TraceWriter : public RowSink {
 public:
  TraceWriter(std::FILE* out, TraceFormat format, std::vector<TraceColumn> columns);
  ~TraceWriter() override;  // finishes the table
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // One cell per column.
  void row(const std::vector<TraceCell>& cells);
  void row(int, long long, const std::vector<TraceCell>& cells) override { row(cells); }
  // Prints what a table still holds back; later rows keep the widths found so far.
  void finish() override;
  void end_early() override { finish(); }

  // A table holds back this many rows to find its widths, then prints as it goes.
  static constexpr std::size_t kMeasuredRows = 10000;

 private:
  void table_line(const std::vector<std::string>& texts);  // into line_
  // Column `i` of a table line; a text pin's cell `quoted`.
  void append_cell(std::size_t i, const std::string& text, bool quoted = false);
  void write_line();
  void widen(const std::vector<std::string>& texts);

  LineOutput out_;
  TraceFormat format_;
  std::vector<TraceColumn> columns_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<std::string>> held_;  // table rows not printed yet
  bool measuring_ = true;
  std::string line_;  // the line being made, its capacity kept from row to row
  std::string cell_;  // the cell being shown
};

}  // namespace blockhost
