/*
 * Checks a run's rows against a reference trace as they are made, noting each mismatch through
 * differ(). The calls share one forward-only reader, so their order matters: start() takes the
 * header record, add() one record per row, and finish() whatever is left. Differing columns or a
 * CSV error end the cell comparison for good, though add() goes on counting rows.
 */
#include "trace_compare.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "markup.h"

namespace blockhost {
namespace {

bool numbers_match(const std::string& expected, const TraceCell& got, long double tolerance) {
  ValueBytes bytes;
  // An exact form settles the match by its bytes whatever the tolerance, so 0 and -0 differ here.
  if (parse_exact_text(expected, &bytes)) return bytes == got.bytes;
  // Without a tolerance the texts are compared, not the values: a reference "0.70" does not match
  // 0.7.
  if (tolerance <= 0) return expected == format_number(got.bytes);
  long double want = 0;
  if (!parse_number_cell(expected, &want)) return false;
  const long double value = value_of(got.bytes);
  if (std::isnan(want) || std::isnan(value)) return std::isnan(want) && std::isnan(value);
  // Infinities must not reach the test below: with an infinite `want` both sides would be infinite
  // and a finite value would pass.
  if (std::isinf(want) || std::isinf(value)) return want == value;
  // With tolerance 0.01 and `want` 200, values from 198 to 202 pass; with `want` 0 only zero does.
  return std::fabs(value - want) <= tolerance * std::fabs(want);
}

std::string shown_cell(const std::string& text) {
  std::string cut;
  const std::string shown = escaped_text(text, &cut);
  return shown + cut;
}

}  // namespace

void TraceComparer::differ(const std::string& text) {
  ++result_.differing_cells;
  if (result_.differences.size() < kDescribedDifferences) result_.differences.push_back(text);
}

bool TraceComparer::next_record(std::vector<std::string>* record) {
  if (reference_ended_ || !reference_error_.empty()) return false;
  try {
    if (reader_.next(record)) return true;
  } catch (const CsvError& e) {
    reference_error_ = e.what();
  }
  // The end and an error both latch, so the reader is not asked again.
  reference_ended_ = true;
  return false;
}

void TraceComparer::start(const std::vector<TraceColumn>& columns) {
  names_.clear();
  marked_names_.clear();
  for (const TraceColumn& column : columns) {
    names_.push_back(column.name);
    marked_names_.push_back(marked_name(column));
  }
  std::vector<std::string> header;
  const bool has_header = next_record(&header);
  // A reference with marked columns matches as well as a plain one, each name either way.
  bool same = has_header && header.size() == names_.size();
  for (std::size_t i = 0; same && i < header.size(); ++i)
    same = header[i] == names_[i] || header[i] == marked_names_[i];
  // After a CSV error nothing is counted as differing: the error is reported through
  // reference_error() instead.
  if (!reference_error_.empty() || same) return;
  // Rows under other columns are not compared.
  columns_differ_ = true;
  std::string expected, got;
  for (const std::string& name : header)
    expected += (expected.empty() ? "" : ",") + shown_cell(name);
  // Named as the reference names them: with marks when it has any.
  const auto marked = [](const std::string& name) {
    return name.size() > 5 &&
           (name.compare(name.size() - 5, 5, " [in]") == 0 ||
            (name.size() > 6 && name.compare(name.size() - 6, 6, " [out]") == 0));
  };
  const bool with_marks = std::any_of(header.begin(), header.end(), marked);
  for (const std::string& name : with_marks ? marked_names_ : names_)
    got += (got.empty() ? "" : ",") + name;
  differ("the columns differ: expected " + (has_header ? expected : "a header") + ", got " + got);
}

void TraceComparer::add(const std::vector<TraceCell>& got) {
  ++rows_;
  // A run row past the reference's end is only counted; finish() then reports the lengths once
  // instead of every extra row.
  if (columns_differ_ || !next_record(&expected_)) return;
  ++reference_rows_;
  // The row is named by the run's run and cycle (the first two columns).
  std::string where = "row " + std::to_string(rows_);
  if (got.size() >= 2) where += " (run " + got[0].text + ", cycle " + got[1].text + ")";
  if (expected_.size() != names_.size()) {
    differ(where + ": the reference row has " + std::to_string(expected_.size()) + " fields, not " +
           std::to_string(names_.size()));
    return;
  }
  for (std::size_t c = 0; c < names_.size() && c < got.size(); ++c) {
    const bool same = got[c].number ? numbers_match(expected_[c], got[c], tolerance_)
                                    : expected_[c] == got[c].text;
    if (same) continue;
    ValueBytes ignored;
    // Parsed again only to learn the reference's form, which decides how the run's value is shown
    // beside it.
    const bool exact_reference = got[c].number && parse_exact_text(expected_[c], &ignored);
    differ(where + ", column " + names_[c] + ": expected " + shown_cell(expected_[c]) + ", got " +
           got[c].shown(exact_reference));
  }
}

void TraceComparer::finish() {
  // A second call would otherwise report the same row difference again.
  if (finished_) return;
  finished_ = true;
  if (columns_differ_) return;
  for (std::vector<std::string> record; next_record(&record);) ++reference_rows_;
  if (reference_error_.empty() && reference_rows_ != rows_) {
    differ("the reference has " + std::to_string(reference_rows_) + " rows, the run " +
           std::to_string(rows_));
  }
}

}  // namespace blockhost
