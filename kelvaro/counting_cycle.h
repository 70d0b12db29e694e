// SimStart and the counting cycle of the operating-hours counter.
#pragma once

#include <cstdint>

namespace kelvaro {

// Prepares a run: LastSecond and LastWeekday from two clock readings, StartupCount, PrevRun
// and SettleCount zero. Nothing else changes.
void sim_start(uint8_t* state);

// One cycle (CalculateEx): clock, load in the third cycle, section start, counting,
// outputs, texts, reset, write request, change of weekday, settle count.
void calculate(const uint8_t* inputs, uint8_t* outputs, uint8_t* state, char** strings);

}  // namespace kelvaro
