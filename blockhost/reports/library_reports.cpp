/*
 * Gathers the results of several libraries into one report. run calls the callback for each
 * library, which is to leave its results through add; an exception becomes an entry through
 * add_unloaded, and the loop goes on. finish reads what has been gathered, so it belongs after
 * run. Both ways of adding put one entry in json_ and one in suites_, which keeps size() and the
 * two reports in step.
 */
#include "library_reports.h"

#include <cstdio>
#include <exception>

#include "command_line.h"
#include "console_text.h"

namespace blockhost {

LibraryReports::LibraryReports(std::string command, std::string unloaded_class, bool json,
                               std::string junit)
    : command_(std::move(command)),
      unloaded_class_(std::move(unloaded_class)),
      json_output_(json),
      junit_(std::move(junit)) {}

ExitStatus LibraryReports::run(const std::vector<std::string>& dlls,
                               const std::function<ExitStatus(const std::string& dll)>& one) {
  for (const std::string& dll : dlls) {
    try {
      status_ = worst(status_, one(dll));
    } catch (const std::exception& e) {
      report_error(e.what());
      // The callback should call add as its last step: one that throws after adding would leave
      // its library with two entries.
      add_unloaded(dll, e.what());
      status_ = worst(status_, status_of(e));
    }
  }
  return status_;
}

void LibraryReports::add(Json object, JunitSuite suite, const Json& counts) {
  json_.push_back(std::move(object));
  suites_.push_back(std::move(suite));
  for (const auto& count : counts.items()) {
    // A key seen for the first time is created as null and counts as 0, so counts of 2 and then 3
    // give 2 and then 5.
    Json& total = totals_[count.key()];
    total = (total.is_null() ? 0 : total.get<long long>()) + count.value().get<long long>();
  }
}

void LibraryReports::add_unloaded(const std::string& dll, const std::string& error) {
  ++not_loaded_;
  JunitCase load(console_text(library_stem(dll)) + "." + unloaded_class_,
                 "load: the library loads");
  load.verdict = JunitCase::Verdict::kFail;
  load.message = load.text = error;
  json_.push_back({{"library", {{"path", console_text(dll)}}}, {"error", error}});
  suites_.push_back({"blockhost " + command_ + " " + console_text(dll), {load}});
}

bool LibraryReports::finish(std::size_t libraries, const std::string& summary,
                            const std::string& more) const {
  if (json_output_) {
    Json document = report_document();
    document["libraries"] = json_;
    // The totals stand at the top of the document and again under "counts".
    for (const auto& total : totals_.items()) document[total.key()] = total.value();
    document["not_loaded"] = not_loaded_;
    // What every report of blockhost has at its top: its verdict and its counts. A library
    // whose report was cut short by a call that never returned has its findings counted.
    const bool failed = status_ != ExitStatus::kSuccess || not_loaded_ > 0 ||
                        totals_.value("failed", 0LL) > 0 || totals_.value("findings", 0LL) > 0;
    document["verdict"] = failed ? "fail" : "pass";
    Json counts = totals_;
    counts["not_loaded"] = not_loaded_;
    document["counts"] = std::move(counts);
    std::printf("%s\n", json_text(document).c_str());
    // Pushes the document out before the last line goes to stderr, so the two keep their order
    // where both streams share a console.
    std::fflush(stdout);
  }
  bool written = true;
  // A failed write changes only the return value; the last line is still printed.
  if (!junit_.empty() && !write_junit_file(junit_, suites_)) {
    report_error("cannot write " + shown_path(junit_));
    written = false;
  }
  const std::string not_loaded =
      not_loaded_ ? ", " + std::to_string(not_loaded_) + " not loaded" : "";
  // With JSON output stdout carries the document alone, so a program can parse it whole.
  std::FILE* out = json_output_ ? stderr : stdout;
  std::fprintf(out, "%zu libraries: %s%s%s\n", libraries, summary.c_str(), not_loaded.c_str(),
               more.c_str());
  std::fflush(out);
  return written;
}

}  // namespace blockhost
