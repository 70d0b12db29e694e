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

namespace blockhost {

// The largest state array a scenario may ask for, in slots (40 KB).
inline constexpr unsigned kMaxStateSlots = 4096;
// How deep repeats may nest.
inline constexpr std::size_t kMaxRepeatNesting = 100;
// The most runs a scenario may ask for: what a run counter of 32 bits holds.
inline constexpr long long kMaxRuns = 2147483647;

enum class ClockKind { kSimulated, kWall };

// One "[steps]" line: run `cycles` cycles with these inputs changed first (inputs keep
// their values from one step to the next). A "repeat N" ... "end" group is one Step whose
// `group` is played `repeat` times.
struct Step {
  int line = 0;
  long long cycles = 1;
  std::vector<std::pair<std::string, ValueBytes>> numbers;  // pin name, value
  std::vector<std::pair<std::string, std::string>> texts;   // "$" pin name, text
  long long repeat = 0;                                     // > 0: a group
  std::vector<Step> group;
  // "@2026-12-21T23:59:58.500": the simulated clock reads this in the step's first cycle
  // instead of one period on; the cycles after it go on from there.
  bool timed = false;
  CivilTime time;
};

// The line of the first step with a time of its own, or 0 when no step has one.
int first_timed_step(const std::vector<Step>& steps);

// The cycles `steps` make in one run, capped at kManyCycles (repeats multiply quickly).
inline constexpr long long kManyCycles = 1LL << 62;
long long cycles_of(const std::vector<Step>& steps);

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
  std::vector<Step> steps;
};

// Parses a scenario text (UTF-8, with or without a byte order mark); throws ScenarioError.
Scenario parse_scenario(const std::string& text);

// Checks every pin name of the steps against the block's input pins; throws ScenarioError
// at the first unknown one.
void check_pins(const Scenario& scenario, const std::vector<std::string>& input_names);

}  // namespace blockhost
