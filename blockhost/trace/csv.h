// CSV as RFC 4180 has it: fields separated by commas, records by line ends, a field in
// double quotes when it holds a comma, a quote, a line end or blanks at either end, and a
// quote inside a quoted field doubled.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace blockhost {

// `text` as one field; `always_quote` quotes it even when it need not be (text pins, so
// that their leading blanks are plain to see).
std::string csv_field(const std::string& text, bool always_quote = false);

struct CsvError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The records of a CSV text (CRLF or LF line ends; a last line end is optional). Throws
// CsvError naming the line of a quote that is never closed or of text after a closing quote.
std::vector<std::vector<std::string>> parse_csv(const std::string& text);

}  // namespace blockhost
