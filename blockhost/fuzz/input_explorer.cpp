#include "input_explorer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "block_abi.h"

namespace blockhost {
namespace {

constexpr unsigned kClasses = 8;
constexpr std::size_t kMostKept = 64;

bool same_inputs(const HeldInputs& a, const HeldInputs& b) {
  return a.numbers == b.numbers && a.texts == b.texts && a.null_texts == b.null_texts;
}

}  // namespace

unsigned value_class(const uint8_t* value) {
  uint16_t sign_exponent;
  uint64_t significand;
  std::memcpy(&significand, value, 8);
  std::memcpy(&sign_exponent, value + 8, 2);
  const unsigned exponent = sign_exponent & 0x7FFF;
  const bool integer_bit = (significand >> 63) != 0;
  if (exponent == 0x7FFF || (exponent != 0 && !integer_bit)) return 7;  // not finite, unnormal
  if (exponent == 0) return significand == 0 ? 0 : 6;                   // zero, denormal
  long double number;
  std::memcpy(&number, value, BLOCK_VALUE_SIZE);
  if (number > 0) return number < 1 ? 1 : number < 1000 ? 2 : 3;
  return number > -1000 ? 4 : 5;
}

InputExplorer::InputExplorer(std::vector<ExplorerPin> pins, std::size_t state_bytes,
                             std::size_t output_bytes)
    : pins_(std::move(pins)),
      state_bytes_(state_bytes),
      output_bytes_(output_bytes),
      accepted_(pins_.size()),
      seen_((state_bytes + output_bytes) / BLOCK_VALUE_SIZE * kClasses) {
  current_.numbers.assign(pins_.size(), bytes_of(0));
  current_.texts.assign(pins_.size(), std::string());
  current_.null_texts.assign(pins_.size(), false);
}

void InputExplorer::add_seed(std::vector<HeldInputs> steps) {
  if (!steps.empty()) seeds_.push_back(std::move(steps));
}

void InputExplorer::begin_run(FuzzRandom& random) {
  played_.clear();
  plan_.clear();
  plan_at_ = 0;
  hold_left_ = 0;
  novel_ = false;
  const unsigned pick = static_cast<unsigned>(random.below(100));
  if (!seeds_.empty() && pick < 40) {
    plan_ = mutated(random, seeds_[random.below(seeds_.size())]);
  } else if (!kept_.empty() && pick < 75) {
    plan_ = mutated(random, kept_[random.below(kept_.size())]);
  }
  // The first run and every fifth new one are wild, and short: hostile inputs early,
  // without taking the long runs' place.
  wild_ = plan_.empty() && (!seen_any_run_ || random.percent(20));
  seen_any_run_ = true;
  // Short runs and long ones: a path after many cycles of ordinary input needs a long run;
  // a planned one plays out and goes on a little.
  long long planned = 0;
  for (const HeldInputs& hold : plan_) planned += hold.cycles;
  const unsigned length = static_cast<unsigned>(random.below(100));
  const long long more = length < 40   ? 1 + static_cast<long long>(random.below(20))
                         : length < 75 ? 21 + static_cast<long long>(random.below(80))
                                       : 101 + static_cast<long long>(random.below(300));
  run_cycles_ = wild_           ? 1 + static_cast<long long>(random.below(30))
                : plan_.empty() ? more
                                : planned + static_cast<long long>(random.below(21));
  cycles_played_ = 0;
}

bool InputExplorer::next_cycle(FuzzRandom& random, HeldInputs* inputs) {
  if (hold_left_ <= 0) {
    HeldInputs next = plan_at_ < plan_.size()
                          ? plan_[plan_at_++]
                          : random_hold(random, played_.empty() ? nullptr : &current_);
    const bool changed = !same_inputs(next, current_) || played_.empty();
    current_ = std::move(next);
    hold_left_ = current_.cycles;
    played_.push_back(current_);
    if (changed) *inputs = current_;
    --hold_left_;
    return changed;
  }
  --hold_left_;
  return false;
}

HeldInputs InputExplorer::random_hold(FuzzRandom& random, const HeldInputs* from) {
  HeldInputs hold = from ? *from : current_;
  const unsigned length = static_cast<unsigned>(random.below(100));
  hold.cycles = length < 50   ? 1 + static_cast<long long>(random.below(4))
                : length < 85 ? 5 + static_cast<long long>(random.below(16))
                              : 21 + static_cast<long long>(random.below(80));
  for (std::size_t i = 0; i < pins_.size(); ++i) {
    // A new run sets every pin; later holds change a few and keep the rest.
    if (from && !random.percent(30)) continue;
    if (pins_[i].text) {
      hold.null_texts[i] = random.percent(3);
      hold.texts[i] = random.percent(85) ? std::to_string(random.below(20)) : hostile_text(random);
    } else {
      hold.numbers[i] = number_for(random, i);
    }
  }
  return hold;
}

ValueBytes InputExplorer::number_for(FuzzRandom& random, std::size_t pin) {
  if (pins_[pin].active_low) return bytes_of(random.percent(90) ? kHigh : kLow);
  const unsigned pick = static_cast<unsigned>(random.below(100));
  const Range& range = accepted_[pin];
  if (range.any && pick < 55) {
    // Inside what the block took: its edges now and then, else a point between.
    if (random.percent(20)) return bytes_of(random.percent(50) ? range.low : range.high);
    const long double share = static_cast<long double>(random.below(1001)) / 1000;
    return bytes_of(range.low + (range.high - range.low) * share);
  }
  if (pick < 75) {
    // The values blocks are made for: levels, factors, small counts.
    static const long double kPlain[] = {0, 0.1L, 0.25L, 0.5L, 0.9L, 1, 2, 3, 5, 7, 10, 100};
    return bytes_of(kPlain[random.below(sizeof kPlain / sizeof kPlain[0])]);
  }
  if (pick < 90) return ordinary_value(random);
  return hostile_value(random);
}

std::vector<HeldInputs> InputExplorer::mutated(FuzzRandom& random, std::vector<HeldInputs> steps) {
  if (steps.empty() || random.percent(25)) return steps;  // now and then as it is
  for (unsigned n = 1 + static_cast<unsigned>(random.below(3)); n > 0; --n) {
    const std::size_t at = random.below(steps.size());
    HeldInputs& hold = steps[at];
    switch (random.below(5)) {
      case 0: {  // longer, shorter, one more or one fewer cycle
        const unsigned how = static_cast<unsigned>(random.below(4));
        hold.cycles = how == 0   ? hold.cycles * 2
                      : how == 1 ? std::max(1LL, hold.cycles / 2)
                      : how == 2 ? hold.cycles + 1
                                 : std::max(1LL, hold.cycles - 1);
        break;
      }
      case 1: {  // another value for one pin, from this hold on
        if (pins_.empty()) break;
        const std::size_t pin = random.below(pins_.size());
        for (std::size_t k = at; k < steps.size(); ++k) {
          if (pins_[pin].text) {
            steps[k].texts[pin] = std::to_string(random.below(20));
          } else {
            steps[k].numbers[pin] = number_for(random, pin);
          }
          if (!random.percent(50)) break;
        }
        break;
      }
      case 2:  // a hold played twice
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), hold);
        break;
      case 3:  // a hold left out
        if (steps.size() > 1) steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:  // a few new holds after it
        for (unsigned k = 1 + static_cast<unsigned>(random.below(3)); k > 0; --k) {
          HeldInputs next = random_hold(random, &steps[at]);
          steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(next));
        }
        break;
    }
  }
  return steps;
}

void InputExplorer::accepted(const HeldInputs& inputs) {
  for (std::size_t i = 0; i < pins_.size(); ++i) {
    if (pins_[i].text || pins_[i].active_low) continue;
    long double value;
    std::memcpy(&value, inputs.numbers[i].data(), BLOCK_VALUE_SIZE);
    if (!std::isfinite(value) || std::fabs(value) > 1e6L) continue;
    Range& range = accepted_[i];
    if (!range.any) {
      range = {true, value, value};
    } else {
      range.low = std::min(range.low, value);
      range.high = std::max(range.high, value);
    }
  }
}

void InputExplorer::mark(std::size_t feature) {
  if (feature < seen_.size() && !seen_[feature]) {
    seen_[feature] = true;
    novel_ = true;
  }
}

void InputExplorer::observe(const uint8_t* state_before, const uint8_t* state,
                            const uint8_t* outputs) {
  if (std::memcmp(state_before, state, state_bytes_) != 0) {
    for (std::size_t at = 0; at + BLOCK_VALUE_SIZE <= state_bytes_; at += BLOCK_VALUE_SIZE) {
      if (std::memcmp(state_before + at, state + at, BLOCK_VALUE_SIZE) != 0)
        mark(at / BLOCK_VALUE_SIZE * kClasses + value_class(state + at));
    }
  }
  const std::size_t first = state_bytes_ / BLOCK_VALUE_SIZE;
  for (std::size_t at = 0; at + BLOCK_VALUE_SIZE <= output_bytes_; at += BLOCK_VALUE_SIZE)
    mark((first + at / BLOCK_VALUE_SIZE) * kClasses + value_class(outputs + at));
}

void InputExplorer::end_run() {
  if (novel_ && !played_.empty()) {
    if (kept_.size() < kMostKept) {
      kept_.push_back(played_);
    } else {
      kept_[replace_at_++ % kMostKept] = played_;  // the oldest goes
    }
  }
  novel_ = false;
  played_.clear();
}

}  // namespace blockhost
