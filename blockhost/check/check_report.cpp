#include "check_report.h"

#include <cstdio>

#include "command_line.h"
#include "console_text.h"
#include "junit_file.h"
#include "markup.h"

namespace blockhost {
namespace {

std::string json_or_null(const std::string& text, bool present) {
  return present ? json_string(text) : "null";
}

}  // namespace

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
    std::fputs(json(options).c_str(), stdout);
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

std::string CheckReport::json(const CheckOptions& options) const {
  std::string out =
      "{\"tool\": {\"name\": \"blockhost\", \"version\": " + json_string(BLOCKS_VERSION) +
      "},\n \"library\": {\"path\": " + json_string(console_text(options.dll)) +
      ", \"version\": " + json_string(library_version_) + "},\n \"checks\": [";
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const bool failed = line.verdict == Verdict::kFail;
    std::string words;
    for (const std::string& word : line.words)
      words += (words.empty() ? "" : ", ") + json_string(word);
    const char* verdict = line.verdict == Verdict::kPass ? "pass" : failed ? "fail" : "skip";
    out += std::string(i ? ",\n  " : "\n  ") +
           "{\"name\": " + json_string(line.subject + ": " + line.item) +
           ", \"subject\": " + json_string(line.subject) + ", \"item\": " + json_string(line.item) +
           ", \"control_words\": [" + words + "], \"verdict\": " + json_string(verdict) +
           ", \"observed\": " + json_or_null(line.observation.observed, failed) +
           ", \"expected\": " + json_or_null(line.observation.expected, failed) + ", \"where\": " +
           json_or_null(line.observation.where, failed && !line.observation.where.empty()) + "}";
  }
  const Totals counts = totals();
  out += "],\n \"checks_run\": " + std::to_string(lines_.size() - counts.skipped) +
         ", \"failed\": " + std::to_string(counts.failed) +
         ", \"skipped\": " + std::to_string(counts.skipped) + "}";
  return out;
}

JunitSuite CheckReport::junit_suite(const CheckOptions& options) const {
  // The class names the library and the export, so that reports of several blocks merged
  // keep them apart; the name repeats the export, so that it is unique in the suite.
  const std::string library = console_text(library_stem(options.dll));
  std::vector<JunitCase> cases;
  for (const Line& line : lines_) {
    JunitCase c{library + "." + line.subject, line.subject + ": " + line.item};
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
