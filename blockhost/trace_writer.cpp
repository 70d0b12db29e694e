#include "trace_writer.h"

#include <cmath>

namespace blockhost {
namespace {

std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (const char c : text) {
    if (c == '"') result += '"';  // doubled, as CSV escapes it
    result += c;
  }
  return result + "\"";
}

}  // namespace

TraceWriter::TraceWriter(std::FILE* out, bool csv, std::vector<TraceColumn> columns)
    : out_(out), csv_(csv), columns_(std::move(columns)) {
  for (const TraceColumn& column : columns_) {
    // A 13-character text and its quotes, or a typical number.
    const std::size_t minimum = column.width ? column.width : column.text ? 15 : 12;
    widths_.push_back(column.name.size() > minimum ? column.name.size() : minimum);
  }
}

void TraceWriter::header() {
  std::vector<std::string> names;
  for (const TraceColumn& column : columns_) names.push_back(column.name);
  if (csv_) {
    std::string line;
    for (std::size_t i = 0; i < names.size(); ++i) line += (i ? "," : "") + quoted(names[i]);
    std::fprintf(out_, "%s\n", line.c_str());
    return;
  }
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) line += "  ";
    line += std::string(widths_[i] - names[i].size(), ' ') + names[i];
  }
  std::fprintf(out_, "%s\n", line.c_str());
}

void TraceWriter::row(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
    const std::string cell = columns_[i].text ? quoted(cells[i]) : cells[i];
    if (csv_) {
      line += (i ? "," : "") + cell;
    } else {
      if (i) line += "  ";
      if (cell.size() < widths_[i]) line += std::string(widths_[i] - cell.size(), ' ');
      line += cell;
    }
  }
  std::fprintf(out_, "%s\n", line.c_str());
}

void TraceWriter::note(const std::string& text) { std::fprintf(out_, "# %s\n", text.c_str()); }

std::string format_number(long double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", static_cast<double>(value));
  return text;
}

}  // namespace blockhost
