// Texts inside JSON and XML documents.
#pragma once

#include <string>

namespace blockhost {

// `text` (UTF-8) as a JSON string, in quotes, with the characters JSON requires escaped.
std::string json_string(const std::string& text);

// `text` (UTF-8) for XML character data or an attribute value: & < > " ' escaped; control
// characters XML 1.0 cannot carry become U+FFFD.
std::string xml_text(const std::string& text);

}  // namespace blockhost
