// --only and --skip: the kinds of check that `check` reports and the kinds of finding that
// `fuzz` counts, by short names shared by both commands.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace blockhost {

// Every kind, in the order the help lists them.
inline const std::vector<std::string> kCheckKinds = {
    "load",      "exports", "imports",   "exception",    "stack",   "registers",
    "direction", "pending", "x87-stack", "control-word", "buffers", "names"};

class CheckSelection {
 public:
  // Reads a comma-separated list given to --only or --skip; false (with `unknown` set to
  // the name) for a name that is no kind.
  bool only(const std::string& list, std::string* unknown) { return add(list, &only_, unknown); }
  bool skip(const std::string& list, std::string* unknown) { return add(list, &skip_, unknown); }

  bool wants(const std::string& kind) const {
    return (only_.empty() || only_.count(kind) != 0) && skip_.count(kind) == 0;
  }

 private:
  static bool add(const std::string& list, std::set<std::string>* to, std::string* unknown);

  std::set<std::string> only_, skip_;
};

// "load, exports, ...": the kinds for a help or an error message.
std::string check_kinds_text();

}  // namespace blockhost
