#include "check_report.h"

#include <cstdio>

#include "command_line.h"
#include "console_text.h"
#include "junit_file.h"
#include "markup.h"

namespace blockhost {
CheckReport::Line& CheckReport::line_of(const std::string& subject, const std::string& item,
                                        const std::vector<std::string>& words) {
  const std::string key = subject + "\n" + item;
  const auto found = index_.find(key);
  if (found != index_.end()) return lines_[found->second];
  index_[key] = lines_.size();
  lines_.push_back({subject, item, words, Verdict::kSkip, {}});
  return lines_.back();
}

void CheckReport::plan(const std::string& subject, const std::string& item,
                       const std::vector<std::string>& words) {
  if (wanted_ && !wanted_(subject, item)) return;
  line_of(subject, item, words);
}

void CheckReport::add(const std::string& subject, const std::string& item, bool pass,
                      const Observation& observation, const std::vector<std::string>& words) {
  if (wanted_ && !wanted_(subject, item)) return;
  Line& line = line_of(subject, item, words);
  const auto now = std::chrono::steady_clock::now();
  line.seconds += std::chrono::duration<double>(now - last_verdict_).count();
  last_verdict_ = now;
  if (pass) {
    if (line.verdict == Verdict::kSkip) line.verdict = Verdict::kPass;
  } else if (line.verdict != Verdict::kFail) {
    line.verdict = Verdict::kFail;
    line.observation = observation;
  }
}

CheckReport::Totals CheckReport::totals() const {
  Totals counts;
  counts.checks = lines_.size();
  for (const Line& line : lines_) {
    counts.failed += line.verdict == Verdict::kFail;
    counts.skipped += line.verdict == Verdict::kSkip;
  }
  return counts;
}

int CheckReport::print(const CheckOptions& options) const {
  if (options.json) {
    std::fputs(json_text(json(options)).c_str(), stdout);
    std::fputc('\n', stdout);
  } else {
    print_lines(options);
  }
  if (!options.junit.empty() && !write_junit_file(options.junit, {junit_suite(options)})) {
    report_error("cannot write " + shown_path(options.junit));
    unwritten_ = true;
  }
  print_verdict(options);
  return static_cast<int>(totals().failed);
}

void CheckReport::print_lines(const CheckOptions& options) const {
  for (const Line& line : lines_) {
    if (options.only_failed && line.verdict == Verdict::kPass) continue;
    const char* verdict = line.verdict == Verdict::kPass   ? "PASS"
                          : line.verdict == Verdict::kFail ? "FAIL"
                                                           : "SKIP";
    const std::string detail = line.verdict == Verdict::kFail   ? ": " + line.observation.text()
                               : line.verdict == Verdict::kSkip ? ": not run"
                                                                : "";
    std::printf("%s  %-12s %s%s\n", verdict, line.subject.c_str(), line.item.c_str(),
                detail.c_str());
  }
}

void CheckReport::print_verdict(const CheckOptions& options) const {
  std::fflush(stdout);
  const Totals totals = this->totals();
  const std::string skipped =
      totals.skipped ? ", " + std::to_string(totals.skipped) + " skipped" : "";
  std::fprintf(options.json ? stderr : stdout, "%s: %zu checks, %zu failed%s\n",
               console_text(options.dll).c_str(), totals.checks, totals.failed, skipped.c_str());
  std::fflush(options.json ? stderr : stdout);
}

Json CheckReport::json(const CheckOptions& options) const {
  Json out = report_document();
  out["library"] = {{"path", console_text(options.dll)}, {"version", library_version_}};
  Json checks = Json::array();
  for (const Line& line : lines_) {
    const bool failed = line.verdict == Verdict::kFail;
    const char* verdict = line.verdict == Verdict::kPass ? "pass" : failed ? "fail" : "skip";
    Json check = {{"name", line.subject + ": " + line.item},
                  {"subject", line.subject},
                  {"item", line.item},
                  {"control_words", line.words},
                  {"verdict", verdict}};
    check["observed"] = failed ? Json(line.observation.observed) : Json(nullptr);
    check["expected"] = failed ? Json(line.observation.expected) : Json(nullptr);
    check["where"] =
        failed && !line.observation.where.empty() ? Json(line.observation.where) : Json(nullptr);
    checks.push_back(std::move(check));
  }
  out["checks"] = std::move(checks);
  const Totals counts = totals();
  out["checks_run"] = lines_.size() - counts.skipped;
  out["failed"] = counts.failed;
  out["skipped"] = counts.skipped;
  // What every report of blockhost has at its top: its verdict and its counts.
  out["verdict"] = counts.failed ? "fail" : "pass";
  out["counts"] = {{"checks", lines_.size() - counts.skipped},
                   {"failed", counts.failed},
                   {"skipped", counts.skipped}};
  return out;
}

JunitSuite CheckReport::junit_suite(const CheckOptions& options) const {
  // The class names the library and the export, so that reports of several blocks merged
  // keep them apart; the name repeats the export, so that it is unique in the suite.
  const std::string library = console_text(library_stem(options.dll));
  std::vector<JunitCase> cases;
  for (const Line& line : lines_) {
    JunitCase c{library + "." + line.subject, line.subject + ": " + line.item};
    c.seconds = line.seconds;
    if (line.verdict == Verdict::kSkip) {
      c.verdict = JunitCase::Verdict::kSkip;
      c.message = "not run";
    } else if (line.verdict == Verdict::kFail) {
      c.verdict = JunitCase::Verdict::kFail;
      c.message = line.observation.observed;
      c.text = line.observation.text();
    }
    cases.push_back(std::move(c));
  }
  return {"blockhost check " + console_text(options.dll), std::move(cases)};
}

}  // namespace blockhost
