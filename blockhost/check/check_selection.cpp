#include "check_selection.h"

#include <algorithm>

namespace blockhost {

bool CheckSelection::add(const std::string& list, const std::vector<std::string>& kinds,
                         std::set<std::string>* to, std::string* unknown) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string kind = list.substr(start, comma - start);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
      *unknown = kind;
      return false;
    }
    to->insert(kind);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

std::string CheckSelection::read(const std::string& only, const std::string& skip, const char* what,
                                 const std::vector<std::string>& kinds) {
  std::string unknown;
  if ((only.empty() || add(only, kinds, &only_, &unknown)) &&
      (skip.empty() || add(skip, kinds, &skip_, &unknown))) {
    return "";
  }
  std::string listed;
  for (const std::string& kind : kinds) listed += (listed.empty() ? "" : ", ") + kind;
  return "no " + std::string(what) + " kind \"" + unknown + "\" (kinds: " + listed + ")";
}

}  // namespace blockhost
