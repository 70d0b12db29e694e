// A JUnit XML report of test suites, as check, fuzz and run --compare write it: the
// totals come from the cases, texts are escaped for XML.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace blockhost {

struct JunitCase {
  enum class Verdict { kPass, kFail, kSkip };
  JunitCase(std::string case_class, std::string case_name)
      : classname(std::move(case_class)), name(std::move(case_name)) {}
  std::string classname, name;
  Verdict verdict = Verdict::kPass;
  std::string message, text;  // of a failure (text: its body) or a skip (message only)
  double seconds = 0;         // what it took
};

struct JunitSuite {
  std::string name;
  std::vector<JunitCase> cases;
};

// Writes the suites (UTF-8) to `path`; false when it cannot be written.
bool write_junit_file(const std::string& path, const std::vector<JunitSuite>& suites);
// One suite `suite` of `cases`.
bool write_junit_file(const std::string& path, const std::string& suite,
                      const std::vector<JunitCase>& cases);

}  // namespace blockhost
