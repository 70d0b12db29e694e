/*
 * Prints a JSON value in one fixed layout by walking it recursively and appending to a single
 * string. write asks spread and holds_objects whether a value goes over several lines, and leaves
 * the escaping of keys and plain values to the library's dump.
 */
#include "json_document.h"

namespace blockhost {
namespace {

bool holds_objects(const Json& array) {
  for (const Json& element : array) {
    if (element.is_object()) return true;
  }
  return false;
}

// An object that holds an array of objects is laid out over several lines.
bool spread(const Json& value) {
  if (value.is_array()) return holds_objects(value);
  if (!value.is_object()) return false;
  // Looks only at direct members: an object whose array of objects lies in a nested object stays
  // on one line itself, while the nested one is spread.
  for (const auto& member : value.items()) {
    if (member.value().is_array() && holds_objects(member.value())) return true;
  }
  return false;
}

void write(const Json& value, const std::string& indent, bool top, std::string* out) {
  if (value.is_object()) {
    const bool lines = top || spread(value);
    *out += '{';
    bool first = true;
    for (const auto& member : value.items()) {
      // The first member follows the brace directly; later ones are set in by one space, so that
      // the names line up.
      if (!first) *out += lines ? ",\n" + indent + " " : ", ";
      first = false;
      *out += Json(member.key()).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
      write(member.value(), indent + " ", false, out);
    }
    *out += '}';
  } else if (value.is_array()) {
    const bool lines = holds_objects(value);
    *out += '[';
    bool first = true;
    for (const Json& element : value) {
      if (lines) {
        *out += (first ? "\n" : ",\n") + indent + "  ";
      } else if (!first) {
        *out += ", ";
      }
      first = false;
      // The deeper indent matches the two spaces put before the element, so a spread element lines
      // up its own members beneath its first.
      write(element, indent + "  ", false, out);
    }
    *out += ']';
  } else {
    *out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

Json report_document() {
  Json document = Json::object();
  document["tool"] = {{"name", "blockhost"}, {"version", BLOCKS_VERSION}};
  return document;
}

std::string json_text(const Json& document) {
  std::string out;
  write(document, "", true, &out);
  return out;
}

}  // namespace blockhost
