/*
 * Writes test suites as a JUnit XML file. The root element stands first and carries the totals of
 * all suites, so write_junit_file walks the suites once to add up and a second time to write.
 * Counts and times are worked out from the cases themselves, so a caller has no sums to keep in
 * step.
 */
#include "junit_file.h"

#include <cstdio>

#include "markup.h"

namespace blockhost {

namespace {

struct Totals {
  std::size_t tests = 0, failed = 0, skipped = 0;
};

double seconds_of(const std::vector<JunitCase>& cases) {
  double seconds = 0;
  for (const JunitCase& c : cases) seconds += c.seconds;
  return seconds;
}

Totals totals_of(const std::vector<JunitCase>& cases) {
  Totals totals;
  totals.tests = cases.size();
  for (const JunitCase& c : cases) {
    // The comparison adds 1 or 0. Passed cases have no count of their own: they are the tests
    // neither failed nor skipped.
    totals.failed += c.verdict == JunitCase::Verdict::kFail;
    totals.skipped += c.verdict == JunitCase::Verdict::kSkip;
  }
  return totals;
}

}  // namespace

bool write_junit_file(const std::string& path, const std::vector<JunitSuite>& suites) {
  // Mode "w" empties an existing file at once, so the earlier report is gone even if writing fails
  // later.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  Totals all;
  for (const JunitSuite& suite : suites) {
    const Totals totals = totals_of(suite.cases);
    all.tests += totals.tests;
    all.failed += totals.failed;
    all.skipped += totals.skipped;
  }
  std::fprintf(file,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<testsuites tests=\"%zu\" failures=\"%zu\" skipped=\"%zu\">\n",
               all.tests, all.failed, all.skipped);
  for (const JunitSuite& suite : suites) {
    const Totals totals = totals_of(suite.cases);
    std::fprintf(file,
                 "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%zu\" skipped=\"%zu\" "
                 "time=\"%.3f\">\n",
                 xml_text(suite.name).c_str(), totals.tests, totals.failed, totals.skipped,
                 seconds_of(suite.cases));
    for (const JunitCase& c : suite.cases) {
      // The start tag is left open here, because the verdict decides how it ends: a pass closes it
      // on the spot, a skip or a failure adds a child element and an end tag.
      std::fprintf(file, "    <testcase classname=\"%s\" name=\"%s\" time=\"%.3f\"",
                   xml_text(c.classname).c_str(), xml_text(c.name).c_str(), c.seconds);
      switch (c.verdict) {
        case JunitCase::Verdict::kPass:
          std::fputs("/>\n", file);
          break;
        case JunitCase::Verdict::kSkip:
          std::fprintf(file, ">\n      <skipped message=\"%s\"/>\n    </testcase>\n",
                       xml_text(c.message).c_str());
          break;
        case JunitCase::Verdict::kFail:
          std::fprintf(file, ">\n      <failure message=\"%s\">%s</failure>\n    </testcase>\n",
                       xml_text(c.message).c_str(), xml_text(c.text).c_str());
          break;
      }
    }
    std::fputs("  </testsuite>\n", file);
  }
  std::fputs("</testsuites>\n", file);
  // Closing writes out what is still buffered, so a full disk may show only now; its result
  // therefore decides what the caller is told.
  return std::fclose(file) == 0;
}

bool write_junit_file(const std::string& path, const std::string& suite,
                      const std::vector<JunitCase>& cases) {
  return write_junit_file(path, std::vector<JunitSuite>{{suite, cases}});
}

}  // namespace blockhost
