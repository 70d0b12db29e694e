#include "fuzz_report.h"

#include <cstdio>

#include "call_verdict.h"
#include "command_line.h"
#include "console_text.h"
#include "host_words.h"
#include "junit_file.h"
#include "markup.h"

namespace blockhost {

std::string FuzzReport::line_of(const Described& d) const {
  const std::string seed = std::to_string(options_.seed);
  if (d.call == 0) {
    const bool unload = d.where.rfind("unloading", 0) == 0;
    return std::string("finding at the ") + (unload ? "unload" : "load") + " (seed " + seed +
           ", under " + control_word_text(d.word) + ", " + d.where + "): " + d.text;
  }
  return "finding at call " + std::to_string(d.call) + " (seed " + seed + ", under " +
         control_word_text(d.word) + ", " + d.where + "): " + d.text;
}

void FuzzReport::found(long long call, uint16_t word, const std::string& where,
                       const std::string& text, const std::string& key) {
  constexpr std::size_t kMostDescribed = 20;
  count(word);
  if (!first_under_.count(word)) first_under_.emplace(word, Described{call, word, where, text});
  if (first_of_kind_.count(key) || first_of_kind_.size() >= kMostDescribed) return;
  first_of_kind_[key] = call;
  describe(call, word, where, text);
}

void FuzzReport::describe(long long call, uint16_t word, const std::string& where,
                          const std::string& text) {
  described_.push_back({call, word, where, text});
  if (!options_.json) std::printf("%s\n", line_of(described_.back()).c_str());
}

bool FuzzReport::finish(long long calls, long long findings) const {
  if (options_.json) {
    std::printf("%s\n", json_text(json(calls, findings)).c_str());
    std::fflush(stdout);
  }
  print_end(calls, findings);
  if (!options_.junit.empty() && !write_junit_file(options_.junit, {junit_suite()})) {
    report_error("cannot write " + shown_path(options_.junit));
    return false;
  }
  return true;
}

void FuzzReport::print_end(long long calls, long long findings) const {
  const std::string library = console_text(options_.dll);
  const uint16_t* words = block::kCheckedWords;
  if (!options_.json && !described_.empty()) {
    std::printf(
        "reproduce a finding with: blockhost fuzz %s --seed %llu --calls %lld --reproduce "
        "CALL\n",
        library.c_str(), static_cast<unsigned long long>(options_.seed), options_.calls);
  }
  std::fflush(stdout);
  std::fprintf(options_.json ? stderr : stdout,
               "%s: %lld calls under %s, %s and %s (seed %llu), %lld findings\n", library.c_str(),
               calls, control_word_text(words[0]).c_str(), control_word_text(words[1]).c_str(),
               control_word_text(words[2]).c_str(), static_cast<unsigned long long>(options_.seed),
               findings);
  std::fflush(options_.json ? stderr : stdout);
}

Json FuzzReport::json(long long calls, long long findings) const {
  Json out = report_document();
  out["library"] = {{"path", console_text(options_.dll)}};
  out["seed"] = options_.seed;
  out["calls"] = calls;
  out["findings"] = findings;
  Json described = Json::array();
  for (const Described& d : described_) {
    described.push_back({{"call", d.call},
                         {"control_word", control_word_text(d.word)},
                         {"where", d.where},
                         {"finding", d.text}});
  }
  out["described"] = std::move(described);
  // What every report of blockhost has at its top: its verdict and its counts.
  out["verdict"] = findings ? "fail" : "pass";
  out["counts"] = {{"calls", calls}, {"findings", findings}};
  return out;
}

JunitSuite FuzzReport::junit_suite() const {
  // One testcase per control word: its findings counted, the described ones listed.
  const std::string classname = console_text(library_stem(options_.dll)) + ".fuzz";
  std::vector<JunitCase> cases;
  for (const uint16_t word : block::kCheckedWords) {
    JunitCase c{classname, "fuzz under " + control_word_text(word)};
    const auto took = seconds_.find(word);
    if (took != seconds_.end()) c.seconds = took->second;
    const auto counted = counts_.find(word);
    if (counted != counts_.end()) {
      c.verdict = JunitCase::Verdict::kFail;
      c.message = std::to_string(counted->second) + " findings";
      for (const Described& d : described_) {
        if (d.word == word) c.text += line_of(d) + "\n";
      }
      // Findings only of kinds described under another word: the first of them.
      const auto first = first_under_.find(word);
      if (c.text.empty() && first != first_under_.end()) c.text = line_of(first->second) + "\n";
    }
    cases.push_back(std::move(c));
  }
  return {"blockhost fuzz " + console_text(options_.dll), std::move(cases)};
}

}  // namespace blockhost
