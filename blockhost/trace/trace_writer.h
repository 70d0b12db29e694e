// The trace of `blockhost run`: a header and one row per printed cycle, as a table whose
// columns fit their widest value or as CSV (RFC 4180: the header and data rows only).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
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
  // The same in place, keeping the text's storage: a row made this way allocates nothing.
  void set_number(const uint8_t* slot) {
    std::memcpy(bytes.data(), slot, bytes.size());
    number = true;
  }
  void set_text(const char* begin, std::size_t length) {
    text.assign(begin, length);
    number = false;
  }
  void set_text(const std::string& shown) { set_text(shown.data(), shown.size()); }
  // The cell as the trace shows it: a number shortest (or exact), a text as it is.
  std::string shown(bool exact) const;
  void show(bool exact, std::string* into) const;
};

enum class ColumnKind {
  kNumber,  // right-aligned
  kText,    // a text pin: in quotes, so that its blanks show
  kPlain,   // run, cycle, time: right-aligned
  kStatus,  // the last column, left-aligned
};

// What a pin column shows: one of the block's inputs or one of its outputs.
enum class PinRole { kNone, kInput, kOutput };

struct TraceColumn {
  TraceColumn(std::string name, ColumnKind kind, PinRole role = PinRole::kNone)
      : name(std::move(name)), kind(kind), role(role) {}
  std::string name;
  ColumnKind kind;
  PinRole role;
};

// The column's name with its role, as a header with marks shows it: "IN0 [in]",
// "hGesamt [out]"; run, cycle, time and status as they are. A spreadsheet or pandas keeps
// the mark with the name.
std::string marked_name(const TraceColumn& column);

struct TraceFormat {
  bool csv = false;
  bool exact = false;  // numbers as their 20 hex digits in memory order
  bool marks = false;  // the header marks input and output columns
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
  void table_line(const std::vector<std::string>& texts);  // into line_
  void append_cell(std::size_t i, const std::string& text);
  void write_line();
  void widen(const std::vector<std::string>& texts);

  std::FILE* out_;
  TraceFormat format_;
  std::vector<TraceColumn> columns_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<std::string>> held_;  // table rows not printed yet
  bool measuring_ = true;
  std::string line_;  // the line being made, its capacity kept from row to row
  std::string cell_;  // the cell being shown
};

}  // namespace blockhost
