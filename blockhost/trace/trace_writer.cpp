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
  std::string text;
  show(exact, &text);
  return text;
}

void TraceCell::show(bool exact, std::string* into) const {
  if (!number) {
    *into = text;
  } else if (exact) {
    write_exact_text(bytes, into);
  } else {
    *into = format_number(bytes);
  }
}

std::string marked_name(const TraceColumn& column) {
  switch (column.role) {
    case PinRole::kInput:
      return column.name + " [in]";
    case PinRole::kOutput:
      return column.name + " [out]";
    case PinRole::kNone:
      break;
  }
  return column.name;
}

TraceWriter::TraceWriter(std::FILE* out, TraceFormat format, std::vector<TraceColumn> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {
  std::vector<std::string> names;
  for (const TraceColumn& column : columns_)
    names.push_back(format_.marks ? marked_name(column) : column.name);
  if (format_.csv) {
    line_.clear();
    for (std::size_t i = 0; i < names.size(); ++i) line_ += (i ? "," : "") + csv_field(names[i]);
    write_line();
    return;
  }
  widths_.assign(names.size(), 0);
  held_.push_back(names);
  widen(names);
}

TraceWriter::~TraceWriter() { finish(); }

// A row's texts go straight into the line; a table's first rows are held back to find the
// widths. The strings are members, so that a row allocates nothing once they have grown.
void TraceWriter::row(const std::vector<TraceCell>& cells) {
  const bool hold = !format_.csv && measuring_;
  if (hold) held_.emplace_back(columns_.size());
  line_.clear();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i < cells.size()) {
      cells[i].show(format_.exact, &cell_);
    } else {
      cell_.clear();
    }
    const bool text_pin = columns_[i].kind == ColumnKind::kText;
    if (format_.csv) {
      if (i) line_ += ',';
      append_csv_field(&line_, cell_, text_pin);
      continue;
    }
    if (hold) {
      held_.back()[i] = text_pin ? '"' + cell_ + '"' : cell_;
    } else {
      append_cell(i, cell_, text_pin);
    }
  }
  if (!hold) {
    write_line();
    return;
  }
  widen(held_.back());
  if (held_.size() > kMeasuredRows) finish();
}

void TraceWriter::finish() {
  for (const std::vector<std::string>& texts : held_) {
    table_line(texts);
    write_line();
  }
  held_.clear();
  measuring_ = false;
  out_.flush();
}

void TraceWriter::widen(const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    widths_[i] = std::max(widths_[i], display_width(texts[i]));
  }
}

void TraceWriter::write_line() { out_.line(line_); }

void TraceWriter::table_line(const std::vector<std::string>& texts) {
  line_.clear();
  for (std::size_t i = 0; i < texts.size(); ++i) append_cell(i, texts[i]);
}

// Column `i` of a table line: apart from the one before by two blanks, aligned right in
// its width; the status column last and as it is, so that no blanks end the line.
void TraceWriter::append_cell(std::size_t i, const std::string& text, bool quoted) {
  if (i) line_ += "  ";
  if (columns_[i].kind != ColumnKind::kStatus) {
    const std::size_t width = display_width(text) + (quoted ? 2 : 0);
    if (width < widths_[i]) line_.append(widths_[i] - width, ' ');
  }
  if (quoted) line_ += '"';
  line_ += text;
  if (quoted) line_ += '"';
}

}  // namespace blockhost
