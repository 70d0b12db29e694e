// kelvaro's exports: thin noexcept trampolines into the counter logic. A failure leaves as
// the structured exception of the frame, never as a C++ exception.
#include "block_abi.h"
#include "counter_block.h"
#include "counter_store.h"
#include "counting_cycle.h"
#include "pin_names.h"

uint8_t BLOCK_CALL NumInputs() noexcept { return std::size(kelvaro::kInputNames); }

uint8_t BLOCK_CALL NumOutputs() noexcept { return std::size(kelvaro::kOutputNames); }

void BLOCK_CALL InputName(uint32_t index, uint8_t* name) noexcept {
  block::write_pin_name(kelvaro::kInputNames, index, name);
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) noexcept {
  block::write_pin_name(kelvaro::kOutputNames, index, name);
}

void BLOCK_CALL SimStart(const uint8_t*, uint8_t*, uint8_t* state) noexcept {
  kelvaro::sim_start(state);
}

void BLOCK_CALL SimStop(const uint8_t*, uint8_t*, uint8_t* state) noexcept {
  kelvaro::save_counters(state);
}

void BLOCK_CALL CalculateEx(const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                            char** strings) noexcept {
  kelvaro::calculate(inputs, outputs, state, strings);
}

void BLOCK_CALL Configure(uint8_t* state) noexcept { kelvaro::configure(state); }
