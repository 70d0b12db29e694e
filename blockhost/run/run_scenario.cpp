#include "run_scenario.h"

#include <windows.h>

#include <vector>

#include "console_text.h"

namespace blockhost {
namespace {

// "ü" reaches the block as the byte 0xFC. A character the code page cannot hold is an
// error of its line.
void to_ansi_texts(std::vector<Step>* steps) {
  for (Step& step : *steps) {
    to_ansi_texts(&step.group);
    for (auto& [pin, text] : step.texts) {
      std::string ansi;
      if (!ansi_text(text, &ansi)) {
        throw ScenarioError(step.line, "the text for " + pin +
                                           " holds a character the ANSI code page (" +
                                           std::to_string(GetACP()) + ") has no byte for");
      }
      text = std::move(ansi);
    }
  }
}

}  // namespace

Scenario prepare_scenario(const std::string& text) {
  Scenario scenario = parse_scenario(text);
  to_ansi_texts(&scenario.steps);
  return scenario;
}

}  // namespace blockhost
