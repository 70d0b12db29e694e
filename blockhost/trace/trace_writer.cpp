#include "trace_writer.h"

#include <algorithm>

#include "csv.h"

namespace blockhost {
namespace {

// The columns a UTF-8 text takes on a console: one per character, not per byte.
std::size_t display_width(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

}  // namespace

std::string TraceCell::shown(bool exact) const {
  if (!number) return text;
  return exact ? exact_text(bytes) : format_number(bytes);
}

TraceWriter::TraceWriter(std::FILE* out, TraceFormat format, std::vector<TraceColumn> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {
  std::vector<std::string> names;
  for (const TraceColumn& column : columns_) names.push_back(column.name);
  if (format_.csv) {
    std::string line;
    for (std::size_t i = 0; i < names.size(); ++i) line += (i ? "," : "") + csv_field(names[i]);
    std::fprintf(out_, "%s\n", line.c_str());
    return;
  }
  widths_.assign(names.size(), 0);
  held_.push_back(names);
  widen(names);
}

TraceWriter::~TraceWriter() { finish(); }

void TraceWriter::row(const std::vector<TraceCell>& cells) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string text = i < cells.size() ? cells[i].shown(format_.exact) : "";
    const bool text_pin = columns_[i].kind == ColumnKind::kText;
    if (format_.csv) {
      texts.push_back(csv_field(text, text_pin));
    } else {
      texts.push_back(text_pin ? "\"" + text + "\"" : text);
    }
  }
  if (format_.csv) {
    std::string line;
    for (std::size_t i = 0; i < texts.size(); ++i) line += (i ? "," : "") + texts[i];
    std::fprintf(out_, "%s\n", line.c_str());
    return;
  }
  if (!measuring_) {
    std::fprintf(out_, "%s\n", table_line(texts).c_str());
    return;
  }
  widen(texts);
  held_.push_back(std::move(texts));
  if (held_.size() > kMeasuredRows) finish();
}

void TraceWriter::finish() {
  for (const std::vector<std::string>& texts : held_)
    std::fprintf(out_, "%s\n", table_line(texts).c_str());
  held_.clear();
  measuring_ = false;
  std::fflush(out_);
}

void TraceWriter::widen(const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    widths_[i] = std::max(widths_[i], display_width(texts[i]));
  }
}

std::string TraceWriter::table_line(const std::vector<std::string>& texts) const {
  std::string line;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    if (i) line += "  ";
    const std::size_t width = display_width(text);
    const std::size_t pad = width < widths_[i] ? widths_[i] - width : 0;
    if (columns_[i].kind == ColumnKind::kStatus) {
      line += text;  // the last column: no blanks after it
    } else {
      line += std::string(pad, ' ') + text;
    }
  }
  return line;
}

}  // namespace blockhost
