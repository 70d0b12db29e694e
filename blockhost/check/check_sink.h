// Where the checks of `blockhost check` put what they plan and find: the report itself, or,
// in a check process of its own, records on stdout that the parent feeds into its report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace blockhost {

// What a failed check saw and what it expected, and where: under which control word, or
// for which pin index.
struct Observation {
  std::string observed, expected, where;
  std::string text() const {
    return observed + ", expected " + expected + (where.empty() ? "" : " (" + where + ")");
  }
};

class CheckSink {
 public:
  virtual ~CheckSink() = default;
  // A check that is to run; skipped until a result comes.
  virtual void plan(const std::string& subject, const std::string& item,
                    const std::vector<std::string>& words = {}) = 0;
  // A result; a check that fails once stays failed.
  virtual void add(const std::string& subject, const std::string& item, bool pass,
                   const Observation& observation = {},
                   const std::vector<std::string>& words = {}) = 0;
  // The export call checks are about to call the export at `index` of the face's list: a
  // process that ends in it is blamed on that call, and the checks go on after it.
  virtual void calling(unsigned index, const std::string& export_name) {
    (void)index;
    (void)export_name;
  }
  // The pin names to check, found from the face: a count export and its name export.
  virtual void names_part(const std::string& count_export, const std::string& name_export) {
    (void)count_export;
    (void)name_export;
  }
  virtual void library_version(const std::string& version) { (void)version; }

  // A fault of blockhost's own, or a check process that ended too soon, ended the checks:
  // a failed check of its own, so that the counts say what the exit status says.
  void ended_early(const std::string& observed, const std::string& expected = "no fault") {
    add("host", "the checks run to their end", false, {observed, expected, ""});
  }
};

}  // namespace blockhost
