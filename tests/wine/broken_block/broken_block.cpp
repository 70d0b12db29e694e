// A block library that breaks the calling contract on purpose, one fault per export, so
// that the tests can show that `blockhost check` names each fault.
#include <cstdint>
#include <cstring>

// The interface's macros without its declarations, which would not let SimStart be wrong.
#define BLOCK_ABI_NO_DECLARATIONS
#include "block_abi.h"

extern "C" {

uint8_t BLOCK_CALL NumInputs() { return 1; }
uint8_t BLOCK_CALL NumOutputs() { return 1; }

// Fault: one byte more than the name's length + 1.
void BLOCK_CALL InputName(uint32_t index, uint8_t* name) {
  if ((index & 0xFF) == 0) std::memcpy(name, "\x02in\0", 4);
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) {
  if ((index & 0xFF) == 0) std::memcpy(name, "\x03out", 4);
}

// Fault: plain stdcall, so it takes its three arguments from the stack and removes them.
__attribute__((stdcall, noinline)) void SimStart(const uint8_t*, uint8_t*, uint8_t*) {}

void BLOCK_CALL SimStop(const uint8_t*, uint8_t*, uint8_t*) {}

// Fault: leaves its own control word behind.
void BLOCK_CALL Calculate(const uint8_t*, uint8_t*, uint8_t*) {
  const uint16_t word = 0x0C7F;
  __asm__ volatile("fldcw %0" : : "m"(word));
}

}  // extern "C"
