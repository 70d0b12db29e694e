// The trace of `blockhost run`: a header and one row per printed cycle, as a table whose
// columns fit their widest value or as CSV (RFC 4180: the header and data rows only).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "number_format.h"

namespace blockhost {

// One value of a row: a number (its 10 bytes as the block left them) or a text.
struct TraceCell {
  std::string text;
  bool number = false;
  ValueBytes bytes{};

  static TraceCell of_number(const ValueBytes& bytes) { return {"", true, bytes}; }
  static TraceCell of_text(std::string text) { return {std::move(text), false, {}}; }
  // The cell as the trace shows it: a number shortest (or exact), a text as it is.
  std::string shown(bool exact) const;
};

enum class ColumnKind {
  kNumber,  // right-aligned
  kText,    // a text pin: in quotes, so that its blanks show
  kPlain,   // run, cycle, time: right-aligned
  kStatus,  // the last column, left-aligned
};

struct TraceColumn {
  std::string name;
  ColumnKind kind = ColumnKind::kNumber;
};

struct TraceFormat {
  bool csv = false;
  bool exact = false;  // numbers as their 20 hex digits in memory order
};

class TraceWriter {
 public:
  TraceWriter(std::FILE* out, TraceFormat format, std::vector<TraceColumn> columns);
  ~TraceWriter();  // finishes the table
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // One cell per column.
  void row(const std::vector<TraceCell>& cells);
  // Prints what a table still holds back; later rows keep the widths found so far.
  void finish();

  // A table holds back this many rows to find its widths, then prints as it goes.
  static constexpr std::size_t kMeasuredRows = 10000;

 private:
  std::string table_line(const std::vector<std::string>& texts) const;
  void widen(const std::vector<std::string>& texts);

  std::FILE* out_;
  TraceFormat format_;
  std::vector<TraceColumn> columns_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<std::string>> held_;  // table rows not printed yet
  bool measuring_ = true;
};

}  // namespace blockhost
