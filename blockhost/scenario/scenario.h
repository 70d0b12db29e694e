// A scenario for `blockhost run`: how to set up one block instance and which inputs to feed
// it, cycle by cycle, over one or more runs. The text format is documented in
// blockhost/README.md; parsing reports the first error with its line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "civil_time.h"
#include "exit_status.h"
#include "host_words.h"
#include "number_format.h"
#include "step_program.h"

namespace blockhost {

// The largest state array a scenario may ask for, in slots (40 KB).
inline constexpr unsigned kMaxStateSlots = 4096;
// How deep repeats may nest.
inline constexpr std::size_t kMaxRepeatNesting = 100;
// The most runs a scenario may ask for: what a run counter of 32 bits holds.
inline constexpr long long kMaxRuns = 2147483647;

enum class ClockKind { kSimulated, kWall };

inline constexpr long long kManyCycles = kProgramManyCycles;

// A state slot set before the first run ("state.13 = 5"; "instance = 7" is slot 100).
struct Preset {
  int line = 0;
  unsigned slot = 0;
  ValueBytes value{};
};

inline constexpr unsigned kInstanceSlot = 100;

struct Scenario {
  std::vector<Preset> presets;
  unsigned state_slots = block::kHostStateSlots;
  long long period_ms = 1000;
  uint16_t control_word =
      block::kExtendedMaskedWord;  // the x87 control word every export runs under
  int runs = 1;
  ClockKind clock = ClockKind::kSimulated;
  CivilTime start{2026, 12, 21, 8, 0, 0};  // a Monday morning
  long long print_every = 1;
  bool stop_on_failure = false;
  bool configure = false;
  bool restart = false;  // unload and reload the library, fresh state, between runs
  StepProgram steps;
};

// What becomes of a step's text before the block sees it: false when it cannot be (the
// message says why, "holds a character ..."); null leaves the texts as they are.
using TextConversion = bool (*)(const std::string& text, std::string* converted, std::string* why);

// Parses a scenario text (UTF-8, with or without a byte order mark); throws ScenarioError.
Scenario parse_scenario(const std::string& text, TextConversion convert = nullptr);

// The setup and the program of a scenario as bytes, and read back from bytes that stay in
// place while the scenario is played.
void append_scenario_bytes(const Scenario& scenario, std::string* into);
Scenario scenario_over(std::string_view bytes);

// Checks every pin name of the steps against the block's input pins; throws ScenarioError
// at the first unknown one.
void check_pins(const Scenario& scenario, const std::vector<std::string>& input_names);

}  // namespace blockhost
