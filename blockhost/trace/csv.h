// CSV as RFC 4180 has it: fields separated by commas, records by line ends, a field in
// double quotes when it holds a comma, a quote, a line end or blanks at either end, and a
// quote inside a quoted field doubled.
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "exit_status.h"

namespace blockhost {

// `text` as one field; `always_quote` quotes it even when it need not be (text pins, so
// that their leading blanks are plain to see).
std::string csv_field(const std::string& text, bool always_quote = false);
// The same field appended to `line`.
void append_csv_field(std::string* line, const std::string& text, bool always_quote = false);

struct CsvError : UserError {
  using UserError::UserError;
};

// Reads the records of a CSV stream one at a time (CRLF or LF line ends; a last line end
// is optional), so a long file is never held whole. Throws CsvError naming the line of a
// quote that is never closed, of text after a closing quote, or of a record longer than
// kMaxRecordBytes.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(*in.rdbuf()) {}

  // The next record into `record`; false at the end of the stream.
  bool next(std::vector<std::string>* record);
  // The line the next record starts on.
  long long line() const { return line_; }

  // A reference row is a few hundred bytes; a record beyond this is no trace.
  static constexpr std::size_t kMaxRecordBytes = std::size_t{16} << 20;

 private:
  int take();
  void keep(char c, std::string* field);

  std::streambuf& in_;
  long long line_ = 1;
  std::size_t record_bytes_ = 0;
};

// Every record of a CSV text.
std::vector<std::vector<std::string>> parse_csv(const std::string& text);

}  // namespace blockhost
