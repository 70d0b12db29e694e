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
  // Reads the comma-separated lists given to --only and --skip (either may be empty);
  // returns the error for a name that is no kind, as "no check kind "x" (kinds: ...)" with
  // `what` in it, or "".
  std::string read(const std::string& only, const std::string& skip, const char* what);

  bool wants(const std::string& kind) const {
    return (only_.empty() || only_.count(kind) != 0) && skip_.count(kind) == 0;
  }

 private:
  static bool add(const std::string& list, std::set<std::string>* to, std::string* unknown);

  std::set<std::string> only_, skip_;
};

}  // namespace blockhost
