// How `blockhost fuzz` picks a block's inputs, cycle by cycle, so that it reaches the
// paths behind a reset or an enable input and after many cycles of ordinary input: inputs
// held over runs of cycles of random length, active-low ("/") pins mostly at their inactive
// (high) level, numeric pins mostly inside the values the block has accepted, steps taken
// from seed scenarios and mutated, and the runs that brought the block's state or outputs
// to a pattern not seen before kept and mutated further. Every choice comes from the
// generator it is given, so a seed gives the same inputs against the same block.
//
// It cannot see inside the block: a path that needs one exact value, or a sequence longer
// than the runs it keeps and mutates, is found only by chance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_values.h"
#include "number_format.h"

namespace blockhost {

// An input pin as the explorer sees it.
struct ExplorerPin {
  bool text = false;
  bool active_low = false;  // its name starts with "/": active at 0, inactive at 5
};

// The inputs of a run of cycles: a value per input pin, in the order of the pins.
struct HeldInputs {
  long long cycles = 1;
  std::vector<ValueBytes> numbers;  // for the numeric pins (the text ones' entries unused)
  std::vector<std::string> texts;   // for the text pins
  std::vector<bool> null_texts;
};

class InputExplorer {
 public:
  // The logic levels a host drives: low and high, as kelvaro and the kit read them (high
  // from 2.5 on).
  static constexpr long double kLow = 0, kHigh = 5;

  InputExplorer(std::vector<ExplorerPin> pins, std::size_t state_bytes, std::size_t output_bytes);

  // A run of steps to start runs from (a seed scenario's), mutated as it is played.
  void add_seed(std::vector<HeldInputs> steps);

  // A run begins: what it plays, from a seed, a kept run or new.
  void begin_run(FuzzRandom& random);
  // The inputs of the next cycle, into `inputs` (numbers, texts and null marks per pin):
  // true when any changed.
  bool next_cycle(FuzzRandom& random, HeldInputs* inputs);
  // The last cycle's call returned and found nothing: its numbers are values the block
  // accepts.
  void accepted(const HeldInputs& inputs);
  // What a call left: the state before and after it, and the outputs. A value class in a
  // slot that no call reached before makes the run worth keeping.
  void observe(const uint8_t* state_before, const uint8_t* state, const uint8_t* outputs);
  // A wild run: every input drawn anew each cycle, hostile values among them, as a block
  // must bear too; the explorer only plans its length.
  bool wild() const { return wild_; }
  // A cycle of the run was called (wild or not).
  void count_cycle() { ++cycles_played_; }
  // The run has played the cycles it was planned to: time for SimStop.
  bool run_over() const { return cycles_played_ >= run_cycles_; }
  // The run ended (SimStop, or the end of the calls).
  void end_run();

 private:
  HeldInputs random_hold(FuzzRandom& random, const HeldInputs* from);
  ValueBytes number_for(FuzzRandom& random, std::size_t pin);
  std::vector<HeldInputs> mutated(FuzzRandom& random, std::vector<HeldInputs> steps);
  void mark(std::size_t feature);

  std::vector<ExplorerPin> pins_;
  std::size_t state_bytes_, output_bytes_;
  std::vector<std::vector<HeldInputs>> seeds_, kept_;
  std::size_t replace_at_ = 0;
  // The run being played: its plan, where in it, the holds played so far.
  std::vector<HeldInputs> plan_, played_;
  std::size_t plan_at_ = 0;
  HeldInputs current_;
  long long hold_left_ = 0;
  long long run_cycles_ = 0, cycles_played_ = 0;
  bool novel_ = false, wild_ = false, seen_any_run_ = false;
  // Per numeric pin, the range of values calls have accepted.
  struct Range {
    bool any = false;
    long double low = 0, high = 0;
  };
  std::vector<Range> accepted_;
  std::vector<bool> seen_;  // a bit per (slot, value class)
};

// The class of a value, for novelty: zero, small or large of either sign, not finite.
unsigned value_class(const uint8_t* value);

}  // namespace blockhost
