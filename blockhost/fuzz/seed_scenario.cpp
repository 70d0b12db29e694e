#include "seed_scenario.h"

#include "command_line.h"
#include "exit_status.h"
#include "fuzz_values.h"
#include "run_scenario.h"
#include "scenario.h"
#include "scenario_file.h"

namespace blockhost {
namespace {

constexpr std::size_t kMostHolds = 1000;

// The steps into `out`, each changing `current` and holding it for its cycles.
void flatten(const std::vector<Step>& steps, const BlockFace& face, HeldInputs* current,
             std::vector<HeldInputs>* out) {
  for (const Step& step : steps) {
    for (long long r = 0; r < step.repeat && out->size() < kMostHolds; ++r)
      flatten(step.group, face, current, out);
    if (step.repeat || out->size() >= kMostHolds) continue;
    for (std::size_t i = 0; i < face.inputs.size(); ++i) {
      for (const auto& [pin, value] : step.numbers) {
        if (pin == face.inputs[i].name) current->numbers[i] = value;
      }
      for (const auto& [pin, text] : step.texts) {
        if (pin == face.inputs[i].name) current->texts[i] = text;
      }
    }
    current->cycles = step.cycles;
    out->push_back(*current);
  }
}

}  // namespace

std::vector<HeldInputs> seed_steps(const std::string& path, const BlockFace& face) {
  std::string text;
  const ReadResult read = read_scenario(path, &text);
  if (read != ReadResult::kRead) throw UserError(scenario_read_error(shown_path(path), read));
  std::vector<HeldInputs> steps;
  try {
    const Scenario scenario = prepare_scenario(text);
    check_pins(scenario, face.input_names());
    HeldInputs current;
    current.numbers.assign(face.inputs.size(), bytes_of(0));
    current.texts.assign(face.inputs.size(), std::string());
    current.null_texts.assign(face.inputs.size(), false);
    flatten(scenario.steps.tree(), face, &current, &steps);
  } catch (const ScenarioError& e) {
    throw UserError(shown_path(path) + ": " + e.what());
  }
  return steps;
}

}  // namespace blockhost
