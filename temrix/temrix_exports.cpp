// temrix's exports: thin noexcept trampolines into the block logic.
#include "block_abi.h"
#include "pin_names.h"
#include "temrix_block.h"

// The counts come from the same arrays as the names, so a pin added there changes both.
uint8_t BLOCK_CALL NumInputs() noexcept { return std::size(temrix::kInputNames); }

uint8_t BLOCK_CALL NumOutputs() noexcept { return std::size(temrix::kOutputNames); }

void BLOCK_CALL InputName(uint32_t index, uint8_t* name) noexcept {
  block::write_pin_name(temrix::kInputNames, index, name);
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) noexcept {
  block::write_pin_name(temrix::kOutputNames, index, name);
}

void BLOCK_CALL SimStart(const uint8_t*, uint8_t*, uint8_t* state) noexcept {
  temrix::sim_start(state);
}

void BLOCK_CALL SimStop(const uint8_t*, uint8_t*, uint8_t*) noexcept {}

// After SimStart an input of 7.5 differs from the stored -1.0, so the outputs become 7, 30 and 0;
// the same input in the next cycle leaves outputs and state untouched.
void BLOCK_CALL Calculate(const uint8_t* inputs, uint8_t* outputs, uint8_t* state) noexcept {
  temrix::calculate(inputs, outputs, state);
}
