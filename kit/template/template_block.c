/* A template block: one input "x", two outputs "y" (twice x) and "cycles" (the cycles of
 * this run, kept in state slot 0). Copy it, rename it, change the pins and the cycle. */
#include <string.h>

#include "block_abi.h"

/* A value of a ValueArray: 10 bytes, read and written with memcpy (a long double is 12 or
 * 16 bytes in memory, so a slot pointer is never cast to one). */
static long double value_at(const uint8_t* values, unsigned slot) {
  long double value = 0;
  memcpy(&value, values + slot * BLOCK_VALUE_SIZE, BLOCK_VALUE_SIZE);
  return value;
}

static void store_at(uint8_t* values, unsigned slot, long double value) {
  memcpy(values + slot * BLOCK_VALUE_SIZE, &value, BLOCK_VALUE_SIZE);
}

/* A pin name: the length byte, then the characters, no NUL. */
static void write_name(uint8_t* name, const char* text) {
  const size_t length = strlen(text);
  name[0] = (uint8_t)length;
  memcpy(name + 1, text, length);
}

enum { kInputX, kInputCount };
enum { kOutputY, kOutputCycles, kOutputCount };
enum { kStateCycles }; /* the state slots this block uses */

uint8_t BLOCK_CALL NumInputs(void) { return kInputCount; }
uint8_t BLOCK_CALL NumOutputs(void) { return kOutputCount; }

void BLOCK_CALL InputName(uint32_t index, uint8_t* name) {
  /* Only AL carries the index. */
  if ((index & 0xFF) == kInputX) write_name(name, "x");
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) {
  switch (index & 0xFF) {
    case kOutputY:
      write_name(name, "y");
      break;
    case kOutputCycles:
      write_name(name, "cycles");
      break;
    default: /* no such pin: nothing written */
      break;
  }
}

void BLOCK_CALL SimStart(const uint8_t* inputs, uint8_t* outputs, uint8_t* state) {
  (void)inputs;
  (void)outputs;
  store_at(state, kStateCycles, 0);
}

void BLOCK_CALL SimStop(const uint8_t* inputs, uint8_t* outputs, uint8_t* state) {
  (void)inputs;
  (void)outputs;
  (void)state;
}

void BLOCK_CALL Calculate(const uint8_t* inputs, uint8_t* outputs, uint8_t* state) {
  const long double cycles = value_at(state, kStateCycles) + 1;
  store_at(state, kStateCycles, cycles);
  store_at(outputs, kOutputY, 2 * value_at(inputs, kInputX));
  store_at(outputs, kOutputCycles, cycles);
}
