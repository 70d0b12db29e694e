// --only and --skip: the kinds of check that `check` reports and the kinds of finding that
// `fuzz` counts, by short names shared by both commands.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace blockhost {

// Every kind, in the order the help lists them.
inline const std::vector<std::string> kCheckKinds = {
    "load",    "exports",   "imports",      "exception", "stack",  "registers", "direction",
    "pending", "x87-stack", "control-word", "buffers",   "inputs", "threads",   "names"};

// The kinds a fuzz finding can be of: the call checks' (loading, exports, imports and pin
// names are checked once, by check, not per fuzz call).
inline const std::vector<std::string> kFuzzKinds = {
    "exception", "stack",        "registers", "direction", "pending",
    "x87-stack", "control-word", "buffers",   "inputs",    "threads"};

class CheckSelection {
 public:
  // Reads the comma-separated lists given to --only and --skip (either may be empty);
  // returns the error for a name that is not one of `kinds`, as "no check kind "x" (kinds:
  // ...)" with `what` in it, or "".
  std::string read(const std::string& only, const std::string& skip, const char* what,
                   const std::vector<std::string>& kinds = kCheckKinds);

  bool wants(const std::string& kind) const {
    return (only_.empty() || only_.count(kind) != 0) && skip_.count(kind) == 0;
  }

 private:
  static bool add(const std::string& list, const std::vector<std::string>& kinds,
                  std::set<std::string>* to, std::string* unknown);

  std::set<std::string> only_, skip_;
};

}  // namespace blockhost
