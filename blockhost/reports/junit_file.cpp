#include "junit_file.h"

#include <cstdio>

#include "markup.h"

namespace blockhost {

bool write_junit_file(const std::string& path, const std::string& suite,
                      const std::vector<JunitCase>& cases) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  std::size_t failed = 0, skipped = 0;
  for (const JunitCase& c : cases) {
    failed += c.verdict == JunitCase::Verdict::kFail;
    skipped += c.verdict == JunitCase::Verdict::kSkip;
  }
  std::fprintf(file,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<testsuites tests=\"%zu\" failures=\"%zu\" skipped=\"%zu\">\n"
               "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%zu\" skipped=\"%zu\">\n",
               cases.size(), failed, skipped, xml_text(suite).c_str(), cases.size(), failed,
               skipped);
  for (const JunitCase& c : cases) {
    std::fprintf(file, "    <testcase classname=\"%s\" name=\"%s\"", xml_text(c.classname).c_str(),
                 xml_text(c.name).c_str());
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
  std::fputs("  </testsuite>\n</testsuites>\n", file);
  return std::fclose(file) == 0;
}

}  // namespace blockhost
