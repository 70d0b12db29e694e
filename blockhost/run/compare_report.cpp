/*
 * Turns a finished comparison into its report and an exit status. The forms draw on the same two
 * sources: the comparer's result for the rows, and `beyond` for what no row holds; a run passes
 * only when neither has a failure to tell. The text or JSON goes to stdout first, then the JUnit
 * file is written if one was asked for, so a file that cannot be written changes the status but
 * not the printed report.
 */
#include "compare_report.h"

#include <cstdio>

#include "command_line.h"
#include "json_document.h"
#include "junit_file.h"

namespace blockhost {
namespace {

// The result may hold fewer texts than cells that differ. With 250 differing cells and 100 texts,
// this gives the 100 lines and then "and 150 more differences".
std::vector<std::string> difference_lines(const TraceComparer& comparer) {
  const TraceComparison& result = comparer.result();
  std::vector<std::string> lines = result.differences;
  // The cast keeps the subtraction signed, so a count below the list's size would give a negative
  // number and no closing line.
  const long long untold =
      result.differing_cells - static_cast<long long>(result.differences.size());
  if (untold > 0) lines.push_back("and " + std::to_string(untold) + " more differences");
  return lines;
}

void print_json(const TraceComparer& comparer, const RunOptions& options,
                const BeyondTheTrace& beyond) {
  const TraceComparison& result = comparer.result();
  Json out = report_document();
  out["library"] = {{"path", shown_path(options.dll)}};
  out["scenario"] = shown_path(options.scenario);
  out["reference"] = shown_path(options.compare);
  out["rows"] = comparer.rows();
  // Speaks of the rows alone: with equal rows and a broken contract this is true while the verdict
  // is "fail".
  out["matches"] = result.matches();
  out["differing_cells"] = result.differing_cells;
  // The stored texts without the closing "more differences" line; differing_cells tells whether
  // the list is whole.
  out["differences"] = result.differences;
  out["beyond_the_trace"] = beyond.empty() ? Json(nullptr) : Json(beyond.summary());
  out["contract_breaks"] = beyond.break_lines;
  out["cut_short"] = beyond.cut_short;
  // What every report of blockhost has at its top: its verdict and its counts.
  out["verdict"] = result.matches() && beyond.empty() ? "pass" : "fail";
  out["counts"] = {{"rows", comparer.rows()},
                   {"differing_cells", result.differing_cells},
                   {"contract_breaks", beyond.breaks},
                   {"failures_outside_the_cycles", beyond.outside_failures}};
  std::printf("%s\n", json_text(out).c_str());
}

bool write_junit(const TraceComparer& comparer, const RunOptions& options,
                 const BeyondTheTrace& beyond, double seconds) {
  const std::string classname = shown_path(library_stem(options.dll)) + ".run";
  const std::string reference = shown_path(options.compare);
  // Two cases, so that a reader of the XML sees which half failed. The run's time is put on this
  // one alone, which keeps a sum over the cases right.
  JunitCase trace{classname, "trace matches " + reference};
  trace.seconds = seconds;
  if (!comparer.result().matches()) {
    trace.verdict = JunitCase::Verdict::kFail;
    trace.message = std::to_string(comparer.result().differing_cells) + " differing cells";
    for (const std::string& line : difference_lines(comparer)) trace.text += line + "\n";
  }
  JunitCase outside{classname, "nothing fails beyond the trace"};
  if (!beyond.empty()) {
    outside.verdict = JunitCase::Verdict::kFail;
    outside.message = beyond.summary();
    for (const std::string& line : beyond.lines()) outside.text += line + "\n";
  }
  // The suite names the library: the reports of several blocks merged keep them apart.
  return write_junit_file(options.junit,
                          "blockhost run " + shown_path(options.dll) + " --compare " + reference,
                          {trace, outside});
}

}  // namespace

ExitStatus report_comparison(const TraceComparer& comparer, const RunOptions& options,
                             const BeyondTheTrace& beyond, double seconds) {
  const TraceComparison& result = comparer.result();
  const std::string reference = shown_path(options.compare);
  if (options.json) {
    print_json(comparer, options, beyond);
  } else if (result.matches()) {
    std::printf("%s: the trace matches (%lld rows)\n", reference.c_str(), comparer.rows());
  } else {
    for (const std::string& line : difference_lines(comparer))
      std::printf("%s: %s\n", reference.c_str(), line.c_str());
  }
  std::fflush(stdout);
  if (!options.junit.empty() && !write_junit(comparer, options, beyond, seconds)) {
    report_error("cannot write " + shown_path(options.junit));
    return ExitStatus::kUsage;
  }
  // Asks for both halves even though the text form prints just the rows' outcome.
  return passed_if(result.matches() && beyond.empty());
}

}  // namespace blockhost
