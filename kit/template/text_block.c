/* A template block with text pins. Inputs: "x", the text "$unit" and "/RST" (active low:
 * below 2.5 it resets). Outputs: "y" (x, or 0 while reset), "cycles" (the working cycles
 * since the last reset, kept in state slot 0) and the text "$label" ("<unit> #<cycles>").
 * A text pin's content travels through the text table that CalculateEx gets: entry i
 * belongs to pin i, an input's text or an output's buffer; input and output pins share the
 * numbers, so a text input and a text output never have the same pin number. Here
 * entry 1 is "$unit"'s text and entry 2 "$label"'s buffer ("/RST", input 2, is numeric);
 * entry 0 belongs to two numeric pins and is not touched.
 * Copy it, rename it, change the pins and the cycle. */
#include <string.h>
#include <windows.h>

#include "block_abi.h"

static long double value_at(const uint8_t* values, unsigned slot) {
  long double value = 0;
  memcpy(&value, values + slot * BLOCK_VALUE_SIZE, BLOCK_VALUE_SIZE);
  return value;
}

static void store_at(uint8_t* values, unsigned slot, long double value) {
  memcpy(values + slot * BLOCK_VALUE_SIZE, &value, BLOCK_VALUE_SIZE);
}

static void write_name(uint8_t* name, const char* text) {
  const size_t length = strlen(text);
  name[0] = (uint8_t)length;
  memcpy(name + 1, text, length);
}

/* Raises the block failure: the host names the message and goes on with the next call. */
static void fail(const char* message) {
  const ULONG_PTR record[BLOCK_FAILURE_PARAMETERS] = {(ULONG_PTR)message, strlen(message),
                                                      BLOCK_FAILURE_RANGE};
  RaiseException(BLOCK_FAILURE_CODE, EXCEPTION_NONCONTINUABLE, BLOCK_FAILURE_PARAMETERS, record);
}

enum { kInputX, kInputUnit, kInputReset, kInputCount };
enum { kOutputY, kOutputCycles, kOutputLabel, kOutputCount };
enum { kStateCycles };

/* The longest "$label" this block writes: 20 bytes of unit, " #" and 10 digits. The host
 * gives a text output at least its longest text and the NUL; blockhost gives 256 bytes. */
enum { kUnitLongest = 20, kLabelLongest = kUnitLongest + 2 + 10 };

uint8_t BLOCK_CALL NumInputs(void) { return kInputCount; }
uint8_t BLOCK_CALL NumOutputs(void) { return kOutputCount; }

void BLOCK_CALL InputName(uint32_t index, uint8_t* name) {
  switch (index & 0xFF) {
    case kInputX:
      write_name(name, "x");
      break;
    case kInputUnit:
      write_name(name, "$unit");
      break;
    case kInputReset:
      write_name(name, "/RST");
      break;
    default:
      break;
  }
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) {
  switch (index & 0xFF) {
    case kOutputY:
      write_name(name, "y");
      break;
    case kOutputCycles:
      write_name(name, "cycles");
      break;
    case kOutputLabel:
      write_name(name, "$label");
      break;
    default:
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

/* "<unit> #<cycles>" into the output's buffer, never more than kLabelLongest bytes and the
 * NUL. A null entry for the input is an empty text. */
static void write_label(char* label, const char* unit, unsigned long cycles) {
  size_t length = 0;
  if (unit) {
    while (length < kUnitLongest && unit[length]) ++length;
    memcpy(label, unit, length);
  }
  label[length++] = ' ';
  label[length++] = '#';
  char digits[10];
  int count = 0;
  do {
    digits[count++] = (char)('0' + cycles % 10);
    cycles /= 10;
  } while (cycles && count < 10);
  while (count > 0) label[length++] = digits[--count];
  label[length] = '\0';
}

void BLOCK_CALL CalculateEx(const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                            char** strings) {
  const long double x = value_at(inputs, kInputX);
  /* "/RST" is active when low: below 2.5 (a host drives 0 and 5), a NaN too. */
  if (!(value_at(inputs, kInputReset) >= 2.5L)) {
    store_at(state, kStateCycles, 0);
    store_at(outputs, kOutputY, 0);
    store_at(outputs, kOutputCycles, 0);
    write_label(strings[kOutputLabel], strings[kInputUnit], 0);
    return;
  }
  if (!(x >= -1e6L && x <= 1e6L)) fail("x is outside -1e6..1e6");
  long double cycles = value_at(state, kStateCycles);
  if (cycles < 4e9L) cycles += 1; /* stays below what the label's 10 digits hold */
  store_at(state, kStateCycles, cycles);
  store_at(outputs, kOutputY, x);
  store_at(outputs, kOutputCycles, cycles);
  write_label(strings[kOutputLabel], strings[kInputUnit], (unsigned long)cycles);
}
