// The one report of several libraries in a call of check or fuzz: each library runs in
// turn and leaves its JSON object, its JUnit suite and its counts; a library that cannot be
// loaded or fuzzed is an entry of what went wrong, and the others still run. At the end come
// the one JSON document, the one JUnit file and the last line; the status is the worst.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "json_document.h"
#include "junit_file.h"

namespace blockhost {

class LibraryReports {
 public:
  // `command`: "check" or "fuzz"; the suite of a library that cannot be loaded has a failed
  // "load: the library loads" of class LIBRARY.`unloaded_class`.
  LibraryReports(std::string command, std::string unloaded_class, bool json, std::string junit);

  // Runs `one` for each of `dlls` in turn; `one` adds the library's report. A failure it
  // throws is reported on stderr and makes the library an entry of its error. The worst
  // status of all.
  ExitStatus run(const std::vector<std::string>& dlls,
                 const std::function<ExitStatus(const std::string& dll)>& one);

  // A library's report: its JSON object, its suite, and its counts (JSON members whose
  // numbers are summed over the libraries, in the order first given).
  void add(Json object, JunitSuite suite, const Json& counts);

  // How many libraries have a report or an entry so far, and the counts summed.
  std::size_t size() const { return json_.size(); }
  const Json& totals() const { return totals_; }

  // Prints the document (with --json) and writes the JUnit file, then the last line on
  // stdout (stderr with --json): "K libraries: " `summary` ", J not loaded" `more`, K for
  // `libraries`. False, reported, when the JUnit file cannot be written.
  bool finish(std::size_t libraries, const std::string& summary,
              const std::string& more = "") const;

 private:
  void add_unloaded(const std::string& dll, const std::string& error);

  std::string command_, unloaded_class_;
  bool json_output_;
  std::string junit_;
  std::vector<Json> json_;
  std::vector<JunitSuite> suites_;
  Json totals_ = Json::object();
  std::size_t not_loaded_ = 0;
  ExitStatus status_ = ExitStatus::kSuccess;  // the worst so far
};

}  // namespace blockhost
