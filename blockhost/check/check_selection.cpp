#include "check_selection.h"

#include <algorithm>

namespace blockhost {

bool CheckSelection::add(const std::string& list, std::set<std::string>* to, std::string* unknown) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string kind = list.substr(start, comma - start);
    if (std::find(kCheckKinds.begin(), kCheckKinds.end(), kind) == kCheckKinds.end()) {
      *unknown = kind;
      return false;
    }
    to->insert(kind);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

std::string CheckSelection::read(const std::string& only, const std::string& skip,
                                 const char* what) {
  std::string unknown;
  if ((only.empty() || add(only, &only_, &unknown)) &&
      (skip.empty() || add(skip, &skip_, &unknown))) {
    return "";
  }
  std::string kinds;
  for (const std::string& kind : kCheckKinds) kinds += (kinds.empty() ? "" : ", ") + kind;
  return "no " + std::string(what) + " kind \"" + unknown + "\" (kinds: " + kinds + ")";
}

}  // namespace blockhost
