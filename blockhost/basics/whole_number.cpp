/*
 * Accepts digits only, since std::stoll alone would skip leading blanks and ignore trailing text.
 */
#include "whole_number.h"

namespace blockhost {

bool parse_whole_number(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::stoll(text);
  return true;
}

}  // namespace blockhost
