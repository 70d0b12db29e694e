#include "library_reports.h"

#include "command_line.h"
#include "console_text.h"
#include "markup.h"

namespace blockhost {

void LibraryReports::add(std::string json_object, JunitSuite suite) {
  json_.push_back(std::move(json_object));
  suites_.push_back(std::move(suite));
}

void LibraryReports::add_unloaded(const std::string& dll, const std::string& classname,
                                  const std::string& error) {
  ++not_loaded_;
  JunitCase load(classname, "load: the library loads");
  load.verdict = JunitCase::Verdict::kFail;
  load.message = load.text = error;
  add("{\"library\": {\"path\": " + json_string(console_text(dll)) +
          "}, \"error\": " + json_string(error) + "}",
      {"blockhost " + command_ + " " + console_text(dll), {load}});
}

std::string LibraryReports::not_loaded_text() const {
  return not_loaded_ ? ", " + std::to_string(not_loaded_) + " not loaded" : "";
}

std::string LibraryReports::json(const std::string& totals) const {
  std::string out =
      "{\"tool\": {\"name\": \"blockhost\", \"version\": " + json_string(BLOCKS_VERSION) +
      "},\n \"libraries\": [";
  for (std::size_t i = 0; i < json_.size(); ++i) out += (i ? ",\n" : "\n") + json_[i];
  return out + "],\n " + totals + ", \"not_loaded\": " + std::to_string(not_loaded_) + "}\n";
}

bool LibraryReports::write_junit(const std::string& path) const {
  if (write_junit_file(path, suites_)) return true;
  report_error("cannot write " + shown_path(path));
  return false;
}

}  // namespace blockhost
