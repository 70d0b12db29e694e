#include "csv.h"

namespace blockhost {

std::string csv_field(const std::string& text, bool always_quote) {
  const bool needs_quotes = always_quote || text.find_first_of(",\"\r\n") != std::string::npos ||
                            (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!needs_quotes) return text;
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  int line = 1;
  std::size_t i = 0;
  bool record_open = false;
  while (i < text.size()) {
    record_open = true;
    if (text[i] == '"') {
      const int opened = line;
      ++i;
      for (;;) {
        if (i >= text.size())
          throw CsvError("line " + std::to_string(opened) + ": a quote is never closed");
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\n') ++line;
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        throw CsvError("line " + std::to_string(line) + ": text after a closing quote");
      }
    }
    while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
      field += text[i++];
    if (i >= text.size()) break;
    if (text[i] == ',') {
      record.push_back(field);
      field.clear();
      ++i;
      continue;
    }
    // A line end: CRLF or LF.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    ++i;
    ++line;
    record.push_back(field);
    field.clear();
    records.push_back(record);
    record.clear();
    record_open = false;
  }
  if (record_open) {
    record.push_back(field);
    records.push_back(record);
  }
  return records;
}

}  // namespace blockhost
