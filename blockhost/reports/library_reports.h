// The one report of several libraries in a call of check or fuzz: each library's JSON
// object and JUnit suite, a library that could not be loaded as what it is, and the one
// JSON document and JUnit file made of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "junit_file.h"

namespace blockhost {

class LibraryReports {
 public:
  explicit LibraryReports(std::string command) : command_(std::move(command)) {}

  // A library's own JSON object and suite, in the order the libraries were named.
  void add(std::string json_object, JunitSuite suite);
  // A library that could not be loaded: an entry with its error, and a suite with a failed
  // "load: the library loads" of class `classname`.
  void add_unloaded(const std::string& dll, const std::string& classname, const std::string& error);

  std::size_t size() const { return json_.size(); }
  // ", 2 not loaded" for the last line, or "".
  std::string not_loaded_text() const;
  // The document: the tool, the "libraries" list, then `totals` (JSON members such as
  // "\"calls\": 300") and "not_loaded".
  std::string json(const std::string& totals) const;
  // Writes the suites to `path`; false, reported, when it cannot be written.
  bool write_junit(const std::string& path) const;

 private:
  std::string command_;
  std::vector<std::string> json_;
  std::vector<JunitSuite> suites_;
  std::size_t not_loaded_ = 0;
};

}  // namespace blockhost
