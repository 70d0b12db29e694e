#include "compare_report.h"

#include <cstdio>

#include "block_face.h"
#include "command_line.h"
#include "markup.h"

namespace blockhost {
namespace {

std::vector<std::string> difference_lines(const TraceComparer& comparer) {
  const TraceComparison& result = comparer.result();
  std::vector<std::string> lines = result.differences;
  const long long untold =
      result.differing_cells - static_cast<long long>(result.differences.size());
  if (untold > 0) lines.push_back("and " + std::to_string(untold) + " more differences");
  return lines;
}

void print_json(const TraceComparer& comparer, const RunOptions& options,
                const std::string& beyond) {
  const TraceComparison& result = comparer.result();
  std::string differences;
  for (const std::string& line : result.differences)
    differences += (differences.empty() ? "" : ", ") + json_string(line);
  const bool pass = result.matches() && beyond.empty();
  std::printf(
      "{\"tool\": {\"name\": \"blockhost\", \"version\": %s},\n"
      " \"library\": {\"path\": %s}, \"scenario\": %s, \"reference\": %s,\n"
      " \"rows\": %lld, \"matches\": %s, \"differing_cells\": %lld,\n"
      " \"differences\": [%s],\n \"beyond_the_trace\": %s, \"verdict\": %s}\n",
      json_string(BLOCKS_VERSION).c_str(), json_string(shown_path(options.dll)).c_str(),
      json_string(shown_path(options.scenario)).c_str(),
      json_string(shown_path(options.compare)).c_str(), comparer.rows(),
      result.matches() ? "true" : "false", result.differing_cells, differences.c_str(),
      beyond.empty() ? "null" : json_string(beyond).c_str(), pass ? "\"pass\"" : "\"fail\"");
}

bool write_junit(const TraceComparer& comparer, const RunOptions& options,
                 const std::string& beyond) {
  std::FILE* file = std::fopen(options.junit.c_str(), "w");
  if (!file) return false;
  const bool matches = comparer.result().matches();
  const int failures = (matches ? 0 : 1) + (beyond.empty() ? 0 : 1);
  const std::string reference = shown_path(options.compare);
  std::fprintf(file,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<testsuites tests=\"2\" failures=\"%d\">\n"
               "  <testsuite name=\"%s\" tests=\"2\" failures=\"%d\">\n",
               failures, xml_text("blockhost run --compare " + reference).c_str(), failures);
  const std::string classname = xml_text(shown_path(library_stem(options.dll)) + ".run");
  const auto testcase = [&](const std::string& name, const std::string& message,
                            const std::string& text) {
    std::fprintf(file, "    <testcase classname=\"%s\" name=\"%s\"", classname.c_str(),
                 xml_text(name).c_str());
    if (message.empty()) {
      std::fputs("/>\n", file);
    } else {
      std::fprintf(file, ">\n      <failure message=\"%s\">%s</failure>\n    </testcase>\n",
                   xml_text(message).c_str(), xml_text(text).c_str());
    }
  };
  std::string lines;
  for (const std::string& line : difference_lines(comparer)) lines += line + "\n";
  testcase("trace matches " + reference,
           matches ? "" : std::to_string(comparer.result().differing_cells) + " differing cells",
           lines);
  testcase("nothing fails beyond the trace", beyond, beyond);
  std::fputs("  </testsuite>\n</testsuites>\n", file);
  return std::fclose(file) == 0;
}

}  // namespace

int report_comparison(const TraceComparer& comparer, const RunOptions& options,
                      const std::string& beyond) {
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
  if (!options.junit.empty() && !write_junit(comparer, options, beyond)) {
    report_error("cannot write " + shown_path(options.junit));
    return 2;
  }
  return result.matches() && beyond.empty() ? 0 : 1;
}

}  // namespace blockhost
