#include "markup.h"

#include <cstdio>

namespace blockhost {

std::string json_string(const std::string& text) {
  std::string result = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      result += '\\';
      result += c;
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\t') {
      result += "\\t";
    } else if (c == '\r') {
      result += "\\r";
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", u);
      result += escape;
    } else {
      result += c;
    }
  }
  return result + "\"";
}

std::string xml_text(const std::string& text) {
  std::string result;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      case '\'':
        result += "&apos;";
        break;
      default:
        if (u < 0x20 && c != '\n' && c != '\t' && c != '\r') {
          result += "\xEF\xBF\xBD";
        } else {
          result += c;
        }
    }
  }
  return result;
}

std::string escaped_text(const std::string& text, std::string* cut, std::size_t limit) {
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      const char* digits = "0123456789ABCDEF";
      shown += std::string("\\x") + digits[c >> 4] + digits[c & 0xF];
    } else {
      shown += static_cast<char>(c);
    }
  }
  *cut = text.size() > limit ? " (cut, " + std::to_string(text.size()) + " bytes in all)" : "";
  return shown;
}

}  // namespace blockhost
