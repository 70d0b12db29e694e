#include "trace_compare.h"

#include <cmath>

#include "csv.h"
#include "markup.h"

namespace blockhost {
namespace {

bool numbers_match(const std::string& expected, const TraceCell& got, long double tolerance) {
  ValueBytes bytes;
  if (parse_exact_text(expected, &bytes)) return bytes == got.bytes;
  if (tolerance <= 0) return expected == format_number(got.bytes);
  long double want = 0;
  if (!parse_number_cell(expected, &want)) return false;
  const long double value = value_of(got.bytes);
  if (std::isnan(want) || std::isnan(value)) return std::isnan(want) && std::isnan(value);
  if (std::isinf(want) || std::isinf(value)) return want == value;
  return std::fabs(value - want) <= tolerance * std::fabs(want);
}

}  // namespace

TraceComparison compare_trace(const std::vector<TraceColumn>& columns,
                              const std::vector<std::vector<TraceCell>>& rows,
                              const std::string& reference, long double tolerance) {
  TraceComparison result;
  auto differ = [&](const std::string& text) {
    ++result.differing_cells;
    if (result.differences.size() < kDescribedDifferences) result.differences.push_back(text);
  };
  const std::vector<std::vector<std::string>> records = parse_csv(reference);
  std::vector<std::string> names;
  for (const TraceColumn& column : columns) names.push_back(column.name);
  if (records.empty() || records[0] != names) {
    std::string expected, got;
    for (const std::string& name : records.empty() ? names : records[0]) {
      std::string cut;
      expected += (expected.empty() ? "" : ",") + escaped_text(name, &cut) + cut;
    }
    for (const std::string& name : names) got += (got.empty() ? "" : ",") + name;
    differ("the columns differ: expected " + (records.empty() ? "a header" : expected) + ", got " +
           got);
    return result;
  }
  const std::size_t reference_rows = records.size() - 1;
  for (std::size_t r = 0; r < reference_rows && r < rows.size(); ++r) {
    const std::vector<std::string>& expected = records[r + 1];
    const std::vector<TraceCell>& got = rows[r];
    // The row is named by the run's run and cycle (the first two columns).
    std::string where = "row " + std::to_string(r + 1);
    if (got.size() >= 2) where += " (run " + got[0].text + ", cycle " + got[1].text + ")";
    if (expected.size() != names.size()) {
      differ(where + ": the reference row has " + std::to_string(expected.size()) +
             " fields, not " + std::to_string(names.size()));
      continue;
    }
    for (std::size_t c = 0; c < names.size() && c < got.size(); ++c) {
      const bool same = got[c].number ? numbers_match(expected[c], got[c], tolerance)
                                      : expected[c] == got[c].text;
      if (!same) {
        ValueBytes ignored;
        const bool exact_reference = got[c].number && parse_exact_text(expected[c], &ignored);
        std::string cut;
        const std::string shown = escaped_text(expected[c], &cut);
        differ(where + ", column " + names[c] + ": expected " + shown + cut + ", got " +
               got[c].shown(exact_reference));
      }
    }
  }
  if (reference_rows != rows.size()) {
    differ("the reference has " + std::to_string(reference_rows) + " rows, the run " +
           std::to_string(rows.size()));
  }
  return result;
}

}  // namespace blockhost
