// The decimal-hours splitter: input "hDez" (hours with a fraction) becomes whole hours,
// minutes and seconds on "h", "m" and "s", each step truncating toward zero. It recomputes
// only when the input differs from the value it converted last (state slot 0).
#pragma once

#include <cstdint>
#include <string_view>

#include "value_array.h"

namespace temrix {

inline constexpr std::string_view kInputNames[] = {"hDez"};
inline constexpr std::string_view kOutputNames[] = {"h", "m", "s"};

// State slot 0: the input of the last cycle that wrote the outputs.
inline constexpr unsigned kLastInputSlot = 0;

// Sets LastInput to -1.0; touches nothing else.
void sim_start(uint8_t* state);

// Converts input 0 into the three outputs and records it as LastInput.
void convert(const uint8_t* inputs, uint8_t* outputs, uint8_t* state);

// One cycle: converts input 0 when it differs from LastInput. Inline, so that the export
// of an unchanged cycle is two loads and one quiet comparison: equal (+0 == -0) or
// unordered (a NaN) means unchanged.
inline void calculate(const uint8_t* inputs, uint8_t* outputs, uint8_t* state) {
  if (__builtin_islessgreater(block::load_value(inputs, 0),
                              block::load_value(state, kLastInputSlot))) {
    convert(inputs, outputs, state);
  }
}

}  // namespace temrix
