// The JSON documents of blockhost's reports: values built with nlohmann's ordered JSON (the
// members stay in the order they are added), printed in one layout for every report.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace blockhost {

using Json = nlohmann::ordered_json;

// A report's document: "tool" (blockhost and its version) first; the report adds the rest.
Json report_document();

// The text of a document: its members one per line, so are the elements of an array of
// objects and the members of an object that holds one; everything else on one line, with
// ", " and ": " between its parts. Strings are UTF-8 with what JSON requires escaped; a
// byte that is no UTF-8 becomes U+FFFD. No final line end.
std::string json_text(const Json& document);

}  // namespace blockhost
