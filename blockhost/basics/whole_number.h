// The one reading of a whole number that blockhost's command line and scenarios share.
#pragma once

#include <string>

namespace blockhost {

// A whole number of up to 15 digits and nothing else (no sign, no blanks); false for any
// other text. 15 digits keep every product with a period or a count far from overflow.
bool parse_whole_number(const std::string& text, long long* value);

}  // namespace blockhost
