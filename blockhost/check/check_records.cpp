#include "check_records.h"

#include <cstdlib>

namespace blockhost {
namespace {

std::string escaped(const std::string& field) {
  std::string out;
  for (const char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : ",") + word;
  return out;
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t comma = text.find(',', start);
    words.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return words;
}

}  // namespace

void RecordWriter::write(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + escaped(fields[i]);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out_);
}

void RecordWriter::plan(const std::string& subject, const std::string& item,
                        const std::vector<std::string>& words) {
  write({"plan", subject, item, joined(words)});
}

void RecordWriter::add(const std::string& subject, const std::string& item, bool pass,
                       const Observation& observation, const std::vector<std::string>& words) {
  write({"add", subject, item, pass ? "pass" : "fail", observation.observed, observation.expected,
         observation.where, joined(words)});
  if (subject == kTimeoutSubject) std::fflush(out_);
}

void RecordWriter::calling(unsigned index, const std::string& export_name) {
  write({"call", std::to_string(index), export_name});
  std::fflush(out_);
}

void RecordWriter::names_part(const std::string& count_export, const std::string& name_export) {
  write({"names", count_export, name_export});
}

void RecordWriter::library_version(const std::string& version) { write({"version", version}); }

void RecordWriter::error(const std::string& text) {
  write({"error", text});
  std::fflush(out_);
}

void RecordWriter::done() {
  write({"done"});
  std::fflush(out_);
}

void read_records(const std::string& text, CheckSink& sink, PartOutcome* outcome) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // cut off: the process ended while writing it
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a text-mode stdout
    const std::vector<std::string> f = fields_of(line);
    const std::string& kind = f[0];
    if (kind == "plan" && f.size() == 4) {
      sink.plan(f[1], f[2], split_words(f[3]));
    } else if (kind == "add" && f.size() == 8) {
      sink.add(f[1], f[2], f[3] == "pass", {f[4], f[5], f[6]}, split_words(f[7]));
      if (f[1] == kTimeoutSubject) outcome->timed_out = true;
    } else if (kind == "call" && f.size() == 3) {
      outcome->last_call = std::atoll(f[1].c_str());
      outcome->last_export = f[2];
    } else if (kind == "names" && f.size() == 3) {
      outcome->names_parts.emplace_back(f[1], f[2]);
    } else if (kind == "version" && f.size() == 2) {
      sink.library_version(f[1]);
    } else if (kind == "error" && f.size() == 2) {
      outcome->error = true;
      outcome->error_text = f[1];
    } else if (kind == "done") {
      outcome->done = true;
    }
  }
}

}  // namespace blockhost
