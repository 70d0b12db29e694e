#include "fuzz_report.h"

#include <cstdio>

#include "block_face.h"
#include "command_line.h"
#include "contract_breaks.h"
#include "host_words.h"
#include "markup.h"

namespace blockhost {

std::string FuzzReport::line_of(const Described& d) const {
  const std::string seed = std::to_string(options_.seed);
  if (d.call == 0) {
    return "finding at the load (seed " + seed + ", under " + control_word_text(d.word) + ", " +
           d.where + "): " + d.text;
  }
  return "finding at call " + std::to_string(d.call) + " (seed " + seed + ", under " +
         control_word_text(d.word) + ", " + d.where + "): " + d.text;
}

void FuzzReport::describe(long long call, uint16_t word, const std::string& where,
                          const std::string& text) {
  described_.push_back({call, word, where, text});
  if (!options_.json) std::printf("%s\n", line_of(described_.back()).c_str());
}

bool FuzzReport::finish(long long calls, long long findings) const {
  const std::string library = console_text(options_.dll);
  const uint16_t* words = block::kCheckedWords;
  const std::string summary =
      library + ": " + std::to_string(calls) + " calls under " + control_word_text(words[0]) +
      ", " + control_word_text(words[1]) + " and " + control_word_text(words[2]) + " (seed " +
      std::to_string(options_.seed) + "), " + std::to_string(findings) + " findings";
  if (options_.json) {
    std::string list;
    for (const Described& d : described_) {
      list +=
          std::string(list.empty() ? "\n  " : ",\n  ") + "{\"call\": " + std::to_string(d.call) +
          ", \"control_word\": " + json_string(control_word_text(d.word)) +
          ", \"where\": " + json_string(d.where) + ", \"finding\": " + json_string(d.text) + "}";
    }
    std::printf(
        "{\"tool\": {\"name\": \"blockhost\", \"version\": %s},\n \"library\": {\"path\": %s},\n"
        " \"seed\": %llu, \"calls\": %lld, \"findings\": %lld,\n \"described\": [%s]}\n",
        json_string(BLOCKS_VERSION).c_str(), json_string(library).c_str(),
        static_cast<unsigned long long>(options_.seed), calls, findings, list.c_str());
  } else if (!described_.empty()) {
    std::printf(
        "reproduce a finding with: blockhost fuzz %s --seed %llu --calls %lld --reproduce "
        "CALL\n",
        library.c_str(), static_cast<unsigned long long>(options_.seed), options_.calls);
  }
  std::fflush(stdout);
  std::fprintf(options_.json ? stderr : stdout, "%s\n", summary.c_str());
  if (!options_.junit.empty() && !write_junit()) {
    report_error("cannot write " + shown_path(options_.junit));
    return false;
  }
  return true;
}

bool FuzzReport::write_junit() const {
  std::FILE* file = std::fopen(options_.junit.c_str(), "w");
  if (!file) return false;
  const std::string library = console_text(options_.dll);
  long long failing_words = 0;
  for (const uint16_t word : block::kCheckedWords) failing_words += counts_.count(word) != 0;
  std::fprintf(file,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<testsuites tests=\"3\" failures=\"%lld\">\n"
               "  <testsuite name=\"%s\" tests=\"3\" failures=\"%lld\">\n",
               failing_words, xml_text("blockhost fuzz " + library).c_str(), failing_words);
  // One testcase per control word: its findings counted, the described ones listed.
  const std::string classname = xml_text(console_text(library_stem(options_.dll)) + ".fuzz");
  for (const uint16_t word : block::kCheckedWords) {
    const std::string name = "fuzz under " + control_word_text(word);
    std::fprintf(file, "    <testcase classname=\"%s\" name=\"%s\"", classname.c_str(),
                 xml_text(name).c_str());
    const auto counted = counts_.find(word);
    if (counted == counts_.end()) {
      std::fputs("/>\n", file);
      continue;
    }
    std::string lines;
    for (const Described& d : described_) {
      if (d.word == word) lines += line_of(d) + "\n";
    }
    std::fprintf(file, ">\n      <failure message=\"%s\">%s</failure>\n    </testcase>\n",
                 xml_text(std::to_string(counted->second) + " findings").c_str(),
                 xml_text(lines).c_str());
  }
  std::fputs("  </testsuite>\n</testsuites>\n", file);
  return std::fclose(file) == 0;
}

}  // namespace blockhost
