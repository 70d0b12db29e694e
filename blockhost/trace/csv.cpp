#include "csv.h"

#include <sstream>

namespace blockhost {

std::string csv_field(const std::string& text, bool always_quote) {
  std::string field;
  append_csv_field(&field, text, always_quote);
  return field;
}

void append_csv_field(std::string* line, const std::string& text, bool always_quote) {
  const bool needs_quotes = always_quote || text.find_first_of(",\"\r\n") != std::string::npos ||
                            (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!needs_quotes) {
    *line += text;
    return;
  }
  *line += '"';
  for (const char c : text) {
    if (c == '"') *line += '"';
    *line += c;
  }
  *line += '"';
}

int CsvReader::take() {
  const int c = in_.sbumpc();
  if (c == '\n') ++line_;
  return c;
}

void CsvReader::keep(char c, std::string* field) {
  if (++record_bytes_ > kMaxRecordBytes) {
    throw CsvError("line " + std::to_string(line_) + ": a record of more than " +
                   std::to_string(kMaxRecordBytes >> 20) + " MiB");
  }
  *field += c;
}

bool CsvReader::next(std::vector<std::string>* record) {
  constexpr int kEnd = std::char_traits<char>::eof();
  record->clear();
  record_bytes_ = 0;
  if (in_.sgetc() == kEnd) return false;
  std::string field;
  for (;;) {
    if (in_.sgetc() == '"') {
      const long long opened = line_;
      take();
      for (;;) {
        const int c = take();
        if (c == kEnd)
          throw CsvError("line " + std::to_string(opened) + ": a quote is never closed");
        if (c == '"') {
          if (in_.sgetc() != '"') break;
          take();
        }
        keep(static_cast<char>(c), &field);
      }
      const int after = in_.sgetc();
      if (after != kEnd && after != ',' && after != '\r' && after != '\n')
        throw CsvError("line " + std::to_string(line_) + ": text after a closing quote");
    }
    int c;
    while ((c = in_.sgetc()) != kEnd && c != ',' && c != '\r' && c != '\n') {
      keep(static_cast<char>(c), &field);
      take();
    }
    record->push_back(std::move(field));
    field.clear();
    if (c == ',') {
      take();
      continue;
    }
    // A line end (CRLF, LF or a CR alone) or the end of the stream ends the record.
    if (c == '\r') {
      take();
      if (in_.sgetc() == '\n') {
        take();
      } else {
        ++line_;
      }
    } else if (c == '\n') {
      take();
    }
    return true;
  }
}

std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::istringstream in(text);
  CsvReader reader(in);
  std::vector<std::vector<std::string>> records;
  for (std::vector<std::string> record; reader.next(&record);) records.push_back(record);
  return records;
}

}  // namespace blockhost
